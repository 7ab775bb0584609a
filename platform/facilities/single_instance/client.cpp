#include "platform/facilities/single_instance/client.h"

#include "platform/base/unique_handle.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace platform::facilities::single_instance {

std::string socket_path(std::string_view identifier)
{
    std::string stem(identifier);
    for (auto& c : stem)
        if (c == '-' || c == '.')
            c = '_';
    return "/tmp/" + stem + "_si.sock";
}

std::string encode_message(const Message& message)
{
    std::string out = message.working_directory;
    out.append(2, '\0');
    for (std::size_t i = 0; i < message.arguments.size(); ++i) {
        if (i)
            out.push_back('\0');
        out += message.arguments[i];
    }
    return out;
}

bool is_valid_utf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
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
            return false;
        }
        if (s.size() - i <= n)
            return false;
        for (std::size_t k = 1; k <= n; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF
            || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

std::optional<Message> decode_message(std::string_view bytes)
{
    if (!is_valid_utf8(bytes))
        return std::nullopt;
    Message message;
    auto split = bytes.find(std::string_view("\0\0", 2));
    std::string_view rest;
    if (split == std::string_view::npos) {
        message.working_directory = std::string(bytes);
        return message;
    }
    message.working_directory = std::string(bytes.substr(0, split));
    rest = bytes.substr(split + 2);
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

namespace {

std::string to_utf8_lossy(std::string_view s)
{
    if (is_valid_utf8(s))
        return std::string(s);
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Keep every valid sequence; each byte that starts none becomes U+FFFD.
        for (std::size_t n = 4; n >= 1; --n) {
            if (i + n <= s.size() && is_valid_utf8(s.substr(i, n))) {
                out.append(s.substr(i, n));
                i += n - 1;
                goto next;
            }
        }
        out += "\xEF\xBF\xBD";
    next:;
    }
    return out;
}

} // namespace

Message this_launch()
{
    Message message;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) && is_valid_utf8(cwd))
        message.working_directory = cwd;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    while (start < all.size()) {
        auto end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        message.arguments.push_back(to_utf8_lossy(std::string_view(all).substr(start, end - start)));
        start = end + 1;
    }
    return message;
}

Handoff hand_off(std::string_view path, const Message& message)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return Handoff::Unreachable;
    std::memcpy(address.sun_path, path.data(), path.size());

    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return Handoff::Unreachable;
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (errno == ENOENT || errno == ECONNREFUSED)
            return Handoff::NobodyListening;
        return Handoff::Unreachable;
    }
    // Anyone may create a socket under /tmp: only a listener running as this user
    // is trusted with the arguments.
    ucred peer {};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid())
        return Handoff::NobodyListening;

    auto bytes = encode_message(message);
    std::size_t written = 0;
    while (written < bytes.size()) {
        auto n = ::send(fd.get(), bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Handoff::Unreachable;
        }
        written += static_cast<std::size_t>(n);
    }
    return Handoff::Delivered;
}

Handoff forward_to_running_instance(std::string_view identifier)
{
    return hand_off(socket_path(identifier), this_launch());
}

} // namespace platform::facilities::single_instance
