/*
 * Checks Accelerator::parse in two table-driven suites: one lists text that parses, with the
 * modifier bits and keysym name it must yield, the other text that fails, with the exact error
 * message. The rows show modifier names matched without regard to case, CmdOrCtrl,
 * CommandOrControl and Ctrl all giving Control, Cmd giving Super and Option giving Alt, and key
 * names turned into keysym names such as "Enter" to "Return" and "," to "comma".
 */
#include "platform/webview/accelerator.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::webview::Accelerator;
using platform::webview::Modifier;

// Modifier values as bytes, so a row can OR them, e.g. CONTROL | ALT for "CmdOrCtrl+Alt+P".
constexpr auto CONTROL = static_cast<std::uint8_t>(Modifier::Control);
constexpr auto ALT = static_cast<std::uint8_t>(Modifier::Alt);
constexpr auto SHIFT = static_cast<std::uint8_t>(Modifier::Shift);
constexpr auto SUPER = static_cast<std::uint8_t>(Modifier::Super);

struct Parsed {
    std::string text;
    std::uint8_t modifiers;
    std::string key;
};

class AcceleratorParse : public testing::TestWithParam<Parsed> { };

TEST_P(AcceleratorParse, GivesModifiersAndKeysymName)
{
    auto parsed = Accelerator::parse(GetParam().text);
    // The error's message is streamed on failure, so a refused row shows why.
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(parsed->modifiers, GetParam().modifiers);
    EXPECT_EQ(parsed->key, GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(Accelerators, AcceleratorParse,
    testing::Values(Parsed { "CmdOrCtrl+Alt+P", CONTROL | ALT, "p" }, Parsed { "CmdOrCtrl+Q", CONTROL, "q" },
        Parsed { "cmdorctrl+r", CONTROL, "r" }, Parsed { "CommandOrControl+Shift+Z", CONTROL | SHIFT, "z" },
        Parsed { "Ctrl+Option+F5", CONTROL | ALT, "F5" }, Parsed { "Super+Space", SUPER, "space" },
        Parsed { "Cmd+Enter", SUPER, "Return" }, Parsed { "Shift+PageDown", SHIFT, "Page_Down" },
        Parsed { "Alt+Up", ALT, "Up" }, Parsed { "Ctrl+9", CONTROL, "9" }, Parsed { "Ctrl+,", CONTROL, "comma" },
        Parsed { "Ctrl++", CONTROL, "plus" }, Parsed { "Ctrl+Plus", CONTROL, "plus" }, Parsed { "Escape", 0, "Escape" },
        Parsed { "F24", 0, "F24" }));

struct Refused {
    std::string text;
    std::string error;
};

class AcceleratorRefuse : public testing::TestWithParam<Refused> { };

TEST_P(AcceleratorRefuse, FailsWithTheReason)
{
    auto parsed = Accelerator::parse(GetParam().text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message(), GetParam().error);
}

// A final "+" with nothing after it is the key, so "Ctrl++" gives plus, while "Ctrl++P" holds an
// empty modifier between the two signs and is refused.
INSTANTIATE_TEST_SUITE_P(Accelerators, AcceleratorRefuse,
    testing::Values(Refused { "", "invalid accelerator \"\": no key" },
        Refused { "Ctrl+", "invalid accelerator \"Ctrl+\": no key" },
        Refused { "Hyper+P", "invalid accelerator \"Hyper+P\": unknown modifier \"Hyper\"" },
        Refused { "Ctrl+P+Q", "invalid accelerator \"Ctrl+P+Q\": more than one key" },
        Refused { "Ctrl++P", "invalid accelerator \"Ctrl++P\": empty modifier" },
        Refused { "Ctrl+F25", "invalid accelerator \"Ctrl+F25\": unknown key \"F25\"" },
        Refused { "Ctrl+Foo", "invalid accelerator \"Ctrl+Foo\": unknown key \"Foo\"" }));

} // namespace
