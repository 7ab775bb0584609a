// Concealed copy on the real X11 clipboard under Xvfb: what other clients read
// (xclip), the clear after the delay, and the change count that guards it.

#include "commands.h"
#include "native/macos/clipboard.h"
#include "platform/appkit/pasteboard.h"
#include "platform/base/glib_ptr.h"
#include "webview_support.h"

#include <glib-unix.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace runtime = platform::runtime;
namespace clipboard = native::macos::clipboard;
using namespace test_support;
using namespace std::chrono_literals;

// A child process run without blocking the main loop, which must keep serving the
// selection to it.
class Child {
public:
    explicit Child(std::vector<std::string> arguments, std::optional<std::string> input = std::nullopt)
    {
        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int in = -1;
        int out = -1;
        platform::GErrorOut error;
        bool spawned = g_spawn_async_with_pipes(nullptr, argv.data(), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL),
            nullptr, nullptr, &m_pid, input ? &in : nullptr, &out, nullptr, error.out());
        if (!spawned) {
            ADD_FAILURE() << "cannot run " << arguments[0] << ": " << error.message();
            return;
        }
        if (input) {
            // Small inputs fit the pipe's buffer.
            (void)!::write(in, input->data(), input->size());
            ::close(in);
        }
        m_out = out;
        g_unix_set_fd_nonblocking(m_out, TRUE, nullptr);
        m_state = std::make_shared<State>();
        g_child_watch_add(m_pid, on_exit, std::make_unique<std::shared_ptr<State>>(m_state).release());
    }
    ~Child()
    {
        if (m_state && !m_state->exited)
            ::kill(m_pid, SIGTERM);
        if (m_out >= 0)
            ::close(m_out);
        pump_until([this] { return !m_state || m_state->exited; }, 5s);
    }

    // Waits for the exit; the output so far is read as it comes.
    bool wait(std::chrono::milliseconds deadline = 10s)
    {
        return pump_until(
            [this] {
                drain();
                return m_state->exited;
            },
            deadline);
    }
    int status() const { return m_state->status; }
    std::string output()
    {
        drain();
        return m_output;
    }

private:
    struct State {
        bool exited = false;
        int status = -1;
    };
    static void on_exit(GPid pid, gint status, gpointer data) noexcept
    {
        std::unique_ptr<std::shared_ptr<State>> state(static_cast<std::shared_ptr<State>*>(data));
        (*state)->exited = true;
        (*state)->status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        g_spawn_close_pid(pid);
    }
    void drain()
    {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_out, buffer, sizeof buffer)) > 0)
            m_output.append(buffer, static_cast<std::size_t>(n));
    }

    GPid m_pid = 0;
    int m_out = -1;
    std::string m_output;
    std::shared_ptr<State> m_state;
};

struct Read {
    int status;
    std::string text;
};

Read read_clipboard(const std::string& target = "")
{
    std::vector<std::string> arguments { "xclip", "-selection", "clipboard", "-o" };
    if (!target.empty())
        arguments.insert(arguments.end(), { "-t", target });
    Child xclip(arguments);
    EXPECT_TRUE(xclip.wait()) << "xclip did not finish";
    return Read { xclip.status(), xclip.output() };
}

std::vector<std::string> targets()
{
    std::vector<std::string> lines;
    std::istringstream in(read_clipboard("TARGETS").text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A clear leaves the shell holding the selection with empty text.
bool clipboard_is_empty()
{
    auto read = read_clipboard();
    return read.status == 0 && read.text.empty();
}

// Whether this process owns CLIPBOARD, as the X server sees it.
bool shell_owns_clipboard()
{
    return gdk_selection_owner_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD) != nullptr;
}

// Runs copy_secret as the dispatcher does, as a task, and waits for its answer.
platform::Result<void> copy_secret(std::string text, std::uint64_t seconds)
{
    auto answer = std::make_shared<std::optional<platform::Result<void>>>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    runtime::spawn([app = app(), text, seconds, answer, done]() -> runtime::Task<void> {
        answer->emplace(co_await commands::copy_secret(app, text, seconds));
        done->store(true);
    });
    EXPECT_TRUE(pump_until([&] { return done->load(); }));
    return answer->value_or(platform::Error("no answer"));
}

// Turns the main loop until a step queued after `delay` from now has run. Clear
// steps whose timers were due before then were queued before it, so they ran.
void let_pending_clears_run(std::chrono::milliseconds delay)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    runtime::spawn([app = app(), delay, done]() -> runtime::Task<void> {
        co_await runtime::sleep_for(delay);
        (void)app.run_on_main_thread([done] { done->store(true); });
    });
    ASSERT_TRUE(pump_until([&] { return done->load(); }, delay + 10s));
}

TEST(ClearDelay, IsTheRequestCappedAtTenMinutes)
{
    struct Case {
        std::uint64_t seconds;
        std::chrono::seconds expected;
    } cases[]
        = { { 0, 0s }, { 1, 1s }, { 30, 30s }, { 600, 600s }, { 601, 600s }, { 5000, 600s }, { UINT64_MAX, 600s } };
    for (auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(clipboard::clear_delay(c.seconds), c.expected);
    }
}

TEST(CopySecret, OffersTheTextWithBothConcealmentMarkers)
{
    for (std::string text : { "correct horse battery staple", "pässwörd ✓", "" }) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(copy_secret(text, 600));
        auto read = read_clipboard();
        EXPECT_EQ(read.status, 0);
        EXPECT_EQ(read.text, text);
        auto offered = targets();
        for (auto* expected : { "UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT",
                 "org.nspasteboard.ConcealedType", "x-kde-passwordManagerHint" })
            EXPECT_NE(std::find(offered.begin(), offered.end(), expected), offered.end()) << expected;
        auto marker = read_clipboard("org.nspasteboard.ConcealedType");
        EXPECT_EQ(marker.status, 0);
        EXPECT_EQ(marker.text, "");
        EXPECT_EQ(read_clipboard("x-kde-passwordManagerHint").text, "secret");
    }
}

TEST(CopySecret, WithZeroSecondsClearsAtOnce)
{
    ASSERT_TRUE(copy_secret("gone soon", 0));
    EXPECT_TRUE(pump_until(clipboard_is_empty, 10s));
}

TEST(CopySecret, ClearsAfterTheDelayWhenNothingElseWasCopied)
{
    ASSERT_TRUE(copy_secret("for one second", 1));
    EXPECT_EQ(read_clipboard().text, "for one second");
    EXPECT_TRUE(pump_until(clipboard_is_empty, 10s));
}

TEST(CopySecret, LeavesACopyOfAnotherApplicationAlone)
{
    ASSERT_TRUE(copy_secret("mine", 1));
    Child other({ "xclip", "-selection", "clipboard", "-i", "-quiet" }, std::string("theirs"));
    ASSERT_TRUE(pump_until([] { return read_clipboard().text == "theirs"; }));
    let_pending_clears_run(1500ms);
    EXPECT_EQ(read_clipboard().text, "theirs");
}

TEST(CopySecret, TwoCopiesInARowClearOnlyTheSecond)
{
    ASSERT_TRUE(copy_secret("first", 1));
    ASSERT_TRUE(copy_secret("second", 3));
    let_pending_clears_run(1500ms);
    EXPECT_EQ(read_clipboard().text, "second");
    EXPECT_TRUE(pump_until(clipboard_is_empty, 10s));
}

// After the clear the selection stays the shell's, empty: a clipboard manager
// that restores the last content when the owner goes has nothing to restore.
TEST(CopySecret, ClearLeavesTheShellHoldingEmptyText)
{
    ASSERT_TRUE(copy_secret("held until cleared", 0));
    ASSERT_TRUE(pump_until(clipboard_is_empty, 10s));
    EXPECT_TRUE(shell_owns_clipboard());
    auto offered = targets();
    EXPECT_NE(std::find(offered.begin(), offered.end(), "UTF8_STRING"), offered.end());
    for (auto* gone : { "org.nspasteboard.ConcealedType", "x-kde-passwordManagerHint" })
        EXPECT_EQ(std::find(offered.begin(), offered.end(), gone), offered.end()) << gone;
    EXPECT_EQ(read_clipboard("STRING").text, "");
}

// GTK refuses a claim without targets with a critical warning on standard error;
// no step of a copy or a clear may cause one, nor any other warning.
TEST(Pasteboard, CopyClearAndConcealedCopyWriteNothingOnStandardError)
{
    auto pasteboard = platform::appkit::Pasteboard::general();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(pasteboard.set_string("plain", platform::appkit::pasteboard_type_string));
    EXPECT_EQ(read_clipboard().text, "plain");
    auto cleared = pasteboard.clear_contents();
    EXPECT_EQ(pasteboard.change_count(), cleared);
    EXPECT_TRUE(clipboard_is_empty());
    clipboard::copy_concealed("concealed");
    EXPECT_EQ(read_clipboard().text, "concealed");
    EXPECT_TRUE(copy_secret("cleared at once", 0));
    EXPECT_TRUE(pump_until(clipboard_is_empty, 10s));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Pasteboard, ChangeCountRisesOnOwnWritesAndOnAnotherOwnerOnly)
{
    auto pasteboard = platform::appkit::Pasteboard::general();
    auto before = pasteboard.change_count();
    auto written = clipboard::copy_concealed("count me");
    EXPECT_GT(written, before);
    // Serving xclip's request means GTK has read every event before it, our own
    // claim's owner-change notice included; that notice leaves the count be.
    EXPECT_EQ(read_clipboard().text, "count me");
    EXPECT_EQ(pasteboard.change_count(), written);

    Child other({ "xclip", "-selection", "clipboard", "-i", "-quiet" }, std::string("another owner"));
    EXPECT_TRUE(pump_until([&] { return pasteboard.change_count() > written; }));
}

} // namespace
