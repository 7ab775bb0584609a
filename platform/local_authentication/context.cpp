// The authentication context: no biometrics here; owner authentication by polkit.

#include "platform/local_authentication/context.h"

#include "platform/local_authentication/polkit_authority.h"
#include "platform/runtime/runtime.h"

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
    // The authority may take as long as the user does: the evaluation waits on the
    // runtime's pool for blocking work, and keeps the context alive until the reply
    // has run.
    platform::runtime::post_blocking([impl = m_impl, policy, reason = std::move(localized_reason), reply]() noexcept {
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
    });
}

} // namespace platform::local_authentication
