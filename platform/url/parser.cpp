#include "platform/url/parser.h"

#include "platform/url/host.h"
#include "platform/url/percent_encoding.h"
#include "platform/url/unicode.h"

#include <algorithm>
#include <cstring>

namespace platform::url {

namespace {

constexpr int END_OF_FILE = -1;

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }

bool is_ascii_alphanumeric(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }

char to_ascii_lowercase(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c); }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view lower)
{
    if (a.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (to_ascii_lowercase(static_cast<unsigned char>(a[i])) != lower[i])
            return false;
    }
    return true;
}

// https://url.spec.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view s)
{
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

// https://url.spec.whatwg.org/#normalized-windows-drive-letter
bool is_normalized_windows_drive_letter(std::string_view s)
{
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::string_view s)
{
    // 1. Its length is greater than or equal to 2.
    // 2. Its first two code points are a Windows drive letter.
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2)))
        return false;
    // 3. Its length is 2.
    if (s.size() == 2)
        return true;
    // 4. Its third code point is U+002F (/), U+005C (\), U+003F (?), or U+0023 (#).
    return s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// The first segment of a serialised list path ("/a/b" gives "a").
std::string_view first_path_segment(std::string_view path)
{
    if (path.empty())
        return {};
    path.remove_prefix(1);
    return path.substr(0, path.find('/'));
}

// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot_path_segment(std::string_view s) { return s == "." || equals_ignoring_ascii_case(s, "%2e"); }

// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot_path_segment(std::string_view s)
{
    return s == ".." || equals_ignoring_ascii_case(s, ".%2e") || equals_ignoring_ascii_case(s, "%2e.")
        || equals_ignoring_ascii_case(s, "%2e%2e");
}

// https://url.spec.whatwg.org/#c0-control-or-space
bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

bool is_ascii_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// Scratch space reused by every parse on a thread, so that a parse allocates only
// the URL's own buffer once the scratch strings have grown.
struct Scratch {
    URLRecord record;
    std::string buffer;
    std::string scalar_values;
    std::string input;
    std::string host;
};

Scratch& scratch()
{
    thread_local Scratch instance;
    return instance;
}

} // namespace

int special_scheme_default_port(std::string_view scheme)
{
    switch (scheme.size()) {
    case 2:
        return scheme == "ws" ? 80 : -2;
    case 3:
        if (scheme == "ftp")
            return 21;
        if (scheme == "wss")
            return 443;
        return -2;
    case 4:
        if (scheme == "http")
            return 80;
        if (scheme == "file")
            return -1;
        return -2;
    case 5:
        return scheme == "https" ? 443 : -2;
    default:
        return -2;
    }
}

void URLRecord::clear()
{
    scheme.clear();
    username.clear();
    password.clear();
    host.clear();
    has_host = false;
    port.reset();
    path.clear();
    opaque_path = false;
    query.clear();
    has_query = false;
    fragment.clear();
    has_fragment = false;
}

bool URLRecord::is_special() const { return special_scheme_default_port(scheme) != -2; }

// https://url.spec.whatwg.org/#shorten-a-urls-path
void Parser::shorten_path(URLRecord& url)
{
    // 1. Assert: url does not have an opaque path.
    // 2. Let path be url's path.
    // 3. If url's scheme is "file", path's size is 1, and path[0] is a normalized
    //    Windows drive letter, then return.
    if (url.scheme == "file" && url.path.size() == 3 && url.path[0] == '/'
        && is_normalized_windows_drive_letter(std::string_view(url.path).substr(1)))
        return;
    // 4. Remove path's last item, if any.
    auto slash = url.path.rfind('/');
    if (slash != std::string::npos)
        url.path.resize(slash);
}

// https://url.spec.whatwg.org/#concept-basic-url-parser
Result<void> Parser::basic_parse(
    std::string_view raw_input, const URL* base, URLRecord& url, std::optional<State> state_override)
{
    auto& scratch_space = scratch();
    // The URL API takes strings of scalar values: a browser has already turned bytes
    // that are not UTF-8 into U+FFFD when they reach the parser, and so does this.
    std::string_view input = unicode::scalar_values(raw_input, scratch_space.scalar_values);

    // 1. If url is not given: set url to a new URL; if input contains any leading or
    //    trailing C0 control or space, invalid-URL-unit validation error; remove any
    //    leading and trailing C0 control or space from input.
    if (!state_override) {
        while (!input.empty() && is_c0_control_or_space(input.front()))
            input.remove_prefix(1);
        while (!input.empty() && is_c0_control_or_space(input.back()))
            input.remove_suffix(1);
    }
    // 2. If input contains any ASCII tab or newline, invalid-URL-unit validation error.
    // 3. Remove all ASCII tab or newline from input.
    // memchr is vectorised; three passes over a short input beat one loop of compares.
    auto contains = [&](char c) { return !input.empty() && std::memchr(input.data(), c, input.size()); };
    if (contains('\n') || contains('\t') || contains('\r')) {
        auto& stripped = scratch_space.input;
        stripped.clear();
        std::copy_if(input.begin(), input.end(), std::back_inserter(stripped),
            [](char c) { return !is_ascii_tab_or_newline(c); });
        input = stripped;
    }

    // 4. Let state be state override if given, or scheme start state otherwise.
    State state = state_override.value_or(State::SchemeStart);
    // 5. Set encoding to UTF-8 (the only encoding this parser supports).
    // 6. Let buffer be the empty string.
    auto& buffer = scratch_space.buffer;
    buffer.clear();
    // 7. Let atSignSeen, insideBrackets, and passwordTokenSeen be false.
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    // 8. Let pointer be a pointer for input.
    std::ptrdiff_t pointer = 0;
    auto const size = static_cast<std::ptrdiff_t>(input.size());
    auto code_point_at = [&](std::ptrdiff_t p) -> int {
        return p >= 0 && p < size ? static_cast<unsigned char>(input[static_cast<std::size_t>(p)]) : END_OF_FILE;
    };
    auto remaining_starts_with = [&](char c) { return code_point_at(pointer + 1) == c; };
    bool special = url.is_special();

    // 9. Keep running the following state machine by switching on state. If after a
    //    run pointer points to the EOF code point, go to the next step. Otherwise,
    //    increase pointer by 1 and continue with the state machine.
    for (;; ++pointer) {
        int c = code_point_at(pointer);
        switch (state) {
        // https://url.spec.whatwg.org/#scheme-start-state
        case State::SchemeStart:
            // 1. If c is an ASCII alpha, append c, lowercased, to buffer, and set state
            //    to scheme state.
            if (is_ascii_alpha(c)) {
                buffer.push_back(to_ascii_lowercase(c));
                state = State::Scheme;
            }
            // 2. Otherwise, if state override is not given, set state to no scheme state
            //    and decrease pointer by 1.
            else if (!state_override) {
                state = State::NoScheme;
                --pointer;
            }
            // 3. Otherwise, return failure.
            else {
                return Error("invalid scheme");
            }
            break;

        // https://url.spec.whatwg.org/#scheme-state
        case State::Scheme:
            // 1. If c is an ASCII alphanumeric, U+002B (+), U+002D (-), or U+002E (.),
            //    append c, lowercased, to buffer.
            if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
                // The whole run of scheme code points at once.
                buffer.push_back(to_ascii_lowercase(c));
                while (pointer + 1 < size) {
                    int next = code_point_at(pointer + 1);
                    if (!is_ascii_alphanumeric(next) && next != '+' && next != '-' && next != '.')
                        break;
                    buffer.push_back(to_ascii_lowercase(next));
                    ++pointer;
                }
            }
            // 2. Otherwise, if c is U+003A (:), then:
            else if (c == ':') {
                bool buffer_is_special = special_scheme_default_port(buffer) != -2;
                // 2.1. If state override is given, then:
                if (state_override) {
                    // 2.1.1. If url's scheme is a special scheme and buffer is not a
                    //        special scheme, then return.
                    if (special && !buffer_is_special)
                        return {};
                    // 2.1.2. If url's scheme is not a special scheme and buffer is a
                    //        special scheme, then return.
                    if (!special && buffer_is_special)
                        return {};
                    // 2.1.3. If url includes credentials or has a non-null port, and
                    //        buffer is "file", then return.
                    if ((url.includes_credentials() || url.port) && buffer == "file")
                        return {};
                    // 2.1.4. If url's scheme is "file" and its host is an empty host,
                    //        then return.
                    if (url.scheme == "file" && url.has_host && url.host.empty())
                        return {};
                }
                // 2.2. Set url's scheme to buffer.
                url.scheme = buffer;
                special = buffer_is_special;
                // 2.3. If state override is given, then: if url's port is url's
                //      scheme's default port, then set url's port to null; return.
                if (state_override) {
                    if (url.port && *url.port == special_scheme_default_port(url.scheme))
                        url.port.reset();
                    return {};
                }
                // 2.4. Set buffer to the empty string.
                buffer.clear();
                // 2.5. If url's scheme is "file", then: if remaining does not start with
                //      "//", special-scheme-missing-following-solidus validation error;
                //      set state to file state.
                if (url.scheme == "file") {
                    state = State::File;
                }
                // 2.6. Otherwise, if url is special, base is non-null, and base's scheme
                //      is url's scheme: assert base is special; set state to special
                //      relative or authority state.
                else if (special && base && base->scheme() == url.scheme) {
                    state = State::SpecialRelativeOrAuthority;
                }
                // 2.7. Otherwise, if url is special, set state to special authority
                //      slashes state.
                else if (special) {
                    state = State::SpecialAuthoritySlashes;
                }
                // 2.8. Otherwise, if remaining starts with an U+002F (/), set state to
                //      path or authority state and increase pointer by 1.
                else if (remaining_starts_with('/')) {
                    state = State::PathOrAuthority;
                    ++pointer;
                }
                // 2.9. Otherwise, set url's path to the empty string and set state to
                //      opaque path state.
                else {
                    url.path.clear();
                    url.opaque_path = true;
                    state = State::OpaquePath;
                }
            }
            // 3. Otherwise, if state override is not given, set buffer to the empty
            //    string, state to no scheme state, and start over (from the first code
            //    point in input).
            else if (!state_override) {
                buffer.clear();
                state = State::NoScheme;
                pointer = -1;
            }
            // 4. Otherwise, return failure.
            else {
                return Error("invalid scheme");
            }
            break;

        // https://url.spec.whatwg.org/#no-scheme-state
        case State::NoScheme:
            // 1. If base is null, or base has an opaque path and c is not U+0023 (#),
            //    missing-scheme-non-relative-URL validation error, return failure.
            if (!base)
                return Error("relative URL without a base");
            if (base->has_opaque_path() && c != '#')
                return Error("relative URL with an opaque base");
            // 2. Otherwise, if base has an opaque path and c is U+0023 (#), set url's
            //    scheme to base's scheme, url's path to base's path, url's query to
            //    base's query, url's fragment to the empty string, and set state to
            //    fragment state.
            if (base->has_opaque_path()) {
                url.scheme = base->scheme();
                special = url.is_special();
                url.path = base->pathname();
                url.opaque_path = true;
                auto query = base->query();
                url.has_query = query.has_value();
                url.query = query.value_or("");
                url.fragment.clear();
                url.has_fragment = true;
                state = State::Fragment;
            }
            // 3. Otherwise, if base's scheme is not "file", set state to relative state
            //    and decrease pointer by 1.
            else if (base->scheme() != "file") {
                state = State::Relative;
                --pointer;
            }
            // 4. Otherwise, set state to file state and decrease pointer by 1.
            else {
                state = State::File;
                --pointer;
            }
            break;

        // https://url.spec.whatwg.org/#special-relative-or-authority-state
        case State::SpecialRelativeOrAuthority:
            // 1. If c is U+002F (/) and remaining starts with U+002F (/), then set state
            //    to special authority ignore slashes state and increase pointer by 1.
            if (c == '/' && remaining_starts_with('/')) {
                state = State::SpecialAuthorityIgnoreSlashes;
                ++pointer;
            }
            // 2. Otherwise, special-scheme-missing-following-solidus validation error,
            //    set state to relative state and decrease pointer by 1.
            else {
                state = State::Relative;
                --pointer;
            }
            break;

        // https://url.spec.whatwg.org/#path-or-authority-state
        case State::PathOrAuthority:
            // 1. If c is U+002F (/), then set state to authority state.
            if (c == '/') {
                state = State::Authority;
            }
            // 2. Otherwise, set state to path state, and decrease pointer by 1.
            else {
                state = State::Path;
                --pointer;
            }
            break;

        // https://url.spec.whatwg.org/#relative-state
        case State::Relative:
            // 1. Assert: base's scheme is not "file".
            // 2. Set url's scheme to base's scheme.
            url.scheme = base->scheme();
            special = url.is_special();
            // 3. If c is U+002F (/), then set state to relative slash state.
            // 4. Otherwise, if url is special and c is U+005C (\), invalid-reverse-solidus
            //    validation error, set state to relative slash state.
            if (c == '/' || (special && c == '\\')) {
                state = State::RelativeSlash;
            }
            // 5. Otherwise:
            else {
                // 5.1. Set url's username to base's username, url's password to base's
                //      password, url's host to base's host, url's port to base's port,
                //      url's path to a clone of base's path, and url's query to base's
                //      query.
                url.username = base->username();
                url.password = base->password();
                auto host = base->host();
                url.has_host = host.has_value();
                url.host = host.value_or("");
                url.port = base->port();
                url.path = base->pathname();
                url.opaque_path = base->has_opaque_path();
                auto query = base->query();
                url.has_query = query.has_value();
                url.query = query.value_or("");
                // 5.2. If c is U+003F (?), then set url's query to the empty string, and
                //      state to query state.
                if (c == '?') {
                    url.query.clear();
                    url.has_query = true;
                    state = State::Query;
                }
                // 5.3. Otherwise, if c is U+0023 (#), set url's fragment to the empty
                //      string and state to fragment state.
                else if (c == '#') {
                    url.fragment.clear();
                    url.has_fragment = true;
                    state = State::Fragment;
                }
                // 5.4. Otherwise, if c is not the EOF code point: set url's query to
                //      null; shorten url's path; set state to path state and decrease
                //      pointer by 1.
                else if (c != END_OF_FILE) {
                    url.query.clear();
                    url.has_query = false;
                    shorten_path(url);
                    state = State::Path;
                    --pointer;
                }
            }
            break;

        // https://url.spec.whatwg.org/#relative-slash-state
        case State::RelativeSlash:
            // 1. If url is special and c is U+002F (/) or U+005C (\), then: if c is
            //    U+005C (\), invalid-reverse-solidus validation error; set state to
            //    special authority ignore slashes state.
            if (special && (c == '/' || c == '\\')) {
                state = State::SpecialAuthorityIgnoreSlashes;
            }
            // 2. Otherwise, if c is U+002F (/), then set state to authority state.
            else if (c == '/') {
                state = State::Authority;
            }
            // 3. Otherwise, set url's username to base's username, url's password to
            //    base's password, url's host to base's host, url's port to base's port,
            //    state to path state, and then, decrease pointer by 1.
            else {
                url.username = base->username();
                url.password = base->password();
                auto host = base->host();
                url.has_host = host.has_value();
                url.host = host.value_or("");
                url.port = base->port();
                state = State::Path;
                --pointer;
            }
            break;

        // https://url.spec.whatwg.org/#special-authority-slashes-state
        case State::SpecialAuthoritySlashes:
            // 1. If c is U+002F (/) and remaining starts with U+002F (/), then set state
            //    to special authority ignore slashes state and increase pointer by 1.
            if (c == '/' && remaining_starts_with('/')) {
                state = State::SpecialAuthorityIgnoreSlashes;
                ++pointer;
            }
            // 2. Otherwise, special-scheme-missing-following-solidus validation error,
            //    set state to special authority ignore slashes state and decrease
            //    pointer by 1.
            else {
                state = State::SpecialAuthorityIgnoreSlashes;
                --pointer;
            }
            break;

        // https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
        case State::SpecialAuthorityIgnoreSlashes:
            // 1. If c is neither U+002F (/) nor U+005C (\), then set state to authority
            //    state and decrease pointer by 1.
            // 2. Otherwise, special-scheme-missing-following-solidus validation error.
            if (c != '/' && c != '\\') {
                state = State::Authority;
                --pointer;
            }
            break;

        // https://url.spec.whatwg.org/#authority-state
        case State::Authority:
            // 1. If c is U+0040 (@), then:
            if (c == '@') {
                // 1.1. Invalid-credentials validation error.
                // 1.2. If atSignSeen is true, then prepend "%40" to buffer.
                if (at_sign_seen)
                    buffer.insert(0, "%40");
                // 1.3. Set atSignSeen to true.
                at_sign_seen = true;
                // 1.4. For each codePoint in buffer:
                for (char code_point : buffer) {
                    // 1.4.1. If codePoint is U+003A (:) and passwordTokenSeen is false,
                    //        then set passwordTokenSeen to true and continue.
                    if (code_point == ':' && !password_token_seen) {
                        password_token_seen = true;
                        continue;
                    }
                    // 1.4.2. Let encodedCodePoints be the result of running UTF-8
                    //        percent-encode codePoint using the userinfo percent-encode set.
                    // 1.4.3. If passwordTokenSeen is true, then append encodedCodePoints
                    //        to url's password; otherwise to url's username.
                    utf8_percent_encode_byte(password_token_seen ? url.password : url.username,
                        static_cast<unsigned char>(code_point), PercentEncodeSet::Userinfo);
                }
                // 1.5. Set buffer to the empty string.
                buffer.clear();
            }
            // 2. Otherwise, if one of the following is true: c is the EOF code point,
            //    U+002F (/), U+003F (?), or U+0023 (#); url is special and c is U+005C (\)
            else if (c == END_OF_FILE || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                // 2.1. If atSignSeen is true and buffer is the empty string,
                //      host-missing validation error, return failure.
                if (at_sign_seen && buffer.empty())
                    return Error("missing host");
                // 2.2. Decrease pointer by buffer's code point length + 1, set buffer to
                //      the empty string, and set state to host state.
                pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                buffer.clear();
                state = State::Host;
            }
            // 3. Otherwise, append c to buffer (with the code points up to the next one
            //    that the steps above look at).
            else {
                std::ptrdiff_t end = pointer + 1;
                while (end < size) {
                    char next = input[static_cast<std::size_t>(end)];
                    if (next == '@' || next == '/' || next == '?' || next == '#' || (special && next == '\\'))
                        break;
                    ++end;
                }
                buffer.append(input.substr(static_cast<std::size_t>(pointer), static_cast<std::size_t>(end - pointer)));
                pointer = end - 1;
            }
            break;

        // https://url.spec.whatwg.org/#host-state
        case State::Host:
        case State::Hostname:
            // 1. If state override is given and url's scheme is "file", then decrease
            //    pointer by 1 and set state to file host state.
            if (state_override && url.scheme == "file") {
                --pointer;
                state = State::FileHost;
            }
            // 2. Otherwise, if c is U+003A (:) and insideBrackets is false, then:
            else if (c == ':' && !inside_brackets) {
                // 2.1. If buffer is the empty string, host-missing validation error,
                //      return failure.
                if (buffer.empty())
                    return Error("missing host");
                // 2.2. If state override is given and state override is hostname state,
                //      then return failure.
                if (state_override == State::Hostname)
                    return Error("invalid host");
                // 2.3. Let host be the result of host parsing buffer with url is not special.
                // 2.4. If host is failure, then return failure.
                // 2.5. Set url's host to host, buffer to the empty string, and state to
                //      port state.
                auto& host = scratch_space.host;
                host.clear();
                if (auto result = parse_host(host, buffer, special ? IsOpaque::No : IsOpaque::Yes); !result)
                    return std::move(result).error();
                url.host = host;
                url.has_host = true;
                buffer.clear();
                state = State::Port;
            }
            // 3. Otherwise, if one of the following is true: c is the EOF code point,
            //    U+002F (/), U+003F (?), or U+0023 (#); url is special and c is U+005C (\),
            //    then decrease pointer by 1, and then:
            else if (c == END_OF_FILE || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                --pointer;
                // 3.1. If url is special and buffer is the empty string, host-missing
                //      validation error, return failure.
                if (special && buffer.empty())
                    return Error("missing host");
                // 3.2. Otherwise, if state override is given, buffer is the empty
                //      string, and either url includes credentials or url's port is
                //      non-null, return.
                if (state_override && buffer.empty() && (url.includes_credentials() || url.port))
                    return {};
                // 3.3. Let host be the result of host parsing buffer with url is not special.
                // 3.4. If host is failure, then return failure.
                // 3.5. Set url's host to host, buffer to the empty string, and state to
                //      path start state.
                auto& host = scratch_space.host;
                host.clear();
                if (auto result = parse_host(host, buffer, special ? IsOpaque::No : IsOpaque::Yes); !result)
                    return std::move(result).error();
                url.host = host;
                url.has_host = true;
                buffer.clear();
                state = State::PathStart;
                // 3.6. If state override is given, then return.
                if (state_override)
                    return {};
            }
            // 4. Otherwise: if c is U+005B ([), then set insideBrackets to true; if c is
            //    U+005D (]), then set insideBrackets to false; append c to buffer.
            else {
                if (c == '[')
                    inside_brackets = true;
                if (c == ']')
                    inside_brackets = false;
                // c and the code points up to the next one that the steps above look at.
                std::ptrdiff_t end = pointer + 1;
                while (end < size) {
                    char next = input[static_cast<std::size_t>(end)];
                    if (next == ':' || next == '[' || next == ']' || next == '/' || next == '?' || next == '#'
                        || (special && next == '\\'))
                        break;
                    ++end;
                }
                buffer.append(input.substr(static_cast<std::size_t>(pointer), static_cast<std::size_t>(end - pointer)));
                pointer = end - 1;
            }
            break;

        // https://url.spec.whatwg.org/#port-state
        case State::Port:
            // 1. If c is an ASCII digit, append c to buffer.
            if (is_ascii_digit(c)) {
                buffer.push_back(static_cast<char>(c));
            }
            // 2. Otherwise, if one of the following is true: c is the EOF code point,
            //    U+002F (/), U+003F (?), or U+0023 (#); url is special and c is U+005C (\);
            //    or state override is given, then:
            else if (c == END_OF_FILE || c == '/' || c == '?' || c == '#' || (special && c == '\\') || state_override) {
                // 2.1. If buffer is not the empty string, then:
                if (!buffer.empty()) {
                    // 2.1.1. Let port be the mathematical integer value that is represented
                    //        by buffer in radix-10 using ASCII digits for digits with values
                    //        0 through 9.
                    std::uint32_t port = 0;
                    for (char digit : buffer) {
                        port = port * 10 + static_cast<std::uint32_t>(digit - '0');
                        // 2.1.2. If port is not a 16-bit unsigned integer, port-out-of-range
                        //        validation error, return failure.
                        if (port > 65535)
                            return Error("invalid port");
                    }
                    // 2.1.3. Set url's port to null, if port is url's scheme's default
                    //        port; otherwise to port.
                    if (static_cast<int>(port) == special_scheme_default_port(url.scheme))
                        url.port.reset();
                    else
                        url.port = static_cast<std::uint16_t>(port);
                    // 2.1.4. Set buffer to the empty string.
                    buffer.clear();
                    // 2.1.5. If state override is given, then return.
                    if (state_override)
                        return {};
                }
                // 2.2. If state override is given, then return failure.
                if (state_override)
                    return Error("invalid port");
                // 2.3. Set state to path start state and decrease pointer by 1.
                state = State::PathStart;
                --pointer;
            }
            // 3. Otherwise, port-invalid validation error, return failure.
            else {
                return Error("invalid port");
            }
            break;

        // https://url.spec.whatwg.org/#file-state
        case State::File:
            // 1. Set url's scheme to "file".
            url.scheme = "file";
            special = true;
            // 2. Set url's host to the empty string.
            url.host.clear();
            url.has_host = true;
            // 3. If c is U+002F (/) or U+005C (\), then: if c is U+005C (\),
            //    invalid-reverse-solidus validation error; set state to file slash state.
            if (c == '/' || c == '\\') {
                state = State::FileSlash;
            }
            // 4. Otherwise, if base is non-null and base's scheme is "file":
            else if (base && base->scheme() == "file") {
                // 4.1. Set url's host to base's host, url's path to a clone of base's
                //      path, and url's query to base's query.
                auto host = base->host();
                url.has_host = host.has_value();
                url.host = host.value_or("");
                url.path = base->pathname();
                url.opaque_path = base->has_opaque_path();
                auto query = base->query();
                url.has_query = query.has_value();
                url.query = query.value_or("");
                // 4.2. If c is U+003F (?), then set url's query to the empty string and
                //      state to query state.
                if (c == '?') {
                    url.query.clear();
                    url.has_query = true;
                    state = State::Query;
                }
                // 4.3. Otherwise, if c is U+0023 (#), set url's fragment to the empty
                //      string and state to fragment state.
                else if (c == '#') {
                    url.fragment.clear();
                    url.has_fragment = true;
                    state = State::Fragment;
                }
                // 4.4. Otherwise, if c is not the EOF code point:
                else if (c != END_OF_FILE) {
                    // 4.4.1. Set url's query to null.
                    url.query.clear();
                    url.has_query = false;
                    // 4.4.2. If the code point substring from pointer to the end of input
                    //        does not start with a Windows drive letter, then shorten
                    //        url's path.
                    if (!starts_with_windows_drive_letter(input.substr(static_cast<std::size_t>(pointer)))) {
                        shorten_path(url);
                    }
                    // 4.4.3. Otherwise: file-invalid-Windows-drive-letter validation
                    //        error; set url's path to « ».
                    else {
                        url.path.clear();
                    }
                    // 4.4.4. Set state to path state and decrease pointer by 1.
                    state = State::Path;
                    --pointer;
                }
            }
            // 5. Otherwise, set state to path state, and decrease pointer by 1.
            else {
                state = State::Path;
                --pointer;
            }
            break;

        // https://url.spec.whatwg.org/#file-slash-state
        case State::FileSlash:
            // 1. If c is U+002F (/) or U+005C (\), then: if c is U+005C (\),
            //    invalid-reverse-solidus validation error; set state to file host state.
            if (c == '/' || c == '\\') {
                state = State::FileHost;
            }
            // 2. Otherwise:
            else {
                // 2.1. If base is non-null and base's scheme is "file", then:
                if (base && base->scheme() == "file") {
                    // 2.1.1. Set url's host to base's host.
                    auto host = base->host();
                    url.has_host = host.has_value();
                    url.host = host.value_or("");
                    // 2.1.2. If the code point substring from pointer to the end of input
                    //        does not start with a Windows drive letter and base's path[0]
                    //        is a normalized Windows drive letter, then append base's
                    //        path[0] to url's path.
                    auto base_first = first_path_segment(base->pathname());
                    if (!base->has_opaque_path()
                        && !starts_with_windows_drive_letter(input.substr(static_cast<std::size_t>(pointer)))
                        && is_normalized_windows_drive_letter(base_first)) {
                        url.path.push_back('/');
                        url.path += base_first;
                    }
                }
                // 2.2. Set state to path state, and decrease pointer by 1.
                state = State::Path;
                --pointer;
            }
            break;

        // https://url.spec.whatwg.org/#file-host-state
        case State::FileHost:
            // 1. If c is the EOF code point, U+002F (/), U+005C (\), U+003F (?), or
            //    U+0023 (#), then decrease pointer by 1 and then:
            if (c == END_OF_FILE || c == '/' || c == '\\' || c == '?' || c == '#') {
                --pointer;
                // 1.1. If state override is not given and buffer is a Windows drive
                //      letter, file-invalid-Windows-drive-letter-host validation error,
                //      set state to path state. (buffer is not reset here and instead
                //      used in the path state.)
                if (!state_override && is_windows_drive_letter(buffer)) {
                    state = State::Path;
                }
                // 1.2. Otherwise, if buffer is the empty string, then: set url's host to
                //      the empty string; if state override is given, then return; set
                //      state to path start state.
                else if (buffer.empty()) {
                    url.host.clear();
                    url.has_host = true;
                    if (state_override)
                        return {};
                    state = State::PathStart;
                }
                // 1.3. Otherwise, run these steps:
                else {
                    // 1.3.1. Let host be the result of host parsing buffer with url is
                    //        not special.
                    // 1.3.2. If host is failure, then return failure.
                    auto& host = scratch_space.host;
                    host.clear();
                    if (auto result = parse_host(host, buffer, special ? IsOpaque::No : IsOpaque::Yes); !result)
                        return std::move(result).error();
                    // 1.3.3. If host is "localhost", then set host to the empty string.
                    if (host == "localhost")
                        host.clear();
                    // 1.3.4. Set url's host to host.
                    url.host = host;
                    url.has_host = true;
                    // 1.3.5. If state override is given, then return.
                    if (state_override)
                        return {};
                    // 1.3.6. Set buffer to the empty string and state to path start state.
                    buffer.clear();
                    state = State::PathStart;
                }
            }
            // 2. Otherwise, append c to buffer.
            else {
                buffer.push_back(static_cast<char>(c));
            }
            break;

        // https://url.spec.whatwg.org/#path-start-state
        case State::PathStart:
            // 1. If url is special, then: if c is U+005C (\), invalid-reverse-solidus
            //    validation error; set state to path state; if c is neither U+002F (/)
            //    nor U+005C (\), then decrease pointer by 1.
            if (special) {
                state = State::Path;
                if (c != '/' && c != '\\')
                    --pointer;
            }
            // 2. Otherwise, if state override is not given and c is U+003F (?), set
            //    url's query to the empty string and state to query state.
            else if (!state_override && c == '?') {
                url.query.clear();
                url.has_query = true;
                state = State::Query;
            }
            // 3. Otherwise, if state override is not given and c is U+0023 (#), set
            //    url's fragment to the empty string and state to fragment state.
            else if (!state_override && c == '#') {
                url.fragment.clear();
                url.has_fragment = true;
                state = State::Fragment;
            }
            // 4. Otherwise, if c is not the EOF code point: set state to path state; if c
            //    is not U+002F (/), then decrease pointer by 1.
            else if (c != END_OF_FILE) {
                state = State::Path;
                if (c != '/')
                    --pointer;
            }
            // 5. Otherwise, if state override is given and url's host is null, append
            //    the empty string to url's path.
            else if (state_override && !url.has_host) {
                url.path.push_back('/');
            }
            break;

        // https://url.spec.whatwg.org/#path-state
        case State::Path: {
            // 2. (For the code points that end no segment) UTF-8 percent-encode c using
            //    the path percent-encode set and append the result to buffer. Done for
            //    the whole run up to the next segment end at once.
            auto is_segment_end = [&](int code_point) {
                return code_point == END_OF_FILE || code_point == '/' || (special && code_point == '\\')
                    || (!state_override && (code_point == '?' || code_point == '#'));
            };
            if (!is_segment_end(c)) {
                std::ptrdiff_t end = pointer + 1;
                while (!is_segment_end(code_point_at(end)))
                    ++end;
                percent_encode_after_encoding(buffer,
                    input.substr(static_cast<std::size_t>(pointer), static_cast<std::size_t>(end - pointer)),
                    PercentEncodeSet::Path);
                pointer = end - 1;
                break;
            }
            // 1. If one of the following is true: c is the EOF code point or U+002F (/);
            //    url is special and c is U+005C (\); state override is not given and c is
            //    U+003F (?) or U+0023 (#), then:
            bool slash = c == '/' || (special && c == '\\');
            // 1.2. If buffer is a double-dot URL path segment, then: shorten url's path;
            //      if neither c is U+002F (/), nor url is special and c is U+005C (\),
            //      append the empty string to url's path.
            if (is_double_dot_path_segment(buffer)) {
                shorten_path(url);
                if (!slash)
                    url.path.push_back('/');
            }
            // 1.3. Otherwise, if buffer is a single-dot URL path segment and if neither c
            //      is U+002F (/), nor url is special and c is U+005C (\), append the
            //      empty string to url's path.
            else if (is_single_dot_path_segment(buffer)) {
                if (!slash)
                    url.path.push_back('/');
            }
            // 1.4. Otherwise, if buffer is not a single-dot URL path segment, then:
            else {
                // 1.4.1. If url's scheme is "file", url's path is empty, and buffer is a
                //        Windows drive letter, then replace the second code point in
                //        buffer with U+003A (:).
                if (url.path.empty() && is_windows_drive_letter(buffer) && url.scheme == "file")
                    buffer[1] = ':';
                // 1.4.2. Append buffer to url's path.
                url.path.push_back('/');
                url.path += buffer;
            }
            // 1.5. Set buffer to the empty string.
            buffer.clear();
            // 1.6. If c is U+003F (?), then set url's query to the empty string and
            //      state to query state.
            if (c == '?') {
                url.query.clear();
                url.has_query = true;
                state = State::Query;
            }
            // 1.7. If c is U+0023 (#), then set url's fragment to the empty string and
            //      state to fragment state.
            if (c == '#') {
                url.fragment.clear();
                url.has_fragment = true;
                state = State::Fragment;
            }
            break;
        }

        // https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
        case State::OpaquePath:
            // 1. If c is U+003F (?), then set url's query to the empty string and state
            //    to query state.
            if (c == '?') {
                url.query.clear();
                url.has_query = true;
                state = State::Query;
            }
            // 2. Otherwise, if c is U+0023 (#), then set url's fragment to the empty
            //    string and state to fragment state.
            else if (c == '#') {
                url.fragment.clear();
                url.has_fragment = true;
                state = State::Fragment;
            }
            // 3. Otherwise, if c is U+0020 SPACE: if remaining starts with U+003F (?) or
            //    U+0023 (#), then append "%20" to url's path; otherwise append U+0020
            //    SPACE to url's path.
            else if (c == ' ') {
                if (remaining_starts_with('?') || remaining_starts_with('#'))
                    url.path += "%20";
                else
                    url.path.push_back(' ');
            }
            // 4. Otherwise, if c is not the EOF code point: UTF-8 percent-encode c using
            //    the C0 control percent-encode set and append the result to url's path.
            else if (c != END_OF_FILE) {
                // c and the code points up to the next "?", "#" or space at once.
                std::ptrdiff_t end = pointer + 1;
                while (end < size) {
                    char next = input[static_cast<std::size_t>(end)];
                    if (next == '?' || next == '#' || next == ' ')
                        break;
                    ++end;
                }
                percent_encode_after_encoding(url.path,
                    input.substr(static_cast<std::size_t>(pointer), static_cast<std::size_t>(end - pointer)),
                    PercentEncodeSet::C0Control);
                pointer = end - 1;
            }
            break;

        // https://url.spec.whatwg.org/#query-state
        case State::Query: {
            // 2. If one of the following is true: state override is not given and c is
            //    U+0023 (#); c is the EOF code point, then: let queryPercentEncodeSet be
            //    the special-query percent-encode set if url is special, the query
            //    percent-encode set otherwise; percent-encode after encoding, with
            //    encoding, buffer, and queryPercentEncodeSet, and append the result to
            //    url's query; set buffer to the empty string; if c is U+0023 (#), then
            //    set url's fragment to the empty string and state to fragment state.
            // 3. Otherwise, if c is not the EOF code point: append c to buffer.
            // With UTF-8 as the encoding each code point encodes on its own, so the run
            // up to the end is encoded straight into the query.
            std::ptrdiff_t end = pointer;
            if (state_override) {
                end = size;
            } else {
                auto hash = input.find('#', static_cast<std::size_t>(std::max<std::ptrdiff_t>(pointer, 0)));
                end = hash == std::string_view::npos ? size : static_cast<std::ptrdiff_t>(hash);
            }
            if (end > pointer) {
                percent_encode_after_encoding(url.query,
                    input.substr(static_cast<std::size_t>(pointer), static_cast<std::size_t>(end - pointer)),
                    special ? PercentEncodeSet::SpecialQuery : PercentEncodeSet::Query);
            }
            pointer = end;
            if (code_point_at(pointer) == '#') {
                url.fragment.clear();
                url.has_fragment = true;
                state = State::Fragment;
            }
            break;
        }

        // https://url.spec.whatwg.org/#fragment-state
        case State::Fragment:
            // 1. If c is not the EOF code point: UTF-8 percent-encode c using the
            //    fragment percent-encode set and append the result to url's fragment.
            //    The rest of the input all belongs to the fragment.
            if (c != END_OF_FILE) {
                percent_encode_after_encoding(
                    url.fragment, input.substr(static_cast<std::size_t>(pointer)), PercentEncodeSet::Fragment);
                pointer = size;
            }
            break;
        }

        if (pointer >= size)
            break;
    }
    // 10. Return url.
    return {};
}

Result<URL> Parser::parse(std::string_view input, const URL* base)
{
    auto& url = scratch().record;
    url.clear();
    if (auto result = basic_parse(input, base, url, std::nullopt); !result)
        return std::move(result).error();
    return from_record(url);
}

void Parser::to_record(const URL& url, URLRecord& record)
{
    record.clear();
    record.scheme = url.scheme();
    record.username = url.username();
    record.password = url.password();
    auto host = url.host();
    record.has_host = host.has_value();
    record.host = host.value_or("");
    record.port = url.port();
    record.path = url.pathname();
    record.opaque_path = url.has_opaque_path();
    auto query = url.query();
    record.has_query = query.has_value();
    record.query = query.value_or("");
    auto fragment = url.fragment();
    record.has_fragment = fragment.has_value();
    record.fragment = fragment.value_or("");
}

// https://url.spec.whatwg.org/#concept-url-serializer, laid out once in the URL's
// buffer together with the offsets of each component.
URL Parser::from_record(const URLRecord& record)
{
    URL url;
    char port_text[8];
    std::size_t port_length = 0;
    if (record.port) {
        auto text = std::to_string(*record.port);
        port_length = text.size();
        std::copy(text.begin(), text.end(), port_text);
    }
    bool dot_slash = !record.has_host && !record.opaque_path && record.path.size() > 1 && record.path[0] == '/'
        && record.path[1] == '/';
    std::size_t size = record.scheme.size() + 1;
    if (record.has_host) {
        size += 2 + record.username.size() + record.password.size() + 2 + record.host.size() + 1 + port_length;
    }
    size += (dot_slash ? 2 : 0) + record.path.size() + 1 + record.query.size() + 1 + record.fragment.size();

    auto& buffer = url.m_buffer;
    buffer.reserve(size);
    // 1. Let output be url's scheme and U+003A (:) concatenated.
    buffer += record.scheme;
    url.m_scheme_end = static_cast<std::uint32_t>(buffer.size());
    buffer.push_back(':');
    // 2. If url's host is non-null:
    if (record.has_host) {
        // 2.1. Append "//" to output.
        buffer += "//";
        url.m_username_start = static_cast<std::uint32_t>(buffer.size());
        // 2.2. If url includes credentials, then: append url's username to output; if
        //      url's password is not the empty string, then append U+003A (:), followed
        //      by url's password, to output; append U+0040 (@) to output.
        buffer += record.username;
        url.m_username_end = static_cast<std::uint32_t>(buffer.size());
        if (!record.password.empty()) {
            buffer.push_back(':');
            url.m_password_start = static_cast<std::uint32_t>(buffer.size());
            buffer += record.password;
        } else {
            url.m_password_start = static_cast<std::uint32_t>(buffer.size());
        }
        url.m_password_end = static_cast<std::uint32_t>(buffer.size());
        if (record.includes_credentials())
            buffer.push_back('@');
        // 2.3. Append url's host, serialized, to output.
        url.m_host_start = static_cast<std::uint32_t>(buffer.size());
        buffer += record.host;
        url.m_host_end = static_cast<std::uint32_t>(buffer.size());
        // 2.4. If url's port is non-null, append U+003A (:) followed by url's port,
        //      serialized, to output.
        if (record.port) {
            buffer.push_back(':');
            buffer.append(port_text, port_length);
        }
    } else {
        auto end = static_cast<std::uint32_t>(buffer.size());
        url.m_username_start = url.m_username_end = url.m_password_start = url.m_password_end = end;
        url.m_host_start = url.m_host_end = end;
    }
    // 3. If url's host is null, url does not have an opaque path, url's path's size is
    //    greater than 1, and url's path[0] is the empty string, then append U+002F (/)
    //    followed by U+002E (.) to output.
    if (dot_slash)
        buffer += "/.";
    // 4. Append the result of URL path serializing url to output.
    url.m_pathname_start = static_cast<std::uint32_t>(buffer.size());
    buffer += record.path;
    url.m_pathname_end = static_cast<std::uint32_t>(buffer.size());
    // 5. If url's query is non-null, append U+003F (?), followed by url's query, to output.
    if (record.has_query) {
        buffer.push_back('?');
        buffer += record.query;
    }
    url.m_query_end = static_cast<std::uint32_t>(buffer.size());
    // 6. If exclude fragment is false and url's fragment is non-null, then append
    //    U+0023 (#), followed by url's fragment, to output.
    if (record.has_fragment) {
        buffer.push_back('#');
        buffer += record.fragment;
    }
    url.m_port = record.port;
    url.m_has_host = record.has_host;
    url.m_has_query = record.has_query;
    url.m_has_fragment = record.has_fragment;
    url.m_opaque_path = record.opaque_path;
    return url;
}

} // namespace platform::url
