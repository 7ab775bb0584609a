#include "platform/url/url.h"

#include "platform/url/parser.h"
#include "platform/url/percent_encoding.h"
#include "platform/url/unicode.h"

namespace platform::url {

Result<URL> URL::parse(std::string_view input, const URL* base) { return Parser::parse(input, base); }

bool URL::can_parse(std::string_view input, const URL* base) { return Parser::parse(input, base).has_value(); }

std::optional<std::string_view> URL::host() const
{
    if (!m_has_host)
        return std::nullopt;
    return view(m_host_start, m_host_end);
}

std::optional<std::string_view> URL::query() const
{
    if (!m_has_query)
        return std::nullopt;
    return view(m_pathname_end + 1, m_query_end);
}

std::optional<std::string_view> URL::fragment() const
{
    if (!m_has_fragment)
        return std::nullopt;
    return view(m_query_end + 1, static_cast<std::uint32_t>(m_buffer.size()));
}

bool URL::is_special() const { return special_scheme_default_port(scheme()) != -2; }

// https://url.spec.whatwg.org/#dom-url-host
std::string_view URL::host_and_port() const
{
    // 2. If url's host is null, then return the empty string.
    if (!m_has_host)
        return {};
    // 3. If url's port is null, return url's host, serialized.
    // 4. Return url's host, serialized, followed by U+003A (:) and url's port, serialized.
    // Either way it is the text between the host's start and the path.
    auto end = m_pathname_start;
    // A "/." before the path exists only when the host is null.
    return view(m_host_start, end);
}

// https://url.spec.whatwg.org/#dom-url-search
std::string_view URL::search() const
{
    // 1. If this's URL's query is either null or the empty string, return the empty string.
    // 2. Return U+003F (?), followed by this's URL's query.
    if (!m_has_query || m_query_end == m_pathname_end + 1)
        return {};
    return view(m_pathname_end, m_query_end);
}

// https://url.spec.whatwg.org/#dom-url-hash
std::string_view URL::hash() const
{
    // 1. If this's URL's fragment is either null or the empty string, return the empty string.
    // 2. Return U+0023 (#), followed by this's URL's fragment.
    if (!m_has_fragment || m_query_end + 1 == m_buffer.size())
        return {};
    return view(m_query_end, static_cast<std::uint32_t>(m_buffer.size()));
}

namespace {

// https://url.spec.whatwg.org/#cannot-have-a-username-password-port
bool cannot_have_username_password_port(const URLRecord& url)
{
    return !url.has_host || url.host.empty() || url.scheme == "file";
}

// Runs a setter on the record of url and lays the result out again.
template <typename Setter> void update(URL& url, Setter&& setter)
{
    URLRecord record;
    Parser::to_record(url, record);
    if (setter(record))
        url = Parser::from_record(record);
}

} // namespace

// https://url.spec.whatwg.org/#dom-url-href
Result<void> URL::set_href(std::string_view value)
{
    // 1. Let parsedURL be the result of running the basic URL parser on the given value.
    // 2. If parsedURL is failure, then throw a TypeError.
    auto parsed = parse(value);
    if (!parsed)
        return std::move(parsed).error();
    // 3. Set this's URL to parsedURL.
    *this = std::move(*parsed);
    return {};
}

// https://url.spec.whatwg.org/#dom-url-protocol
void URL::set_protocol(std::string_view value)
{
    // Basic URL parse the given value, followed by U+003A (:), with this's URL as url
    // and scheme start state as state override.
    update(*this, [&](URLRecord& record) {
        std::string input(value);
        input.push_back(':');
        (void)Parser::basic_parse(input, nullptr, record, State::SchemeStart);
        return true;
    });
}

// https://url.spec.whatwg.org/#dom-url-username
void URL::set_username(std::string_view value)
{
    update(*this, [&](URLRecord& record) {
        // 1. If this's URL cannot have a username/password/port, then return.
        if (cannot_have_username_password_port(record))
            return false;
        // 2. Set the username given this's URL and the given value.
        std::string storage;
        auto scalar_values = unicode::scalar_values(value, storage);
        record.username = percent_encode_after_encoding(scalar_values, PercentEncodeSet::Userinfo);
        return true;
    });
}

// https://url.spec.whatwg.org/#dom-url-password
void URL::set_password(std::string_view value)
{
    update(*this, [&](URLRecord& record) {
        // 1. If this's URL cannot have a username/password/port, then return.
        if (cannot_have_username_password_port(record))
            return false;
        // 2. Set the password given this's URL and the given value.
        std::string storage;
        auto scalar_values = unicode::scalar_values(value, storage);
        record.password = percent_encode_after_encoding(scalar_values, PercentEncodeSet::Userinfo);
        return true;
    });
}

// https://url.spec.whatwg.org/#dom-url-host
void URL::set_host(std::string_view value)
{
    update(*this, [&](URLRecord& record) {
        // 1. If this's URL has an opaque path, then return.
        if (record.opaque_path)
            return false;
        // 2. Basic URL parse the given value with this's URL as url and host state as
        //    state override.
        (void)Parser::basic_parse(value, nullptr, record, State::Host);
        return true;
    });
}

// https://url.spec.whatwg.org/#dom-url-hostname
void URL::set_hostname(std::string_view value)
{
    update(*this, [&](URLRecord& record) {
        // 1. If this's URL has an opaque path, then return.
        if (record.opaque_path)
            return false;
        // 2. Basic URL parse the given value with this's URL as url and hostname state
        //    as state override.
        (void)Parser::basic_parse(value, nullptr, record, State::Hostname);
        return true;
    });
}

// https://url.spec.whatwg.org/#dom-url-port
void URL::set_port(std::string_view value)
{
    update(*this, [&](URLRecord& record) {
        // 1. If this's URL cannot have a username/password/port, then return.
        if (cannot_have_username_password_port(record))
            return false;
        // 2. If the given value is the empty string, then set this's URL's port to null.
        if (value.empty())
            record.port.reset();
        // 3. Otherwise, basic URL parse the given value with this's URL as url and port
        //    state as state override.
        else
            (void)Parser::basic_parse(value, nullptr, record, State::Port);
        return true;
    });
}

// https://url.spec.whatwg.org/#dom-url-pathname
void URL::set_pathname(std::string_view value)
{
    update(*this, [&](URLRecord& record) {
        // 1. If this's URL has an opaque path, then return.
        if (record.opaque_path)
            return false;
        // 2. Empty this's URL's path.
        record.path.clear();
        // 3. Basic URL parse the given value with this's URL as url and path start state
        //    as state override.
        (void)Parser::basic_parse(value, nullptr, record, State::PathStart);
        return true;
    });
}

// https://url.spec.whatwg.org/#dom-url-search
void URL::set_search(std::string_view value)
{
    update(*this, [&](URLRecord& record) {
        // 2. If the given value is the empty string: set url's query to null; empty
        //    this's query object's list; return.
        if (value.empty()) {
            record.query.clear();
            record.has_query = false;
            return true;
        }
        // 3. Let input be the given value with a single leading U+003F (?) removed, if any.
        if (value.front() == '?')
            value.remove_prefix(1);
        // 4. Set url's query to the empty string.
        record.query.clear();
        record.has_query = true;
        // 5. Basic URL parse input with url as url and query state as state override.
        (void)Parser::basic_parse(value, nullptr, record, State::Query);
        return true;
    });
}

// https://url.spec.whatwg.org/#dom-url-hash
void URL::set_hash(std::string_view value)
{
    update(*this, [&](URLRecord& record) {
        // 1. If the given value is the empty string: set this's URL's fragment to null;
        //    return.
        if (value.empty()) {
            record.fragment.clear();
            record.has_fragment = false;
            return true;
        }
        // 2. Let input be the given value with a single leading U+0023 (#) removed, if any.
        if (value.front() == '#')
            value.remove_prefix(1);
        // 3. Set this's URL's fragment to the empty string.
        record.fragment.clear();
        record.has_fragment = true;
        // 4. Basic URL parse input with this's URL as url and fragment state as state
        //    override.
        (void)Parser::basic_parse(value, nullptr, record, State::Fragment);
        return true;
    });
}

} // namespace platform::url
