#pragma once

// The wire form of a page call, free of any web engine: reading a request of the
// "ipc" scheme up to the point where the invoke key and admission decide, the
// arguments by content type, the replies, and the messages of the fallback
// channel (a script message handler) that pages use when the scheme fails.
//
// Request (page to shell): POST ipc://localhost/<encodeURIComponent(command)>,
//   "Content-Type": "application/json" (JSON text) or "application/octet-stream"
//   (raw bytes); the answer and failure callback identifiers and the invoke key
//   in the headers named below; "Origin" set by the engine.
// Reply (shell to page): status 200, STATUS_HEADER "ok" or "error", the answer as
//   JSON or raw bytes. Refusals are plain-text replies with status 405 or 500.
// Every reply carries "Access-Control-Allow-Origin: *" and exposes STATUS_HEADER,
// so that the page may read it.

#include "platform/base/result.h"
#include "platform/bridge/invoke_key.h"
#include "platform/url/url.h"
#include "platform/webview/invoke.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform::bridge {

inline constexpr std::string_view IPC_SCHEME = "ipc";
inline constexpr std::string_view CALLBACK_HEADER = "Kestrafel-Callback";
inline constexpr std::string_view ERROR_HEADER = "Kestrafel-Error";
inline constexpr std::string_view INVOKE_KEY_HEADER = "Kestrafel-Invoke-Key";
inline constexpr std::string_view STATUS_HEADER = "Kestrafel-Status";
// The script message handler of the fallback channel, and the script world in
// which alone it exists: the bridge's own world of the top-level document, which
// no page script and no frame can reach (page_relay.js).
inline constexpr std::string_view FALLBACK_HANDLER = "kestrafelIpc";
inline constexpr std::string_view FALLBACK_WORLD = "kestrafel-bridge";

// Bounds on a call's arguments, checked before they are parsed: the JSON text
// (or the raw bytes) of one call, and how deeply its arrays and objects may nest.
// Every later step (copies, comparisons, writing JSON) recurses once per level,
// on whatever thread handles the call.
inline constexpr std::size_t MAX_ARGUMENTS_SIZE = 4 * 1024 * 1024;
inline constexpr std::size_t MAX_JSON_DEPTH = 256;

// Header names and values as they came; names compare case-insensitively.
using HeaderList = std::vector<std::pair<std::string, std::string>>;
std::optional<std::string_view> find_header(const HeaderList&, std::string_view name);

struct HttpReply {
    unsigned status = 200;
    HeaderList headers; // "Content-Type" among them when there is a body
    std::vector<std::uint8_t> body;
};

// How the request's body is read.
enum class BodyKind { Json, Bytes };

struct RequestHead {
    std::string method;
    std::string path; // the request URI's path, still percent-encoded
    HeaderList headers;
};

// A call read from its request, before the key and admission decide on it.
struct CallHead {
    std::string command; // percent-decoded, exactly as the page sent it
    url::URL origin; // the "Origin" header, parsed
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    std::string invoke_key;
    BodyKind body_kind = BodyKind::Json;
};

// Checks a request in order and reads it, all without its body:
//  1. OPTIONS gets 200 with "Access-Control-Allow-Headers: *"; any method other
//     than POST gets 405 "only POST and OPTIONS are allowed";
//  2. a web view that the application does not know gets 500 "failed to acquire
//     webview reference"; then the command from the path, the "Origin" header
//     ("missing Origin header", "Origin header value must be a string", "Origin
//     header is not a valid URL"), the two callback headers, the key header and
//     the content type, each failing with 500 and its text.
// Returns the reply to send at once, or the call.
std::variant<HttpReply, CallHead> read_call_head(const RequestHead&, bool webview_known);

// The body kind for a "Content-Type" value: "application/json" reads JSON,
// "application/octet-stream" or no value raw bytes. A value that is no MIME type
// fails with "unknown content type", any other type with "content type {} is not
// implemented" (its essence, "type/subtype").
Result<BodyKind> body_kind_for(std::optional<std::string_view> content_type);

// The arguments: JSON text (an empty body counts as an empty object; text that is
// not JSON, or holds a number too large for a double, fails with the JSON
// reader's message) or the bytes as they are. JSON nested deeper than
// MAX_JSON_DEPTH fails with "the arguments are nested deeper than 256 levels"
// before it is parsed. The caller bounds the body's size (read_request_body).
Result<webview::InvokeBody> decode_body(BodyKind, std::vector<std::uint8_t> body);

// The failure of a body larger than MAX_ARGUMENTS_SIZE.
std::string body_too_large_text();

// Whether the JSON text opens more than `limit` arrays and objects inside one
// another; brackets inside strings do not count. A linear scan without recursion,
// so that nothing deeper is ever parsed. Text that is not JSON may give either
// answer: the reader refuses it afterwards.
bool nests_deeper_than(std::string_view json_text, std::size_t limit);

HttpReply refusal(unsigned status, std::string_view text);
// The reply to a request dropped for a wrong invoke key: it says nothing.
HttpReply dropped_reply();
HttpReply answer_reply(bool ok, const webview::InvokeResponse&);

// A message of the fallback channel, as the bridge's relay posts it to the script
// message handler: an array of three strings, the invoke key, the call as JSON
// text {"cmd", "callback", "error", "payload", "options": {"headers", ...}} and the
// origin of the document that sent it, as the relay's own world sees it. Raw
// bytes travel as an array of byte values with the content type
// "application/octet-stream" in options.headers.
struct FallbackMessage {
    std::string command;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    webview::InvokeBody body;
    std::string origin;
};

// Reads a message of the fallback channel, its key first: a message whose key is
// not `key` is dropped (std::nullopt) before anything else of it is read. Then
// the call, bounded as decode_body bounds a body; a message that cannot be read
// fails with "invalid IPC message: " and what is wrong (never the key).
std::optional<Result<FallbackMessage>> read_fallback_message(
    const InvokeKey& key, std::string_view message_key, std::string_view call, std::string_view origin);

// The reply to a fallback message, as JSON text: {"ok": bool, "value": answer}, or
// {"ok": bool, "bytes": [byte values]} for raw bytes.
std::string fallback_reply(bool ok, const webview::InvokeResponse&);

// JSON text of a value as the bridge writes it; invalid UTF-8 in strings is
// replaced, never thrown on.
std::string to_json_text(const nlohmann::json&);

} // namespace platform::bridge
