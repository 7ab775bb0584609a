#include "native/mod.h"

#include "native/macos/biometrics.h"

namespace native {

platform::runtime::Task<bool> biometric_authenticate(std::optional<platform::webview::Window> owner, std::string reason)
{
    // The system refuses an empty reason; that is a failure like any other.
    if (reason.empty())
        co_return false;
    auto confirmed = co_await macos::biometrics::authenticate(std::move(reason));
    owner.reset();
    co_return confirmed;
}

} // namespace native
