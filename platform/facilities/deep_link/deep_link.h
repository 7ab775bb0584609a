#pragma once

// Deep-link delivery. The desktop entry registers the "kestrafel" scheme, so the
// system starts the shell with the URL as an argument. The first instance's own
// such arguments are delivered once a listener exists; a later launch's reach the
// running instance through the single-instance message. Each delivery is one
// application-wide event, "deep-link://new-url", whose payload is a JSON array of
// the URLs as text, in the order given; arguments that do not parse as URLs of a
// registered scheme are left out.

#include "platform/webview/app.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::facilities::deep_link {

inline constexpr std::string_view new_url_event = "deep-link://new-url";

// The URLs among the arguments (program path first, skipped) whose scheme is one
// of the schemes, serialised.
std::vector<std::string> urls_in_arguments(const std::vector<std::string>& arguments,
                                           const std::vector<std::string>& schemes);

class DeepLink final : public webview::Facility {
public:
    std::string_view name() const override { return "deep-link"; }
    Result<void> initialize(webview::App&, const nlohmann::json& settings) override;

    // Delivers the URLs among a later launch's arguments. Any thread.
    void deliver_arguments(webview::App&, const std::vector<std::string>& arguments);
    // The latest delivery.
    std::vector<std::string> current() const;

private:
    void deliver(webview::App&, std::vector<std::string> urls);

    std::vector<std::string> m_schemes;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_current;
};

} // namespace platform::facilities::deep_link
