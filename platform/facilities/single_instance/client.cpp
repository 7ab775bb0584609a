// The client half runs in the executable before anything but the C library is
// loaded: C library calls only, no exceptions, no C++ library types.

#include "platform/facilities/single_instance/client.h"

#include "platform/base/unique_handle.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::facilities::single_instance {

namespace {

constexpr char SHARED_FOLDER[] = "/tmp/";
constexpr char SUFFIX[] = "_si.sock";
constexpr char REPLACEMENT_CHARACTER[] = "\xEF\xBF\xBD";

// folder + identifier (with "-" and "." as "_") + suffix, when it fits.
bool build_path(
    const char* folder, std::size_t folder_length, const char* identifier, std::size_t length, SocketPath& path)
{
    auto suffix_length = sizeof SUFFIX - 1;
    if (folder_length + length + suffix_length >= socket_path_capacity)
        return false;
    std::memcpy(path.text, folder, folder_length);
    for (std::size_t i = 0; i < length; ++i) {
        char c = identifier[i];
        path.text[folder_length + i] = c == '-' || c == '.' ? '_' : c;
    }
    std::memcpy(path.text + folder_length + length, SUFFIX, suffix_length + 1);
    return true;
}

// The length of the UTF-8 sequence at the start of the bytes, or 0 when none
// starts there.
std::size_t sequence_length(const unsigned char* s, std::size_t size)
{
    unsigned char c = s[0];
    if (c < 0x80)
        return 1;
    std::size_t n;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
        n = 1;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 2;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 3;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (size <= n)
        return 0;
    for (std::size_t k = 1; k <= n; ++k) {
        if ((s[k] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF
        || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n + 1;
}

bool send_all(int fd, const char* bytes, std::size_t size, int& error)
{
    std::size_t written = 0;
    while (written < size) {
        auto n = ::send(fd, bytes + written, size - written, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool shared_socket_path(const char* identifier, std::size_t length, SocketPath& path)
{
    return build_path(SHARED_FOLDER, sizeof SHARED_FOLDER - 1, identifier, length, path);
}

bool user_socket_path(const char* identifier, std::size_t length, SocketPath& path)
{
    // The runtime folder must be this user's and writable by nobody else, or
    // another user could plant or remove the socket there.
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    if (!folder || folder[0] != '/')
        return false;
    struct stat info;
    if (::stat(folder, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()
        || (info.st_mode & (S_IWGRP | S_IWOTH)))
        return false;
    char with_slash[socket_path_capacity];
    auto folder_length = std::strlen(folder);
    if (folder_length + 1 >= sizeof with_slash)
        return false;
    std::memcpy(with_slash, folder, folder_length);
    with_slash[folder_length] = '/';
    return build_path(with_slash, folder_length + 1, identifier, length, path);
}

bool meeting_socket_path(const char* identifier, std::size_t length, SocketPath& path)
{
    if (!shared_socket_path(identifier, length, path))
        return false;
    // /tmp is everyone's: a file of another user at the name (a socket of the same
    // application run by someone else, or a squatter) must not keep this user's
    // launches apart. Both sides make this same choice, so they meet.
    struct stat info;
    if (::lstat(path.text, &info) == 0 && info.st_uid != ::getuid())
        return user_socket_path(identifier, length, path);
    return true;
}

bool is_valid_utf8(Text text)
{
    auto* s = reinterpret_cast<const unsigned char*>(text.data);
    for (std::size_t i = 0; i < text.size;) {
        auto n = sequence_length(s + i, text.size - i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::size_t encode_launch(Text working_directory, const Text* arguments, std::size_t count, char* out)
{
    std::size_t size = 0;
    auto put = [&](const char* bytes, std::size_t n) {
        if (out)
            std::memcpy(out + size, bytes, n);
        size += n;
    };
    if (is_valid_utf8(working_directory))
        put(working_directory.data, working_directory.size);
    put("\0\0", 2);
    for (std::size_t i = 0; i < count; ++i) {
        if (i)
            put("\0", 1);
        auto* s = reinterpret_cast<const unsigned char*>(arguments[i].data);
        // Keep every valid sequence; each byte that starts none becomes U+FFFD.
        for (std::size_t k = 0; k < arguments[i].size;) {
            auto n = sequence_length(s + k, arguments[i].size - k);
            if (n == 0) {
                put(REPLACEMENT_CHARACTER, sizeof REPLACEMENT_CHARACTER - 1);
                ++k;
            } else {
                put(arguments[i].data + k, n);
                k += n;
            }
        }
    }
    return size;
}

HandoffResult hand_off(const char* path, Text working_directory, const Text* arguments, std::size_t count)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    auto path_length = std::strlen(path);
    if (path_length >= sizeof address.sun_path)
        return { Handoff::Unreachable };
    std::memcpy(address.sun_path, path, path_length);

    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return { Handoff::Unreachable };
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (errno == ENOENT || errno == ECONNREFUSED)
            return { Handoff::NobodyListening };
        return { Handoff::Unreachable };
    }
    // Only a listener running as this user is trusted with the arguments.
    ucred peer {};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid())
        return { Handoff::NobodyListening };

    // From here on a listener of this user holds the connection: whatever goes
    // wrong, this launch must not become a second first instance.
    auto size = encode_launch(working_directory, arguments, count, nullptr);
    auto* message = static_cast<char*>(std::malloc(size));
    if (!message)
        return { Handoff::Failed, ENOMEM };
    encode_launch(working_directory, arguments, count, message);
    int error = 0;
    bool sent = send_all(fd.get(), message, size, error);
    std::free(message);
    if (!sent)
        return { Handoff::Failed, error };
    return { Handoff::Delivered };
}

HandoffResult forward_launch(const char* identifier, std::size_t length, int argc, const char* const* argv)
{
    SocketPath path;
    if (!meeting_socket_path(identifier, length, path))
        return { Handoff::Unreachable };
    char folder[PATH_MAX];
    Text working_directory;
    if (::getcwd(folder, sizeof folder))
        working_directory = { folder, std::strlen(folder) };
    auto count = argc > 0 ? static_cast<std::size_t>(argc) : 0;
    auto* arguments = static_cast<Text*>(std::calloc(count ? count : 1, sizeof(Text)));
    if (!arguments)
        return { Handoff::Unreachable };
    for (std::size_t i = 0; i < count; ++i)
        arguments[i] = { argv[i], std::strlen(argv[i]) };
    auto result = hand_off(path.text, working_directory, arguments, count);
    std::free(arguments);
    return result;
}

void report_failed_hand_off(int error)
{
    std::fprintf(stderr, "The application is already running, but this launch could not be handed over to it: %s\n",
        std::strerror(error));
}

} // namespace platform::facilities::single_instance
