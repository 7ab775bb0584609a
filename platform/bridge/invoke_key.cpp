#include "platform/bridge/invoke_key.h"

#include "platform/bridge/z85.h"

#include <sodium.h>

#include <array>
#include <cstdint>

namespace platform::bridge {

Result<InvokeKey> InvokeKey::generate()
{
    // sodium_init picks the kernel's getrandom() and is safe to call repeatedly.
    if (sodium_init() < 0)
        return Error("the random source is unavailable");
    std::array<std::uint8_t, 16> bytes {};
    randombytes_buf(bytes.data(), bytes.size());
    auto text = z85_encode(bytes);
    sodium_memzero(bytes.data(), bytes.size());
    if (!text)
        return std::move(text).error();
    return InvokeKey(std::move(*text));
}

bool InvokeKey::matches(std::string_view candidate) const
{
    // The length is not secret (every key has 20 characters); the content is
    // compared without an early exit.
    if (candidate.size() != m_text.size())
        return false;
    return sodium_memcmp(candidate.data(), m_text.data(), m_text.size()) == 0;
}

} // namespace platform::bridge
