/*
 * Checks z85_encode, which turns every 4 input bytes into 5 characters and returns either the text
 * or an error. The text is read only after the result is asserted to hold a value, and the error's
 * message is compared exactly.
 */
#include "platform/bridge/z85.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using platform::bridge::z85_encode;

TEST(Z85, EncodesTheTestVectorOfRfc32)
{
    const std::array<std::uint8_t, 8> bytes { 0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B };
    auto text = z85_encode(bytes);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "HelloWorld");
}

TEST(Z85, EncodesTheExtremesOfAFrame)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* text;
    };
    // Empty input succeeds with empty text. The four bytes 0, 0, 0, 85 form the value 85, which is
    // 1 × 85, so the five base-85 digits are 0, 0, 0, 1, 0.
    const Case cases[] = {
        { {}, "" },
        { { 0, 0, 0, 0 }, "00000" },
        { { 0xFF, 0xFF, 0xFF, 0xFF }, "%nSc0" },
        { { 0, 0, 0, 1 }, "00001" },
        { { 0, 0, 0, 85 }, "00010" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto text = z85_encode(c.bytes);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, c.text);
    }
}

TEST(Z85, RefusesALengthThatIsNotAMultipleOfFour)
{
    // Size 17 holds four whole frames plus one byte, which shows that a trailing remainder is
    // refused rather than dropped.
    for (std::size_t size : { 1, 2, 3, 5, 17 }) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> bytes(size);
        auto text = z85_encode(bytes);
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error().message(), "Z85 input length must be a multiple of 4");
    }
}

} // namespace
