#include "platform/url/idna.h"

#include <idn2.h>

#include <cstdlib>
#include <memory>

namespace platform::url::idna {

namespace {

struct FreeDeleter {
    void operator()(char* p) const noexcept { idn2_free(p); }
};

} // namespace

std::optional<std::string> to_ascii(std::string_view domain, bool be_strict)
{
    std::string input(domain);
    char* raw = nullptr;
    int flags = IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT;
    if (be_strict)
        flags |= IDN2_USE_STD3_ASCII_RULES;
    int rc = idn2_to_ascii_8z(input.c_str(), &raw, flags);
    std::unique_ptr<char, FreeDeleter> output(raw);
    if (rc != IDN2_OK)
        return std::nullopt;
    return std::string(output.get());
}

} // namespace platform::url::idna
