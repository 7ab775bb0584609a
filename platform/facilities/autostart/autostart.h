#pragma once

// The launch-at-login facility: a per-user launch agent, the property list
// "<name>.plist" in $HOME/Library/LaunchAgents, which exists exactly while launch
// at login is on. Nothing is registered with a service manager when it changes.
//
// Threading: enable, disable and is_enabled may run on any thread; each writes or
// removes the whole file, so of two at once the last to finish decides.

#include "platform/webview/app.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::facilities::autostart {

enum class MacosLauncher {
    LaunchAgent,
};

// Finds the user's home folder; none when there is none.
using HomeFinder = std::function<std::optional<std::filesystem::path>()>;

// $HOME when set and not empty, else the home folder of the user's passwd entry.
std::optional<std::filesystem::path> find_home();

// The agent file's text: fourteen lines, two-space indentation, no line feed after
// the last line; the label, the program and its arguments as XML character data.
std::string launch_agent_plist(std::string_view label, std::string_view program, std::span<const std::string> arguments,
    std::span<const std::string> associated_bundle_identifiers);

class Autostart final : public webview::Facility {
public:
    // `arguments`: program arguments after the executable path.
    explicit Autostart(MacosLauncher launcher, std::vector<std::string> arguments = {}, HomeFinder home = find_home);

    std::string_view name() const override { return "autostart"; }
    // Records the package name and the canonical path of the running executable
    // (/proc/self/exe); a path that cannot be made canonical fails the build.
    Result<void> initialize(webview::App&, const nlohmann::json& settings) override;

    // What initialize records, as given (tests set it up with paths of their own).
    void set_up(std::string name, std::filesystem::path executable);

    Result<void> enable() const;
    Result<void> disable() const;
    Result<bool> is_enabled() const;

private:
    Result<std::filesystem::path> agent_path() const;

    // A launch agent is the only mode there is, so nothing reads it yet.
    [[maybe_unused]] MacosLauncher m_launcher;
    std::vector<std::string> m_arguments;
    HomeFinder m_home;
    std::string m_name;
    std::filesystem::path m_executable;
};

} // namespace platform::facilities::autostart
