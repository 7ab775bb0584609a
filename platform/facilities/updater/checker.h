#pragma once

// The update checker: the feed, the download and its verification, the install.
//
// Threading: every operation blocks (HTTP, file system, the administrator prompt)
// and may run on any thread but the main one; run them on the runtime's pool for
// blocking work.

#include "platform/base/result.h"
#include "platform/base/semver.h"
#include "platform/facilities/updater/http.h"
#include "platform/facilities/updater/install.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::facilities::updater {

// A release newer than the running version, with the package for this platform.
struct Update {
    SemVer version;
    std::string url;
    std::string signature;
};

// Reads the feed's answer: 204 is no update; another 2xx is a release JSON, newer or
// not; any other status fails with "Could not fetch a valid release JSON from the
// remote". The package for this platform must exist even when the release is not
// newer.
Result<std::optional<Update>> read_feed_response(long status, std::string_view body, const SemVer& current_version);

class Checker {
public:
    Checker(std::vector<std::string> endpoints, std::string public_key, SemVer current_version);

    // GETs the feed (the endpoints in order, until one answers) and reads it.
    Result<std::optional<Update>> check() const;

    // Downloads the package into memory and verifies its signature and the version
    // its trusted comment names. The bytes are returned only when they verify.
    Result<std::vector<std::uint8_t>> download_and_verify(const Update&) const;

    // Installs verified bytes over the install target: by default the running
    // application's bundle, moved through its own helper when administrator rights
    // are needed.
    Result<void> install(std::span<const std::uint8_t> package) const;

    struct InstallTarget {
        std::filesystem::path bundle;
        AdminMove admin;
    };
    void set_install_target(InstallTarget target) { m_install_target = std::move(target); }

    // Limits other than the defaults (tests make them short or small).
    void set_transfer_limits(TransferLimits limits) { m_transfer_limits = limits; }
    void set_unpack_limits(UnpackLimits limits) { m_unpack_limits = limits; }

private:
    std::vector<std::string> m_endpoints;
    std::string m_public_key;
    SemVer m_current_version;
    std::optional<InstallTarget> m_install_target;
    TransferLimits m_transfer_limits;
    UnpackLimits m_unpack_limits;
};

} // namespace platform::facilities::updater
