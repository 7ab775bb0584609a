#pragma once

// Events to pages: which page functions listen to which event in which window,
// and the small script that delivers an emission to them. A page listens through
// the event commands ("plugin:event|listen" / "unlisten"); the shell's code
// emits through App::emit and App::emit_to.
//
// Plain values without locks: the bridge keeps them on the main thread.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::bridge {

// Event names are letters, digits, "-", "/", ":" and "_": they end up in scripts
// and in the native listener table, so nothing else is accepted from a page.
bool is_valid_event_name(std::string_view);

class EventListeners {
public:
    // A page of the window `window_label` listens to `event` with the page
    // function `handler`. `target`: the window label whose emissions it hears, or
    // std::nullopt for every emission that reaches its page. Returns the
    // listener's identifier.
    std::uint32_t listen(
        std::string window_label, std::string event, std::optional<std::string> target, std::uint32_t handler);
    // Removes a listener of that window's pages; unknown identifiers are ignored.
    void unlisten(std::string_view window_label, std::string_view event, std::uint32_t id);
    // Drops every listener of the window's pages (a new document replaced them).
    void forget_window(std::string_view window_label);

    // The script that runs each listening page function of the window's pages
    // with {"event", "payload", "id"}; std::nullopt when none listens.
    // `emitted_to`: the window label an emit_to addressed, std::nullopt for emit.
    std::optional<std::string> dispatch_script(std::string_view window_label, std::string_view event,
        const std::optional<std::string>& emitted_to, const nlohmann::json& payload) const;

private:
    struct Listener {
        std::uint32_t id;
        std::string window_label;
        std::string event;
        std::optional<std::string> target;
        std::uint32_t handler;
    };
    std::vector<Listener> m_listeners;
    std::uint32_t m_next_id = 1;
};

} // namespace platform::bridge
