// libFuzzer target for the reader of the fallback channel's messages, its key
// check included: [key, call, origin] as the relay posts them.
//
// Input: a first byte that picks the key (even: this run's key; odd: the next
// 20 bytes, almost never the key), then the call's JSON text up to the last
// newline, then the origin.

#include "platform/bridge/invoke_key.h"
#include "platform/bridge/ipc_request.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

using namespace platform::bridge;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

const InvokeKey& key()
{
    static const InvokeKey made = [] {
        auto generated = InvokeKey::generate();
        check(generated.has_value());
        return std::move(*generated);
    }();
    return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (text.empty())
        return 0;
    bool real_key = (static_cast<unsigned char>(text.front()) & 1) == 0;
    text.remove_prefix(1);
    std::string_view candidate = key().text();
    if (!real_key) {
        candidate = text.substr(0, 20);
        text.remove_prefix(candidate.size());
    }
    auto newline = text.rfind('\n');
    auto call = text.substr(0, newline);
    auto origin = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);

    auto read = read_fallback_message(key(), candidate, call, origin);
    check(read.has_value() == key().matches(candidate));
    if (!read)
        return 0;
    if (!*read) {
        // A failure repeats the key only when the call itself carries it.
        check(call.find(key().text()) != std::string_view::npos
            || read->error().message().find(key().text()) == std::string::npos);
        return 0;
    }
    auto& message = **read;
    check(message.origin == origin);
    if (auto* json = std::get_if<nlohmann::json>(&message.body))
        check(nlohmann::json::parse(fallback_reply(true, *json)).is_object());
    else
        check(!fallback_reply(false, std::get<std::vector<std::uint8_t>>(message.body)).empty());
    return 0;
}
