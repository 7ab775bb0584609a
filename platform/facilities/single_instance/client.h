#pragma once

// The single-instance guard's socket, message and client half. Plain C library
// calls only: the executable runs this before the shell's library is loaded.
//
// Socket: "/tmp/" + identifier (with "-" and "." as "_") + "_si.sock".
// Message, one per connection, ended by closing it: the working directory as
// UTF-8, two 0x00 bytes, then the arguments (program path first) joined by 0x00.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::facilities::single_instance {

std::string socket_path(std::string_view identifier);

struct Message {
    std::string working_directory;
    std::vector<std::string> arguments;
    bool operator==(const Message&) const = default;
};

std::string encode_message(const Message&);

// Messages larger than this are dropped unread.
inline constexpr std::size_t max_message_size = 1 << 20;

// std::nullopt when the bytes are not UTF-8 text.
std::optional<Message> decode_message(std::string_view bytes);

// The message of this process: its working directory (empty when it cannot be
// read or is not UTF-8) and its arguments (invalid UTF-8 replaced by U+FFFD).
Message this_launch();

enum class Handoff {
    Delivered,       // a running instance of this user took the message
    NobodyListening, // no socket file, nobody accepting, or a listener of another user
    Unreachable,     // any other failure to connect
};

// Connects to the socket; when a listener of this user answers, writes the
// message and closes. A listener of another user id (SO_PEERCRED) is never
// written to and counts as nobody listening.
Handoff hand_off(std::string_view path, const Message&);

// hand_off of this launch to the socket of the identifier.
Handoff forward_to_running_instance(std::string_view identifier);

bool is_valid_utf8(std::string_view);

} // namespace platform::facilities::single_instance
