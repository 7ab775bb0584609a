// The authentication context: no biometrics here; owner authentication by polkit.

#include "platform/local_authentication/context.h"

#include "platform/local_authentication/polkit_authority.h"

#include <system_error>
#include <thread>

namespace platform::local_authentication {

namespace {

// LAErrorBiometryNotAvailable.
constexpr const char* biometry_not_available = "Biometry is not available on this device.";
constexpr const char* empty_reason = "The localized reason must not be empty.";

} // namespace

// An LAContext carries the evaluation's settings; nothing is configurable here.
struct Context::Impl { };

Context::Context()
    : m_impl(std::make_shared<Impl>())
{
}

Result<void> Context::can_evaluate_policy(Policy policy) const
{
    if (policy == Policy::DeviceOwnerAuthenticationWithBiometrics)
        return Error(biometry_not_available);
    return {};
}

BiometryType Context::biometry_type() const { return BiometryType::None; }

void Context::evaluate_policy(Policy policy, std::string localized_reason, Reply reply) const
{
    // The reply runs on a thread of its own, which also keeps the context alive
    // until it has run.
    auto evaluate = [impl = m_impl, policy, reason = std::move(localized_reason), reply]() noexcept {
        if (reason.empty()) {
            reply(false, Error(empty_reason));
            return;
        }
        if (policy == Policy::DeviceOwnerAuthenticationWithBiometrics) {
            reply(false, Error(biometry_not_available));
            return;
        }
        auto result = detail::check_authorization(owner_authentication_action, reason);
        if (!result)
            reply(false, std::move(result).error());
        else
            reply(true, std::nullopt);
    };
    try {
        std::thread(std::move(evaluate)).detach();
    } catch (const std::system_error& e) {
        reply(false, Error(e.what()));
    }
}

} // namespace platform::local_authentication
