// The launch agent file: written with open/write, its folder made with mkdir, so
// that errors carry the system's own text.

#include "platform/facilities/autostart/autostart.h"

#include "platform/base/unique_handle.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::facilities::autostart {

namespace {

// Reported when the home finder yields nothing, by every operation that needs the agent's path
// except disable.
constexpr const char* home_not_found = "Failed to find home directory";

// Callers pass errno read straight after the failing call, before anything else can change it.
Error system_error(int error) { return Error(std::strerror(error)); }

// XML character data: "&", "<" and ">" as entity references.
void append_escaped(std::string& out, std::string_view text)
{
    // Only these three are replaced: the text only ever lands between tags, never inside an
    // attribute, so quotes may stay as they are.
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
}

void append_string_element(std::string& out, std::string_view text)
{
    out += "<string>";
    append_escaped(out, text);
    out += "</string>";
}

Result<void> write_all(const std::filesystem::path& path, std::string_view text)
{
    // O_TRUNC makes a shorter new text replace the whole old file; the 0666 rights are narrowed by
    // the umask.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd)
        return system_error(errno);
    // write may take fewer bytes than asked, so the rest is written again until none remain; an
    // interrupted call is retried.
    while (!text.empty()) {
        auto written = ::write(fd.get(), text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return system_error(errno);
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    // The handle gives up the descriptor so it is closed once, here, where a failing close is
    // reported instead of being lost.
    if (::close(fd.release()) != 0)
        return system_error(errno);
    return {};
}

} // namespace

std::optional<std::filesystem::path> find_home()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home);
    // sysconf gives -1 when the system sets no bound; the buffer then falls back to 16384 bytes.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    // A missing entry leaves the call successful but found null; that, an error, or an empty home
    // field all give no home.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir
        || !*found->pw_dir)
        return std::nullopt;
    return std::filesystem::path(found->pw_dir);
}

std::string launch_agent_plist(std::string_view label, std::string_view program, std::span<const std::string> arguments,
    std::span<const std::string> associated_bundle_identifiers)
{
    std::string text;
    text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    text += "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
    text += "<plist version=\"1.0\">\n";
    text += "  <dict>\n";
    text += "  <key>Label</key>\n";
    text += "  ";
    append_string_element(text, label);
    text += "\n";
    // Written even with no identifiers, as an empty array, so the element is always present.
    text += "  <key>AssociatedBundleIdentifiers</key>\n";
    text += "  <array>";
    for (auto& identifier : associated_bundle_identifiers)
        append_string_element(text, identifier);
    text += "</array>\n";
    text += "  <key>ProgramArguments</key>\n";
    text += "  <array>";
    append_string_element(text, program);
    for (auto& argument : arguments)
        append_string_element(text, argument);
    text += "</array>\n";
    text += "  <key>RunAtLoad</key>\n";
    text += "  <true/>\n";
    text += "  </dict>\n";
    text += "</plist>";
    return text;
}

Autostart::Autostart(MacosLauncher launcher, std::vector<std::string> arguments, HomeFinder home)
    : m_launcher(launcher)
    , m_arguments(std::move(arguments))
    , m_home(std::move(home))
{
}

Result<void> Autostart::initialize(webview::App& app, const nlohmann::json&)
{
    // realpath follows the /proc link to the executable's canonical path and fails with errno when
    // it cannot.
    char resolved[PATH_MAX];
    if (!::realpath("/proc/self/exe", resolved))
        return system_error(errno);
    set_up(app.package_info().name, resolved);
    return {};
}

void Autostart::set_up(std::string name, std::filesystem::path executable)
{
    m_name = std::move(name);
    m_executable = std::move(executable);
}

Result<std::filesystem::path> Autostart::agent_path() const
{
    // An empty finder counts as no home, the same as one that finds none.
    auto home = m_home ? m_home() : std::nullopt;
    if (!home)
        return Error(home_not_found);
    // For a home "/home/u" and the name "notes", this gives
    // "/home/u/Library/LaunchAgents/notes.plist".
    return *home / "Library" / "LaunchAgents" / (m_name + ".plist");
}

Result<void> Autostart::enable() const
{
    std::error_code ignored;
    // The error_code form keeps a failing check from throwing; it then reads as a missing
    // executable.
    if (!std::filesystem::exists(m_executable, ignored))
        return Error("app path doesn't exist: " + m_executable.string());
    if (!m_executable.is_absolute())
        return Error("app path is not absolute: " + m_executable.string());
    auto path = agent_path();
    if (!path)
        return path.error();
    auto folder = path->parent_path();
    struct stat info;
    // Any failure of stat, not only a missing folder, leads to creating it; mkdir then reports
    // what is wrong.
    if (::stat(folder.c_str(), &info) != 0) {
        // A Mac home always holds "Library"; a home here usually does not, so it
        // is made too (with the umask's default rights). Nothing above it is: a
        // missing home folder fails as the system reports it.
        auto library = folder.parent_path();
        // mkdir runs only when stat fails; EEXIST is tolerated when the folder appears in between.
        if (::stat(library.c_str(), &info) != 0 && ::mkdir(library.c_str(), 0777) != 0 && errno != EEXIST)
            return system_error(errno);
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
            return system_error(errno);
    }
    // No associated bundle identifiers are given, so that array is written empty.
    return write_all(*path, launch_agent_plist(m_name, m_executable.string(), m_arguments, {}));
}

Result<void> Autostart::disable() const
{
    auto path = agent_path();
    if (!path)
        return {}; // nothing to remove without a home folder
    // A file that is already gone counts as disabled, so disabling twice succeeds.
    if (::unlink(path->c_str()) != 0 && errno != ENOENT)
        return system_error(errno);
    return {};
}

Result<bool> Autostart::is_enabled() const
{
    auto path = agent_path();
    if (!path)
        return path.error();
    struct stat info;
    // Any failure of stat, a denied one included, reads as not enabled rather than as an error.
    return ::stat(path->c_str(), &info) == 0;
}

} // namespace platform::facilities::autostart
