/*
 * Gives every copy of a Responder one shared state whose atomic flag lets the first resolve or
 * reject, or else the state's destruction after the last copy goes, send the single answer.
 */
#include "platform/webview/invoke.h"

#include <atomic>

namespace platform::webview {

struct Responder::State {
    Send send;
    std::atomic<bool> answered { false };

    ~State()
    {
        // exchange tests and sets the flag in one step, so a resolve racing on another thread and
        // this destructor cannot both send.
        if (!answered.exchange(true) && send)
            send(false, nlohmann::json("the command was dropped without an answer"));
    }
};

Responder::Responder(Send send)
    : m_state(std::make_shared<State>())
{
    m_state->send = std::move(send);
}

void Responder::resolve(InvokeResponse value) const
{
    if (!m_state->answered.exchange(true))
        m_state->send(true, std::move(value));
}

void Responder::reject(nlohmann::json value) const
{
    if (!m_state->answered.exchange(true))
        m_state->send(false, std::move(value));
}

} // namespace platform::webview
