#include "platform/facilities/updater/updater.h"

#include "platform/facilities/updater/restart.h"
#include "platform/webview/app_impl.h"

namespace platform::facilities::updater {

Result<void> Updater::initialize(webview::App& app, const nlohmann::json& settings)
{
    if (!settings.is_null()) {
        auto endpoints = settings.find("endpoints");
        if (!settings.is_object() || endpoints == settings.end() || !endpoints->is_array())
            return Error("the settings need \"endpoints\", an array of URLs");
        std::vector<std::string> urls;
        for (auto& endpoint : *endpoints) {
            if (!endpoint.is_string())
                return Error("the settings need \"endpoints\", an array of URLs");
            urls.push_back(endpoint.get<std::string>());
        }
        auto pubkey = settings.find("pubkey");
        if (pubkey == settings.end() || !pubkey->is_string())
            return Error("the settings need \"pubkey\", a minisign public key in base64");
        m_endpoints = std::move(urls);
        m_public_key = pubkey->get<std::string>();
    }

    // After an orderly exit that asked for a restart, start the bundle's executable
    // with the arguments this process had. The hook lives in the application's own
    // state, so it never outlives what it reads.
    webview::App::Impl* impl = app.impl().get();
    impl->restart_hook = [impl] { restart_process(impl->arguments); };
    return {};
}

void Updater::on_exit(webview::App& app)
{
    std::lock_guard lock(m_exit_mutex);
    m_exit_cleaned_up = true;
    // Read on this thread after every facility's clean-up, so the restart follows
    // the clean-up as an ordinary one would.
    if (m_restart_at_exit)
        app.impl()->restart_requested = true;
}

void restart_when_exiting(const webview::App& app)
{
    if (auto facility = app.facility<Updater>()) {
        std::lock_guard lock(facility->m_exit_mutex);
        if (!facility->m_exit_cleaned_up) {
            facility->m_restart_at_exit = true;
            return;
        }
    }
    restart_process(app.arguments());
}

Result<Checker> checker(const webview::App& app)
{
    auto facility = app.facility<Updater>();
    if (!facility)
        return Error("the updater facility is not registered");
    if (facility->endpoints().empty())
        return Error("the updater has no endpoints");
    if (facility->public_key().empty())
        return Error("the updater has no public key");
    return Checker(facility->endpoints(), facility->public_key(), app.package_info().version);
}

} // namespace platform::facilities::updater
