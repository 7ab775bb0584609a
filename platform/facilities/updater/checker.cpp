/*
 * Turns a release feed into an update decision, then downloads, authenticates and installs the
 * package. read_feed_response maps an HTTP status and JSON body to no update, an Update or an
 * Error, and Checker::check applies it to the first endpoint whose request and feed both succeed.
 * The Update from check goes to download_and_verify, which returns bytes only after the signature
 * and the signed version match, and those bytes go to install. Transfer and unpack limits are
 * shared by these calls and can be replaced through the setters, and the install target defaults
 * to the running bundle moved with pkexec.
 */
#include "platform/facilities/updater/checker.h"

#include "platform/facilities/updater/http.h"
#include "platform/facilities/updater/minisign.h"
#include "platform/facilities/updater/release.h"

#include <nlohmann/json.hpp>

namespace platform::facilities::updater {

Result<std::optional<Update>> read_feed_response(long status, std::string_view body, const SemVer& current_version)
{
    // 204 is handled before the 2xx range check, so its empty body is never parsed as JSON.
    if (status == 204)
        return std::optional<Update>();
    if (status < 200 || status > 299)
        return Error("Could not fetch a valid release JSON from the remote");

    nlohmann::json json;
    // A parse error becomes this call's Error instead of an exception, so check can still try the
    // next endpoint.
    try {
        json = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& error) {
        return Error(error.what());
    }
    auto release = parse_release(json);
    if (!release)
        return std::move(release).error();
    // The package is looked up before the comparison, so a feed without this
    // platform fails even when it offers nothing newer.
    auto package = package_for_platform(*release);
    if (!package)
        return std::move(package).error();
    // An equal or older release is no update: with current 1.4.0, a feed offering 1.4.0 or 1.3.9
    // gives an empty optional.
    if (release->version <= current_version)
        return std::optional<Update>();
    return std::optional<Update>(Update { release->version, std::move(package->url), std::move(package->signature) });
}

Checker::Checker(std::vector<std::string> endpoints, std::string public_key, SemVer current_version)
    : m_endpoints(std::move(endpoints))
    , m_public_key(std::move(public_key))
    , m_current_version(std::move(current_version))
{
}

Result<std::optional<Update>> Checker::check() const
{
    // Only the latest failure is kept: if three endpoints fail, the caller sees the third one's
    // error.
    std::optional<Error> last_error;
    for (auto& endpoint : m_endpoints) {
        auto response = http_get(endpoint, "application/json", m_transfer_limits, m_transfer_limits.max_feed_bytes);
        if (!response) {
            last_error = std::move(response).error();
            continue;
        }
        auto update = read_feed_response(response->status, response->body, m_current_version);
        // The first feed that reads cleanly ends the loop, even when it reports no update, so a
        // 204 never falls through to later endpoints.
        if (update)
            return update;
        last_error = std::move(update).error();
    }
    if (last_error)
        return std::move(*last_error);
    // Reached only when m_endpoints is empty, because every failing iteration sets last_error.
    return Error("the updater has no endpoints");
}

Result<std::vector<std::uint8_t>> Checker::download_and_verify(const Update& update) const
{
    // Packages use max_package_bytes rather than the much smaller feed limit.
    auto response
        = http_get(update.url, "application/octet-stream", m_transfer_limits, m_transfer_limits.max_package_bytes);
    if (!response)
        return std::move(response).error();
    if (response->status < 200 || response->status > 299) {
        std::string status = std::to_string(response->status);
        // The reason phrase is added when present, giving for example "404 Not Found".
        if (!response->reason.empty())
            status += " " + response->reason;
        return Error("Download request failed with status: " + status);
    }
    std::vector<std::uint8_t> bytes(response->body.begin(), response->body.end());
    response->body.clear();

    // Only bytes signed by the trusted key, for the announced version, go further.
    auto trusted_comment = verify_minisign(bytes, m_public_key, update.signature);
    if (!trusted_comment)
        return std::move(trusted_comment).error();
    // The version in the verified trusted comment must match update.version, so a feed cannot pair
    // a validly signed old package with a newer version number.
    if (auto same = check_signed_version(*trusted_comment, update.version.to_string()); !same)
        return std::move(same).error();
    return bytes;
}

Result<void> Checker::install(std::span<const std::uint8_t> package) const
{
    // An explicit target set through set_install_target replaces both the bundle lookup and the
    // default helper.
    if (m_install_target)
        return install_package(package, m_install_target->bundle, m_install_target->admin, m_unpack_limits);
    auto bundle = installed_bundle();
    if (!bundle)
        return std::move(bundle).error();
    // By default, pkexec is looked up on PATH and the helper script is taken from the running
    // bundle.
    return install_package(package, *bundle, AdminMove { "pkexec", installed_admin_helper(*bundle) }, m_unpack_limits);
}

} // namespace platform::facilities::updater
