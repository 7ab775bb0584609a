#pragma once

// System-wide hot keys: a key combination grabbed on the X11 root window, so that
// it reaches the application whichever window has the focus. Each press and each
// release of a registered combination is reported once; a key held down is one
// press, however long the keyboard repeats it.

#include "platform/base/result.h"
#include "platform/webview/app.h"

#include <functional>
#include <memory>
#include <string_view>

namespace platform::facilities::global_shortcut {

// `shortcut` is the accelerator text as it was registered; `pressed` is false for
// the release. Main thread.
using ShortcutHandler = std::function<void(webview::App&, std::string_view shortcut, bool pressed)>;

class GlobalShortcut final : public webview::Facility {
public:
    explicit GlobalShortcut(ShortcutHandler);
    ~GlobalShortcut() override;

    std::string_view name() const override { return "global-shortcut"; }
    Result<void> initialize(webview::App&, const nlohmann::json& settings) override;
    void on_exit(webview::App&) override;

    // Grabs the combination ("CmdOrCtrl+Alt+P"; CmdOrCtrl is Control here) on the
    // root window, also with Caps Lock and Num Lock on. Fails with "the key
    // combination is already grabbed by another application" when another X
    // client holds it, and changes nothing then. Main thread, after the
    // application was built.
    Result<void> register_shortcut(std::string_view accelerator);
    // Releases the grab. Main thread.
    Result<void> unregister_shortcut(std::string_view accelerator);
    bool is_registered(std::string_view accelerator) const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform::facilities::global_shortcut
