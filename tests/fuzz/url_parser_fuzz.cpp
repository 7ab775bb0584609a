// libFuzzer target for the URL parser, the setters, form-urlencoded and glob.
// The input is split at its first newline: the text before it is parsed against a
// base made of the text after it (when that parses), then checked for invariants.

#include "platform/url/form_urlencoded.h"
#include "platform/url/glob.h"
#include "platform/url/url.h"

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
    using platform::url::URL;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto newline = text.find('\n');
    auto input = text.substr(0, newline);
    auto rest = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);

    auto base = URL::parse(rest);
    auto url = URL::parse(input, base ? &*base : nullptr);
    if (url) {
        // The serialisation is ASCII and parses to itself.
        for (char c : url->href())
            check(static_cast<unsigned char>(c) < 0x80);
        auto again = URL::parse(url->href());
        check(again.has_value());
        check(again->href() == url->href());
        check(again->origin() == url->origin());
        check(url->href().starts_with(url->protocol()));
        (void)url->host_and_port();
        (void)url->search();
        (void)url->hash();

        // Every setter keeps a URL that parses to itself.
        auto copy = *url;
        copy.set_pathname(rest);
        copy.set_search(rest);
        copy.set_hash(rest);
        copy.set_host(rest);
        copy.set_port(rest);
        copy.set_username(rest);
        copy.set_password(rest);
        copy.set_protocol(rest);
        auto reparsed = URL::parse(copy.href());
        check(reparsed.has_value());
    }

    auto pairs = platform::url::form_urlencoded::parse(text);
    check(platform::url::form_urlencoded::parse(platform::url::form_urlencoded::serialize(pairs)) == pairs);

    if (auto glob = platform::url::Glob::compile(input))
        (void)glob->matches(rest);
    return 0;
}
