/*
 * Turns accelerator text into a modifier bit set and an X keysym name. Accelerator::parse splits
 * the text at its last '+' (or at a trailing "++") into modifier text and key text. Each modifier
 * token is matched case-insensitively against MODIFIERS. key_name maps the key text through
 * single-character rules, PUNCTUATION, NAMED_KEYS and F1–F24. Every rejection is an Error quoting
 * the whole input with a reason.
 */
#include "platform/webview/accelerator.h"

#include <algorithm>
#include <utility>

namespace platform::webview {

namespace {

// Non-ASCII bytes pass through unchanged, so such tokens never match any table entry.
std::string lower(std::string_view text)
{
    std::string out(text);
    // ASCII only: accelerator names are ASCII, and the locale must not decide.
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Several spellings share one bit; lookups compare against the lower-cased token, so every entry
// must stay lower case.
constexpr std::pair<std::string_view, Modifier> MODIFIERS[] {
    { "cmdorctrl", Modifier::Control },
    { "commandorcontrol", Modifier::Control },
    { "cmdorcontrol", Modifier::Control },
    { "commandorctrl", Modifier::Control },
    { "ctrl", Modifier::Control },
    { "control", Modifier::Control },
    { "alt", Modifier::Alt },
    { "option", Modifier::Alt },
    { "altgr", Modifier::Alt },
    { "shift", Modifier::Shift },
    { "super", Modifier::Super },
    { "cmd", Modifier::Super },
    { "command", Modifier::Super },
    { "meta", Modifier::Super },
};

// Named keys, lower-cased, and their X keysym names.
constexpr std::pair<std::string_view, std::string_view> NAMED_KEYS[] {
    { "space", "space" },
    { "tab", "Tab" },
    { "enter", "Return" },
    { "return", "Return" },
    { "esc", "Escape" },
    { "escape", "Escape" },
    { "backspace", "BackSpace" },
    { "delete", "Delete" },
    { "del", "Delete" },
    { "insert", "Insert" },
    { "home", "Home" },
    { "end", "End" },
    { "pageup", "Page_Up" },
    { "pagedown", "Page_Down" },
    { "up", "Up" },
    { "down", "Down" },
    { "left", "Left" },
    { "right", "Right" },
    { "arrowup", "Up" },
    { "arrowdown", "Down" },
    { "arrowleft", "Left" },
    { "arrowright", "Right" },
    { "plus", "plus" },
    { "minus", "minus" },
    { "printscreen", "Print" },
    { "capslock", "Caps_Lock" },
    { "numlock", "Num_Lock" },
    { "scrolllock", "Scroll_Lock" },
    { "volumeup", "XF86AudioRaiseVolume" },
    { "volumedown", "XF86AudioLowerVolume" },
    { "volumemute", "XF86AudioMute" },
    { "mediaplaypause", "XF86AudioPlay" },
    { "mediastop", "XF86AudioStop" },
    { "medianexttrack", "XF86AudioNext" },
    { "mediaprevioustrack", "XF86AudioPrev" },
    { "num0", "KP_0" },
    { "num1", "KP_1" },
    { "num2", "KP_2" },
    { "num3", "KP_3" },
    { "num4", "KP_4" },
    { "num5", "KP_5" },
    { "num6", "KP_6" },
    { "num7", "KP_7" },
    { "num8", "KP_8" },
    { "num9", "KP_9" },
};

// Lone characters that are neither letters nor digits; any other single character is rejected as a
// key.
constexpr std::pair<char, std::string_view> PUNCTUATION[] {
    { '+', "plus" },
    { '-', "minus" },
    { '=', "equal" },
    { ',', "comma" },
    { '.', "period" },
    { '/', "slash" },
    { '\\', "backslash" },
    { ';', "semicolon" },
    { '\'', "apostrophe" },
    { '`', "grave" },
    { '[', "bracketleft" },
    { ']', "bracketright" },
    { '!', "exclam" },
    { '@', "at" },
    { '#', "numbersign" },
    { '$', "dollar" },
    { '%', "percent" },
    { '^', "asciicircum" },
    { '&', "ampersand" },
    { '*', "asterisk" },
};

// An empty result means the token names no key; parse relies on that to tell keys from unknown
// text.
std::string key_name(std::string_view token)
{
    std::string name = lower(token);
    // Single characters are checked first, so "f" is the letter key and never a function key.
    if (name.size() == 1) {
        char c = name[0];
        // Letters come back lower-cased: "P" gives "p", the keysym name for that key.
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            return name;
        for (auto& [character, keysym] : PUNCTUATION) {
            if (character == c)
                return std::string(keysym);
        }
        return {};
    }
    for (auto& [named, keysym] : NAMED_KEYS) {
        if (named == name)
            return std::string(keysym);
    }
    // Only "f" plus one or two digits gets here, so stoi cannot throw; "f5" gives "F5", while "f0"
    // and "f25" fall outside 1..24 and give empty.
    if (name.size() <= 3 && name[0] == 'f'
        && std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        int number = std::stoi(name.substr(1));
        if (number >= 1 && number <= 24)
            return "F" + std::to_string(number);
    }
    return {};
}

} // namespace

Result<Accelerator> Accelerator::parse(std::string_view text)
{
    // Every message embeds the full input, e.g. invalid accelerator "Ctrl+": no key.
    auto fail = [text](std::string reason) {
        return Error("invalid accelerator \"" + std::string(text) + "\": " + std::move(reason));
    };
    if (text.empty())
        return fail("no key");

    // The key is the last token; a trailing "++" names the plus key itself.
    std::string_view modifiers_text;
    std::string_view key_text;
    // "Ctrl++" gives modifiers "Ctrl" and key "+"; splitting at the last '+' alone would leave an
    // empty key.
    if (text.size() >= 2 && text.ends_with("++")) {
        modifiers_text = text.substr(0, text.size() - 2);
        key_text = "+";
    } else if (auto split = text.rfind('+'); split != std::string_view::npos) {
        modifiers_text = text.substr(0, split);
        key_text = text.substr(split + 1);
    } else {
        key_text = text;
    }
    // Reached for "+" or "Ctrl+", where nothing follows the last '+'.
    if (key_text.empty())
        return fail("no key");

    Accelerator accelerator;
    // Any '+' in the text requires non-empty modifier tokens, so "+P" and "++" fail with "empty
    // modifier" instead of being read as a bare key.
    if (!modifiers_text.empty() || text.find('+') != std::string_view::npos) {
        std::string_view rest = modifiers_text;
        for (;;) {
            auto end = rest.find('+');
            std::string_view token = rest.substr(0, end);
            auto name = lower(token);
            auto found = std::find_if(
                std::begin(MODIFIERS), std::end(MODIFIERS), [&](const auto& entry) { return entry.first == name; });
            if (found == std::end(MODIFIERS)) {
                // Also catches a doubled separator inside the modifiers, as in "Ctrl++P", whose
                // modifier text "Ctrl+" ends in an empty token.
                if (token.empty())
                    return fail("empty modifier");
                // A token that is a key but no modifier, as "A" in "A+B", is reported as a second
                // key.
                if (!key_name(token).empty())
                    return fail("more than one key");
                return fail("unknown modifier \"" + std::string(token) + "\"");
            }
            // Or-ing makes repeats harmless: "Ctrl+Control+P" sets the Control bit once.
            accelerator.modifiers |= static_cast<std::uint8_t>(found->second);
            if (end == std::string_view::npos)
                break;
            rest = rest.substr(end + 1);
        }
    }

    // The key is resolved only after all modifiers, so modifier errors are reported before an
    // unknown key.
    accelerator.key = key_name(key_text);
    if (accelerator.key.empty())
        return fail("unknown key \"" + std::string(key_text) + "\"");
    return accelerator;
}

} // namespace platform::webview
