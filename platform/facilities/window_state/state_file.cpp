/*
 * Converts a map of per-window states to and from pretty-printed JSON, reads and writes that file,
 * and fits saved geometry to the current monitors. encode writes each entry's fields in a fixed
 * order, and decode rejects the whole text when any entry is incomplete or out of range. load
 * reads a bounded regular file and passes it to decode. save writes a temporary file named after
 * the process id and renames it over the target, and remove_stale_temporaries deletes such files
 * whose process has ended. fit_to_display and on_some_monitor work only on monitor rectangles and
 * share no state with the file functions.
 */
#include "platform/facilities/window_state/state_file.h"

#include "platform/base/unique_handle.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace platform::facilities::window_state {

namespace {

// A save writes "<file>.tmp-<process id>" and renames it over the file.
constexpr char TEMPORARY_MARK[] = ".tmp-";

} // namespace

// ordered_json keeps insertion order, so the fields come out as written here, while labels come in
// the map's sorted order; an empty map gives "{}".
std::string encode(const StateMap& states)
{
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    for (auto& [label, s] : states) {
        nlohmann::ordered_json entry;
        entry["width"] = s.width;
        entry["height"] = s.height;
        entry["x"] = s.x;
        entry["y"] = s.y;
        entry["prev_x"] = s.prev_x;
        entry["prev_y"] = s.prev_y;
        entry["maximized"] = s.maximized;
        entry["visible"] = s.visible;
        entry["decorated"] = s.decorated;
        entry["fullscreen"] = s.fullscreen;
        root[label] = std::move(entry);
    }
    return root.dump(2);
}

namespace {

// Accepts only JSON integers, so 10.0 or "10" fail, and refuses values outside T's range instead
// of wrapping: a width of -1 fails against uint32's minimum of 0, and an x of 3000000000 fails
// against int32's maximum.
template<typename T>
bool read_integer(const nlohmann::json& object, const char* key, T& out)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return false;
    // Nonnegative integers are held as unsigned, so they are compared against the maximum only.
    if (it->is_number_unsigned()) {
        auto v = it->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return false;
        out = static_cast<T>(v);
        return true;
    }
    auto v = it->get<std::int64_t>();
    if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min())
        || v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        return false;
    out = static_cast<T>(v);
    return true;
}

// Only true and false count; 0 and 1 are refused.
bool read_bool(const nlohmann::json& object, const char* key, bool& out)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_boolean())
        return false;
    out = it->get<bool>();
    return true;
}

} // namespace

std::optional<StateMap> decode(std::string_view text)
{
    // With exceptions disabled, a syntax error yields a discarded value instead of a throw.
    auto root = nlohmann::json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return std::nullopt;
    StateMap states;
    // One bad entry discards the whole file, not just that window; keys beyond the ten fields are
    // ignored.
    for (auto& [label, entry] : root.items()) {
        if (!entry.is_object())
            return std::nullopt;
        WindowState s;
        if (!read_integer(entry, "width", s.width) || !read_integer(entry, "height", s.height)
            || !read_integer(entry, "x", s.x) || !read_integer(entry, "y", s.y)
            || !read_integer(entry, "prev_x", s.prev_x) || !read_integer(entry, "prev_y", s.prev_y)
            || !read_bool(entry, "maximized", s.maximized) || !read_bool(entry, "visible", s.visible)
            || !read_bool(entry, "decorated", s.decorated) || !read_bool(entry, "fullscreen", s.fullscreen))
            return std::nullopt;
        states.emplace(label, s);
    }
    return states;
}

std::filesystem::path file_path(std::string_view identifier)
{
    const char* home = std::getenv("HOME");
    // An unset or empty HOME falls back to the root directory.
    std::filesystem::path base = home && *home ? home : "/";
    return base / "Library" / "Application Support" / std::string(identifier) / ".window-state.json";
}

StateMap load(const std::filesystem::path& path)
{
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal if one is opened.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return {};
    struct stat info;
    // fstat on the open descriptor checks the very file that will be read, not whatever the path
    // names later.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > static_cast<off_t>(MAX_FILE_SIZE))
        return {};
    // The file may grow after fstat: one byte past the bound tells.
    std::string text(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t size = 0;
    for (;;) {
        // The buffer is full: a 300-byte file gets 301 bytes, so filling them means it grew; it
        // doubles to 602, capped at MAX_FILE_SIZE + 1, and once that cap is filled the file is too
        // large.
        if (size == text.size()) {
            if (text.size() > MAX_FILE_SIZE)
                return {};
            text.resize(std::min(text.size() * 2, MAX_FILE_SIZE + 1));
        }
        auto n = ::read(fd.get(), text.data() + size, text.size() - size);
        if (n == 0)
            break;
        if (n < 0) {
            // An interrupted read is retried rather than treated as failure.
            if (errno == EINTR)
                continue;
            return {};
        }
        size += static_cast<std::size_t>(n);
    }
    // Drops the unused tail so no trailing zero bytes reach the parser.
    text.resize(size);
    return decode(text).value_or(StateMap {});
}

Result<void> save(const std::filesystem::path& path, const StateMap& states)
{
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error)
        return Error(error.message());
    auto temporary = path;
    // For example ".window-state.json.tmp-1234": each process has its own name, so two saving at
    // once never share a temporary file.
    temporary += TEMPORARY_MARK + std::to_string(::getpid());
    // A file left at this name by an earlier process of the same id goes first;
    // the new one is never opened through a link.
    ::unlink(temporary.c_str());
    // O_EXCL fails if anything, a link included, already has this name, so the file written is
    // always newly created; the mode is reduced by the umask.
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd)
        return Error(std::strerror(errno));
    auto text = encode(states);
    for (std::size_t written = 0; written < text.size();) {
        auto n = ::write(fd.get(), text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // errno is saved first because unlink may overwrite it.
            auto write_error = errno;
            ::unlink(temporary.c_str());
            return Error(std::strerror(write_error));
        }
        written += static_cast<std::size_t>(n);
    }
    // The descriptor is closed before the rename, which replaces the target in one step, so
    // readers see the old or the new contents.
    fd.reset();
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        auto rename_error = errno;
        ::unlink(temporary.c_str());
        return Error(std::strerror(rename_error));
    }
    return {};
}

void remove_stale_temporaries(const std::filesystem::path& path)
{
    auto prefix = path.filename().string() + TEMPORARY_MARK;
    std::error_code error;
    // A missing folder or an iteration error ends the loop silently.
    for (std::filesystem::directory_iterator it(path.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        auto name = it->path().filename().string();
        if (!name.starts_with(prefix))
            continue;
        // Only names this module makes: the prefix and a process id.
        pid_t pid = 0;
        // From ".window-state.json.tmp-1234" this takes "1234"; "tmp-" or "tmp-12a" fail the
        // full-parse check and are kept.
        auto digits = std::string_view(name).substr(prefix.size());
        auto [rest, status] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
        if (status != std::errc() || rest != digits.data() + digits.size() || pid <= 0)
            continue;
        // A save in progress belongs to a process that still runs (another user's
        // process of that id answers EPERM, and its file stays too).
        if (pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH)) {
            std::error_code ignored;
            // Removal errors are ignored; the file is tried again on a later call.
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

// The size only shrinks and the position is untouched: monitors of 1920x1080 at (0,0) and
// 1280x1024 at (1920,0) give an extent of 3200x1080, so 4000x900 becomes 3200x900.
WindowState fit_to_display(WindowState state, const std::vector<webview::Monitor>& monitors)
{
    if (monitors.empty()) {
        state.width = 0;
        state.height = 0;
        return state;
    }
    // Seeded with the first monitor so the box starts as a real rectangle.
    double left = monitors[0].position.x, top = monitors[0].position.y;
    double right = left + monitors[0].size.width, bottom = top + monitors[0].size.height;
    for (auto& m : monitors) {
        left = std::min(left, m.position.x);
        top = std::min(top, m.position.y);
        right = std::max(right, m.position.x + m.size.width);
        bottom = std::max(bottom, m.position.y + m.size.height);
    }
    // floor drops a fractional pixel of scaled extents.
    state.width = static_cast<std::uint32_t>(std::clamp(std::floor(right - left), 0.0, double(state.width)));
    state.height = static_cast<std::uint32_t>(std::clamp(std::floor(bottom - top), 0.0, double(state.height)));
    return state;
}

// A window at x -100 of width 800 on a monitor from 0 to 1920 passes by its right corners; one
// larger than a monitor on every side has no corner on it and fails.
bool on_some_monitor(double x, double y, double width, double height, const std::vector<webview::Monitor>& monitors)
{
    const double corners[4][2] = { { x, y }, { x + width, y }, { x, y + height }, { x + width, y + height } };
    for (auto& m : monitors) {
        for (auto& c : corners) {
            if (c[0] >= m.position.x && c[0] < m.position.x + m.size.width && c[1] >= m.position.y
                && c[1] < m.position.y + m.size.height)
                return true;
        }
    }
    // Also reached with no monitors.
    return false;
}

} // namespace platform::facilities::window_state
