/*
 * Converts launch messages between Message values and the bytes sent over the single-instance
 * socket, wrapping the C-style client calls that take Text pointer and length pairs. A message is
 * a working directory, a double NUL, then arguments separated by single NULs. The sending side
 * encodes with encode_launch or calls hand_off directly. The receiving side feeds each
 * connection's bytes to a MessageReader, then decodes them when the peer closes.
 */
#include "platform/facilities/single_instance/message.h"

#include <algorithm>
#include <climits>
#include <unistd.h>

namespace platform::facilities::single_instance {

namespace {

// The Text values point into `strings`, so they stay valid only while those strings are alive and
// unchanged.
std::vector<Text> texts(const std::vector<std::string>& strings)
{
    std::vector<Text> out;
    out.reserve(strings.size());
    for (auto& s : strings)
        out.push_back({ s.data(), s.size() });
    return out;
}

} // namespace

std::string socket_path(std::string_view identifier)
{
    SocketPath path;
    if (!shared_socket_path(identifier.data(), identifier.size(), path))
        return {};
    return path.text;
}

std::optional<std::string> meeting_path(std::string_view identifier)
{
    SocketPath path;
    if (!meeting_socket_path(identifier.data(), identifier.size(), path))
        return std::nullopt;
    return std::string(path.text);
}

std::string encode_message(const Message& message)
{
    auto arguments = texts(message.arguments);
    Text folder { message.working_directory.data(), message.working_directory.size() };
    // The first call, given nullptr, only measures the encoded length. The second call writes that
    // many bytes into the string.
    std::string out(encode_launch(folder, arguments.data(), arguments.size(), nullptr), '\0');
    encode_launch(folder, arguments.data(), arguments.size(), out.data());
    return out;
}

Message this_launch(std::vector<std::string> arguments)
{
    Message message { {}, std::move(arguments) };
    char folder[PATH_MAX];
    // If getcwd fails, for example because the path exceeds PATH_MAX, the working directory stays
    // empty.
    if (::getcwd(folder, sizeof folder))
        message.working_directory = folder;
    return message;
}

std::size_t max_message_size()
{
    // Linux takes at most a quarter of the stack limit for a program's arguments
    // and environment, and never more than 6 MiB (three quarters of its 8 MiB
    // default stack), whatever that limit says; glibc reports the quarter.
    constexpr long LEGACY_ARG_MAX = 128 * 1024;
    constexpr long KERNEL_CEILING = 6 * 1024 * 1024;
    long argument_limit = std::clamp(::sysconf(_SC_ARG_MAX), LEGACY_ARG_MAX, KERNEL_CEILING);
    // The extra two bytes are for the double-NUL separator. For example, a 2 MiB ARG_MAX stays
    // within the clamp, and adding PATH_MAX 4096 + 2 gives 2101250.
    return static_cast<std::size_t>(argument_limit) + PATH_MAX + 2;
}

std::optional<Message> decode_message(std::string_view bytes)
{
    if (!is_valid_utf8({ bytes.data(), bytes.size() }))
        return std::nullopt;
    Message message;
    // For example, "/h\0\0a\0b" decodes to "/h" with arguments "a" and "b". Bytes with no double
    // NUL decode to a directory and no arguments.
    auto split = bytes.find(std::string_view("\0\0", 2));
    if (split == std::string_view::npos) {
        message.working_directory = std::string(bytes);
        return message;
    }
    message.working_directory = std::string(bytes.substr(0, split));
    auto rest = bytes.substr(split + 2);
    std::size_t start = 0;
    for (;;) {
        auto end = rest.find('\0', start);
        message.arguments.emplace_back(rest.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return message;
}

MessageReader::MessageReader(std::size_t limit)
    : m_limit(limit)
{
}

bool MessageReader::append(std::string_view chunk)
{
    // Appends never push the size past m_limit, so this subtraction cannot wrap below zero.
    if (chunk.size() > m_limit - m_bytes.size())
        return false;
    m_bytes.append(chunk);
    return true;
}

std::optional<Message> MessageReader::finish() const { return decode_message(m_bytes); }

HandoffResult hand_off(const std::string& path, const Message& message)
{
    auto arguments = texts(message.arguments);
    return hand_off(path.c_str(), { message.working_directory.data(), message.working_directory.size() },
        arguments.data(), arguments.size());
}

} // namespace platform::facilities::single_instance
