// libFuzzer target for deep links as a later launch delivers them: the input,
// split at 0x00, is an argument list (program path first); its "kestrafel" URLs
// become the delivery's payload, which is read and routed as the shell does,
// without a window. The input is also read as a payload of its own.

#include "oauth.h"
#include "platform/facilities/deep_link/deep_link.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// A route holds only characters that need no escaping in a path, query or
// fragment.
bool is_route(std::string_view path)
{
    if (path.empty() || path[0] != '/')
        return false;
    for (char c : path)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
                || c == '/' || c == '?' || c == '#' || c == '='))
            return false;
    return true;
}

void route(std::string_view payload, std::size_t links)
{
    auto link = oauth::link_to_act_on(payload);
    if (links > 0) {
        check(link.has_value());
        check(link->ignored == links - 1);
    }
    if (!link)
        return;
    auto action = oauth::parse_deep_link(link->url);
    if (!action)
        return;
    for (bool pending : { false, true })
        if (auto target = oauth::deep_link_target(*action, pending))
            check(is_route(*target));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> arguments { "/bin/kestrafel-desktop" };
    std::size_t start = 0;
    for (;;) {
        auto end = input.find('\0', start);
        arguments.emplace_back(input.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    auto urls = platform::facilities::deep_link::urls_in_arguments(arguments, { "kestrafel" });
    route(nlohmann::json(urls).dump(), urls.size());
    route(input, 0);
    return 0;
}
