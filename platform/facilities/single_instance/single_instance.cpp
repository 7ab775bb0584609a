#include "platform/facilities/single_instance/single_instance.h"

#include "platform/base/unique_handle.h"
#include "platform/facilities/deep_link/deep_link.h"
#include "platform/runtime/runtime.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace platform::facilities::single_instance {

namespace {

// A client that neither writes nor closes must not hold the listener for ever.
constexpr timeval read_timeout { 2, 0 };

// Reads one connection to its end; std::nullopt when it is too large or fails.
std::optional<std::string> read_all(int fd)
{
    std::string bytes;
    char buffer[16384];
    for (;;) {
        auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0)
            return bytes;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (bytes.size() + static_cast<std::size_t>(n) > max_message_size)
            return std::nullopt;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

void serve(int listener, const std::function<void(Message)>& on_message)
{
    for (;;) {
        UniqueFd client(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
        if (!client) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE)
                continue;
            return;
        }
        // Only connections of this user are read; others are closed unread.
        ucred peer {};
        socklen_t length = sizeof peer;
        if (::getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid())
            continue;
        ::setsockopt(client.get(), SOL_SOCKET, SO_RCVTIMEO, &read_timeout, sizeof read_timeout);
        auto bytes = read_all(client.get());
        if (!bytes)
            continue;
        auto message = decode_message(*bytes);
        if (!message)
            continue;
        on_message(std::move(*message));
    }
}

} // namespace

SingleInstance::SingleInstance(Handler handler)
    : m_handler(std::move(handler))
{
}

SingleInstance::~SingleInstance() = default;

Result<void> SingleInstance::listen(const std::string& path, std::function<void(Message)> on_message)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return Error("socket path too long: " + path);
    std::memcpy(address.sun_path, path.data(), path.size());

    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return Error(std::strerror(errno));
    // Owner-only from the moment the socket file exists.
    auto old_mask = ::umask(0177);
    auto bound = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    auto bind_errno = errno;
    ::umask(old_mask);
    if (bound != 0)
        return Error(std::strerror(bind_errno));
    if (::listen(fd.get(), 16) != 0)
        return Error(std::strerror(errno));

    auto shared_fd = std::make_shared<UniqueFd>(std::move(fd));
    // The listener blocks in accept for the life of the process, so it takes a
    // thread of the blocking pool rather than an asynchronous worker.
    runtime::post_blocking([shared_fd, on_message = std::move(on_message)] { serve(shared_fd->get(), on_message); });
    return {};
}

Result<void> SingleInstance::initialize(webview::App& app, const nlohmann::json&)
{
    m_path = socket_path(app.context().config.identifier);
    switch (hand_off(m_path, this_launch())) {
    case Handoff::Delivered:
        // A later instance: nothing of it is ever shown and no clean-up runs.
        _exit(0);
    case Handoff::Unreachable:
        return {};
    case Handoff::NobodyListening:
        break;
    }
    ::unlink(m_path.c_str());
    auto handler = m_handler;
    auto result = listen(m_path, [app, handler](Message message) mutable {
        if (handler)
            handler(app, message.arguments, message.working_directory);
        // The system starts a later instance with the URLs it opens: they reach the
        // deep-link event through this message.
        if (auto deep_links = app.facility<deep_link::DeepLink>())
            deep_links->deliver_arguments(app, message.arguments);
    });
    // Without a socket the instance runs on, alone.
    m_listening = result.has_value();
    return {};
}

void SingleInstance::on_exit(webview::App&)
{
    if (m_listening)
        ::unlink(m_path.c_str());
}

} // namespace platform::facilities::single_instance
