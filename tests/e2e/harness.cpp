/*
 * Runs the test side of the end-to-end tests: a loopback HTTP server (httplib) serves fixture
 * pages whose script posts a hello and then long-polls for JavaScript steps. A test queues a step
 * through Page::run, and Fixture waits on one mutex and condition variable until the page posts
 * the answer. Hellos, reports, step queues and results all sit under that mutex, and each change
 * notifies m_changed. Shell starts the program under test in a fresh temporary home, with a fake
 * xdg-open that records each URL it is given, and kills it and removes the folder when destroyed.
 * The x11 helpers drive and inspect windows through xdotool, xprop, xwininfo and GDK, and a
 * listener saves a screenshot at a test's first failure.
 */
#include "harness.h"

#include "platform/base/glib_ptr.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// Read by Shell::spawn to copy the test's own environment into each child.
extern char** environ;

namespace e2e {

namespace {

// The page script of every fixture page: says hello with what it sees at its
// start, then takes steps from the test over a long poll and answers each.
constexpr std::string_view fixture_script = R"JS((function () {
  "use strict";
  const id = Math.random().toString(36).slice(2) + Date.now().toString(36);
  const origin = window.__KESTRAFEL_ORIGIN__;
  const post = (path, body) => fetch(path, {
    method: "POST", cache: "no-store", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body)
  });
  window.e2e = {
    id,
    report: (kind, data) => post("/e2e/report", { id, path: location.pathname, kind, data: data === undefined ? null : data }),
  };
  const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;
  async function loop() {
    for (;;) {
      let response;
      try {
        response = await fetch("/e2e/next-step?id=" + id, { cache: "no-store" });
      } catch (e) {
        return;
      }
      if (response.status === 204) continue;
      if (response.status !== 200) return;
      const step = await response.json();
      let answer;
      try {
        const value = await new AsyncFunction(step.body)();
        answer = { ok: true, value: value === undefined ? null : value };
      } catch (e) {
        answer = { ok: false, error: String(e && e.message !== undefined ? e.message : e) };
      }
      try {
        await post("/e2e/step-result", Object.assign({ id, step: step.step }, answer));
      } catch (e) {
        return;
      }
    }
  }
  const hello = {
    id, href: location.href, path: location.pathname, origin: origin === undefined ? null : origin,
    top: window.top === window, language: navigator.language, title: document.title,
    globals: Object.getOwnPropertyNames(window).filter((name) => name.startsWith("__")),
  };
  // A page restored from the back-forward cache runs no script again; it says so.
  window.addEventListener("pageshow", (event) => {
    if (event.persisted) window.e2e.report("pageshow", { href: location.href });
  });
  post("/e2e/hello", hello).then(loop, () => {});
})();
)JS";

// The path serves as both the title and the heading, so a page's hello reports it as its title.
// The fixture script loads in the head, before the test-supplied body.
std::string page_html(const std::string& path, const std::string& body)
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + path
        + "</title><script src=\"/e2e/fixture.js\"></script></head>\n<body><h1>" + path + "</h1>\n" + body
        + "\n</body></html>\n";
}

// When executable is set, the permissions become owner read/write/execute only, replacing any
// others. That is enough for the fake xdg-open to be found and run through PATH.
void write_file(const std::filesystem::path& path, const std::string& content, bool executable = false)
{
    std::ofstream(path, std::ios::binary) << content;
    if (executable)
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// A file that does not exist yet yields no characters, so the result is empty. opened() relies on
// this before the first URL is written.
std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// POSIX single quoting: each quote becomes '\'' (close, escaped quote, reopen). For example, it's
// becomes 'it'\''s'.
std::string shell_quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

// The condition is checked before the deadline, so it runs at least once even with a zero
// deadline. It is polled every 20 ms, and the function returns false only once the deadline has
// passed with the condition still false.
bool wait_until(const std::function<bool()>& condition, Deadline deadline)
{
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Runs the command through the shell and collects only its standard output. The exit status is
// discarded, and a failed popen gives an empty string.
std::string run_command(const std::string& command)
{
    std::string output;
    if (auto* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (auto n = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        ::pclose(pipe);
    }
    return output;
}

// --- Page ---

Page::Page(Fixture& fixture, json hello)
    : m_fixture(&fixture)
    , m_id(hello.value("id", ""))
    , m_hello(std::move(hello))
{
}

// Blocks until the page posts this step's result or the deadline passes; see Fixture::run_step.
platform::Result<json> Page::run(const std::string& body, Deadline deadline) const
{
    return m_fixture->run_step(m_id, body, deadline);
}

// Queues the step and returns without waiting for any answer.
void Page::start(const std::string& body) const { m_fixture->start_step(m_id, body); }

// --- Fixture ---

Fixture::Fixture(std::function<void(httplib::Server&)> routes)
{
    // Counts every health request and answers with whatever status set_health_status last stored.
    auto& s = m_server;
    s.Get("/api/health", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(m_mutex);
        ++m_health_requests;
        res.status = m_health_status;
        res.set_content("{\"status\":\"ok\"}", "application/json");
    });
    // These fixed paths and any path under /pages/ all get the same generated page through
    // serve_page.
    for (auto path : { "/app", "/app/quick", "/desktop-login", "/login", "/e2e/frame" })
        s.Get(path, [this](const httplib::Request& req, httplib::Response& res) { serve_page(req, res); });
    s.Get(R"(/pages/.*)", [this](const httplib::Request& req, httplib::Response& res) { serve_page(req, res); });
    s.Get("/e2e/fixture.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(std::string(fixture_script), "text/javascript");
    });
    // A body that is not a JSON object gets 400 and is not recorded. Each hello that is recorded
    // wakes every waiter.
    s.Post("/e2e/hello", [this](const httplib::Request& req, httplib::Response& res) {
        auto hello = json::parse(req.body, nullptr, false);
        if (!hello.is_object()) {
            res.status = 400;
            return;
        }
        std::lock_guard lock(m_mutex);
        m_hellos.push_back(std::move(hello));
        m_changed.notify_all();
    });
    // Unlike a hello, a report is stored whether or not it parsed.
    s.Post("/e2e/report", [this](const httplib::Request& req, httplib::Response&) {
        auto report = json::parse(req.body, nullptr, false);
        std::lock_guard lock(m_mutex);
        m_reports.push_back(std::move(report));
        m_changed.notify_all();
    });
    // Indexing m_steps with an id it has not seen creates an empty queue for that page.
    s.Get("/e2e/next-step", [this](const httplib::Request& req, httplib::Response& res) {
        auto id = req.get_param_value("id");
        std::unique_lock lock(m_mutex);
        // A long poll: answer as soon as a step is queued, or with 204 after a
        // while so that the page asks again.
        m_changed.wait_for(lock, 10s, [&] { return m_stopping || !m_steps[id].empty(); });
        // wait_for also returns on timeout, so the queue is checked again. The page's loop treats
        // 204 as "ask again", and stopping answers 204 at once, so no request stays held up to 10
        // s.
        if (m_stopping || m_steps[id].empty()) {
            res.status = 204;
            return;
        }
        // Each page's steps leave in the order they were queued.
        auto step = std::move(m_steps[id].front());
        m_steps[id].pop_front();
        res.set_header("Cache-Control", "no-store");
        res.set_content(step.dump(), "application/json");
    });
    // A result without an unsigned "step" number is dropped silently; the waiting run_step then
    // ends only at its deadline.
    s.Post("/e2e/step-result", [this](const httplib::Request& req, httplib::Response&) {
        auto result = json::parse(req.body, nullptr, false);
        if (!result.is_object() || !result.contains("step") || !result["step"].is_number_unsigned())
            return;
        auto step = result["step"].get<std::uint64_t>();
        std::lock_guard lock(m_mutex);
        m_results[step] = std::move(result);
        m_changed.notify_all();
    });
    // Extra routes from the test are registered after the built-in ones.
    if (routes)
        routes(s);
    // Logs the failing request to standard error and answers 500 instead of leaving the page
    // without a response.
    s.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "fixture: %s %s failed: %s\n", req.method.c_str(), req.path.c_str(), e.what());
        } catch (...) {
        }
        res.status = 500;
    });
    // KESTRAFEL_E2E_DEBUG=1 logs every request the fixture answers.
    if (std::getenv("KESTRAFEL_E2E_DEBUG"))
        s.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            std::fprintf(stderr, "fixture: %s %s -> %d %s\n", req.method.c_str(), req.path.c_str(), res.status,
                req.body.substr(0, 200).c_str());
        });
    // Binding happens here, before the thread starts, so a failure is reported while the
    // constructor runs. listen_after_bind then runs the accept loop on m_thread.
    if (!s.bind_to_port("127.0.0.1", port))
        ADD_FAILURE() << "the fixture cannot listen on 127.0.0.1:" << port;
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
}

// Sets m_stopping and notifies under the lock first, so long polls waiting in next-step return 204
// instead of holding stop() for up to 10 s. The server thread is then joined.
Fixture::~Fixture()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_changed.notify_all();
    }
    m_server.stop();
    if (m_thread.joinable())
        m_thread.join();
}

// The body is copied under the lock and the HTML is built outside it. /app also gets an iframe of
// /e2e/frame, which loads the same script and says hello with top set to false.
void Fixture::serve_page(const httplib::Request& req, httplib::Response& res)
{
    std::string body;
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_bodies.find(req.path); it != m_bodies.end())
            body = it->second;
    }
    if (req.path == "/app")
        body += "\n<iframe src=\"/e2e/frame\" width=\"200\" height=\"80\"></iframe>";
    res.set_header("Cache-Control", "no-store");
    res.set_content(page_html(req.path, body), "text/html; charset=utf-8");
}

void Fixture::set_health_status(int status)
{
    std::lock_guard lock(m_mutex);
    m_health_status = status;
}

int Fixture::health_requests() const
{
    std::lock_guard lock(m_mutex);
    return m_health_requests;
}

void Fixture::set_page_body(const std::string& path, const std::string& html)
{
    std::lock_guard lock(m_mutex);
    m_bodies[path] = html;
}

std::size_t Fixture::hello_count() const
{
    std::lock_guard lock(m_mutex);
    return m_hellos.size();
}

std::vector<json> Fixture::hellos() const
{
    std::lock_guard lock(m_mutex);
    return m_hellos;
}

// Searches from the newest hello back, stopping before index `after`. For example, with five
// hellos and after = 3, it checks index 4 and then index 3. Passing a hello_count() taken before
// an action therefore ignores pages loaded earlier, and a timeout gives nullopt.
std::optional<Page> Fixture::wait_for_page(std::string_view path, std::size_t after, Deadline deadline)
{
    std::unique_lock lock(m_mutex);
    std::optional<json> found;
    m_changed.wait_for(lock, deadline, [&] {
        for (auto i = m_hellos.size(); i > after; --i) {
            if (m_hellos[i - 1].value("path", "") == path) {
                found = m_hellos[i - 1];
                return true;
            }
        }
        return false;
    });
    if (!found)
        return std::nullopt;
    return Page(*this, *found);
}

std::vector<json> Fixture::reports() const
{
    std::lock_guard lock(m_mutex);
    return m_reports;
}

// Scans every report from the oldest, including those posted before the call, and returns the
// first match.
std::optional<json> Fixture::wait_for_report(const std::function<bool(const json&)>& match, Deadline deadline)
{
    std::unique_lock lock(m_mutex);
    std::optional<json> found;
    m_changed.wait_for(lock, deadline, [&] {
        for (auto& report : m_reports)
            if (match(report)) {
                found = report;
                return true;
            }
        return false;
    });
    return found;
}

// Step numbers come from one counter shared with run_step, so a step number is unique across all
// pages and keys its result.
void Fixture::start_step(const std::string& page_id, const std::string& body)
{
    std::lock_guard lock(m_mutex);
    m_steps[page_id].push_back(json { { "step", m_next_step++ }, { "body", body } });
    m_changed.notify_all();
}

platform::Result<json> Fixture::run_step(const std::string& page_id, const std::string& body, Deadline deadline)
{
    std::unique_lock lock(m_mutex);
    auto step = m_next_step++;
    m_steps[page_id].push_back(json { { "step", step }, { "body", body } });
    m_changed.notify_all();
    // The step number is taken and the step is queued under the same lock, so no result can arrive
    // unseen. On timeout the step stays queued and the call reports "no answer from the page".
    if (!m_changed.wait_for(lock, deadline, [&] { return m_results.count(step) > 0; }))
        return platform::Error("no answer from the page");
    auto result = std::move(m_results[step]);
    m_results.erase(step);
    // A failed step carries the page's error text; a successful one gives its value, with
    // undefined already turned into null by the page.
    if (!result.value("ok", false))
        return platform::Error(result.value("error", ""));
    return result.value("value", json());
}

// --- Shell ---

std::filesystem::path Shell::executable() { return KESTRAFEL_E2E_SHELL; }

Shell::Shell(std::vector<std::string> arguments)
    : Shell(executable(), std::move(arguments))
{
}

Shell::Shell(std::filesystem::path program, std::vector<std::string> arguments)
    : Shell(std::move(program), std::move(arguments), {})
{
}

Shell::Shell(std::vector<std::string> arguments, const std::function<void(const std::filesystem::path&)>& prepare)
    : Shell(executable(), std::move(arguments), prepare)
{
}

// mkdtemp replaces the X's in pattern to give a fresh, unique root. The fake xdg-open appends its
// arguments as one line to opened.log. prepare can seed the home folder before the program starts.
Shell::Shell(std::filesystem::path program, std::vector<std::string> arguments,
    const std::function<void(const std::filesystem::path&)>& prepare)
    : m_program(std::move(program))
{
    char pattern[] = "/tmp/kestrafel-e2e.XXXXXX";
    m_root = ::mkdtemp(pattern);
    m_home = m_root / "home";
    m_bin = m_root / "bin";
    m_log = m_root / "shell.log";
    m_opened = m_root / "opened.log";
    for (auto dir : { m_home, m_home / ".config", m_home / ".local/share", m_home / ".cache", m_bin })
        std::filesystem::create_directories(dir);
    // The opener hands URLs to xdg-open; this one only writes them down.
    write_file(
        m_bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> " + shell_quote(m_opened.string()) + "\n", true);
    if (prepare)
        prepare(m_home);
    m_pid = spawn(arguments);
}

// The five variables below are dropped from the inherited environment and set again, so the child
// uses only the temporary home. m_bin goes first on PATH so that xdg-open resolves to the
// recorder, with /usr/bin:/bin as the fallback when PATH is unset.
pid_t Shell::spawn(const std::vector<std::string>& arguments) const
{
    std::vector<std::string> env;
    auto replaced = [](std::string_view entry) {
        for (auto name : { "HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=", "PATH=" })
            if (entry.starts_with(name))
                return true;
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (!replaced(*e))
            env.emplace_back(*e);
    const char* path = std::getenv("PATH");
    env.push_back("PATH=" + m_bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
    env.push_back("HOME=" + m_home.string());
    env.push_back("XDG_CONFIG_HOME=" + (m_home / ".config").string());
    env.push_back("XDG_DATA_HOME=" + (m_home / ".local/share").string());
    env.push_back("XDG_CACHE_HOME=" + (m_home / ".cache").string());

    // argv points into argv_storage, which must outlive execve. argv[0] is the program path.
    auto program = m_program.string();
    std::vector<std::string> argv_storage { program };
    argv_storage.insert(argv_storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argv_storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // O_APPEND lets the first instance and every later launch share one log. O_CLOEXEC closes this
    // descriptor at exec, while the dup2 copies stay open.
    int log = ::open(m_log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    pid_t child = ::fork();
    // In the child: standard output and standard error go to the log, the working directory
    // becomes the home folder, and exit code 127 marks an exec that failed.
    if (child == 0) {
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        ::chdir(m_home.c_str());
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(log);
    return child;
}

// Uses the same home, environment and log as the first instance. The caller must reap the returned
// process itself.
pid_t Shell::launch_again(const std::vector<std::string>& arguments) const { return spawn(arguments); }

// Acts only when the process was not already reaped: SIGTERM, up to 5 s, then SIGKILL and up to 5
// s more, before the temporary root is removed.
Shell::~Shell()
{
    if (!m_status && m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        if (!wait_exit(5s)) {
            ::kill(m_pid, SIGKILL);
            wait_exit(5s);
        }
    }
    // The web engine's helper processes end with their UI process.
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

std::string Shell::stderr_text() const { return read_file(m_log); }

// Each line is one call of the fake xdg-open, in call order.
std::vector<std::string> Shell::opened() const
{
    std::vector<std::string> lines;
    std::istringstream in(read_file(m_opened));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool Shell::wait_for_opened(std::size_t count, Deadline deadline) const
{
    return wait_until([&] { return opened().size() >= count; }, deadline);
}

// The status is cached once reaped. A killed process maps to 128 plus the signal number, so
// SIGTERM (15) gives 143. A timeout gives nullopt.
std::optional<int> Shell::wait_exit(Deadline deadline)
{
    if (m_status)
        return m_status;
    wait_until(
        [&] {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) != m_pid)
                return false;
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        },
        deadline);
    return m_status;
}

// --- x11 ---

namespace x11 {

// xdotool prints one decimal window id per line, and its errors are discarded. With no match the
// result is empty.
std::vector<unsigned long> search(const std::string& name_regex, bool only_visible)
{
    auto output = run_command(std::string("xdotool search ") + (only_visible ? "--onlyvisible " : "") + "--name "
        + shell_quote(name_regex) + " 2>/dev/null");
    std::vector<unsigned long> windows;
    std::istringstream in(output);
    for (unsigned long id; in >> id;)
        windows.push_back(id);
    return windows;
}

// The title regex matches titles exactly. The label must appear as a quoted string in the xprop
// output for WM_WINDOW_ROLE.
std::optional<unsigned long> shell_window(std::string_view label)
{
    for (auto id : search("^Kestrafel$")) {
        auto role = xprop(id, "WM_WINDOW_ROLE");
        if (role.find("\"" + std::string(label) + "\"") != std::string::npos)
            return id;
    }
    return std::nullopt;
}

// Each field is read from xwininfo's text after its label, and a label that is missing gives 0.
std::optional<Geometry> geometry(unsigned long window)
{
    auto output = run_command("xwininfo -id " + std::to_string(window) + " 2>/dev/null");
    if (output.empty())
        return std::nullopt;
    Geometry g;
    auto number = [&](std::string_view label) {
        auto at = output.find(label);
        return at == std::string::npos ? 0 : std::atoi(output.c_str() + at + label.size());
    };
    g.x = number("Absolute upper-left X:");
    g.y = number("Absolute upper-left Y:");
    g.width = number("Width:");
    g.height = number("Height:");
    g.viewable = output.find("Map State: IsViewable") != std::string::npos;
    return g;
}

std::string xprop(unsigned long window, const std::string& properties)
{
    return run_command("xprop -id " + std::to_string(window) + " " + properties + " 2>/dev/null");
}

// std::stoul throws when the output is not a number.
std::optional<unsigned long> active_window()
{
    auto output = run_command("xdotool getactivewindow 2>/dev/null");
    if (output.empty())
        return std::nullopt;
    return std::stoul(output);
}

void key(const std::string& keys) { run_command("xdotool key " + shell_quote(keys) + " 2>/dev/null"); }

void click(int x, int y)
{
    run_command("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1 2>/dev/null");
}

// GDK is initialised lazily, once per process. The capture is the whole root window, saved as PNG.
bool screenshot(const std::filesystem::path& file)
{
    static bool initialised = gdk_init_check(nullptr, nullptr);
    if (!initialised)
        return false;
    auto* root = gdk_get_default_root_window();
    auto pixbuf = platform::GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root)));
    return pixbuf && gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", nullptr, nullptr);
}

} // namespace x11

namespace {

// Takes one screenshot per failing test into the artifacts folder, at the
// first failure, while the test's windows are still up. (The listener must not
// ask GoogleTest for the current test here: it holds its lock meanwhile.)
class ScreenshotOnFailure : public testing::EmptyTestEventListener {
    // Parameterised tests have '/' in their names, which is replaced so the name can serve as a
    // file name.
    void OnTestStart(const testing::TestInfo& info) override
    {
        m_name = std::string(info.test_suite_name()) + "." + info.name();
        for (auto& c : m_name)
            if (c == '/')
                c = '_';
        m_taken = false;
    }
    // Only the first failed part of each test takes a screenshot, while that test's windows are
    // still up.
    void OnTestPartResult(const testing::TestPartResult& result) override
    {
        if (!result.failed() || m_taken || m_name.empty())
            return;
        m_taken = true;
        std::filesystem::path dir = KESTRAFEL_E2E_ARTIFACTS;
        std::filesystem::create_directories(dir);
        auto file = dir / (m_name + ".png");
        if (x11::screenshot(file))
            std::fprintf(stderr, "screenshot: %s\n", file.c_str());
    }

    std::string m_name;
    bool m_taken = false;
};

} // namespace

} // namespace e2e

// The listener is appended after InitGoogleTest has parsed the flags.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // GoogleTest takes the listener over.
    testing::UnitTest::GetInstance()->listeners().Append(new e2e::ScreenshotOnFailure);
    return RUN_ALL_TESTS();
}
