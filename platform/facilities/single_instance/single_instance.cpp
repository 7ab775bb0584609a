#include "platform/facilities/single_instance/single_instance.h"

#include "platform/base/unique_handle.h"
#include "platform/facilities/deep_link/deep_link.h"
#include "platform/runtime/runtime.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::facilities::single_instance {

namespace {

using Clock = std::chrono::steady_clock;

// When the process runs out of descriptors, accepting waits this long before it
// tries again instead of spinning on a listener that stays readable.
constexpr std::chrono::milliseconds ACCEPT_BACKOFF { 100 };

enum class Progress { Open, Ended, Dropped };

} // namespace

struct Listener::Shared {
    UniqueFd socket;
    UniqueFd wake; // an eventfd: written once, when the listener goes
    std::mutex handing_on;
    bool stopped = false; // under handing_on
};

namespace {

struct Connection {
    UniqueFd fd;
    Clock::time_point deadline;
    MessageReader reader;
    Progress progress = Progress::Open;
};

// Reads what the connection has now, without waiting.
Progress read_available(Connection& connection)
{
    char buffer[65536];
    for (;;) {
        auto n = ::recv(connection.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0)
            return Progress::Ended;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return Progress::Open;
            return Progress::Dropped;
        }
        if (!connection.reader.append({ buffer, static_cast<std::size_t>(n) }))
            return Progress::Dropped;
    }
}

// Milliseconds until the earliest of the time points, for poll; -1 for none.
int poll_timeout(Clock::time_point now, std::optional<Clock::time_point> earliest)
{
    if (!earliest)
        return -1;
    if (*earliest <= now)
        return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(*earliest - now).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, 60'000));
}

// One thread serves every connection: each is read as its bytes arrive, several
// at once, and dropped when its total deadline passes, so a client that trickles
// or stalls holds only its own slot. Messages are handed on one at a time; those
// that end in the same turn go in the order their connections came.
void serve(Listener::Shared& shared, const std::function<void(Message)>& on_message, const ListenerLimits& limits)
{
    const UniqueFd& listener = shared.socket;
    std::vector<Connection> open;
    std::vector<pollfd> fds;
    std::optional<Clock::time_point> accept_paused_until;
    for (;;) {
        auto now = Clock::now();
        if (accept_paused_until && *accept_paused_until <= now)
            accept_paused_until.reset();
        bool accepting = open.size() < limits.connections && !accept_paused_until;

        fds.clear();
        fds.push_back({ shared.wake.get(), POLLIN, 0 });
        fds.push_back({ listener.get(), static_cast<short>(accepting ? POLLIN : 0), 0 });
        std::optional<Clock::time_point> earliest = accept_paused_until;
        for (auto& c : open) {
            fds.push_back({ c.fd.get(), POLLIN, 0 });
            earliest = earliest ? std::min(*earliest, c.deadline) : c.deadline;
        }
        if (::poll(fds.data(), fds.size(), poll_timeout(now, earliest)) < 0) {
            if (errno == EINTR || errno == ENOMEM)
                continue;
            return;
        }
        now = Clock::now();
        if (fds[0].revents)
            return;

        // In the order the connections came; finished ones go after the pass.
        std::vector<Message> messages;
        for (std::size_t i = 0; i < open.size(); ++i) {
            auto& connection = open[i];
            if (fds[i + 2].revents)
                connection.progress = read_available(connection);
            if (connection.progress == Progress::Open && now >= connection.deadline)
                connection.progress = Progress::Dropped;
            if (connection.progress == Progress::Ended)
                if (auto message = connection.reader.finish())
                    messages.push_back(std::move(*message));
        }
        std::erase_if(open, [](const Connection& c) { return c.progress != Progress::Open; });
        for (auto& message : messages) {
            std::lock_guard lock(shared.handing_on);
            if (shared.stopped)
                return;
            on_message(std::move(message));
        }

        if (fds[1].revents & (POLLERR | POLLNVAL))
            return;
        if (!(fds[1].revents & POLLIN))
            continue;
        while (open.size() < limits.connections) {
            UniqueFd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!client) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    accept_paused_until = now + ACCEPT_BACKOFF;
                break; // EAGAIN: none left; ECONNABORTED, EINTR: poll again
            }
            // Only connections of this user are read; others are closed unread.
            ucred peer {};
            socklen_t length = sizeof peer;
            if (::getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid())
                continue;
            open.push_back({ std::move(client), now + limits.deadline, MessageReader(limits.message_size) });
        }
    }
}

} // namespace

Listener::Listener(std::shared_ptr<Shared> shared)
    : m_shared(std::move(shared))
{
}

Listener& Listener::operator=(Listener&& other) noexcept
{
    if (this != &other) {
        stop();
        m_shared = std::move(other.m_shared);
    }
    return *this;
}

Listener::~Listener() { stop(); }

void Listener::stop()
{
    if (!m_shared)
        return;
    {
        std::lock_guard lock(m_shared->handing_on);
        m_shared->stopped = true;
    }
    std::uint64_t one = 1;
    (void)!::write(m_shared->wake.get(), &one, sizeof one);
    m_shared.reset();
}

SingleInstance::SingleInstance(Handler handler)
    : m_handler(std::move(handler))
{
}

SingleInstance::~SingleInstance() = default;

Result<Listener> SingleInstance::listen(
    const std::string& path, std::function<void(Message)> on_message, ListenerLimits limits)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return Error("socket path too long: " + path);
    std::memcpy(address.sun_path, path.data(), path.size());

    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        return Error(std::strerror(errno));
    // Owner-only from the moment the socket file exists.
    auto old_mask = ::umask(0177);
    auto bound = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    auto bind_errno = errno;
    ::umask(old_mask);
    if (bound != 0)
        return Error(std::strerror(bind_errno));
    // A burst of later launches waits in the queue rather than failing to connect.
    if (::listen(fd.get(), SOMAXCONN) != 0)
        return Error(std::strerror(errno));

    auto shared = std::make_shared<Listener::Shared>();
    shared->socket = std::move(fd);
    shared->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!shared->wake)
        return Error(std::strerror(errno));
    // The listener waits as long as it lives, so it takes a thread of the blocking
    // pool rather than an asynchronous worker.
    runtime::post_blocking(
        [shared, on_message = std::move(on_message), limits] { serve(*shared, on_message, limits); });
    return Listener(shared);
}

Result<void> SingleInstance::initialize(webview::App& app, const nlohmann::json&)
{
    auto path = meeting_path(app.context().config.identifier);
    // Nowhere to meet (the names do not fit, or /tmp's is another user's and there
    // is no runtime folder): the instance runs on, alone.
    if (!path)
        return {};
    m_path = std::move(*path);
    auto result = hand_off(m_path, this_launch(app.arguments()));
    switch (result.outcome) {
    case Handoff::Delivered:
        // A later instance: nothing of it is ever shown and no clean-up runs.
        _exit(HANDED_OVER_STATUS);
    case Handoff::Failed:
        // The running instance was reached: this one must not become a second.
        report_failed_hand_off(result.error);
        _exit(HAND_OFF_FAILED_STATUS);
    case Handoff::Unreachable:
        return {};
    case Handoff::NobodyListening:
        break;
    }
    ::unlink(m_path.c_str());
    auto handler = m_handler;
    auto listener = listen(m_path, [app, handler](Message message) mutable {
        if (handler)
            handler(app, message.arguments, message.working_directory);
        // The system starts a later instance with the URLs it opens: they reach the
        // deep-link event through this message.
        if (auto deep_links = app.facility<deep_link::DeepLink>())
            deep_links->deliver_arguments(app, message.arguments);
    });
    // Without a socket the instance runs on, alone.
    if (listener)
        m_listener = std::move(*listener);
    return {};
}

void SingleInstance::on_exit(webview::App&)
{
    if (m_listener)
        ::unlink(m_path.c_str());
}

} // namespace platform::facilities::single_instance
