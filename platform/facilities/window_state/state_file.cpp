#include "platform/facilities/window_state/state_file.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <unistd.h>

namespace platform::facilities::window_state {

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

template<typename T>
bool read_integer(const nlohmann::json& object, const char* key, T& out)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return false;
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
    auto root = nlohmann::json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return std::nullopt;
    StateMap states;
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
    std::filesystem::path base = home && *home ? home : "/";
    return base / "Library" / "Application Support" / std::string(identifier) / ".window-state.json";
}

StateMap load(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::stringstream buffer;
    buffer << in.rdbuf();
    return decode(buffer.str()).value_or(StateMap {});
}

Result<void> save(const std::filesystem::path& path, const StateMap& states)
{
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error)
        return Error(error.message());
    auto temporary = path;
    temporary += ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return Error(std::strerror(errno));
        out << encode(states);
        out.flush();
        if (!out) {
            std::filesystem::remove(temporary, error);
            return Error("failed to write the window state");
        }
    }
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return Error(error.message());
    }
    return {};
}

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
    return false;
}

} // namespace platform::facilities::window_state
