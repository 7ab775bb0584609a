/*
 * Keeps the native table of page event listeners and turns one emission into a single script for a
 * window's pages. listen appends a listener whose identifier comes from one counter shared by all
 * windows, starting at 1. unlisten and forget_window erase entries, and dispatch_script walks the
 * table in insertion order. For each matching listener it adds a guarded call to the page handler
 * through window.__KESTRAFEL__.runCallback.
 */
#include "platform/bridge/events.h"

#include "platform/bridge/ipc_request.h"

#include <algorithm>

namespace platform::bridge {

bool is_valid_event_name(std::string_view name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '/'
            || c == ':' || c == '_';
    });
}

std::uint32_t EventListeners::listen(
    std::string window_label, std::string event, std::optional<std::string> target, std::uint32_t handler)
{
    auto id = m_next_id++;
    m_listeners.push_back({ id, std::move(window_label), std::move(event), std::move(target), handler });
    return id;
}

void EventListeners::unlisten(std::string_view window_label, std::string_view event, std::uint32_t id)
{
    // An identifier removes a listener only together with the window and event it was registered
    // under, so one window's pages cannot remove another window's listener by its number.
    std::erase_if(m_listeners, [&](const Listener& listener) {
        return listener.id == id && listener.window_label == window_label && listener.event == event;
    });
}

void EventListeners::forget_window(std::string_view window_label)
{
    std::erase_if(m_listeners, [&](const Listener& listener) { return listener.window_label == window_label; });
}

std::optional<std::string> EventListeners::dispatch_script(std::string_view window_label, std::string_view event,
    const std::optional<std::string>& emitted_to, const nlohmann::json& payload) const
{
    std::string calls;
    for (auto& listener : m_listeners) {
        if (listener.window_label != window_label || listener.event != event)
            continue;
        // A listener bound to a target hears only what is sent to that target.
        if (listener.target && listener.target != emitted_to)
            continue;
        // One listener's failure does not keep the event from the others.
        calls += "try{b.runCallback(" + std::to_string(listener.handler)
            + ",{event:e,payload:p,id:" + std::to_string(listener.id) + "})}catch(x){console.error(x)}";
    }
    if (calls.empty())
        return std::nullopt;
    // The event name and payload are written once as JSON literals into e and p and shared by
    // every call. The script returns quietly when the page has no bridge object. For example,
    // handlers 7 and 9 give two try blocks in listen order.
    return "(function(){var b=window.__KESTRAFEL__;if(!b)return;var e=" + to_json_text(nlohmann::json(event))
        + ",p=" + to_json_text(payload) + ";" + calls + "})();";
}

} // namespace platform::bridge
