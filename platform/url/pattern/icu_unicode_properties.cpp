#include "platform/base/unique_handle.h"
#include "platform/url/pattern/regexp.h"

#include <array>
#include <cstdio>
#include <unicode/uchar.h>
#include <unicode/uset.h>

namespace platform::url::pattern {

namespace {

using UnicodeSet = UniqueHandle<USet*, uset_close>;

// ECMA-262, table-binary-unicode-properties: the binary properties a pattern may
// name, with their aliases. Any, ASCII and Assigned are not UCD properties and are
// built by hand.
struct BinaryProperty {
    const char* name;
    const char* alias;
};

constexpr std::array<BinaryProperty, 53> BINARY_PROPERTIES { {
    { "ASCII", nullptr },
    { "ASCII_Hex_Digit", "AHex" },
    { "Alphabetic", "Alpha" },
    { "Any", nullptr },
    { "Assigned", nullptr },
    { "Bidi_Control", "Bidi_C" },
    { "Bidi_Mirrored", "Bidi_M" },
    { "Case_Ignorable", "CI" },
    { "Cased", nullptr },
    { "Changes_When_Casefolded", "CWCF" },
    { "Changes_When_Casemapped", "CWCM" },
    { "Changes_When_Lowercased", "CWL" },
    { "Changes_When_NFKC_Casefolded", "CWKCF" },
    { "Changes_When_Titlecased", "CWT" },
    { "Changes_When_Uppercased", "CWU" },
    { "Dash", nullptr },
    { "Default_Ignorable_Code_Point", "DI" },
    { "Deprecated", "Dep" },
    { "Diacritic", "Dia" },
    { "Emoji", nullptr },
    { "Emoji_Component", "EComp" },
    { "Emoji_Modifier", "EMod" },
    { "Emoji_Modifier_Base", "EBase" },
    { "Emoji_Presentation", "EPres" },
    { "Extended_Pictographic", "ExtPict" },
    { "Extender", "Ext" },
    { "Grapheme_Base", "Gr_Base" },
    { "Grapheme_Extend", "Gr_Ext" },
    { "Hex_Digit", "Hex" },
    { "IDS_Binary_Operator", "IDSB" },
    { "IDS_Trinary_Operator", "IDST" },
    { "ID_Continue", "IDC" },
    { "ID_Start", "IDS" },
    { "Ideographic", "Ideo" },
    { "Join_Control", "Join_C" },
    { "Logical_Order_Exception", "LOE" },
    { "Lowercase", "Lower" },
    { "Math", nullptr },
    { "Noncharacter_Code_Point", "NChar" },
    { "Pattern_Syntax", "Pat_Syn" },
    { "Pattern_White_Space", "Pat_WS" },
    { "Quotation_Mark", "QMark" },
    { "Radical", nullptr },
    { "Regional_Indicator", "RI" },
    { "Sentence_Terminal", "STerm" },
    { "Soft_Dotted", "SD" },
    { "Terminal_Punctuation", "Term" },
    { "Unified_Ideograph", "UIdeo" },
    { "Uppercase", "Upper" },
    { "Variation_Selector", "VS" },
    { "White_Space", "space" },
    { "XID_Continue", "XIDC" },
    { "XID_Start", "XIDS" },
} };

// ECMA-262, table-binary-unicode-properties-of-strings: valid under the "v" flag,
// but sets of strings, which a PCRE2 class cannot hold.
constexpr std::array<std::string_view, 7> PROPERTIES_OF_STRINGS { "Basic_Emoji", "Emoji_Keycap_Sequence",
    "RGI_Emoji_Modifier_Sequence", "RGI_Emoji_Flag_Sequence", "RGI_Emoji_Tag_Sequence", "RGI_Emoji_ZWJ_Sequence",
    "RGI_Emoji" };

// The value of a property whose name matches one of the value's names in
// PropertyValueAliases.txt exactly. ICU's own lookup matches loosely (case, "_",
// "-" and spaces ignored), which ECMAScript does not: \p{lu} is an error there.
std::optional<std::int32_t> exact_property_value(UProperty property, const std::string& name)
{
    std::int32_t value = u_getPropertyValueEnum(property, name.c_str());
    if (value == UCHAR_INVALID_CODE)
        return std::nullopt;
    for (int choice = U_SHORT_PROPERTY_NAME;; ++choice) {
        const char* alias = u_getPropertyValueName(property, value, static_cast<UPropertyNameChoice>(choice));
        if (!alias) {
            // A value without a short name still has its long one.
            if (choice == U_SHORT_PROPERTY_NAME)
                continue;
            return std::nullopt;
        }
        if (name == alias)
            return value;
    }
}

bool apply(USet* set, UProperty property, std::int32_t value)
{
    UErrorCode status = U_ZERO_ERROR;
    uset_applyIntPropertyValue(set, property, value, &status);
    return U_SUCCESS(status);
}

// The set of code points the expression names, or the error text.
Result<UnicodeSet> property_set(std::string_view expression)
{
    auto unknown = [&] {
        return Error("invalid regular expression: unknown Unicode property \\p{" + std::string(expression) + "}");
    };
    UnicodeSet set(uset_openEmpty());
    if (!set)
        return Error("invalid regular expression: out of memory");
    std::string text(expression);
    auto equals = text.find('=');
    if (equals != std::string::npos) {
        // UnicodePropertyName=UnicodePropertyValue, for the three non-binary
        // properties ECMAScript knows (table-nonbinary-unicode-properties).
        auto name = text.substr(0, equals);
        auto value_name = text.substr(equals + 1);
        UProperty property;
        if (name == "General_Category" || name == "gc")
            property = UCHAR_GENERAL_CATEGORY_MASK;
        else if (name == "Script" || name == "sc")
            property = UCHAR_SCRIPT;
        else if (name == "Script_Extensions" || name == "scx")
            property = UCHAR_SCRIPT_EXTENSIONS;
        else
            return unknown();
        auto value = exact_property_value(property == UCHAR_SCRIPT_EXTENSIONS ? UCHAR_SCRIPT : property, value_name);
        if (!value || !apply(set.get(), property, *value))
            return unknown();
        // ICU also names the ISO 15924 codes that Unicode gives no character
        // ("Latf", "Zmth", "Hrkt"); ECMAScript engines refuse them.
        if (property != UCHAR_GENERAL_CATEGORY_MASK) {
            UnicodeSet script(uset_openEmpty());
            if (!script || !apply(script.get(), UCHAR_SCRIPT, *value) || uset_isEmpty(script.get()))
                return unknown();
        }
        return set;
    }
    // LoneUnicodePropertyNameOrValue: a General_Category value, or a binary property.
    if (auto value = exact_property_value(UCHAR_GENERAL_CATEGORY_MASK, text)) {
        if (!apply(set.get(), UCHAR_GENERAL_CATEGORY_MASK, *value))
            return unknown();
        return set;
    }
    for (const auto& binary : BINARY_PROPERTIES) {
        if (text != binary.name && (!binary.alias || text != binary.alias))
            continue;
        std::string_view name = binary.name;
        if (name == "Any") {
            uset_addRange(set.get(), 0, 0x10FFFF);
        } else if (name == "ASCII") {
            uset_addRange(set.get(), 0, 0x7F);
        } else if (name == "Assigned") {
            if (!apply(set.get(), UCHAR_GENERAL_CATEGORY_MASK, U_GC_CN_MASK))
                return unknown();
            uset_complement(set.get());
        } else {
            UProperty property = u_getPropertyEnum(binary.name);
            if (property == UCHAR_INVALID_CODE || !apply(set.get(), property, 1))
                return unknown();
        }
        return set;
    }
    for (auto name : PROPERTIES_OF_STRINGS) {
        if (text == name)
            return Error("invalid regular expression: properties of strings are not supported (\\p{" + text + "})");
    }
    return unknown();
}

void append_code_point(std::string& output, UChar32 code_point)
{
    char escape[16];
    int length = std::snprintf(escape, sizeof escape, "\\u{%X}", static_cast<unsigned>(code_point));
    output.append(escape, static_cast<std::size_t>(length));
}

// The ranges of a set as a PCRE2 class body.
Result<std::string> class_body(USet* set)
{
    uset_removeAllStrings(set);
    // Text in UTF-8 never holds a surrogate, and PCRE2 refuses one in a class.
    uset_removeRange(set, 0xD800, 0xDFFF);
    std::string body;
    std::int32_t ranges = uset_getRangeCount(set);
    for (std::int32_t i = 0; i < ranges; ++i) {
        UChar32 start = 0;
        UChar32 end = 0;
        UErrorCode status = U_ZERO_ERROR;
        uset_getItem(set, i, &start, &end, nullptr, 0, &status);
        if (U_FAILURE(status))
            return Error("invalid regular expression: " + std::string(u_errorName(status)));
        append_code_point(body, start);
        if (end != start) {
            body.push_back('-');
            append_code_point(body, end);
        }
    }
    return body;
}

} // namespace

Result<std::string> property_class_body(std::string_view expression, bool negated, IgnoreCase ignore_case)
{
    auto set = property_set(expression);
    if (!set)
        return std::move(set).error();
    if (negated) {
        // Under ignoreCase a class matches a character when any of its case variants
        // is in it; the complement must then leave out every case variant of the
        // set's members, or \P{Lu} would match "A" through "a".
        if (ignore_case == IgnoreCase::Yes)
            uset_closeOver(set->get(), USET_CASE_INSENSITIVE);
        uset_complement(set->get());
    }
    return class_body(set->get());
}

Result<std::string> white_space_class_body(bool negated)
{
    UnicodeSet set(uset_openEmpty());
    if (!set || !apply(set.get(), UCHAR_WHITE_SPACE, 1))
        return Error("invalid regular expression: out of memory");
    // ECMAScript's WhiteSpace and LineTerminator: Unicode's White_Space without
    // U+0085, and U+FEFF.
    uset_remove(set.get(), 0x85);
    uset_add(set.get(), 0xFEFF);
    if (negated)
        uset_complement(set.get());
    return class_body(set.get());
}

Result<std::string> word_class_body(bool negated, IgnoreCase ignore_case)
{
    UnicodeSet set(uset_openEmpty());
    if (!set)
        return Error("invalid regular expression: out of memory");
    uset_addRange(set.get(), '0', '9');
    uset_addRange(set.get(), 'A', 'Z');
    uset_add(set.get(), '_');
    uset_addRange(set.get(), 'a', 'z');
    // Under ignoreCase ECMAScript's word characters take in what folds to one of
    // them: U+017F (to "s") and U+212A (to "k").
    if (ignore_case == IgnoreCase::Yes)
        uset_closeOver(set.get(), USET_CASE_INSENSITIVE);
    if (negated)
        uset_complement(set.get());
    return class_body(set.get());
}

bool is_identifier_code_point(char32_t code_point, bool first)
{
    if (code_point == '$' || code_point == '_')
        return true;
    if (!first && (code_point == 0x200C || code_point == 0x200D))
        return true;
    return u_hasBinaryProperty(static_cast<UChar32>(code_point), first ? UCHAR_ID_START : UCHAR_ID_CONTINUE);
}

} // namespace platform::url::pattern
