/*
 * Reads page calls that arrive on the "ipc" scheme or as fallback script messages, and builds the
 * replies sent back. read_call_head answers preflights and refuses other methods than POST. It
 * takes the command from the path and the origin, callback and error identifiers, invoke key and
 * body kind from the headers. decode_body then turns the body into JSON or bytes within
 * MAX_ARGUMENTS_SIZE and MAX_JSON_DEPTH. read_fallback_message does the same for a message after
 * checking its key first. Every HttpReply built here gets the same CORS headers, and
 * fallback_reply wraps answers as JSON text.
 */
#include "platform/bridge/ipc_request.h"

#include "platform/url/percent_encoding.h"

#include <algorithm>
#include <charconv>

namespace platform::bridge {

namespace {

// Lowercases ASCII only; every byte outside A-Z, including UTF-8 bytes, passes unchanged, so names
// compare case-insensitively only over ASCII.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    // Sizes are compared first, so std::equal never reads past the end of b.
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// Fetch Standard, HTTP whitespace.
bool is_http_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Strips both ends only; inner whitespace stays, e.g. " application/json ; x " trims to
// "application/json ; x".
std::string_view trim_http_whitespace(std::string_view text)
{
    while (!text.empty() && is_http_whitespace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_http_whitespace(text.back()))
        text.remove_suffix(1);
    return text;
}

// RFC 9110 §5.6.2, token characters.
bool is_token_char(char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// An empty string is not a token, so body_kind_for refuses "application/" and "/json".
bool is_token(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char); }

// A header value that is text: visible ASCII, spaces and tabs (RFC 9110 §5.5,
// without obsolete octets).
bool is_visible_text(std::string_view value)
{
    return std::all_of(value.begin(), value.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        // Control characters other than tab fail, as do 0x7f and every byte above it, which covers
        // all non-ASCII UTF-8 bytes.
        return byte == '\t' || (byte >= 0x20 && byte < 0x7f);
    });
}

std::optional<std::uint32_t> parse_u32(std::string_view text)
{
    // Digits are checked first because from_chars would otherwise stop at the first non-digit;
    // signs and spaces are refused here. Leading zeros pass: "007" reads as 7.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value above 4294967295 makes from_chars report result_out_of_range, so "4294967296" is
    // refused rather than cut down.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

Result<std::uint32_t> read_callback_header(const HeaderList& headers, std::string_view name)
{
    // Only the first header with this name counts, since find_header returns the first match in
    // list order.
    auto value = find_header(headers, name);
    if (!value)
        return Error("missing " + std::string(name) + " header");
    auto id = parse_u32(*value);
    if (!id)
        return Error(std::string(name) + " header value must be an unsigned 32-bit number");
    return *id;
}

void add_cors_headers(HttpReply& reply)
{
    // The wildcard lets any page origin read the reply. Exposing the status header lets the page
    // script read it across origins, where fetch would otherwise hide it.
    reply.headers.emplace_back("Access-Control-Allow-Origin", "*");
    reply.headers.emplace_back("Access-Control-Expose-Headers", std::string(STATUS_HEADER));
}

HttpReply reply_with_body(unsigned status, std::string_view content_type, std::vector<std::uint8_t> body)
{
    HttpReply reply;
    reply.status = status;
    // The page reads the type from the headers; WebKit does not copy the
    // response object's own content type into them.
    reply.headers.emplace_back("Content-Type", std::string(content_type));
    // The length is taken from the body before the body is moved into the reply.
    reply.headers.emplace_back("Content-Length", std::to_string(body.size()));
    add_cors_headers(reply);
    reply.body = std::move(body);
    return reply;
}

std::vector<std::uint8_t> to_bytes(std::string_view text) { return { text.begin(), text.end() }; }

} // namespace

std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name)
{
    // Returns the first match; the view refers into headers, which must outlive it.
    for (auto& [key, value] : headers) {
        if (equals_ignoring_case(key, name))
            return value;
    }
    return std::nullopt;
}

std::string to_json_text(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<BodyKind> body_kind_for(std::optional<std::string_view> content_type)
{
    // On the scheme a missing Content-Type means raw bytes; the fallback path chooses JSON itself
    // before it calls here.
    if (!content_type)
        return BodyKind::Bytes;
    // MIME Sniffing Standard, "parse a MIME type": the type, "/", the subtype up
    // to the parameters; both tokens. Parameters do not change the kind.
    auto text = trim_http_whitespace(*content_type);
    auto slash = text.find('/');
    if (slash == std::string_view::npos)
        return Error("unknown content type");
    auto type = text.substr(0, slash);
    // The subtype runs from after the slash to the first ';' or the end. Without a ';', npos minus
    // (slash + 1) still exceeds the rest, so substr takes everything. For example,
    // "Application/JSON; charset=utf-8" gives the essence "application/json".
    auto subtype = trim_http_whitespace(text.substr(slash + 1, text.find(';', slash + 1) - (slash + 1)));
    if (!is_token(type) || !is_token(subtype))
        return Error("unknown content type");
    std::string essence;
    for (char c : type)
        essence += ascii_lower(c);
    essence += '/';
    for (char c : subtype)
        essence += ascii_lower(c);
    if (essence == "application/json")
        return BodyKind::Json;
    if (essence == "application/octet-stream")
        return BodyKind::Bytes;
    // Any other well-formed type, e.g. "text/plain", fails with a message that names the
    // lowercased essence.
    return Error("content type " + essence + " is not implemented");
}

std::variant<HttpReply, CallHead> read_call_head(const RequestHead& request, bool webview_known)
{
    // A preflight is answered before every other check, without an invoke key, and allows every
    // request header.
    if (request.method == "OPTIONS") {
        HttpReply reply;
        reply.headers.emplace_back("Access-Control-Allow-Headers", "*");
        reply.headers.emplace_back("Content-Length", "0");
        add_cors_headers(reply);
        return reply;
    }
    if (request.method != "POST")
        return refusal(405, "only POST and OPTIONS are allowed");
    // The web view check follows the method checks, so a GET from an unknown web view still gets
    // 405.
    if (!webview_known)
        return refusal(500, "failed to acquire webview reference");

    CallHead call;
    std::string_view path = request.path;
    // One leading slash is dropped and the rest is percent-decoded, so "/plugin%3Aevent%7Clisten"
    // becomes "plugin:event|listen".
    if (path.starts_with('/'))
        path.remove_prefix(1);
    call.command = url::percent_decode(path);

    // The engine sets "Origin" to the calling document's origin; the bridge
    // classes the call by it. Requests made without it (no-cors fetches, image
    // loads) are refused here.
    auto origin = find_header(request.headers, "Origin");
    if (!origin)
        return refusal(500, "missing Origin header");
    if (!is_visible_text(*origin))
        return refusal(500, "Origin header value must be a string");
    auto origin_url = url::URL::parse(*origin);
    if (!origin_url)
        return refusal(500, "Origin header is not a valid URL");
    call.origin = std::move(*origin_url);

    auto callback = read_callback_header(request.headers, CALLBACK_HEADER);
    if (!callback)
        return refusal(500, callback.error().message());
    call.callback = *callback;
    auto error = read_callback_header(request.headers, ERROR_HEADER);
    if (!error)
        return refusal(500, error.error().message());
    call.error = *error;

    // The key is only carried on in the CallHead; it is not compared with the launch key here, and
    // no refusal text includes its value.
    auto key = find_header(request.headers, INVOKE_KEY_HEADER);
    if (!key)
        return refusal(500, "missing " + std::string(INVOKE_KEY_HEADER) + " header");
    call.invoke_key = std::string(*key);

    // The checks run in a fixed order (Origin, callback, error, key, content type), and the first
    // one that fails decides the refusal text.
    auto kind = body_kind_for(find_header(request.headers, "Content-Type"));
    if (!kind)
        return refusal(500, kind.error().message());
    call.body_kind = *kind;
    return call;
}

bool nests_deeper_than(std::string_view text, std::size_t limit)
{
    // A lexical scan, not a parse: brackets are counted outside strings so that depth is bounded
    // before the JSON reader runs. Stray closers never push the depth below zero. With limit 2,
    // "[[1]]" passes, "[[[1]]]" fails at the third '[', and "[\"[[[\"]" passes because the quoted
    // brackets are skipped.
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            if (++depth > limit)
                return true;
            break;
        case ']':
        case '}':
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

namespace {

std::string too_deep_text()
{
    return "the arguments are nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels";
}

// JSON text bounded in nesting, parsed. Every failure that the reader reports
// (syntax, a number too large for a double, invalid UTF-8) comes back as its
// message; none escapes.
Result<nlohmann::json> read_json(std::string_view text)
{
    // Nesting is checked on the raw text first, so input nested too deeply is refused before the
    // parser sees it.
    if (nests_deeper_than(text, MAX_JSON_DEPTH))
        return Error(too_deep_text());
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        return Error(error.what());
    }
}

} // namespace

std::string body_too_large_text()
{
    return "the arguments are larger than " + std::to_string(MAX_ARGUMENTS_SIZE) + " bytes";
}

Result<webview::InvokeBody> decode_body(BodyKind kind, std::vector<std::uint8_t> body)
{
    // The size limit applies to both kinds and is checked before any parse; a body of exactly
    // MAX_ARGUMENTS_SIZE bytes is accepted.
    if (body.size() > MAX_ARGUMENTS_SIZE)
        return Error(body_too_large_text());
    if (kind == BodyKind::Bytes)
        return webview::InvokeBody(std::move(body));
    // An empty JSON body reads as an empty object rather than as a syntax error.
    if (body.empty())
        return webview::InvokeBody(nlohmann::json::object());
    auto json = read_json(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (!json)
        return std::move(json).error();
    return webview::InvokeBody(std::move(*json));
}

HttpReply refusal(unsigned status, std::string_view text)
{
    return reply_with_body(status, "text/plain", to_bytes(text));
}

HttpReply dropped_reply()
{
    HttpReply reply;
    // A dropped call gets a bare 403 without a body, so the reply says nothing about why it was
    // dropped.
    reply.status = 403;
    reply.headers.emplace_back("Content-Length", "0");
    add_cors_headers(reply);
    return reply;
}

HttpReply answer_reply(bool ok, const webview::InvokeResponse& response)
{
    HttpReply reply;
    // Both kinds of answer use status 200. Success or failure travels only in the status header as
    // "ok" or "error", so a failed command is still a 200 reply.
    if (auto* json = std::get_if<nlohmann::json>(&response))
        reply = reply_with_body(200, "application/json", to_bytes(to_json_text(*json)));
    else
        reply = reply_with_body(200, "application/octet-stream", std::get<std::vector<std::uint8_t>>(response));
    reply.headers.emplace_back(std::string(STATUS_HEADER), ok ? "ok" : "error");
    return reply;
}

namespace {

Result<std::uint32_t> message_callback(const nlohmann::json& message, const char* name)
{
    auto it = message.find(name);
    // Only integers that nlohmann::json holds as unsigned pass; a negative number, 1.0 or a value
    // above UINT32_MAX is refused. The range test comes before the narrowing get, so no value is
    // cut down.
    if (it == message.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > UINT32_MAX)
        return Error(std::string("invalid IPC message: \"") + name + "\" must be an unsigned 32-bit number");
    return it->get<std::uint32_t>();
}

} // namespace

std::optional<Result<FallbackMessage>> read_fallback_message(
    const InvokeKey& key, std::string_view message_key, std::string_view call, std::string_view origin)
{
    // The key decides before anything of the call is looked at, as on the scheme.
    if (!key.matches(message_key))
        return std::nullopt;
    using Read = Result<FallbackMessage>;
    // The limit applies to the whole message text, so cmd, callback and options count toward it
    // along with the payload.
    if (call.size() > MAX_ARGUMENTS_SIZE)
        return Read(Error("invalid IPC message: " + body_too_large_text()));
    auto parsed_call = read_json(call);
    if (!parsed_call)
        return Read(Error("invalid IPC message: " + parsed_call.error().message()));
    auto& message = *parsed_call;
    if (!message.is_object())
        return Read(Error("invalid IPC message: not an object"));

    FallbackMessage parsed;
    // The origin comes from the caller's argument, not from the message text, and is stored as
    // given without URL parsing.
    parsed.origin = std::string(origin);
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string())
        return Read(Error("invalid IPC message: \"cmd\" must be a string"));
    parsed.command = cmd->get<std::string>();
    auto callback = message_callback(message, "callback");
    if (!callback)
        return Read(std::move(callback).error());
    parsed.callback = *callback;
    auto error = message_callback(message, "error");
    if (!error)
        return Read(std::move(error).error());
    parsed.error = *error;

    // The content type travels among the options' headers, as the scheme's
    // request would carry it; a message without one holds JSON.
    std::optional<std::string_view> content_type;
    // This string owns the value, so the view in content_type stays valid after the loop.
    std::string content_type_text;
    if (auto options = message.find("options"); options != message.end() && options->is_object()) {
        if (auto headers = options->find("headers"); headers != options->end() && headers->is_object()) {
            // Every header is visited and non-string values are skipped. When several names match
            // Content-Type, the last one in the object's iteration order wins.
            for (auto& [name, value] : headers->items()) {
                if (equals_ignoring_case(name, "Content-Type") && value.is_string()) {
                    content_type_text = value.get<std::string>();
                    content_type = content_type_text;
                }
            }
        }
    }
    // Without a Content-Type the kind is JSON, unlike on the scheme, where a missing type means
    // bytes.
    auto kind = content_type ? body_kind_for(content_type) : Result<BodyKind>(BodyKind::Json);
    if (!kind)
        return Read(std::move(kind).error());

    // The payload is moved out of the message, never copied.
    auto payload = message.find("payload");
    if (*kind == BodyKind::Json) {
        // A missing or null payload becomes an empty object, as an empty body does on the scheme.
        if (payload == message.end() || payload->is_null())
            parsed.body = nlohmann::json::object();
        else
            parsed.body = std::move(*payload);
        return Read(std::move(parsed));
    }
    std::vector<std::uint8_t> bytes;
    // For bytes, a missing or null payload gives an empty vector. Otherwise every element must be
    // a whole number from 0 to 255: [0,255] passes, while [256] or [1.5] fails the whole message.
    if (payload != message.end() && !payload->is_null()) {
        if (!payload->is_array())
            return Read(Error("invalid IPC message: raw bytes must be an array of byte values"));
        bytes.reserve(payload->size());
        for (auto& byte : *payload) {
            if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255)
                return Read(Error("invalid IPC message: raw bytes must be an array of byte values"));
            bytes.push_back(byte.get<std::uint8_t>());
        }
    }
    parsed.body = std::move(bytes);
    return Read(std::move(parsed));
}

std::string fallback_reply(bool ok, const webview::InvokeResponse& response)
{
    // A JSON response goes under "value" and a byte response under "bytes", which nlohmann::json
    // writes as an array of numbers.
    nlohmann::json reply = nlohmann::json::object();
    reply["ok"] = ok;
    if (auto* json = std::get_if<nlohmann::json>(&response))
        reply["value"] = *json;
    else
        reply["bytes"] = std::get<std::vector<std::uint8_t>>(response);
    return to_json_text(reply);
}

} // namespace platform::bridge
