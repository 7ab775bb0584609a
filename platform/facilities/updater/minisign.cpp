/*
 * Verifies minisign signatures with libsodium, so that an update package is accepted only when the
 * configured key signed it. verify_minisign receives the public key file and the signature file,
 * each as base64 of the whole file text. It decodes both, splits them into lines, and parses them
 * into fixed byte arrays. It then checks the key id, the Ed25519 signature over the data (or over
 * its BLAKE2b hash when prehashed), and the global signature over signature plus trusted comment.
 * check_signed_version then compares the version named in that verified comment with the version
 * the feed announced.
 */
#include "platform/facilities/updater/minisign.h"

#include "platform/base/semver.h"
#include "platform/facilities/updater/release.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform::facilities::updater {

namespace {

// Only the start of each comment line is checked, and the text after this prefix is ignored.
constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";

bool sodium_ready()
{
    static std::once_flag once;
    static bool ready = false;
    // call_once runs sodium_init a single time even under concurrent callers, and a failed init is
    // remembered, so later calls return false without retrying.
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    return ready;
}

// The file's lines without their line ends ("\n" or "\r\n"); a last empty line
// (after the final line feed) is dropped.
std::vector<std::string_view> lines_of(std::string_view text)
{
    // For example, "a\r\nb\n" gives ["a", "b"] and "a\n\nb" gives ["a", "", "b"], while empty text
    // gives no lines at all.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

template <std::size_t N> void copy_bytes(std::array<std::uint8_t, N>& out, std::string_view bytes, std::size_t offset)
{
    // Nothing here bounds offset plus N, so callers check the decoded length first.
    std::memcpy(out.data(), bytes.data() + offset, N);
}

} // namespace

Result<std::string> decode_base64(std::string_view text)
{
    if (!sodium_ready())
        return Error("libsodium could not be initialised");
    // The variant follows the length: 8 characters are read as padded base64, while 6 characters
    // are read as unpadded.
    int variant = text.size() % 4 == 0 ? sodium_base64_VARIANT_ORIGINAL : sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
    // Each 4 characters yield at most 3 bytes, plus room for a final partial group: 56 characters
    // give a 45-byte buffer, enough for a 42-byte key.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Decoding must consume every character, with no ignore set, so trailing garbage fails instead
    // of being silently dropped.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
            &length, &end, variant)
            != 0
        || end != text.data() + text.size())
        return Error("invalid base64");
    out.resize(length);
    return out;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text)
{
    auto lines = lines_of(file_text);
    // Exactly two lines are required, a comment and the base64 key; a trailing line feed is still
    // accepted because lines_of drops the empty last line.
    if (lines.size() != 2 || !lines[0].starts_with(UNTRUSTED_PREFIX))
        return Error("the update public key is not a minisign public key");
    auto bytes = decode_base64(lines[1]);
    // The key must decode to 42 bytes starting with "Ed"; the key id is read from offset 2 and the
    // key from offset 10.
    if (!bytes || bytes->size() != 42 || bytes->compare(0, 2, "Ed") != 0)
        return Error("the update public key is not a minisign public key");
    MinisignPublicKey key;
    copy_bytes(key.key_id, *bytes, 2);
    copy_bytes(key.key, *bytes, 10);
    return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view file_text)
{
    constexpr std::string_view not_a_signature = "the update signature is not a minisign signature";
    auto lines = lines_of(file_text);
    // Four lines in a fixed order are required: untrusted comment, signature, trusted comment,
    // global signature.
    if (lines.size() != 4 || !lines[0].starts_with(UNTRUSTED_PREFIX) || !lines[2].starts_with(TRUSTED_PREFIX))
        return Error(std::string(not_a_signature));

    auto signature = decode_base64(lines[1]);
    if (!signature || signature->size() != 74)
        return Error(std::string(not_a_signature));
    MinisignSignature result;
    std::string_view algorithm = std::string_view(*signature).substr(0, 2);
    // "ED" marks a signature over the BLAKE2b hash of the data, and "Ed" one over the data itself.
    if (algorithm == "ED")
        result.prehashed = true;
    else if (algorithm == "Ed")
        result.prehashed = false;
    else
        return Error("the update signature uses an unknown algorithm");
    copy_bytes(result.key_id, *signature, 2);
    copy_bytes(result.signature, *signature, 10);

    // The comment is kept byte for byte, because the global signature is checked over exactly
    // these bytes.
    result.trusted_comment = std::string(lines[2].substr(TRUSTED_PREFIX.size()));
    auto global = decode_base64(lines[3]);
    if (!global || global->size() != 64)
        return Error(std::string(not_a_signature));
    copy_bytes(result.global_signature, *global, 0);
    return result;
}

Result<std::string> verify_minisign(
    std::span<const std::uint8_t> data, std::string_view public_key_base64, std::string_view signature_base64)
{
    if (!sodium_ready())
        return Error("libsodium could not be initialised");

    // There are two base64 layers: the argument encodes the whole file, and the file's own key
    // line is decoded again inside parse_minisign_public_key.
    auto key_text = decode_base64(public_key_base64);
    if (!key_text)
        return Error("the update public key is not valid base64");
    auto key = parse_minisign_public_key(*key_text);
    if (!key)
        return std::move(key).error();

    auto signature_text = decode_base64(signature_base64);
    if (!signature_text)
        return Error("the update signature is not valid base64");
    auto signature = parse_minisign_signature(*signature_text);
    if (!signature)
        return std::move(signature).error();

    // The signature must come from the trusted key, not merely from some key.
    if (signature->key_id != key->key_id)
        return Error("the update signature was made with another key than the update public key");

    int verified;
    if (signature->prehashed) {
        // The prehashed form signs the unkeyed 64-byte generichash digest of the data, not the
        // data itself.
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest {};
        crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
        verified
            = crypto_sign_verify_detached(signature->signature.data(), digest.data(), digest.size(), key->key.data());
    } else {
        verified = crypto_sign_verify_detached(signature->signature.data(), data.data(), data.size(), key->key.data());
    }
    // A data mismatch is reported before the trusted comment is even looked at.
    if (verified != 0)
        return Error("the update package does not match its signature");

    // The trusted comment is only trusted once the global signature over
    // signature || comment verifies.
    std::vector<std::uint8_t> global_message(signature->signature.begin(), signature->signature.end());
    global_message.insert(global_message.end(), signature->trusted_comment.begin(), signature->trusted_comment.end());
    if (crypto_sign_verify_detached(
            signature->global_signature.data(), global_message.data(), global_message.size(), key->key.data())
        != 0)
        return Error("the update signature's trusted comment does not match its signature");

    // The comment is handed back so the caller can check the version it names.
    return std::move(signature->trusted_comment);
}

Result<void> check_signed_version(std::string_view trusted_comment, std::string_view announced_version)
{
    constexpr std::string_view prefix = "version:";
    std::optional<std::string_view> signed_version;
    std::string_view rest = trusted_comment;
    // The comment is split on tabs, and the first field starting with "version:" is used:
    // "timestamp:1\tversion:v1.2.3" yields "v1.2.3".
    while (true) {
        auto tab = rest.find('\t');
        auto field = rest.substr(0, tab);
        if (field.starts_with(prefix)) {
            signed_version = field.substr(prefix.size());
            break;
        }
        if (tab == std::string_view::npos)
            break;
        rest.remove_prefix(tab + 1);
    }
    // A comment with no version field passes, so signatures made without one are still accepted.
    if (!signed_version)
        return {};

    auto signed_text = strip_leading_v(*signed_version);
    auto announced_text = strip_leading_v(announced_version);
    // When either side fails to parse as SemVer, the texts left after strip_leading_v are compared
    // as plain strings instead.
    auto signed_semver = SemVer::parse(signed_text);
    auto announced_semver = SemVer::parse(announced_text);
    // Equal as versions means every part, build metadata included.
    bool same = signed_semver && announced_semver
        ? *signed_semver == *announced_semver && signed_semver->build == announced_semver->build
        : signed_text == announced_text;
    if (same)
        return {};
    // The message quotes both versions as given, before strip_leading_v.
    return Error("The update was signed for version " + std::string(*signed_version)
        + " but the update endpoint announced version " + std::string(announced_version)
        + ". The endpoint response may have been tampered with to force installing a different release.");
}

} // namespace platform::facilities::updater
