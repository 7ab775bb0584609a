#pragma once

// The single-instance guard's client half: where instances of one user meet, the
// message a later launch writes, and the hand-off itself.
//
// The executable runs this before the shell's library is loaded, and a later
// launch must cost no more than a bare C client: so this half calls the C library
// and nothing else. It is built without exceptions, allocates with malloc, and
// uses no C++ library type that needs the C++ runtime; the executable that links
// it loads libc alone.
//
// Socket: "/tmp/" + identifier (with "-" and "." as "_") + "_si.sock". When a file
// of another user holds that path, this user's instances meet at the same name in
// $XDG_RUNTIME_DIR instead (a folder only this user may use).
// Message, one per connection, ended by closing it: the working directory as
// UTF-8, two 0x00 bytes, then the arguments (program path first) joined by 0x00.

#include <cstddef>

namespace platform::facilities::single_instance {

// Room for a socket path: sockaddr_un::sun_path, terminator included.
inline constexpr std::size_t socket_path_capacity = 108;

struct SocketPath {
    char text[socket_path_capacity] = {};
};

// The shared path of the identifier under /tmp. False when it does not fit.
bool shared_socket_path(const char* identifier, std::size_t length, SocketPath& path);
// The same name in $XDG_RUNTIME_DIR. False when that variable is unset, not an
// absolute path, not a folder of this user, or the path does not fit.
bool user_socket_path(const char* identifier, std::size_t length, SocketPath& path);
// Where this user's instances of the identifier meet: the shared path, or the
// per-user one when a file of another user holds the shared path. False when
// neither can be used.
bool meeting_socket_path(const char* identifier, std::size_t length, SocketPath& path);

// Bytes and their count (an argument, a folder): no terminator needed.
struct Text {
    const char* data = nullptr;
    std::size_t size = 0;
};

// Whether the bytes are UTF-8 text: no overlong forms, no surrogates, nothing
// past U+10FFFF.
bool is_valid_utf8(Text);

// Writes the message of a working directory and an argument list into `out` and
// returns its size; with `out` null, only returns the size. Bytes of an argument
// that begin no UTF-8 sequence become U+FFFD; a working directory that is not
// UTF-8 is written empty.
std::size_t encode_launch(Text working_directory, const Text* arguments, std::size_t count, char* out);

enum class Handoff {
    Delivered, // a running instance of this user took the message
    NobodyListening, // no socket file, nobody accepting, or a listener of another user
    Unreachable, // any other failure to connect
    Failed, // a listener of this user was reached, but the message could not be written
};

struct HandoffResult {
    Handoff outcome;
    int error = 0; // the errno of a Failed hand-off
};

// Connects to the socket; when a listener of this user answers (SO_PEERCRED),
// writes the message and closes. A listener of another user id is never written
// to and counts as nobody listening.
HandoffResult hand_off(const char* path, Text working_directory, const Text* arguments, std::size_t count);

// hand_off of this process, its working directory (empty when it cannot be read)
// and its arguments as main received them, to the meeting path of the identifier.
HandoffResult forward_launch(const char* identifier, std::size_t length, int argc, const char* const* argv);

// Exit statuses of a later launch.
inline constexpr int HANDED_OVER_STATUS = 0; // the running instance took it
inline constexpr int HAND_OFF_FAILED_STATUS = 1; // it reached the running instance but could not be written

// Writes the one line that reports a Failed hand-off to standard error.
void report_failed_hand_off(int error);

} // namespace platform::facilities::single_instance
