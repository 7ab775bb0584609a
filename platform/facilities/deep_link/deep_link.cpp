/*
 * Finds URLs of the configured schemes among command-line arguments and emits them as one event:
 * initialize reads the schemes from settings and holds this launch's URLs until the event has a
 * listener, deliver_arguments posts a later launch's URLs to the main thread, and deliver stores
 * them as the current set under the mutex before emitting. Until initialize has filled the scheme
 * list, no argument matches and nothing is delivered.
 */
#include "platform/facilities/deep_link/deep_link.h"

#include "platform/url/url.h"

#include <algorithm>

namespace platform::facilities::deep_link {

std::vector<std::string> urls_in_arguments(const std::vector<std::string>& arguments,
                                           const std::vector<std::string>& schemes)
{
    std::vector<std::string> urls;
    // Starts at one, so the program path in position zero is never taken as a URL.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        auto parsed = url::URL::parse(arguments[i]);
        if (!parsed)
            continue;
        if (std::find(schemes.begin(), schemes.end(), parsed->scheme()) == schemes.end())
            continue;
        // The parsed URL's serialised text is delivered, not the argument as typed.
        urls.emplace_back(parsed->href());
    }
    return urls;
}

Result<void> DeepLink::initialize(webview::App& app, const nlohmann::json& settings)
{
    // {"desktop": {"schemes": ["kestrafel"]}}
    if (settings.is_object()) {
        auto desktop = settings.find("desktop");
        if (desktop != settings.end() && desktop->is_object()) {
            auto schemes = desktop->find("schemes");
            if (schemes != desktop->end() && schemes->is_array())
                for (auto& s : *schemes)
                    if (s.is_string())
                        m_schemes.push_back(s.get<std::string>());
        }
    }
    // This launch's own URLs wait for the first listener of the event: set-up
    // installs it once the windows exist.
    auto urls = urls_in_arguments(app.arguments(), m_schemes);
    if (!urls.empty()) {
        auto self = this;
        app.when_listened(new_url_event, [self, urls](webview::App& app) { self->deliver(app, urls); });
    }
    return {};
}

void DeepLink::deliver_arguments(webview::App& app, const std::vector<std::string>& arguments)
{
    auto urls = urls_in_arguments(arguments, m_schemes);
    if (urls.empty())
        return;
    auto self = this;
    // Listeners run on the main thread, where the event is sent.
    (void)app.run_on_main_thread([self, app, urls]() mutable { self->deliver(app, urls); });
}

void DeepLink::deliver(webview::App& app, std::vector<std::string> urls)
{
    {
        std::lock_guard lock(m_mutex);
        // Stored before the event is sent, so a listener that calls current() sees this same
        // delivery.
        m_current = urls;
    }
    (void)app.emit(new_url_event, nlohmann::json(urls));
}

std::vector<std::string> DeepLink::current() const
{
    std::lock_guard lock(m_mutex);
    return m_current;
}

} // namespace platform::facilities::deep_link
