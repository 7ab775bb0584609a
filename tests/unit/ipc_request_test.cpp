/*
 * Tests the request side of the IPC bridge along two paths. For HTTP calls, read_call_head turns a
 * method, path and header list into either a CallHead or an immediate HttpReply. body_kind_for and
 * decode_body turn the body into JSON or bytes, and answer_reply or dropped_reply build the
 * response. The replies checked here all carry the CORS headers. For fallback messages,
 * read_fallback_message checks an InvokeKey before reading a JSON message text, and fallback_reply
 * writes the answer as JSON text. Both paths refuse bodies over MAX_ARGUMENTS_SIZE bytes or nested
 * beyond 256 levels.
 */
#include "platform/bridge/ipc_request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

namespace {

using namespace platform::bridge;
using platform::Result;

// Copies a body into a string so it compares with text.
std::string text_of(const std::vector<std::uint8_t>& body) { return { body.begin(), body.end() }; }

// A complete, valid set of call headers; each refusal case removes or replaces exactly one of
// them.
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

// Returns a copy with every header of that exact name removed; the name match is case-sensitive.
HeaderList without(HeaderList headers, std::string_view name)
{
    std::erase_if(headers, [&](auto& header) { return header.first == name; });
    return headers;
}

// Replaces any header of that name with a single new one at the end of the list.
HeaderList with(HeaderList headers, std::string name, std::string value)
{
    headers = without(std::move(headers), name);
    headers.emplace_back(std::move(name), std::move(value));
    return headers;
}

// Every reply checked with this, refusals and dropped calls included, carries these two CORS
// headers.
void expect_cors(const HttpReply& reply)
{
    EXPECT_EQ(find_header(reply.headers, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(find_header(reply.headers, "Access-Control-Expose-Headers"), STATUS_HEADER);
}

TEST(IpcRequest, ReadsACallFromItsHead)
{
    // The command is the path after its leading slash, percent-decoded: %3A gives : and %7C gives
    // |.
    RequestHead head { "POST", "/plugin%3Aevent%7Clisten", call_headers() };
    auto read = read_call_head(head, true);
    ASSERT_TRUE(std::holds_alternative<CallHead>(read));
    auto& call = std::get<CallHead>(read);
    EXPECT_EQ(call.command, "plugin:event|listen");
    // The origin is parsed as a URL, so its href gains the trailing slash.
    EXPECT_EQ(call.origin.href(), "https://kestrafelapp.com/");
    EXPECT_EQ(call.callback, 12u);
    // 4294967295 is 2^32 - 1, the largest value the callback headers may hold.
    EXPECT_EQ(call.error, 4294967295u);
    EXPECT_EQ(call.invoke_key, "key");
    EXPECT_EQ(call.body_kind, BodyKind::Json);
}

TEST(IpcRequest, AnswersOptionsAtOnce)
{
    // OPTIONS gets 200 even with no headers and an unknown web view, so a preflight never reaches
    // the later checks.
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
    // Each row breaks one thing. The row with two faults shows the order: a wrong method gives 405
    // before the unknown web view is noticed. Then come the Origin, the two callback numbers, the
    // invoke key and the content type, each giving 500 with its own text. A control byte or a
    // non-ASCII byte in the Origin gets the same text. -1 and 1e3 are refused although they denote
    // numbers, and 4294967296 is 2^32, one past the limit.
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
    // Every refusal is plain text with the CORS headers, whatever its status.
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
    // No Content-Type means raw bytes; the type is read case-insensitively, with surrounding
    // spaces and parameters ignored.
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
    // An empty JSON body reads as the empty object, not as a parse error.
    auto empty = decode_body(BodyKind::Json, {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(std::get<nlohmann::json>(*empty), nlohmann::json::object());

    auto json = decode_body(BodyKind::Json, { '{', '"', 'a', '"', ':', '1', '}' });
    ASSERT_TRUE(json);
    EXPECT_EQ(std::get<nlohmann::json>(*json), nlohmann::json({ { "a", 1 } }));

    // Bytes pass through unchanged, even ones that are not valid text.
    auto bytes = decode_body(BodyKind::Bytes, { 0, 255, '{' });
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(*bytes), (std::vector<std::uint8_t> { 0, 255, '{' }));

    auto broken = decode_body(BodyKind::Json, { '{', 'x' });
    ASSERT_FALSE(broken);
    // The error text is the JSON library's exception message, passed on unchanged.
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

    // A dropped call answers 403 with no body and no status header, so nothing of the command's
    // result is sent.
    auto dropped = dropped_reply();
    EXPECT_EQ(dropped.status, 403u);
    EXPECT_TRUE(dropped.body.empty());
    EXPECT_FALSE(find_header(dropped.headers, STATUS_HEADER));
    expect_cors(dropped);
}

// Failures that the JSON reader reports besides syntax errors, and nesting that
// would make every later copy recurse, all come back as texts.
TEST(IpcRequest, RefusesArgumentsTheReaderCannotHoldWithItsText)
{
    auto body = [](const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // The 257-brace case is not even complete JSON, yet it gets the nesting text rather than a
    // parse error, so depth is measured before the reader runs.
    const std::pair<std::string, std::string> cases[] = {
        { R"({"x":1e400})", "[json.exception.out_of_range.406] number overflow parsing '1e400'" },
        { R"({"x":-1e400})", "[json.exception.out_of_range.406] number overflow parsing '-1e400'" },
        { "\"\xff\"",
            "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing value - "
            "invalid string: ill-formed UTF-8 byte; last read: '\"\xff'" },
        { deep, "the arguments are nested deeper than 256 levels" },
        { std::string(257, '{'), "the arguments are nested deeper than 256 levels" },
    };
    for (auto& [text, message] : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        auto decoded = decode_body(BodyKind::Json, body(text));
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().message(), message);
    }

    // 256 levels are read; brackets inside strings do not count.
    auto nested = decode_body(BodyKind::Json, body(std::string(256, '[') + std::string(256, ']')));
    ASSERT_TRUE(nested);
    // The escaped quote inside the string does not end it, so the brace after it is still string
    // text.
    auto quoted = decode_body(BodyKind::Json, body("{\"a\":\"" + std::string(1000, '[') + "\\\"{\"}"));
    ASSERT_TRUE(quoted);

    // The size limit holds for raw bytes too and is inclusive: MAX_ARGUMENTS_SIZE + 1 is refused,
    // and MAX_ARGUMENTS_SIZE itself is read.
    auto large = decode_body(BodyKind::Bytes, std::vector<std::uint8_t>(MAX_ARGUMENTS_SIZE + 1));
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error().message(), "the arguments are larger than 4194304 bytes");
    EXPECT_TRUE(decode_body(BodyKind::Bytes, std::vector<std::uint8_t>(MAX_ARGUMENTS_SIZE)));
}

TEST(IpcRequest, MeasuresNestingWithoutParsing)
{
    struct Case {
        std::string text;
        std::size_t limit;
        bool deeper;
    };
    // Depth counts the brackets and braces open at once, and the result says whether it ever
    // exceeds limit: [{"a": [1]}] reaches 3 > 2. String text is skipped, honouring backslash
    // escapes, so in ["\\", [[]]] the escaped backslash lets the next quote close the string, and
    // [[]] then reaches 3. In ]]]][[ the closers never take depth below zero, so [[ still reaches
    // 2 > 1.
    const Case cases[] = {
        { "", 0, false },
        { "1", 0, false },
        { "[]", 0, true },
        { "[]", 1, false },
        { "[[]]", 1, true },
        { "[{}, {}, [], []]", 2, false },
        { "[{\"a\": [1]}]", 2, true },
        { "\"[[[[\"", 0, false },
        { "[\"\\\"[[\"]", 1, false },
        { "[\"\\\\\", [[]]]", 2, true },
        { "]]]][[", 1, true },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(nests_deeper_than(c.text, c.limit), c.deeper);
    }
}

// Gives each test a fresh key; an ASSERT failure in SetUp ends the test before its body runs.
class FallbackMessages : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto generated = InvokeKey::generate();
        ASSERT_TRUE(generated);
        key.emplace(std::move(*generated));
    }

    // Reads with the correct key text, so only the message itself can make the result fail.
    std::optional<Result<FallbackMessage>> read(std::string_view call, std::string_view origin = "https://a.example")
    {
        return read_fallback_message(*key, key->text(), call, origin);
    }

    std::optional<InvokeKey> key;
};

TEST_F(FallbackMessages, AreReadWithTheirPayloadAndTheSendersOrigin)
{
    // The payload becomes the JSON body because the Content-Type inside options says JSON; the
    // origin is the one passed in, not one read from the message.
    auto json = read(
        R"({"cmd":"show_main","callback":1,"error":2,"payload":{"path":"/"},"options":{"headers":{"Content-Type":"application/json"},"customProtocolIpcFailed":true}})");
    ASSERT_TRUE(json && *json);
    auto& message = **json;
    EXPECT_EQ(message.command, "show_main");
    EXPECT_EQ(message.callback, 1u);
    EXPECT_EQ(message.error, 2u);
    EXPECT_EQ(message.origin, "https://a.example");
    EXPECT_EQ(std::get<nlohmann::json>(message.body), nlohmann::json({ { "path", "/" } }));

    // Header names in options match case-insensitively; an octet-stream payload is a JSON array of
    // byte values.
    auto bytes = read(
        R"({"cmd":"x","callback":1,"error":2,"payload":[0,255],"options":{"headers":{"content-type":"application/octet-stream"}}})");
    ASSERT_TRUE(bytes && *bytes);
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>((*bytes)->body), (std::vector<std::uint8_t> { 0, 255 }));

    // No payload and no options read as the empty JSON object.
    auto none = read(R"({"cmd":"x","callback":1,"error":2})");
    ASSERT_TRUE(none && *none);
    EXPECT_EQ(std::get<nlohmann::json>((*none)->body), nlohmann::json::object());
}

// Without the key nothing of the message is read: the same answer (dropped) for
// a valid call and for text no reader could take.
TEST_F(FallbackMessages, WithoutTheKeyAreDroppedBeforeTheCallIsRead)
{
    const std::string calls[] = {
        R"({"cmd":"show_main","callback":1,"error":2})",
        R"({"cmd":"x","callback":1,"error":2,"payload":1e400})",
        std::string(200000, '['),
        std::string(MAX_ARGUMENTS_SIZE + 1, ' '),
    };
    auto wrong = key->text();
    // Swaps the first character for one that certainly differs.
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    // The candidates include a 20-character text of the key's length, the empty string, and the
    // key with a character dropped or added, so neither length nor prefix is enough.
    const std::string candidates[] = { wrong, "", key->text().substr(1), key->text() + "x", "HelloWorldHelloWorld" };
    for (auto& call : calls) {
        SCOPED_TRACE(call.substr(0, 40));
        for (auto& candidate : candidates) {
            EXPECT_FALSE(read_fallback_message(*key, candidate, call, "https://a.example"));
        }
        // With the right key each call gives a value, the unreadable ones an error Result in place
        // of a message.
        EXPECT_TRUE(read_fallback_message(*key, key->text(), call, "https://a.example"));
    }
}

TEST_F(FallbackMessages, ThatCannotBeReadFailWithTheirText)
{
    // Refusals carry the "invalid IPC message: " prefix, except the unsupported content type,
    // whose text matches the HTTP path. Payload nesting of 300 levels and an oversize text hit the
    // same limits as decode_body. -0 is refused like -1, 4294967296 is one past the 32-bit range,
    // and a byte value of 256 is out of range.
    const std::pair<std::string, std::string> refused[] = {
        { "[",
            "invalid IPC message: [json.exception.parse_error.101] parse error at line 1, column 2: syntax error "
            "while parsing value - unexpected end of input; expected '[', '{', or a literal" },
        { R"({"cmd":"x","callback":1,"error":2,"payload":{"x":1e400}})",
            "invalid IPC message: [json.exception.out_of_range.406] number overflow parsing '1e400'" },
        { R"({"cmd":"x","callback":1,"error":2,"payload":)" + std::string(300, '[') + std::string(300, ']') + "}",
            "invalid IPC message: the arguments are nested deeper than 256 levels" },
        { std::string(MAX_ARGUMENTS_SIZE + 1, ' '),
            "invalid IPC message: the arguments are larger than 4194304 bytes" },
        { "[]", "invalid IPC message: not an object" },
        { R"({"callback":1,"error":2})", "invalid IPC message: \"cmd\" must be a string" },
        { R"({"cmd":"x","callback":-1,"error":2})",
            "invalid IPC message: \"callback\" must be an unsigned 32-bit number" },
        { R"({"cmd":"x","callback":-0,"error":2})",
            "invalid IPC message: \"callback\" must be an unsigned 32-bit number" },
        { R"({"cmd":"x","callback":1,"error":4294967296})",
            "invalid IPC message: \"error\" must be an unsigned 32-bit number" },
        { R"({"cmd":"x","callback":1,"error":2,"payload":[256],"options":{"headers":{"Content-Type":"application/octet-stream"}}})",
            "invalid IPC message: raw bytes must be an array of byte values" },
        { R"({"cmd":"x","callback":1,"error":2,"options":{"headers":{"Content-Type":"text/plain"}}})",
            "content type text/plain is not implemented" },
    };
    for (auto& [text, message] : refused) {
        SCOPED_TRACE(text.substr(0, 80));
        auto parsed = read(text);
        // The outer optional being set shows the key passed; the inner Result holds the refusal.
        ASSERT_TRUE(parsed);
        ASSERT_FALSE(*parsed);
        EXPECT_EQ(parsed->error().message(), message);
    }
}

TEST(IpcRequest, RepliesToFallbackMessagesAsJsonText)
{
    // Object keys come out in sorted order, so bytes precedes ok; a byte answer carries bytes in
    // place of value.
    EXPECT_EQ(fallback_reply(true, nlohmann::json(nullptr)), R"({"ok":true,"value":null})");
    EXPECT_EQ(fallback_reply(false, nlohmann::json("no")), R"({"ok":false,"value":"no"})");
    EXPECT_EQ(fallback_reply(true, std::vector<std::uint8_t> { 7 }), R"({"bytes":[7],"ok":true})");
}

} // namespace
