// The single-instance socket and message, against real sockets and the real
// executable.

#include "manifest/settings.h"
#include "platform/facilities/single_instance/message.h"
#include "platform/facilities/single_instance/single_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace platform::facilities::single_instance;
using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

// Collects what the listener hands on. The callback runs on the listener's thread while the test
// thread waits, so every access takes the mutex and each push wakes all waiters.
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
    // Returns false if fewer than count messages came within the deadline. The predicate is
    // rechecked on every wake, so spurious wake-ups and messages pushed before the wait began are
    // both handled.
    bool wait_for(std::size_t count, std::chrono::seconds deadline = 10s)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, deadline, [&] { return messages.size() >= count; });
    }
    // Returns a copy made under the lock, so the test can index it while the listener may still
    // push.
    std::vector<Message> snapshot()
    {
        std::lock_guard lock(mutex);
        return messages;
    }
};

// Polls every 10 ms, and the condition runs at least once even with a zero deadline. Callers below
// rely on this by sending a byte on each try.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 10s)
{
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The process id keeps concurrent test processes off each other's socket; each test unlinks the
// path before and after use.
std::string unique_path(const char* tag)
{
    return "/tmp/kestrafel_test_" + std::string(tag) + "_" + std::to_string(::getpid()) + "_si.sock";
}

sockaddr_un address_of(const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The {} initialisation zeroes sun_path and strncpy copies at most one byte less than it
    // holds, so an over-long path is cut short but stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// A connected client socket; -1 when nobody accepts.
int connect_to(const std::string& path)
{
    // SOCK_CLOEXEC keeps this descriptor out of programs that run() executes.
    auto address = address_of(path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void send_raw(const std::string& path, const std::string& bytes)
{
    int fd = connect_to(path);
    // An ASSERT in a void helper returns only from the helper; the calling test carries on and
    // fails later on its own checks.
    ASSERT_GE(fd, 0);
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a SIGPIPE that would end
    // the test process.
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// Arguments of about `size` bytes in all, none longer than the system allows one
// argument to be (128 KiB).
std::vector<std::string> big_arguments(std::size_t size, const std::string& last)
{
    // The first entry plays argv[0], as a real launch's arguments begin with the program.
    std::vector<std::string> arguments { "/bin/kestrafel-desktop" };
    // Each filler is one byte short of 64 KiB and uses the next letter a to z. Example: a size of
    // 1536 KiB gives totals 0, 64 KiB, … 1472 KiB, so 24 fillers, then last.
    for (std::size_t total = 0, i = 0; total < size; total += 64 * 1024, ++i)
        arguments.push_back(std::string(64 * 1024 - 1, static_cast<char>('a' + i % 26)));
    arguments.push_back(last);
    return arguments;
}

// Runs a program with the arguments; its exit status and what it wrote to
// standard error.
std::pair<int, std::string> run(const std::filesystem::path& program, const std::vector<std::string>& arguments)
{
    // O_CLOEXEC on both ends keeps the pipe from the executed program except through the dup2 of
    // stderr. The parent's read therefore sees end of file once the child exits.
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return { -1, "pipe failed" };
    pid_t child = ::fork();
    // In the child, stderr goes into the pipe and DISPLAY is removed before exec. If execv
    // returns, 126 is the exit status.
    if (child == 0) {
        ::dup2(pipe_fds[1], STDERR_FILENO);
        std::vector<char*> argv { const_cast<char*>(program.c_str()) };
        for (auto& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        // execv needs the argument array ended by a null pointer.
        argv.push_back(nullptr);
        ::unsetenv("DISPLAY");
        ::execv(program.c_str(), argv.data());
        ::_exit(126);
    }
    ::close(pipe_fds[1]);
    std::string output;
    char buffer[4096];
    // Reads until end of file. That comes only when every write end is closed: the parent's,
    // closed just above, and the child's at its exit.
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal reports 128 plus the signal number, after the shell's convention,
    // so one int carries either outcome.
    return { WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), output };
}

// The program under test lies in the folder that the build defines.
const std::filesystem::path executable = std::filesystem::path(KESTRAFEL_BUNDLE_BIN_DIR) / "kestrafel-desktop";

} // namespace

TEST(SingleInstanceMessage, SocketPathReplacesDotsAndHyphens)
{
    // Dots and hyphens become underscores and the name becomes /tmp/<name>_si.sock. For 100
    // letters the path is longer than sun_path holds, so the empty string signals failure.
    EXPECT_EQ(socket_path("io.kestrafel.app.desktop"), "/tmp/io_kestrafel_app_desktop_si.sock");
    EXPECT_EQ(socket_path("a-b.c"), "/tmp/a_b_c_si.sock");
    EXPECT_EQ(socket_path(std::string(100, 'a')), "") << "a path longer than a socket address holds";
}

TEST(SingleInstanceMessage, EncodesAndDecodesAsATable)
{
    struct Case {
        Message message;
        std::string bytes;
    };
    // The encoding is the working directory, two zero bytes, then the arguments joined by single
    // zeros with none after the last. An empty final argument therefore shows as one trailing
    // zero, and an empty directory as two leading zeros. Decoding must give back the same message.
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

TEST(SingleInstanceMessage, EncodesArgumentsThatAreNotUtf8WithReplacementCharacters)
{
    struct Case {
        Message message;
        std::string bytes;
    };
    // Each byte that cannot be read as UTF-8 becomes the three-byte replacement character, one per
    // byte here: one for the lone 0xff, one for the lone lead byte and three for the refused
    // three-byte run.
    const Case cases[] = {
        { { "/h",
              { "/k",
                  "a\xff"
                  "b" } },
            "/h\0\0/k\0a\xEF\xBF\xBD"
            "b"s },
        { { "/h", { "/k", "\xc3" } }, "/h\0\0/k\0\xEF\xBF\xBD"s },
        { { "/h", { "/k", "\xed\xa0\x80" } }, "/h\0\0/k\0\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"s },
        // A working directory that is not UTF-8 is sent empty.
        { { "/h\xff", { "/k" } }, "\0\0/k"s },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(encode_message(c.message), c.bytes);
    }
}

TEST(SingleInstanceMessage, RejectsTextThatIsNotUtf8)
{
    // Decoding does not repair: one invalid byte, in the folder or in an argument, refuses the
    // whole message.
    for (auto bytes : { "\xff\0\0/k"s, "/h\0\0/k\0\xc3"s, "/h\0\0\xed\xa0\x80"s, "\xc0\xaf\0\0/k"s })
        EXPECT_FALSE(decode_message(bytes).has_value());
}

TEST(SingleInstanceMessage, TheLimitIsTheSystemsArgumentLimitAndAFolder)
{
    // The limit is at least ARG_MAX; the upper bound allows 6 MiB of arguments plus a folder of
    // 4096 bytes and two more bytes.
    auto limit = max_message_size();
    EXPECT_GE(limit, static_cast<std::size_t>(::sysconf(_SC_ARG_MAX)));
    EXPECT_LE(limit, 6u * 1024 * 1024 + 4096 + 2);
    // With a limit of 10, "/h" plus the 8 bytes of "\0\0/k\0abc" is exactly 10 and accepted, while
    // one more byte is refused.
    MessageReader reader(10);
    EXPECT_TRUE(reader.append("/h"s));
    EXPECT_TRUE(reader.append("\0\0/k\0abc"s)) << "exactly the limit";
    EXPECT_FALSE(reader.append("d"s)) << "one byte past the limit";
}

TEST(SingleInstanceGuard, DeliversALaterLaunchToTheListener)
{
    auto path = unique_path("deliver");
    ::unlink(path.c_str());
    auto inbox = std::make_shared<Inbox>();
    // The callback holds the Inbox through a shared_ptr copy, so it outlives the test's own
    // pointer for as long as the listener can call it.
    auto listener = SingleInstance::listen(path, [inbox](Message m) { inbox->push(std::move(m)); });
    ASSERT_TRUE(listener) << listener.error().message();

    struct stat info { };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Masking with 0777 drops the file-type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the socket is owner-only";

    Message sent { "/work/dir", { "/bin/kestrafel-desktop", "kestrafel://open" } };
    // hand_off returns once the message is written; the callback comes later on the listener's
    // thread, hence the wait.
    EXPECT_EQ(hand_off(path, sent).outcome, Handoff::Delivered);
    ASSERT_TRUE(inbox->wait_for(1));
    EXPECT_EQ(inbox->snapshot()[0], sent);
    ::unlink(path.c_str());
}

TEST(SingleInstanceGuard, ReadsAMessageAsLargeAsTheArgumentLimitWhole)
{
    auto path = unique_path("large");
    ::unlink(path.c_str());
    auto inbox = std::make_shared<Inbox>();
    auto listener = SingleInstance::listen(path, [inbox](Message m) { inbox->push(std::move(m)); });
    ASSERT_TRUE(listener) << listener.error().message();

    // Arguments reach ARG_MAX less 128 KiB, so the listener must assemble well over a megabyte and
    // hand it on whole.
    Message sent { "/work/dir",
        big_arguments(
            static_cast<std::size_t>(::sysconf(_SC_ARG_MAX)) - 128 * 1024, "kestrafel://auth?code=last-of-all") };
    // Guards against a small ARG_MAX turning this into a test of an ordinary message.
    ASSERT_GT(encode_message(sent).size(), 1536u * 1024);
    EXPECT_EQ(hand_off(path, sent).outcome, Handoff::Delivered);
    ASSERT_TRUE(inbox->wait_for(1));
    EXPECT_EQ(inbox->snapshot()[0], sent);
    ::unlink(path.c_str());
}

TEST(SingleInstanceGuard, DropsBadMessagesAndKeepsListening)
{
    auto path = unique_path("bad");
    ::unlink(path.c_str());
    auto inbox = std::make_shared<Inbox>();
    ListenerLimits limits;
    limits.message_size = 1000;
    auto listener = SingleInstance::listen(
        path, [inbox](Message m) { inbox->push(std::move(m)); }, limits);
    ASSERT_TRUE(listener) << listener.error().message();

    // Two bad connections come first: one with invalid UTF-8, one a byte over the 1000-byte limit
    // set above. Both must be dropped without reaching the callback.
    send_raw(path, "\xff\xfe\0\0/k"s);
    send_raw(path, std::string(limits.message_size + 1, 'a'));
    Message good { "/ok", { "/k" } };
    EXPECT_EQ(hand_off(path, good).outcome, Handoff::Delivered);
    ASSERT_TRUE(inbox->wait_for(1));
    // Messages are handed on in the order their connections came, so a bad one
    // taken for a message would be there before the good one.
    auto messages = inbox->snapshot();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], good);
    ::unlink(path.c_str());
}

TEST(SingleInstanceGuard, ClientsThatTrickleOrStallHoldNobodyElse)
{
    auto path = unique_path("slow");
    ::unlink(path.c_str());
    auto inbox = std::make_shared<Inbox>();
    ListenerLimits limits;
    // Longer than the test: only serving several connections at once lets the
    // later launch through.
    limits.deadline = 10min;
    auto listener = SingleInstance::listen(
        path, [inbox](Message m) { inbox->push(std::move(m)); }, limits);
    ASSERT_TRUE(listener) << listener.error().message();

    // One connection sends nothing and another sends a byte every 100 ms. Both stay well inside
    // the 10-minute deadline, so a listener serving one connection at a time would not reach the
    // later launch within 5 s.
    int stalled = connect_to(path);
    ASSERT_GE(stalled, 0);
    int trickling = connect_to(path);
    ASSERT_GE(trickling, 0);
    // stop is atomic because the trickle thread reads it while this thread sets it; the loop also
    // ends if a send fails.
    std::atomic<bool> stop = false;
    std::thread trickle([&] {
        while (!stop && ::send(trickling, "/", 1, MSG_NOSIGNAL) == 1)
            std::this_thread::sleep_for(100ms);
    });

    Message later { "/later", { "/k", "kestrafel://open" } };
    EXPECT_EQ(hand_off(path, later).outcome, Handoff::Delivered);
    EXPECT_TRUE(inbox->wait_for(1, 5s));
    stop = true;
    trickle.join();
    ::close(stalled);
    ::close(trickling);
    // Checked after the thread is joined and the sockets closed, so a failed wait above (an
    // EXPECT) still cleans up first.
    ASSERT_FALSE(inbox->snapshot().empty());
    EXPECT_EQ(inbox->snapshot()[0], later);
    ::unlink(path.c_str());
}

TEST(SingleInstanceGuard, AConnectionIsClosedWhenItsTotalDeadlinePasses)
{
    auto path = unique_path("deadline");
    ::unlink(path.c_str());
    auto inbox = std::make_shared<Inbox>();
    ListenerLimits limits;
    limits.deadline = 500ms;
    auto listener = SingleInstance::listen(
        path, [inbox](Message m) { inbox->push(std::move(m)); }, limits);
    ASSERT_TRUE(listener) << listener.error().message();

    // Every byte comes well within any per-read timeout; the total still ends it.
    int trickling = connect_to(path);
    ASSERT_GE(trickling, 0);
    // Each try sends one byte and sleeps 50 ms. The first failed send records errno and ends the
    // wait, so roughly ten bytes pass before the 500 ms deadline cuts the connection and a send
    // fails with EPIPE.
    int error = 0;
    EXPECT_TRUE(wait_until([&] {
        if (::send(trickling, "/", 1, MSG_NOSIGNAL) == 1) {
            std::this_thread::sleep_for(50ms);
            return false;
        }
        error = errno;
        return true;
    }));
    EXPECT_EQ(error, EPIPE);
    ::close(trickling);
    EXPECT_TRUE(inbox->snapshot().empty()) << "a connection cut at its deadline is no message";
    ::unlink(path.c_str());
}

TEST(SingleInstanceGuard, AListenerThatGoesHandsNothingOnAndLetsItsSocketGo)
{
    auto path = unique_path("gone");
    ::unlink(path.c_str());
    auto inbox = std::make_shared<Inbox>();
    {
        // The listener exists only inside this block; leaving the block destroys it.
        auto listener = SingleInstance::listen(path, [inbox](Message m) { inbox->push(std::move(m)); });
        ASSERT_TRUE(listener) << listener.error().message();
        EXPECT_EQ(hand_off(path, { "/before", { "/k" } }).outcome, Handoff::Delivered);
        ASSERT_TRUE(inbox->wait_for(1));
    }
    // Its socket closes once its thread has seen it go; until then a launch may
    // still be queued, and is never read.
    EXPECT_TRUE(wait_until([&] { return hand_off(path, { "/after", { "/k" } }).outcome == Handoff::NobodyListening; }));
    EXPECT_EQ(inbox->snapshot().size(), 1u);
    ::unlink(path.c_str());
}

TEST(SingleInstanceGuard, NobodyListeningOnAMissingOrStaleSocket)
{
    auto path = unique_path("stale");
    ::unlink(path.c_str());
    // With no file at the path, connect fails, and hand_off reports NobodyListening rather than a
    // failure.
    EXPECT_EQ(hand_off(path, { "", { "/k" } }).outcome, Handoff::NobodyListening);

    // A socket file left by an instance that died: bound, never listened on.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    auto address = address_of(path);
    // bind creates the socket file. Closing without listen leaves the file on disk with nobody
    // accepting, so a connect there is refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    EXPECT_EQ(hand_off(path, { "", { "/k" } }).outcome, Handoff::NobodyListening);
    ::unlink(path.c_str());
}

TEST(SingleInstanceGuard, AWriteThatFailsAfterConnectingIsAFailureNotNobodyListening)
{
    auto path = unique_path("broken");
    ::unlink(path.c_str());
    // A listener of this user that takes the connection and closes it unread.
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = address_of(path);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    // Takes one connection and closes it without reading; a client still writing then gets EPIPE.
    std::thread closer([&] { ::close(::accept(listener, nullptr, nullptr)); });

    // About 1.5 MiB of arguments, so the write is still going on when the peer closes; a small
    // message could be buffered whole and reported as sent.
    auto result = hand_off(path, { "/h", big_arguments(1536 * 1024, "last") });
    closer.join();
    // Failed carries the errno of the broken write, unlike NobodyListening, which here stands for
    // no connection at all.
    EXPECT_EQ(result.outcome, Handoff::Failed);
    EXPECT_EQ(result.error, EPIPE);
    ::close(listener);
    ::unlink(path.c_str());
}

TEST(SingleInstanceGuard, TheRealExecutableReportsAFailedHandOffAndNeverStartsASecondInstance)
{
    // The executable meets this listener at the path it derives from the app identifier, so this
    // socket plays a running first instance.
    auto path = socket_path(manifest::app_identifier);
    ::unlink(path.c_str());
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = address_of(path);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    std::thread closer([&] { ::close(::accept(listener, nullptr, nullptr)); });

    // The same 1.5 MiB of arguments breaks the executable's hand-off write. It must exit with
    // HAND_OFF_FAILED_STATUS and print the EPIPE text instead of starting up.
    auto [status, output] = run(executable, big_arguments(1536 * 1024, "last"));
    closer.join();
    EXPECT_EQ(status, HAND_OFF_FAILED_STATUS);
    EXPECT_EQ(output,
        "The application is already running, but this launch could not be handed over to it: "
        "Broken pipe\n");
    ::close(listener);
    ::unlink(path.c_str());
}

TEST(SingleInstanceGuard, NeverWritesToAListenerOfAnotherUser)
{
    // Running a process as another user needs root. std::system returns 0 only if both the setpriv
    // lookup and the python3 test succeed.
    if (::getuid() != 0 || std::system("command -v setpriv >/dev/null && test -x /usr/bin/python3") != 0)
        GTEST_SKIP() << "needs root, setpriv and python3 to run a listener as another user";
    auto dir = std::filesystem::temp_directory_path() / ("kestrafel-foreign-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::chmod(dir.c_str(), 0777);
    auto path = (dir / "si.sock").string();
    auto received = (dir / "received").string();
    // A listener running as "nobody" that records whatever one connection sends
    // until it closes; the record appears whole (written aside, then renamed).
    auto script = "import socket,os\n"
                  "s=socket.socket(socket.AF_UNIX)\ns.bind('"
        + path + "')\nos.chmod('" + path
        + "',0o777)\ns.listen(1)\nc,_=s.accept()\nd=b''\nwhile True:\n b=c.recv(65536)\n if not b: break\n d+=b\n"
          "open('"
        + received + ".part','wb').write(d)\nos.rename('" + received + ".part','" + received + "')\n";
    // The trailing & backgrounds the listener so system returns at once; the socket file appearing
    // shows it has bound.
    auto command = "setpriv --reuid=nobody --regid=nogroup --clear-groups /usr/bin/python3 -c \"" + script + "\" &";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(path); }));

    // hand_off must see that another user holds the listener, close without writing and report
    // NobodyListening.
    EXPECT_EQ(hand_off(path, { "/secret/cwd", { "/k", "kestrafel://auth?code=abcdefgh" } }).outcome,
        Handoff::NobodyListening);
    // The client closed the connection: the listener records what it got.
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(received); }));
    // The record appears only after the connection closes, so a size of zero shows that not one
    // byte was sent.
    EXPECT_EQ(std::filesystem::file_size(received), 0u) << "nothing may be written to another user's listener";
    std::filesystem::remove_all(dir);
}

TEST(SingleInstancePaths, MeetInTheRuntimeFolderWhenAnotherUserHoldsTheSharedPath)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to make a file of another user";
    // An identifier with the process id keeps this shared path apart from the real application's
    // and from other runs.
    auto identifier = "io.kestrafel.test" + std::to_string(::getpid()) + ".desktop";
    auto shared = socket_path(identifier);
    auto runtime = std::filesystem::temp_directory_path() / ("kestrafel-runtime-" + std::to_string(::getpid()));
    std::filesystem::create_directories(runtime);
    auto in_runtime = (runtime / std::filesystem::path(shared).filename()).string();
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    std::string saved_runtime = saved ? saved : "";

    enum class Holder { Nobody, ThisUser, AnotherUser };
    struct Case {
        const char* name;
        Holder shared_path_holder;
        std::optional<std::string> runtime_folder;
        mode_t runtime_mode;
        std::optional<std::string> expected;
    };
    // The shared path is used when it is free or this user's file. Only another user's file there
    // moves the meeting to the runtime folder. That folder must be set, absolute and closed to
    // others; otherwise there is no meeting path at all.
    const Case cases[] = {
        { "no file at the shared path", Holder::Nobody, runtime.string(), 0700, shared },
        { "a file of this user at the shared path", Holder::ThisUser, runtime.string(), 0700, shared },
        { "another user's file at the shared path", Holder::AnotherUser, runtime.string(), 0700, in_runtime },
        { "no runtime folder", Holder::AnotherUser, std::nullopt, 0700, std::nullopt },
        { "a relative runtime folder", Holder::AnotherUser, "relative/run", 0700, std::nullopt },
        { "a runtime folder others may write to", Holder::AnotherUser, runtime.string(), 0777, std::nullopt },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(shared.c_str());
        if (c.shared_path_holder != Holder::Nobody) {
            // O_CREAT makes an empty file. close returns 0 only for a valid descriptor, so the
            // check covers both calls.
            ASSERT_EQ(::close(::open(shared.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)), 0);
        }
        if (c.shared_path_holder == Holder::AnotherUser) {
            ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
        }
        ::chmod(runtime.c_str(), c.runtime_mode);
        if (c.runtime_folder)
            ::setenv("XDG_RUNTIME_DIR", c.runtime_folder->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(meeting_path(identifier), c.expected);
    }
    ::unlink(shared.c_str());
    std::filesystem::remove_all(runtime);
    // Puts back the caller's XDG_RUNTIME_DIR, or unsets it if there was none, so later tests see
    // the environment they began with.
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(SingleInstanceGuard, TheRealExecutableHandsOverAndExitsZero)
{
    auto path = socket_path(manifest::app_identifier);
    ::unlink(path.c_str());
    auto inbox = std::make_shared<Inbox>();
    auto listener = SingleInstance::listen(path, [inbox](Message m) { inbox->push(std::move(m)); });
    ASSERT_TRUE(listener) << listener.error().message();

    auto cwd = std::filesystem::temp_directory_path();
    // The child changes folder first, so the message's working directory is a known path, and
    // drops DISPLAY. Its arguments include one with a stray byte to see it arrive replaced.
    pid_t child = ::fork();
    if (child == 0) {
        ::chdir(cwd.c_str());
        ::unsetenv("DISPLAY");
        ::execl(executable.c_str(), executable.c_str(), "kestrafel://auth?code=abcdefgh", "--second", "a\xff", nullptr);
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // The earlier assertion makes sure the child exited rather than being killed;
    // HANDED_OVER_STATUS is what a launch that found the listener returns.
    EXPECT_EQ(WEXITSTATUS(status), HANDED_OVER_STATUS);
    ASSERT_TRUE(inbox->wait_for(1));
    auto message = inbox->snapshot()[0];
    EXPECT_EQ(message.working_directory, cwd.string());
    // The first argument is the path given to execl, and the stray byte in the last arrives as the
    // replacement character.
    EXPECT_EQ(message.arguments,
        (std::vector<std::string> {
            executable.string(), "kestrafel://auth?code=abcdefgh", "--second", "a\xEF\xBF\xBD" }));
    ::unlink(path.c_str());
}
