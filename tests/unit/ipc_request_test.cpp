#include "platform/bridge/ipc_request.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace {

using namespace platform::bridge;

std::string text_of(const std::vector<std::uint8_t>& body) { return { body.begin(), body.end() }; }

HeaderList call_headers()
{
    return {
        { "Origin", "https://kestrafelapp.com" },
        { "Content-Type", "application/json" },
        { "Kestrafel-Callback", "12" },
        { "Kestrafel-Error", "4294967295" },
        { "Kestrafel-Invoke-Key", "key" },
    };
}

HeaderList without(HeaderList headers, std::string_view name)
{
    std::erase_if(headers, [&](auto& header) { return header.first == name; });
    return headers;
}

HeaderList with(HeaderList headers, std::string name, std::string value)
{
    headers = without(std::move(headers), name);
    headers.emplace_back(std::move(name), std::move(value));
    return headers;
}

void expect_cors(const HttpReply& reply)
{
    EXPECT_EQ(find_header(reply.headers, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(find_header(reply.headers, "Access-Control-Expose-Headers"), STATUS_HEADER);
}

TEST(IpcRequest, ReadsACallFromItsHead)
{
    RequestHead head { "POST", "/plugin%3Aevent%7Clisten", call_headers() };
    auto read = read_call_head(head, true);
    ASSERT_TRUE(std::holds_alternative<CallHead>(read));
    auto& call = std::get<CallHead>(read);
    EXPECT_EQ(call.command, "plugin:event|listen");
    EXPECT_EQ(call.origin.href(), "https://kestrafelapp.com/");
    EXPECT_EQ(call.callback, 12u);
    EXPECT_EQ(call.error, 4294967295u);
    EXPECT_EQ(call.invoke_key, "key");
    EXPECT_EQ(call.body_kind, BodyKind::Json);
}

TEST(IpcRequest, AnswersOptionsAtOnce)
{
    auto read = read_call_head({ "OPTIONS", "/show_main", {} }, false);
    ASSERT_TRUE(std::holds_alternative<HttpReply>(read));
    auto& reply = std::get<HttpReply>(read);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(find_header(reply.headers, "Access-Control-Allow-Headers"), "*");
    expect_cors(reply);
}

struct Refusal {
    const char* name;
    RequestHead head;
    bool webview_known;
    unsigned status;
    const char* text;
};

TEST(IpcRequest, RefusesInOrderWithTheTextOfTheFirstFailure)
{
    const Refusal cases[] = {
        { "GET", { "GET", "/show_main", call_headers() }, true, 405, "only POST and OPTIONS are allowed" },
        { "PUT, unknown web view", { "PUT", "/show_main", {} }, false, 405, "only POST and OPTIONS are allowed" },
        { "unknown web view", { "POST", "/show_main", call_headers() }, false, 500,
            "failed to acquire webview reference" },
        { "no Origin", { "POST", "/show_main", without(call_headers(), "Origin") }, true, 500,
            "missing Origin header" },
        { "Origin not text", { "POST", "/show_main", with(call_headers(), "Origin", "https://k\x01.com") }, true, 500,
            "Origin header value must be a string" },
        { "Origin not UTF-8", { "POST", "/show_main", with(call_headers(), "Origin", "https://\xc3\xa9.com") }, true,
            500, "Origin header value must be a string" },
        { "Origin null", { "POST", "/show_main", with(call_headers(), "Origin", "null") }, true, 500,
            "Origin header is not a valid URL" },
        { "no callback", { "POST", "/show_main", without(call_headers(), "Kestrafel-Callback") }, true, 500,
            "missing Kestrafel-Callback header" },
        { "callback not a number", { "POST", "/show_main", with(call_headers(), "Kestrafel-Callback", "-1") }, true,
            500, "Kestrafel-Callback header value must be an unsigned 32-bit number" },
        { "callback too large", { "POST", "/show_main", with(call_headers(), "Kestrafel-Callback", "4294967296") },
            true, 500, "Kestrafel-Callback header value must be an unsigned 32-bit number" },
        { "no error callback", { "POST", "/show_main", without(call_headers(), "Kestrafel-Error") }, true, 500,
            "missing Kestrafel-Error header" },
        { "error callback not a number", { "POST", "/show_main", with(call_headers(), "Kestrafel-Error", "1e3") }, true,
            500, "Kestrafel-Error header value must be an unsigned 32-bit number" },
        { "no key", { "POST", "/show_main", without(call_headers(), "Kestrafel-Invoke-Key") }, true, 500,
            "missing Kestrafel-Invoke-Key header" },
        { "content type not a MIME type", { "POST", "/show_main", with(call_headers(), "Content-Type", "json") }, true,
            500, "unknown content type" },
        { "content type text",
            { "POST", "/show_main", with(call_headers(), "Content-Type", "text/plain;charset=UTF-8") }, true, 500,
            "content type text/plain is not implemented" },
        { "content type form",
            { "POST", "/show_main", with(call_headers(), "Content-Type", "multipart/form-data; boundary=x") }, true,
            500, "content type multipart/form-data is not implemented" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_call_head(c.head, c.webview_known);
        ASSERT_TRUE(std::holds_alternative<HttpReply>(read));
        auto& reply = std::get<HttpReply>(read);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(text_of(reply.body), c.text);
        EXPECT_EQ(find_header(reply.headers, "Content-Type"), "text/plain");
        expect_cors(reply);
    }
}

TEST(IpcRequest, ReadsTheBodyKindFromTheContentType)
{
    struct Case {
        std::optional<std::string_view> content_type;
        BodyKind kind;
    };
    const Case cases[] = {
        { std::nullopt, BodyKind::Bytes },
        { "application/octet-stream", BodyKind::Bytes },
        { "application/json", BodyKind::Json },
        { " Application/JSON ; charset=utf-8", BodyKind::Json },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.content_type.value_or("(none)"));
        auto kind = body_kind_for(c.content_type);
        ASSERT_TRUE(kind);
        EXPECT_EQ(*kind, c.kind);
    }
}

TEST(IpcRequest, DecodesJsonAndPassesBytesOn)
{
    auto empty = decode_body(BodyKind::Json, {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(std::get<nlohmann::json>(*empty), nlohmann::json::object());

    auto json = decode_body(BodyKind::Json, { '{', '"', 'a', '"', ':', '1', '}' });
    ASSERT_TRUE(json);
    EXPECT_EQ(std::get<nlohmann::json>(*json), nlohmann::json({ { "a", 1 } }));

    auto bytes = decode_body(BodyKind::Bytes, { 0, 255, '{' });
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(*bytes), (std::vector<std::uint8_t> { 0, 255, '{' }));

    auto broken = decode_body(BodyKind::Json, { '{', 'x' });
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message(),
        "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing object key - "
        "invalid literal; last read: '{x'; expected string literal");
}

TEST(IpcRequest, RepliesWithTheStatusHeaderAndTheAnswersType)
{
    auto ok = answer_reply(true, nlohmann::json({ { "a", "é" } }));
    EXPECT_EQ(ok.status, 200u);
    EXPECT_EQ(find_header(ok.headers, STATUS_HEADER), "ok");
    EXPECT_EQ(find_header(ok.headers, "Content-Type"), "application/json");
    EXPECT_EQ(text_of(ok.body), "{\"a\":\"é\"}");
    expect_cors(ok);

    auto failed = answer_reply(false, nlohmann::json("Command x not allowed by ACL"));
    EXPECT_EQ(find_header(failed.headers, STATUS_HEADER), "error");
    EXPECT_EQ(text_of(failed.body), "\"Command x not allowed by ACL\"");

    auto bytes = answer_reply(true, std::vector<std::uint8_t> { 1, 2 });
    EXPECT_EQ(find_header(bytes.headers, "Content-Type"), "application/octet-stream");
    EXPECT_EQ(bytes.body, (std::vector<std::uint8_t> { 1, 2 }));

    auto dropped = dropped_reply();
    EXPECT_EQ(dropped.status, 403u);
    EXPECT_TRUE(dropped.body.empty());
    EXPECT_FALSE(find_header(dropped.headers, STATUS_HEADER));
    expect_cors(dropped);
}

TEST(IpcRequest, ReadsFallbackMessages)
{
    auto json = parse_fallback_message(
        R"({"cmd":"show_main","callback":1,"error":2,"payload":{"path":"/"},"options":{"headers":{"Content-Type":"application/json"},"customProtocolIpcFailed":true},"key":"k"})");
    ASSERT_TRUE(json);
    EXPECT_EQ(json->command, "show_main");
    EXPECT_EQ(json->callback, 1u);
    EXPECT_EQ(json->error, 2u);
    EXPECT_EQ(json->invoke_key, "k");
    EXPECT_EQ(std::get<nlohmann::json>(json->body), nlohmann::json({ { "path", "/" } }));

    auto bytes = parse_fallback_message(
        R"({"cmd":"x","callback":1,"error":2,"payload":[0,255],"options":{"headers":{"content-type":"application/octet-stream"}},"key":"k"})");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(bytes->body), (std::vector<std::uint8_t> { 0, 255 }));

    const std::pair<const char*, const char*> refused[] = {
        { "[", "invalid IPC message: not JSON" },
        { "[]", "invalid IPC message: not an object" },
        { R"({"callback":1,"error":2,"key":"k"})", "invalid IPC message: \"cmd\" must be a string" },
        { R"({"cmd":"x","callback":-1,"error":2,"key":"k"})",
            "invalid IPC message: \"callback\" must be an unsigned 32-bit number" },
        { R"({"cmd":"x","callback":1,"error":4294967296,"key":"k"})",
            "invalid IPC message: \"error\" must be an unsigned 32-bit number" },
        { R"({"cmd":"x","callback":1,"error":2})", "invalid IPC message: \"key\" must be a string" },
        { R"({"cmd":"x","callback":1,"error":2,"key":"k","payload":[256],"options":{"headers":{"Content-Type":"application/octet-stream"}}})",
            "invalid IPC message: raw bytes must be an array of byte values" },
        { R"({"cmd":"x","callback":1,"error":2,"key":"k","options":{"headers":{"Content-Type":"text/plain"}}})",
            "content type text/plain is not implemented" },
    };
    for (auto& [text, message] : refused) {
        SCOPED_TRACE(text);
        auto parsed = parse_fallback_message(text);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().message(), message);
    }

    EXPECT_EQ(fallback_reply(true, nlohmann::json(nullptr)), R"({"ok":true,"value":null})");
    EXPECT_EQ(fallback_reply(false, nlohmann::json("no")), R"({"ok":false,"value":"no"})");
    EXPECT_EQ(fallback_reply(true, std::vector<std::uint8_t> { 7 }), R"({"bytes":[7],"ok":true})");
}

} // namespace
