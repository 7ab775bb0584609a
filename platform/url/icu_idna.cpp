#include "platform/base/unique_handle.h"
#include "platform/url/idna.h"
#include "platform/url/punycode.h"

#include <climits>
#include <unicode/uidna.h>

namespace platform::url::idna {

namespace {

using Uts46 = UniqueHandle<UIDNA*, uidna_close>;

// The URL Standard's parameters: non-transitional processing, CheckBidi and
// CheckJoiners on (ICU's CONTEXTJ is the CheckJoiners rule of UTS #46);
// UseSTD3ASCIIRules only when beStrict.
constexpr std::uint32_t OPTIONS = UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ;

// ICU always checks hyphens and DNS lengths; the URL Standard turns CheckHyphens
// and VerifyDnsLength off unless beStrict, so those findings do not count then.
constexpr std::uint32_t HYPHEN_AND_LENGTH_ERRORS = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG
    | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN
    | UIDNA_ERROR_HYPHEN_3_4;

Uts46 open_uts46(std::uint32_t options)
{
    UErrorCode status = U_ZERO_ERROR;
    Uts46 uts46(uidna_openUTS46(options, &status));
    if (U_FAILURE(status))
        return Uts46();
    return uts46;
}

// The instances are immutable once open and ICU allows concurrent use, so one of
// each serves every thread. Null when ICU could not open one (its data missing):
// every non-ASCII domain then fails.
const UIDNA* uts46(bool be_strict)
{
    static const Uts46 lenient = open_uts46(OPTIONS);
    static const Uts46 strict = open_uts46(OPTIONS | UIDNA_USE_STD3_RULES);
    return be_strict ? strict.get() : lenient.get();
}

// UTS #46 since Unicode 15.1 (ICU 72 has 15.0): with CheckHyphens off, a label
// must not begin with "xn--" once decoded, so that no label is Punycode twice.
bool has_double_encoded_label(std::string_view ascii)
{
    while (true) {
        auto dot = ascii.find('.');
        auto label = ascii.substr(0, dot);
        if (label.size() > 4 && label.substr(0, 4) == "xn--") {
            auto decoded = punycode::decode(label.substr(4));
            if (decoded && decoded->size() >= 4 && decoded->substr(0, 4) == U"xn--")
                return true;
        }
        if (dot == std::string_view::npos)
            return false;
        ascii.remove_prefix(dot + 1);
    }
}

} // namespace

std::optional<std::string> to_ascii(std::u16string_view domain, bool be_strict)
{
    const UIDNA* converter = uts46(be_strict);
    // ICU counts in int32_t; a host this long is no host.
    if (!converter || domain.size() > INT32_MAX / 8)
        return std::nullopt;
    auto length = static_cast<std::int32_t>(domain.size());
    // The output of a short domain fits the first guess; ICU reports the length it
    // needs otherwise.
    thread_local std::u16string output;
    output.resize(domain.size() * 2 + 64);
    std::int32_t written = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        written = uidna_nameToASCII(
            converter, domain.data(), length, output.data(), static_cast<std::int32_t>(output.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            output.resize(static_cast<std::size_t>(written));
            continue;
        }
        if (U_FAILURE(status))
            return std::nullopt;
        std::uint32_t errors = info.errors;
        if (!be_strict)
            errors &= ~HYPHEN_AND_LENGTH_ERRORS;
        if (errors)
            return std::nullopt;
        break;
    }
    if (written < 0 || static_cast<std::size_t>(written) > output.size())
        return std::nullopt;
    std::string result;
    result.reserve(static_cast<std::size_t>(written));
    for (std::int32_t i = 0; i < written; ++i) {
        char16_t unit = output[static_cast<std::size_t>(i)];
        // Without an error every label is ASCII; anything else is not a result.
        if (unit >= 0x80)
            return std::nullopt;
        result.push_back(static_cast<char>(unit));
    }
    if (!be_strict && has_double_encoded_label(result))
        return std::nullopt;
    return result;
}

} // namespace platform::url::idna
