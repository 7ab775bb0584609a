#pragma once

// The window-state facility: loads the file when the application is built,
// restores each window that is not excluded when it is created, follows its moves
// and close requests, and saves every such open window at an orderly exit.

#include "platform/facilities/window_state/state_file.h"
#include "platform/webview/app.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::facilities::window_state {

enum StateFlags : unsigned {
    Size = 1 << 0,
    Position = 1 << 1,
    Maximized = 1 << 2,
    Visible = 1 << 3,
    Decorations = 1 << 4,
    Fullscreen = 1 << 5,
    All = Size | Position | Maximized | Visible | Decorations | Fullscreen,
};

class WindowStateFacility final : public webview::Facility {
public:
    WindowStateFacility(std::vector<std::string> excluded_labels, unsigned flags = StateFlags::All);
    ~WindowStateFacility() override;

    std::string_view name() const override { return "window-state"; }
    Result<void> initialize(webview::App&, const nlohmann::json&) override;
    void on_window_created(webview::App&, webview::Window&) override;
    void on_exit(webview::App&) override;

    struct Tracked;

private:
    bool excluded(std::string_view label) const;

    std::vector<std::string> m_excluded;
    unsigned m_flags;
    std::filesystem::path m_path;
    StateMap m_states;
    std::vector<std::unique_ptr<Tracked>> m_tracked;
};

} // namespace platform::facilities::window_state
