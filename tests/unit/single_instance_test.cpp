// The single-instance socket and message, against real sockets and the real
// executable.

#include "manifest/settings.h"
#include "platform/facilities/single_instance/client.h"
#include "platform/facilities/single_instance/single_instance.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace platform::facilities::single_instance;
using namespace std::chrono_literals;

namespace {

struct Inbox {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Message> messages;

    void push(Message m)
    {
        std::lock_guard lock(mutex);
        messages.push_back(std::move(m));
        arrived.notify_all();
    }
    bool wait_for(std::size_t count, std::chrono::seconds deadline = 10s)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, deadline, [&] { return messages.size() >= count; });
    }
};

std::string unique_path(const char* tag)
{
    return "/tmp/kestrafel_test_" + std::string(tag) + "_" + std::to_string(::getpid()) + "_si.sock";
}

void send_raw(const std::string& path, const std::string& bytes)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

} // namespace

TEST(SingleInstanceMessage, SocketPathReplacesDotsAndHyphens)
{
    EXPECT_EQ(socket_path("io.kestrafel.app.desktop"), "/tmp/io_kestrafel_app_desktop_si.sock");
    EXPECT_EQ(socket_path("a-b.c"), "/tmp/a_b_c_si.sock");
}

TEST(SingleInstanceMessage, EncodesAndDecodesAsATable)
{
    struct Case {
        Message message;
        std::string bytes;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        { { "/home/u", { "/app/kestrafel-desktop" } }, "/home/u\0\0/app/kestrafel-desktop"s },
        { { "/home/u", { "/app/k", "kestrafel://auth?code=x", "" } }, "/home/u\0\0/app/k\0kestrafel://auth?code=x\0"s },
        { { "", { "/app/k", "--flag" } }, "\0\0/app/k\0--flag"s },
        { { "/tmp/ñ", { "/k", "ü" } }, "/tmp/ñ\0\0/k\0ü"s },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.message.working_directory);
        EXPECT_EQ(encode_message(c.message), c.bytes);
        EXPECT_EQ(decode_message(c.bytes), c.message);
    }
}

TEST(SingleInstanceMessage, RejectsTextThatIsNotUtf8)
{
    using namespace std::string_literals;
    for (auto bytes : { "\xff\0\0/k"s, "/h\0\0/k\0\xc3"s, "/h\0\0\xed\xa0\x80"s, "\xc0\xaf\0\0/k"s })
        EXPECT_FALSE(decode_message(bytes).has_value());
}

TEST(SingleInstanceGuard, DeliversALaterLaunchToTheListener)
{
    auto path = unique_path("deliver");
    ::unlink(path.c_str());
    Inbox inbox;
    ASSERT_TRUE(SingleInstance::listen(path, [&](Message m) { inbox.push(std::move(m)); }));

    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the socket is owner-only";

    Message sent { "/work/dir", { "/bin/kestrafel-desktop", "kestrafel://open" } };
    EXPECT_EQ(hand_off(path, sent), Handoff::Delivered);
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(inbox.messages[0], sent);
    ::unlink(path.c_str());
}

TEST(SingleInstanceGuard, DropsBadMessagesAndKeepsListening)
{
    auto path = unique_path("bad");
    ::unlink(path.c_str());
    Inbox inbox;
    ASSERT_TRUE(SingleInstance::listen(path, [&](Message m) { inbox.push(std::move(m)); }));

    send_raw(path, std::string("\xff\xfe\0\0/k", 6));
    send_raw(path, std::string(max_message_size + 1, 'a'));
    Message good { "/ok", { "/k" } };
    EXPECT_EQ(hand_off(path, good), Handoff::Delivered);
    ASSERT_TRUE(inbox.wait_for(1));
    std::this_thread::sleep_for(100ms); // a dropped message would have arrived before the good one
    std::lock_guard lock(inbox.mutex);
    ASSERT_EQ(inbox.messages.size(), 1u);
    EXPECT_EQ(inbox.messages[0], good);
    ::unlink(path.c_str());
}

TEST(SingleInstanceGuard, NobodyListeningOnAMissingOrStaleSocket)
{
    auto path = unique_path("stale");
    ::unlink(path.c_str());
    EXPECT_EQ(hand_off(path, { "", { "/k" } }), Handoff::NobodyListening);

    // A socket file left by an instance that died: bound, never listened on.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    EXPECT_EQ(hand_off(path, { "", { "/k" } }), Handoff::NobodyListening);
    ::unlink(path.c_str());
}

TEST(SingleInstanceGuard, NeverWritesToAListenerOfAnotherUser)
{
    if (::getuid() != 0 || std::system("command -v setpriv >/dev/null && test -x /usr/bin/python3") != 0)
        GTEST_SKIP() << "needs root, setpriv and python3 to run a listener as another user";
    auto dir = std::filesystem::temp_directory_path() / ("kestrafel-foreign-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::chmod(dir.c_str(), 0777);
    auto path = (dir / "si.sock").string();
    auto received = (dir / "received").string();
    // A listener running as "nobody" that records whatever it is sent.
    auto script = "import socket,os\n"
                  "s=socket.socket(socket.AF_UNIX)\ns.bind('"
        + path + "')\nos.chmod('" + path + "',0o777)\ns.listen(1)\nc,_=s.accept()\nd=c.recv(100)\nopen('" + received
        + "','wb').write(d)\n";
    auto command = "setpriv --reuid=nobody --regid=nogroup --clear-groups /usr/bin/python3 -c \"" + script + "\" &";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (int i = 0; i < 200 && !std::filesystem::exists(path); ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(std::filesystem::exists(path));

    EXPECT_EQ(hand_off(path, { "/secret/cwd", { "/k", "kestrafel://auth?code=abcdefgh" } }), Handoff::NobodyListening);
    std::this_thread::sleep_for(300ms);
    if (std::filesystem::exists(received)) {
        EXPECT_EQ(std::filesystem::file_size(received), 0u) << "nothing may be written to another user's listener";
    }
    std::filesystem::remove_all(dir);
}

TEST(SingleInstanceGuard, TheRealExecutableHandsOverAndExitsZero)
{
    auto exe = std::filesystem::path(KESTRAFEL_BUNDLE_BIN_DIR) / "kestrafel-desktop";
    auto path = socket_path(manifest::app_identifier);
    ::unlink(path.c_str());
    Inbox inbox;
    ASSERT_TRUE(SingleInstance::listen(path, [&](Message m) { inbox.push(std::move(m)); }));

    auto cwd = std::filesystem::temp_directory_path();
    pid_t child = ::fork();
    if (child == 0) {
        ::chdir(cwd.c_str());
        ::unsetenv("DISPLAY");
        ::execl(exe.c_str(), exe.c_str(), "kestrafel://auth?code=abcdefgh", "--second", nullptr);
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(inbox.messages[0].working_directory, cwd.string());
    EXPECT_EQ(inbox.messages[0].arguments,
              (std::vector<std::string> { exe.string(), "kestrafel://auth?code=abcdefgh", "--second" }));
    ::unlink(path.c_str());
}
