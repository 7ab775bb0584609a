#pragma once

// The update facility ("updater"): checks the release feed, downloads and verifies a
// package against the trusted minisign key, installs it over the application
// bundle, and starts the application again after its orderly exit.

#include "platform/base/result.h"
#include "platform/facilities/updater/checker.h"
#include "platform/webview/app.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform::facilities::updater {

class Updater final : public webview::Facility {
public:
    std::string_view name() const override { return "updater"; }
    // Reads {"endpoints": [URL, ...], "pubkey": base64 key file}, and installs the
    // application's restart hook (restart.h).
    Result<void> initialize(webview::App&, const nlohmann::json& settings) override;

    // Turns the exit into a restart when restart_when_exiting asked for one before.
    void on_exit(webview::App&) override;

    const std::vector<std::string>& endpoints() const { return m_endpoints; }
    const std::string& public_key() const { return m_public_key; }

private:
    friend void restart_when_exiting(const webview::App&);

    std::vector<std::string> m_endpoints;
    std::string m_public_key;

    std::mutex m_exit_mutex;
    bool m_exit_cleaned_up = false; // on_exit has run
    bool m_restart_at_exit = false;
};

// For a restart the event loop did not take because the application is already
// ending (its loop has closed): the application still starts again. While the
// exit clean-up is still to come, the exit becomes a restart and this returns;
// once it has passed, the bundle's executable is started at once, from the calling
// thread, and this does not return. Any thread but the main one.
void restart_when_exiting(const webview::App&);

// The checker for the application: its "updater" facility's endpoints and key and
// the running version (the package version). Any thread.
Result<Checker> checker(const webview::App&);

} // namespace platform::facilities::updater
