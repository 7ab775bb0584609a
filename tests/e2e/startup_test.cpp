// Start-up and exit end to end: later launches through the single-instance
// socket (large, slow and many at once), the window-state file at start and at
// exit, and the orderly exit on SIGHUP.

#include "harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

namespace {

using namespace e2e;

const std::string origin(Fixture::origin);
// The end-to-end configuration's identifier, io.kestrafel.e2e.desktop.
const std::string socket_name = "io_kestrafel_e2e_desktop_si.sock";
const std::filesystem::path shared_socket = "/tmp/" + socket_name;

// The window-state file under the home folder the shell was started with; tests read it after the
// shell exits, and StateFileEndToEnd creates it before the shell starts.
std::filesystem::path state_file(const std::filesystem::path& home)
{
    return home / "Library" / "Application Support" / "io.kestrafel.e2e.desktop" / ".window-state.json";
}

// Parsing without exceptions means a missing, empty or broken file yields a discarded value, so
// the following contains() checks fail the test instead of throwing.
json read_json(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str(), nullptr, false);
}

// The exit status of a process this test started.
std::optional<int> wait_pid(pid_t pid, Deadline deadline = 20s)
{
    // Stays empty when the deadline passes before the process ends.
    std::optional<int> status;
    wait_until(
        [&] {
            int raw = 0;
            // With WNOHANG, waitpid returns 0 while the child still runs, so only a result equal
            // to pid means it ended.
            if (::waitpid(pid, &raw, WNOHANG) != pid)
                return false;
            // A normal exit gives its code; death by signal gives 128 plus the signal number, so
            // SIGTERM (15) reads 143.
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return true;
        },
        deadline);
    return status;
}

int connect_to(const std::filesystem::path& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // Copies at most sizeof sun_path - 1 bytes, so the zeroed last byte stays the terminator.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Returns -1 when nothing listens at the path, so callers can assert on a non-negative
    // descriptor.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A window that was not found counts as not viewable.
bool viewable(std::optional<unsigned long> window)
{
    if (!window)
        return false;
    auto g = x11::geometry(*window);
    return g && g->viewable;
}

// Where the window manager placed the window's frame: the client's position less
// the frame's left and top extents (_NET_FRAME_EXTENTS: left, right, top, bottom).
std::optional<std::pair<int, int>> outer_position(unsigned long window)
{
    auto g = x11::geometry(window);
    auto extents = x11::xprop(window, "_NET_FRAME_EXTENTS");
    int left = 0, right = 0, top = 0, bottom = 0;
    // The extents are read after the '=' of xprop's output. For example, a client at 425,290 with
    // extents 5, 5, 30, 5 gives a frame at 420,260. Until the window manager sets the property,
    // the result is empty, and wait_until keeps polling.
    auto at = extents.find('=');
    if (!g || at == std::string::npos
        || std::sscanf(extents.c_str() + at + 1, " %d, %d, %d, %d", &left, &right, &top, &bottom) != 4)
        return std::nullopt;
    return std::pair { g->x - left, g->y - top };
}

// The main window's page after a deep link routed it to "/login?error=<code>".
std::optional<Page> login_page_with_error(Fixture& fixture, std::size_t after, const std::string& code)
{
    // Only a "/login" page that greeted after `after` hellos counts, and its href must match the
    // whole expected query.
    auto page = fixture.wait_for_page("/login", after);
    if (!page || page->hello()["href"] != origin + "/login?error=" + code)
        return std::nullopt;
    return page;
}

// A state entry for the main window at 777,333, 1000x700, visible; and one for
// the quick window, which the shell never keeps.
std::string state_text()
{
    auto entry = [](int x, int y) {
        return json { { "width", 1000 }, { "height", 700 }, { "x", x }, { "y", y }, { "prev_x", x }, { "prev_y", y },
            { "maximized", false }, { "visible", true }, { "decorated", true }, { "fullscreen", false } };
    };
    // The quick entry is there so tests can check that the shell drops it when it writes the file
    // back.
    return json { { "main", entry(777, 333) }, { "quick", entry(10, 10) } }.dump(2);
}

} // namespace

TEST(WindowStateEndToEnd, ClosingTheMainWindowAndThenQuittingKeepsItsPosition)
{
    Fixture fixture;
    Shell shell;
    ASSERT_TRUE(fixture.wait_for_page("/app")) << shell.stderr_text();
    auto main = x11::shell_window("main");
    ASSERT_TRUE(main);
    run_command("xdotool windowmove --sync " + std::to_string(*main) + " 420 260 2>/dev/null");
    // Compares the frame position, because that is what the state file is expected to hold
    // afterwards.
    ASSERT_TRUE(wait_until([&] { return outer_position(*main) == std::pair { 420, 260 }; }));

    // Openbox turns Alt+F4 into the close request: the window hides.
    run_command("xdotool windowactivate --sync " + std::to_string(*main) + " key alt+F4 2>/dev/null");
    ASSERT_TRUE(wait_until([&] { return !viewable(main); }));
    ::kill(shell.pid(), SIGTERM);
    // Even after SIGTERM the exit status is 0, which shows an orderly exit that saved the state.
    ASSERT_EQ(shell.wait_exit(), 0);

    auto state = read_json(state_file(shell.home()));
    ASSERT_TRUE(state.contains("main")) << state.dump();
    EXPECT_EQ(state["main"]["x"], 420) << state.dump();
    EXPECT_EQ(state["main"]["y"], 260) << state.dump();
    EXPECT_EQ(state["main"]["visible"], false);
    EXPECT_EQ(state["main"]["width"], 1200) << "the size of the window as it was shown";
}

struct StateFileCase {
    // The make callback builds the file before start-up; applied says whether the saved 777,333
    // position must show on screen.
    const char* name;
    std::function<void(const std::filesystem::path& file)> make;
    bool applied;
};

void PrintTo(const StateFileCase& c, std::ostream* out) { *out << c.name; }

class StateFileEndToEnd : public testing::TestWithParam<StateFileCase> { };

TEST_P(StateFileEndToEnd, OnlyASmallRegularFileIsReadAndTheExitWritesAProperOne)
{
    Fixture fixture;
    // The callback receives the shell's home folder, creates the state file's folder and then lets
    // the case make the file.
    Shell shell({}, [](const std::filesystem::path& home) {
        std::filesystem::create_directories(state_file(home).parent_path());
        GetParam().make(state_file(home));
    });
    // Start-up is not held by the file, whatever it is.
    ASSERT_TRUE(fixture.wait_for_page("/app")) << shell.stderr_text();
    auto main = x11::shell_window("main");
    ASSERT_TRUE(main);
    ASSERT_TRUE(wait_until([&] { return viewable(main); }));
    // For ignored files, placed() is checked once right after the window is viewable, with no
    // waiting.
    auto placed = [&] { return outer_position(*main) == std::pair { 777, 333 }; };
    if (GetParam().applied)
        EXPECT_TRUE(wait_until(placed)) << "the saved position is applied";
    else
        EXPECT_FALSE(placed()) << "the file is ignored";

    ::kill(shell.pid(), SIGTERM);
    ASSERT_EQ(shell.wait_exit(), 0);
    auto file = state_file(shell.home());
    // symlink_status fails this check if a link such as the one to /dev/zero were still in place.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
    EXPECT_LT(std::filesystem::file_size(file), 4096u);
    auto state = read_json(file);
    EXPECT_TRUE(state.contains("main")) << state.dump();
    EXPECT_FALSE(state.contains("quick")) << "the quick window is never written back";
    // Nothing but the file is left in its folder: no temporary of a save.
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StateFileEndToEnd,
    testing::Values(StateFileCase { "ValidWithAQuickEntry",
                        [](const std::filesystem::path& file) { std::ofstream(file) << state_text(); }, true },
        StateFileCase { "Fifo", [](const std::filesystem::path& file) { ::mkfifo(file.c_str(), 0600); }, false },
        StateFileCase { "LinkToDevZero",
            [](const std::filesystem::path& file) { std::filesystem::create_symlink("/dev/zero", file); }, false },
        // 100 MB that would read as a valid state: only its size keeps it out.
        StateFileCase { "OneHundredMegabytes",
            [](const std::filesystem::path& file) {
                std::ofstream out(file);
                out << state_text();
                // 1 << 20 is 1048576 spaces, written 100 times: about 100 MiB of trailing
                // whitespace after a valid document.
                std::string spaces(1 << 20, ' ');
                for (int i = 0; i < 100; ++i)
                    out << spaces;
            },
            false },
        // A save killed between its write and its rename left this behind.
        StateFileCase { "ValidWithTheTemporaryOfAKilledSave",
            [](const std::filesystem::path& file) {
                std::ofstream(file) << state_text();
                // A child that exits at once and is reaped supplies the pid of a process that no
                // longer exists. The leftover temporary is named after it and holds cut-off JSON.
                pid_t child = ::fork();
                if (child == 0)
                    ::_exit(0);
                ::waitpid(child, nullptr, 0);
                std::ofstream(file.string() + ".tmp-" + std::to_string(child)) << "{\"main\": {";
            },
            true }),
    [](const testing::TestParamInfo<StateFileCase>& info) { return std::string(info.param.name); });

TEST(OrderlyExitEndToEnd, SighupSavesTheStateAndRemovesTheSocket)
{
    Fixture fixture;
    Shell shell;
    ASSERT_TRUE(fixture.wait_for_page("/app")) << shell.stderr_text();
    ASSERT_TRUE(wait_until([] { return viewable(x11::shell_window("main")); }));
    // The first instance listens on the shared path while it runs, and SIGHUP must remove it.
    ASSERT_TRUE(std::filesystem::exists(shared_socket));

    ::kill(shell.pid(), SIGHUP);
    ASSERT_EQ(shell.wait_exit(), 0);
    EXPECT_FALSE(std::filesystem::exists(shared_socket));
    auto state = read_json(state_file(shell.home()));
    EXPECT_TRUE(state.contains("main")) << state.dump();
}

TEST(LaterLaunchEndToEnd, AnArgumentListOfOneAndAHalfMebibytesReachesTheFirstInstanceWhole)
{
    Fixture fixture;
    Shell shell;
    ASSERT_TRUE(fixture.wait_for_page("/app")) << shell.stderr_text();
    std::vector<std::string> arguments;
    // Gives 24 arguments of 65535 bytes each, 1572840 bytes in all, each filled with its own
    // letter. The deep link goes last, so it only arrives if the whole list does.
    for (int i = 0; i < 24; ++i)
        arguments.push_back(std::string(64 * 1024 - 1, static_cast<char>('a' + i)));
    arguments.push_back("kestrafel://auth?error=whole_message");

    auto mark = fixture.hello_count();
    auto later = shell.launch_again(arguments);
    // Status 0 means the later launch handed its arguments over and ended.
    EXPECT_EQ(wait_pid(later), 0) << shell.stderr_text();
    EXPECT_TRUE(login_page_with_error(fixture, mark, "whole_message")) << "the last argument arrived";
    EXPECT_FALSE(shell.wait_exit(0ms)) << "the first instance runs on";
}

TEST(LaterLaunchEndToEnd, AClientThatTricklesHoldsNoLaterLaunch)
{
    Fixture fixture;
    Shell shell;
    ASSERT_TRUE(fixture.wait_for_page("/app")) << shell.stderr_text();
    // This raw client never finishes a message; it only keeps its connection busy.
    int trickling = connect_to(shared_socket);
    ASSERT_GE(trickling, 0);
    // A byte every half second, until the shell closes the connection.
    std::atomic<bool> stop = false;
    std::atomic<bool> cut = false;
    std::thread trickle([&] {
        while (!stop) {
            // MSG_NOSIGNAL turns a connection the shell closed into a failed send instead of a
            // SIGPIPE that would end the test.
            if (::send(trickling, "/", 1, MSG_NOSIGNAL) != 1) {
                cut = true;
                return;
            }
            std::this_thread::sleep_for(500ms);
        }
    });

    auto mark = fixture.hello_count();
    // Sent while the trickling connection is still open, so it must not wait behind it.
    auto later = shell.launch_again({ "kestrafel://auth?error=past_the_trickle" });
    EXPECT_EQ(wait_pid(later), 0);
    EXPECT_TRUE(login_page_with_error(fixture, mark, "past_the_trickle"));
    // The shell eventually closes even a connection that keeps sending, and the failed send then
    // sets cut.
    EXPECT_TRUE(wait_until([&] { return cut.load(); })) << "each connection has a total deadline";
    stop = true;
    trickle.join();
    ::close(trickling);
}

TEST(LaterLaunchEndToEnd, TwentyThousandDeepLinksAreActedUponOnceAtTheLast)
{
    Fixture fixture;
    Shell shell;
    auto app = fixture.wait_for_page("/app");
    ASSERT_TRUE(app) << shell.stderr_text();
    std::vector<std::string> arguments;
    // Together with the final error link this makes the 20001 links of one delivery that the
    // expected stderr line counts.
    for (int i = 0; i < 20000; ++i)
        arguments.push_back("kestrafel://auth?code=code" + std::to_string(i) + "xyz");
    arguments.push_back("kestrafel://auth?error=last_of_many");

    auto mark = fixture.hello_count();
    auto later = shell.launch_again(arguments);
    EXPECT_EQ(wait_pid(later), 0);
    auto login = login_page_with_error(fixture, mark, "last_of_many");
    ASSERT_TRUE(login) << shell.stderr_text();
    // The main loop is free: the page answers, and no other route followed.
    auto answer = login->run("return location.href;");
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(*answer, origin + "/login?error=last_of_many");
    std::size_t logins = 0;
    auto hellos = fixture.hellos();
    for (auto i = mark; i < hellos.size(); ++i)
        logins += hellos[i]["path"] == "/login" && hellos[i]["top"] == true;
    EXPECT_EQ(logins, 1u);
    auto text = shell.stderr_text();
    std::string line
        = "deep link: 20000 of the 20001 links of one delivery ignored; only the last sign-in link counts\n";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    // When find and rfind agree, the line occurs exactly once.
    EXPECT_EQ(text.find(line), text.rfind(line)) << "one line";
}

TEST(LaterLaunchEndToEnd, BothSidesMeetInTheRuntimeFolderWhenAnotherUserHoldsTheSharedPath)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to make a file of another user";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(runtime) << "tests/run-under-x.sh sets XDG_RUNTIME_DIR";
    ::unlink(shared_socket.c_str());
    // Creates an empty regular file at the shared path owned by a non-root user, so the shell
    // cannot listen there.
    ASSERT_EQ(::close(::open(shared_socket.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)), 0);
    ASSERT_EQ(::chown(shared_socket.c_str(), 65534, 65534), 0);

    {
        Fixture fixture;
        Shell shell;
        ASSERT_TRUE(fixture.wait_for_page("/app")) << shell.stderr_text();
        // The same socket name under XDG_RUNTIME_DIR, where the first instance listens instead and
        // the later launch must look too.
        auto user_socket = std::filesystem::path(runtime) / socket_name;
        EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(user_socket); }));

        auto mark = fixture.hello_count();
        auto later = shell.launch_again({ "kestrafel://auth?error=met_in_the_runtime_folder" });
        EXPECT_EQ(wait_pid(later), 0) << "the later launch handed over and ended";
        EXPECT_TRUE(login_page_with_error(fixture, mark, "met_in_the_runtime_folder"));
        ::kill(shell.pid(), SIGTERM);
        EXPECT_EQ(shell.wait_exit(), 0);
        EXPECT_FALSE(std::filesystem::exists(user_socket)) << "removed at exit";
    }
    struct stat info { };
    EXPECT_EQ(::lstat(shared_socket.c_str(), &info), 0);
    // The file at the shared path still belongs to the other user: the shell neither removed it
    // nor replaced it.
    EXPECT_EQ(info.st_uid, 65534u) << "the other user's file is left alone";
    ::unlink(shared_socket.c_str());
}
