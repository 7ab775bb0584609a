#pragma once

// Minisign signatures (the file formats of minisign 0.9+; the crypto is
// libsodium's Ed25519 and BLAKE2b).
//
// Public key file:  "untrusted comment: ..." LF  base64("Ed" || key id[8] || Ed25519 key[32]) LF
// Signature file:   "untrusted comment: ..." LF  base64(algorithm[2] || key id[8] || signature[64]) LF
//                   "trusted comment: " text LF  base64(global signature[64]) LF
// The algorithm is "Ed" (legacy: over the bytes themselves) or "ED" (pre-hashed:
// over their BLAKE2b-512 digest); the global signature covers signature || text.

#include "platform/base/result.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform::facilities::updater {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id {};
    std::array<std::uint8_t, 32> key {};
};

struct MinisignSignature {
    bool prehashed = true;
    std::array<std::uint8_t, 8> key_id {};
    std::array<std::uint8_t, 64> signature {};
    std::string trusted_comment; // after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature {};
};

// Standard base64 (RFC 4648 §4), with or without padding.
Result<std::string> decode_base64(std::string_view text);

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text);
Result<MinisignSignature> parse_minisign_signature(std::string_view file_text);

// Verifies `data` with the key and signature, each given as the standard base64 of
// its file's text. Returns the trusted comment once both the signature and the
// global signature verify.
Result<std::string> verify_minisign(
    std::span<const std::uint8_t> data, std::string_view public_key_base64, std::string_view signature_base64);

// The version the trusted comment names (the first tab-separated field that begins
// with "version:") must be the announced one, each without leading "v": compared as
// semantic versions when both parse, otherwise as texts. No such field: accepted.
Result<void> check_signed_version(std::string_view trusted_comment, std::string_view announced_version);

} // namespace platform::facilities::updater
