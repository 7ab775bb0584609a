#pragma once

// The invoke key: a secret made once per launch that every page call must carry.
// Only the bridge's own script in the application's windows knows it, so a
// request to the "ipc" scheme from anywhere else (another page's frame, a stale
// page of an earlier launch) is dropped before anything runs.
//
// The key is never logged, printed or put in an error text.

#include "platform/base/result.h"

#include <string>
#include <string_view>

namespace platform::bridge {

class InvokeKey {
public:
    // 16 bytes from the operating system's random source, Z85-encoded to 20
    // characters. Fails only when the random source cannot be initialised.
    static Result<InvokeKey> generate();

    // The key's text, for the page script that carries it. Never log it.
    const std::string& text() const { return m_text; }

    // Compares in constant time, so that the time a refusal takes tells nothing
    // about how much of a guess was right.
    bool matches(std::string_view candidate) const;

private:
    explicit InvokeKey(std::string text)
        : m_text(std::move(text))
    {
    }

    std::string m_text;
};

} // namespace platform::bridge
