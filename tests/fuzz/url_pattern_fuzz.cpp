// libFuzzer target for the URL Pattern compiler: the input is a constructor string
// (and, split at its first newline, a pathname pattern); what compiles is matched
// against a few URLs.

#include "platform/url/pattern/url_pattern.h"
#include "platform/url/url.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using platform::url::URL;
    using platform::url::pattern::URLPattern;
    using platform::url::pattern::URLPatternInit;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto newline = text.find('\n');
    auto first = text.substr(0, newline);
    auto rest = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);

    // Built once per process: value() assumes each literal parses. The four URLs give the patterns
    // a web origin with search and hash, a custom scheme, credentials with an IP host and port,
    // and a data URL.
    static const URL urls[] = {
        URL::parse("https://kestrafelapp.com/vault/items?x=1#top").value(),
        URL::parse("kestrafel://auth?code=abc").value(),
        URL::parse("http://user:pw@127.0.0.1:8080/a/b/c.html").value(),
        URL::parse("data:text/plain,hello").value(),
    };
    auto try_pattern = [&](const platform::Result<URLPattern>& pattern) {
        if (!pattern)
            return;
        for (const auto& url : urls) {
            bool matched = pattern->test(url);
            auto result = pattern->exec(url);
            // test and exec must agree on every URL: a match without an exec result, or an exec
            // result without a match, aborts so the fuzzer keeps the input.
            if (matched != result.has_value())
                std::abort();
        }
        (void)pattern->test(rest);
    };
    // The first line is tried as a pattern string resolved against a fixed base URL.
    try_pattern(URLPattern::compile(first, "https://example.com/base/"));
    if (auto init = URLPattern::parse_constructor_string(first)) {
        platform::url::pattern::wildcard_unset_components(*init);
        try_pattern(URLPattern::compile(*init));
    }
    URLPatternInit init;
    init.pathname = std::string(rest);
    init.hostname = std::string(first);
    // Roles are swapped here: the text after the newline is the pathname pattern, the first line
    // is the hostname pattern, and both compile case-insensitively.
    try_pattern(URLPattern::compile(init, { .ignore_case = true }));
    return 0;
}
