#include "oauth.h"

#include "commands.h"
#include "manifest/settings.h"
#include "platform/facilities/opener/opener.h"
#include "platform/url/form_urlencoded.h"
#include "windows.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace oauth {

namespace {

namespace form_urlencoded = platform::url::form_urlencoded;
using platform::Error;
using platform::Result;

constexpr std::size_t VERIFIER_BYTES = 32;
constexpr std::string_view START_PATH = "/api/auth/desktop/start";
constexpr std::string_view INVALID = "desktop_auth_invalid";
constexpr std::string_view EXPIRED = "desktop_auth_expired";

// RFC 4648 §5, base64url without padding.
std::string base64url(const unsigned char* bytes, std::size_t size)
{
    std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    text.resize(text.size() - 1); // the terminating NUL
    return text;
}

void ensure_sodium()
{
    // Thread-safe and idempotent; it fails only when the system has no entropy
    // source at all, and then no verifier can be made safely.
    if (sodium_init() < 0) {
        std::fputs("The system has no source of random numbers for the sign-in verifier.\n", stderr);
        std::abort();
    }
}

bool is_code_byte(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool is_error_code(std::string_view error)
{
    if (error.empty() || error.size() > 64)
        return false;
    for (char c : error)
        if (!((c >= 'a' && c <= 'z') || c == '_'))
            return false;
    return true;
}

} // namespace

std::string new_verifier()
{
    ensure_sodium();
    std::array<unsigned char, VERIFIER_BYTES> bytes;
    randombytes_buf(bytes.data(), bytes.size());
    auto verifier = verifier_from_bytes(bytes);
    sodium_memzero(bytes.data(), bytes.size());
    return verifier;
}

std::string verifier_from_bytes(std::span<const unsigned char, VERIFIER_BYTES> bytes)
{
    return base64url(bytes.data(), bytes.size());
}

std::string challenge(std::string_view verifier)
{
    ensure_sodium();
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest;
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
    return base64url(digest.data(), digest.size());
}

Result<std::string> start_url(
    std::string_view provider, std::string_view challenge, std::optional<std::string_view> redirect)
{
    // Byte for byte: "Google" is not a provider.
    if (provider != "google" && provider != "apple")
        return Error("unknown provider");

    auto url = platform::url::URL::parse(std::string(manifest::web_origin) + std::string(START_PATH));
    if (!url)
        return std::move(url).error();

    form_urlencoded::NameValueList pairs;
    pairs.emplace_back("provider", provider);
    pairs.emplace_back("challenge", challenge);
    // A redirect that is given but empty still adds its pair.
    if (redirect)
        pairs.emplace_back("redirect", *redirect);
    // The serialiser's output holds only characters that the query keeps as they
    // are, so setting it as the query changes nothing in it.
    url->set_search(form_urlencoded::serialize(pairs));
    return std::string(url->href());
}

std::optional<DeepLinkAction> parse_deep_link(const platform::url::URL& url)
{
    if (url.scheme() != "kestrafel")
        return std::nullopt;
    // The host of a URL of this (non-special) scheme is kept as written, so "AUTH"
    // and "%61uth" are not "auth".
    auto host = url.host();
    if (!host)
        return std::nullopt;
    if (*host == "open")
        return DeepLinkAction { DeepLinkAction::Open {} };
    if (*host != "auth")
        return std::nullopt;

    auto pairs = form_urlencoded::parse(url.query().value_or(""));
    for (auto& [name, value] : pairs)
        if (name == "code")
            return DeepLinkAction { DeepLinkAction::Auth { std::move(value) } };
    for (auto& [name, value] : pairs) {
        if (name == "error") {
            if (is_error_code(value))
                return DeepLinkAction { DeepLinkAction::AuthError { std::move(value) } };
            break;
        }
    }
    return DeepLinkAction { DeepLinkAction::AuthError { std::string(INVALID) } };
}

bool is_valid_code(std::string_view code)
{
    if (code.size() < 8 || code.size() > 128)
        return false;
    for (char c : code)
        if (!is_code_byte(c))
            return false;
    return true;
}

std::optional<std::string> deep_link_target(const DeepLinkAction& action, bool verifier_pending)
{
    if (auto* auth = std::get_if<DeepLinkAction::Auth>(&action.value)) {
        if (!is_valid_code(auth->code))
            return "/login?error=" + std::string(INVALID);
        if (!verifier_pending)
            return "/login?error=" + std::string(EXPIRED);
        return "/desktop-login#code=" + auth->code;
    }
    if (auto* error = std::get_if<DeepLinkAction::AuthError>(&action.value))
        return "/login?error=" + error->error;
    return std::nullopt;
}

std::optional<DeliveredLink> link_to_act_on(std::string_view payload)
{
    auto links = nlohmann::json::parse(payload, nullptr, false);
    if (!links.is_array() || links.empty())
        return std::nullopt;
    // The whole delivery must read as URLs before any of it is acted upon.
    std::optional<platform::url::URL> last;
    std::optional<platform::url::URL> last_sign_in;
    for (auto& item : links) {
        if (!item.is_string())
            return std::nullopt;
        auto parsed = platform::url::URL::parse(item.get_ref<const std::string&>());
        if (!parsed)
            return std::nullopt;
        if (auto action = parse_deep_link(*parsed);
            action && !std::holds_alternative<DeepLinkAction::Open>(action->value))
            last_sign_in = *parsed;
        last = std::move(*parsed);
    }
    return DeliveredLink { last_sign_in ? std::move(*last_sign_in) : std::move(*last), links.size() - 1 };
}

void handle_deep_link(const platform::webview::App& app, const platform::url::URL& url)
{
    auto action = parse_deep_link(url);
    if (!action)
        return;

    std::optional<std::string> path;
    if (auto state = app.state<OAuthState>()) {
        std::lock_guard lock(state->mutex);
        // The web application reported a failed sign-in: the verifier is of no
        // further use.
        if (std::holds_alternative<DeepLinkAction::AuthError>(action->value))
            state->verifier.reset();
        path = deep_link_target(*action, state->verifier.has_value());
    } else {
        path = deep_link_target(*action, false);
    }
    windows::show_main(app, path ? std::optional<std::string_view>(*path) : std::nullopt);
}

} // namespace oauth

namespace commands {

platform::Result<void> start_oauth(const platform::webview::App&, oauth::OAuthState& state, std::string_view provider,
    std::optional<std::string_view> redirect)
{
    auto verifier = oauth::new_verifier();
    auto url = oauth::start_url(provider, oauth::challenge(verifier), redirect);
    if (!url)
        return std::move(url).error();
    {
        std::lock_guard lock(state.mutex);
        // An earlier pending verifier is dropped: only the latest sign-in can finish.
        state.verifier = std::move(verifier);
    }
    // The opener waits for the hand-off; the lock is not held meanwhile. On failure
    // the verifier stays pending and the next start_oauth replaces it.
    return platform::facilities::opener::open_url(*url);
}

std::optional<std::string> take_oauth_verifier(oauth::OAuthState& state)
{
    std::lock_guard lock(state.mutex);
    return std::exchange(state.verifier, std::nullopt);
}

} // namespace commands
