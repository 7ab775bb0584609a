#pragma once

// The single-instance message as the first instance reads it, and C++ forms of
// the client half for the guard and the tests.

#include "platform/facilities/single_instance/client.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::facilities::single_instance {

struct Message {
    std::string working_directory;
    std::vector<std::string> arguments;
    bool operator==(const Message&) const = default;
};

// The shared path of the identifier under /tmp ("" when it does not fit).
std::string socket_path(std::string_view identifier);
// Where this user's instances of the identifier meet (see meeting_socket_path);
// std::nullopt when nowhere.
std::optional<std::string> meeting_path(std::string_view identifier);

std::string encode_message(const Message&);

// The message of this process: its working directory (empty when it cannot be
// read) and the given arguments.
Message this_launch(std::vector<std::string> arguments);

// The largest message read: the system's limit on the arguments of a program
// (ARG_MAX, environment included) plus a working directory and the separator, so
// that every launch the system can start is read whole.
std::size_t max_message_size();

// std::nullopt when the bytes are not UTF-8 text.
std::optional<Message> decode_message(std::string_view bytes);

// Collects one connection's bytes, at most `limit`; the message at its end.
class MessageReader {
public:
    explicit MessageReader(std::size_t limit = max_message_size());
    // False once the bytes passed the limit: the connection is dropped unread.
    bool append(std::string_view chunk);
    // The peer closed: the message, or std::nullopt when it is not UTF-8 text.
    std::optional<Message> finish() const;

private:
    std::size_t m_limit;
    std::string m_bytes;
};

// hand_off of a message given as one value.
HandoffResult hand_off(const std::string& path, const Message&);

} // namespace platform::facilities::single_instance
