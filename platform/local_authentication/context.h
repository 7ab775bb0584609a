#pragma once

// The authentication context (the stand-in for LocalAuthentication's LAContext).
//
// Biometrics cannot be evaluated on this platform: can_evaluate_policy reports an
// error for DeviceOwnerAuthenticationWithBiometrics and the biometry type is None.
// Device-owner authentication asks polkit, with user interaction allowed, whether
// this process may perform the product's own action `owner_authentication_action`
// (packaging/ installs it; its defaults ask for the user's own password). The
// authentication agent of the desktop session shows the prompt.
//
// Threading: every operation may be called from any thread. evaluate_policy
// returns at once; its reply runs once, on a thread of the runtime's pool for
// blocking work.

#include "platform/base/result.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::local_authentication {

// LAPolicy, with the framework's numeric values.
enum class Policy : int {
    DeviceOwnerAuthenticationWithBiometrics = 1,
    DeviceOwnerAuthentication = 2,
};

// LABiometryType, with the framework's numeric values.
enum class BiometryType : int {
    None = 0,
    TouchID = 1,
    FaceID = 2,
};

inline constexpr std::string_view owner_authentication_action = "io.kestrafel.app.desktop.authenticate-owner";

// The reply of evaluate_policy: the success flag, and the error when it failed.
using Reply = std::function<void(bool success, std::optional<Error> error)>;

class Context {
public:
    Context();

    // canEvaluatePolicy:error:.
    Result<void> can_evaluate_policy(Policy) const;
    // biometryType.
    BiometryType biometry_type() const;

    // evaluatePolicy:localizedReason:reply:. The context stays alive until the reply
    // has run, so the caller may drop it at once. An empty reason is refused, as
    // the system refuses it, with a false reply.
    void evaluate_policy(Policy, std::string localized_reason, Reply reply) const;

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

} // namespace platform::local_authentication
