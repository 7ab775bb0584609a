#pragma once

// Sign-in through the system browser with PKCE (RFC 7636).
//
// A page calls start_oauth: the shell makes a fresh code verifier, keeps it in
// OAuthState and opens the browser at the web application's desktop sign-in start
// URL with the S256 challenge. The web application later opens a "kestrafel://auth"
// deep link carrying a one-time code or an error code; handle_deep_link turns it
// into a route of the main window, whose page takes the verifier once
// (take_oauth_verifier) and completes the exchange with its own server.
//
// The verifier is a secret: it goes to the page that takes it and nowhere else. It
// is never written to a log, to standard error, to a file or into a URL.

#include "platform/base/result.h"
#include "platform/url/url.h"
#include "platform/webview/app.h"

#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace oauth {

// The pending PKCE code verifier; at most one at a time. Created empty at start-up
// and kept in the application's state store for the life of the process; never
// written to disk. Hold `mutex` for every access, and call nothing else (no opener,
// no window operation) while holding it.
struct OAuthState {
    std::mutex mutex;
    std::optional<std::string> verifier;
};

// RFC 7636 §4.1: 32 bytes from the operating system's random source, base64url
// without padding (RFC 4648 §5): 43 characters of A-Z a-z 0-9 "-" "_". Any thread.
std::string new_verifier();

// The verifier made from 32 given bytes: their base64url encoding without padding.
std::string verifier_from_bytes(std::span<const unsigned char, 32> bytes);

// RFC 7636 §4.2, method S256: base64url without padding of SHA-256 over the
// verifier's ASCII bytes; 43 characters.
std::string challenge(std::string_view verifier);

// The desktop sign-in start URL: web_origin + "/api/auth/desktop/start" with the
// application/x-www-form-urlencoded query "provider", "challenge" and, only when one
// is given (even empty), "redirect", in that order. The provider must be exactly
// "google" or "apple", else "unknown provider"; a URL that does not parse fails with
// the URL parser's text.
platform::Result<std::string> start_url(
    std::string_view provider, std::string_view challenge, std::optional<std::string_view> redirect);

// The meaning of one "kestrafel" deep link.
struct DeepLinkAction {
    // Host "auth" with a "code" pair; the code as decoded, possibly empty or malformed.
    struct Auth {
        std::string code;
        bool operator==(const Auth&) const = default;
    };
    // Host "auth" without a "code" pair; a well-formed error code, or "desktop_auth_invalid".
    struct AuthError {
        std::string error;
        bool operator==(const AuthError&) const = default;
    };
    // Host "open".
    struct Open {
        bool operator==(const Open&) const = default;
    };

    std::variant<Auth, AuthError, Open> value;
    bool operator==(const DeepLinkAction&) const = default;
};

// The action of a parsed URL: the scheme must be "kestrafel" and the host exactly
// "auth" or "open" (as written: "AUTH" is refused); anything else has no action.
std::optional<DeepLinkAction> parse_deep_link(const platform::url::URL& url);

// A one-time code is valid when it is 8 to 128 bytes of A-Z a-z 0-9 "-" "_".
bool is_valid_code(std::string_view code);

// The origin-relative path that the main window is routed to for an action, given
// whether a verifier is pending; std::nullopt to show the window without navigating.
// The code goes into the route's fragment (never sent to a server by the browser),
// the error code into its query. Neither needs escaping: both are checked to hold
// only characters that are safe there.
std::optional<std::string> deep_link_target(const DeepLinkAction& action, bool verifier_pending);

// The link of one deep-link delivery that is acted upon. A delivery may carry any
// number of links, and acting on each would hold the main loop for as long as the
// sender likes; the latest sign-in link (host "auth") is the one that counts, as
// it supersedes every earlier one, and a delivery without one needs acting upon
// once at most: then its last link is taken.
struct DeliveredLink {
    platform::url::URL url;
    std::size_t ignored = 0; // the delivery's other links
};

// Reads a delivery's payload, a JSON array of URL texts. std::nullopt when it
// does not read as such an array (then nothing of it is acted upon) or is empty.
std::optional<DeliveredLink> link_to_act_on(std::string_view payload);

// Handles one delivered URL: no action, nothing happens; an AuthError link discards
// the pending verifier; then the main window is shown at the action's route. Never
// takes the verifier. Main thread.
void handle_deep_link(const platform::webview::App& app, const platform::url::URL& url);

} // namespace oauth
