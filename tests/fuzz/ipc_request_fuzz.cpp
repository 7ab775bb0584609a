// libFuzzer target for the reader of "ipc" scheme requests: the head (method,
// path, headers, content type) and then the body by its kind, as the bridge
// reads a request whose key it has accepted.
//
// Input: the method, a newline, the path, a newline, then header lines
// "name: value" up to an empty line; everything after it is the body. The web
// view counts as known unless the input starts with "!".

#include "platform/bridge/ipc_request.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

namespace {

using namespace platform::bridge;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

std::string_view take_line(std::string_view& text)
{
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    return line;
}

void check_reply(const HttpReply& reply)
{
    check(find_header(reply.headers, "Access-Control-Allow-Origin") == "*");
    check(find_header(reply.headers, "Access-Control-Expose-Headers") == STATUS_HEADER);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    bool webview_known = !text.starts_with('!');
    if (!webview_known)
        text.remove_prefix(1);

    RequestHead head;
    head.method = take_line(text);
    head.path = take_line(text);
    while (!text.empty()) {
        auto line = take_line(text);
        if (line.empty())
            break;
        auto colon = line.find(':');
        auto value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
        while (value.starts_with(' '))
            value.remove_prefix(1);
        head.headers.emplace_back(line.substr(0, colon), value);
    }

    auto read = read_call_head(head, webview_known);
    if (auto* reply = std::get_if<HttpReply>(&read)) {
        check_reply(*reply);
        check(reply->status == 200 || reply->status == 405 || reply->status == 500);
        return 0;
    }
    check(webview_known && head.method == "POST");
    auto& call = std::get<CallHead>(read);
    check(!call.origin.href().empty());

    auto body = decode_body(call.body_kind, std::vector<std::uint8_t>(text.begin(), text.end()));
    if (!body) {
        check(!body.error().message().empty());
        check_reply(refusal(500, body.error().message()));
        return 0;
    }
    if (auto* json = std::get_if<nlohmann::json>(&*body)) {
        // What was read is written back as the same value.
        auto written = to_json_text(*json);
        check(nlohmann::json::parse(written) == *json);
        check_reply(answer_reply(true, *json));
    } else {
        check(std::get<std::vector<std::uint8_t>>(*body).size() == text.size());
    }
    return 0;
}
