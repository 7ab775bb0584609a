#pragma once

// The update facility ("updater"): checks the release feed, downloads and verifies a
// package against the trusted minisign key, installs it over the application
// bundle, and starts the application again after its orderly exit.

#include "platform/base/result.h"
#include "platform/facilities/updater/checker.h"
#include "platform/webview/app.h"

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

    const std::vector<std::string>& endpoints() const { return m_endpoints; }
    const std::string& public_key() const { return m_public_key; }

private:
    std::vector<std::string> m_endpoints;
    std::string m_public_key;
};

// The checker for the application: its "updater" facility's endpoints and key and
// the running version (the package version). Any thread.
Result<Checker> checker(const webview::App&);

} // namespace platform::facilities::updater
