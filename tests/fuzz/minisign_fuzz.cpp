// libFuzzer target for the minisign readers: the input is read as a public key
// file, as a signature file (and verified as the signature of a fixed message
// under the test key of tests/data/e2e-update-key), as base64, and as a trusted
// comment naming a version.

#include "platform/facilities/updater/minisign.h"

#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// tests/data/e2e-update-key/minisign.pub, as the settings carry it.
constexpr std::string_view test_public_key
    = "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IENGRjNEQzM0Qzg0QjBBQzMKUldURENrdklOTnp6enp3dEV2QktBdjM5K1"
      "Z6Tm13MkxOdHhPd1pBYTFGaHFkeElYQ1hsM3l1MlYK";
// The message the seeds' signatures sign.
constexpr std::string_view signed_message = "kestrafel";

std::string base64(std::string_view bytes)
{
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
        sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace updater = platform::facilities::updater;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (sodium_init() < 0)
        std::abort();

    (void)updater::parse_minisign_public_key(text);

    auto signature = updater::parse_minisign_signature(text);
    if (signature) {
        // A comment is one line of the file.
        check(signature->trusted_comment.find('\n') == std::string::npos);
    }
    std::span<const std::uint8_t> message(
        reinterpret_cast<const std::uint8_t*>(signed_message.data()), signed_message.size());
    auto verified = updater::verify_minisign(message, test_public_key, base64(text));
    if (verified) {
        // Only a signature file that reads can verify, and it yields its comment.
        check(signature.has_value());
        check(*verified == signature->trusted_comment);
    }
    // The input as the signed data too: the digest and the legacy form over any bytes.
    (void)updater::verify_minisign(std::span<const std::uint8_t>(data, size), test_public_key, base64(text));

    if (auto decoded = updater::decode_base64(text))
        check(decoded->size() <= text.size() / 4 * 3 + 2);
    (void)updater::check_signed_version(text, "1.0.11");
    return 0;
}
