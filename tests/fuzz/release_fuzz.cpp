// libFuzzer target for the feed's answer: the input is the body of a 200 response,
// read as JSON and then as a release; what reads is checked for invariants. The
// input also goes to the semantic-version and RFC 3339 readers on its own.

#include "platform/base/semver.h"
#include "platform/facilities/updater/checker.h"
#include "platform/facilities/updater/release.h"
#include "platform/facilities/updater/rfc3339.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace updater = platform::facilities::updater;
    using platform::SemVer;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    static const SemVer current = *SemVer::parse("1.0.10");

    auto update = updater::read_feed_response(200, text, current);
    if (update && *update) {
        // Only a newer release is offered, and only with its package.
        check((*update)->version > current);
        auto again = SemVer::parse((*update)->version.to_string());
        check(again.has_value());
        check(*again == (*update)->version);
    }
    // Not a 2xx status: never read as a release.
    check(!updater::read_feed_response(404, text, current));

    if (auto version = SemVer::parse(updater::strip_leading_v(text))) {
        auto again = SemVer::parse(version->to_string());
        check(again.has_value());
        check(*again == *version);
    }
    (void)updater::is_rfc3339_date_time(text);
    return 0;
}
