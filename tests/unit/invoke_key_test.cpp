/*
 * Covers InvokeKey: generate yields a key whose text is 20 characters of the Z85 alphabet, the Z85
 * length for 16 bytes, and matches accepts only that exact text.
 */
#include "platform/bridge/invoke_key.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using platform::bridge::InvokeKey;

constexpr std::string_view z85_alphabet
    = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

TEST(InvokeKey, IsTwentyZ85CharactersAndNewForEveryKey)
{
    auto first = InvokeKey::generate();
    auto second = InvokeKey::generate();
    // generate can fail, so its result is checked before use.
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->text().size(), 20u);
    EXPECT_EQ(first->text().find_first_not_of(z85_alphabet), std::string::npos);
    EXPECT_NE(first->text(), second->text());
}

TEST(InvokeKey, MatchesOnlyItsOwnText)
{
    auto key = InvokeKey::generate();
    ASSERT_TRUE(key);
    const std::string& text = key->text();
    EXPECT_TRUE(key->matches(text));

    std::string changed = text;
    // Replaces the last character with one certainly different from it, so the text differs in
    // exactly one place.
    changed.back() = changed.back() == '0' ? '1' : '0';
    std::string first_changed = text;
    first_changed.front() = first_changed.front() == '0' ? '1' : '0';
    // Covers a change at either end, one character short, one too many and the empty string.
    for (const std::string& other : { changed, first_changed, text.substr(0, 19), text + "0", std::string() }) {
        SCOPED_TRACE(other.size());
        EXPECT_FALSE(key->matches(other));
    }
}

} // namespace
