#pragma once

// The end-to-end harness: the built shell (end-to-end configuration, web origin
// http://127.0.0.1:47811) as a child process, the fixture web application it
// talks to, and the X11 tools that read its windows. Tests run under
// tests/run-under-x.sh (Xvfb, openbox, a private session bus); see README.md.
//
// Threading: the fixture's handlers run on its server threads; everything else
// is called from the test's thread.

#include "platform/base/result.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;
using Deadline = std::chrono::milliseconds;
using nlohmann::json;

// Polls `condition` every 20 ms until it holds; false when `deadline` passes.
bool wait_until(const std::function<bool()>& condition, Deadline deadline = 20s);

// Runs a command line through the shell and returns its standard output.
std::string run_command(const std::string& command);

class Fixture;

// One page instance of the fixture that said hello (each load is a new one).
class Page {
public:
    Page(Fixture& fixture, json hello);

    const std::string& id() const { return m_id; }
    // What the page reported at its start: "id", "href", "path", "origin" (the
    // value of window.__KESTRAFEL_ORIGIN__, null when undefined), "top" (false in
    // a frame), "language", "title", "globals" (window properties starting "__").
    const json& hello() const { return m_hello; }

    // Runs `body` as the body of an async function in the page and returns what
    // it returns (as JSON), or fails with the text of what it threw. Fails with
    // "no answer from the page" when the deadline passes (the page went away).
    platform::Result<json> run(const std::string& body, Deadline deadline = 15s) const;
    // Sends `body` to the page without waiting for an answer: for scripts that
    // navigate away (location.href = ...), whose page never answers.
    void start(const std::string& body) const;

private:
    Fixture* m_fixture;
    std::string m_id;
    json m_hello;
};

// The fixture web application on 127.0.0.1:47811: "/api/health", the pages
// "/app", "/app/quick", "/desktop-login", "/login" (plus any path under
// "/pages/"), each loading "/e2e/fixture.js", which says hello, takes steps
// from the test and reports. "/app" holds a same-origin frame ("/e2e/frame").
class Fixture {
public:
    static constexpr int port = 47811;
    static constexpr std::string_view origin = "http://127.0.0.1:47811";

    // `routes` may add handlers of the test's own before the server starts.
    explicit Fixture(std::function<void(httplib::Server&)> routes = {});
    ~Fixture();
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    // The status "/api/health" answers with (200 at first).
    void set_health_status(int status);
    int health_requests() const;
    // Extra markup for the body of the page at `path` (e.g. links to click).
    void set_page_body(const std::string& path, const std::string& html);

    // Hellos so far; pass a count taken earlier to wait_for_page to wait for a
    // page that loaded after that moment.
    std::size_t hello_count() const;
    // The newest page at `path` (its pathname) that said hello after the
    // `after`-th hello.
    std::optional<Page> wait_for_page(std::string_view path, std::size_t after = 0, Deadline deadline = 30s);
    std::vector<json> hellos() const;

    // Reports pages sent with window.e2e.report(kind, data): {"id", "path", "kind", "data"}.
    std::vector<json> reports() const;
    std::optional<json> wait_for_report(const std::function<bool(const json&)>& match, Deadline deadline = 20s);

    // Page::run's channel.
    platform::Result<json> run_step(const std::string& page_id, const std::string& body, Deadline deadline);
    void start_step(const std::string& page_id, const std::string& body);

private:
    void serve_page(const httplib::Request&, httplib::Response&);

    httplib::Server m_server;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_health_status = 200;
    int m_health_requests = 0;
    std::map<std::string, std::string> m_bodies;
    std::vector<json> m_hellos;
    std::vector<json> m_reports;
    std::map<std::string, std::deque<json>> m_steps; // page id -> steps not yet fetched
    std::map<std::uint64_t, json> m_results; // step number -> result
    std::uint64_t m_next_step = 1;
    bool m_stopping = false;
};

// The built shell, started as a child process with HOME and the XDG folders in
// a fresh temporary folder and a recording `xdg-open` first on PATH.
class Shell {
public:
    // The executable of the end-to-end build.
    static std::filesystem::path executable();

    explicit Shell(std::vector<std::string> arguments = {});
    // Starts `program` (a copy of the built bundle's executable, say) instead.
    Shell(std::filesystem::path program, std::vector<std::string> arguments);
    // Starts the shell once `prepare` has put what the test needs into its home
    // folder (a window-state file, say).
    Shell(std::vector<std::string> arguments, const std::function<void(const std::filesystem::path& home)>& prepare);
    ~Shell(); // ends the process (SIGTERM, then SIGKILL) and removes the folder
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    pid_t pid() const { return m_pid; }
    const std::filesystem::path& home() const { return m_home; }
    // Everything the shell wrote to standard error (and standard output).
    std::string stderr_text() const;
    // The URLs the opener handed to `xdg-open`, one per call, in order.
    std::vector<std::string> opened() const;
    bool wait_for_opened(std::size_t count, Deadline deadline = 20s) const;
    // The exit status once the process ended (128 + signal when killed).
    std::optional<int> wait_exit(Deadline deadline = 20s);
    // Starts another instance with the same environment (a second launch).
    pid_t launch_again(const std::vector<std::string>& arguments) const;

private:
    Shell(std::filesystem::path program, std::vector<std::string> arguments,
        const std::function<void(const std::filesystem::path& home)>& prepare);
    pid_t spawn(const std::vector<std::string>& arguments) const;

    std::filesystem::path m_root;
    std::filesystem::path m_home;
    std::filesystem::path m_log;
    std::filesystem::path m_opened;
    std::filesystem::path m_bin;
    std::filesystem::path m_program;
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// Windows as the X server and the window manager see them.
namespace x11 {

struct Geometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;
};

// Client windows whose name matches the regular expression (xdotool search
// --name); only mapped ones with `only_visible`.
std::vector<unsigned long> search(const std::string& name_regex, bool only_visible = false);
// The shell's window with this label ("main", "quick"): both are titled
// "Kestrafel"; the label is the window's role (WM_WINDOW_ROLE).
std::optional<unsigned long> shell_window(std::string_view label);
std::optional<Geometry> geometry(unsigned long window);
std::string xprop(unsigned long window, const std::string& properties = "");
std::optional<unsigned long> active_window();
// xdotool key, e.g. "ctrl+alt+p".
void key(const std::string& keys);
// Moves the pointer and clicks the first button at root coordinates.
void click(int x, int y);
// Writes a PNG of the whole screen.
bool screenshot(const std::filesystem::path& file);

} // namespace x11

} // namespace e2e
