#include "native/macos/biometrics.h"

#include "platform/local_authentication/context.h"

#include <memory>
#include <mutex>
#include <optional>

namespace native::macos::biometrics {

namespace la = platform::local_authentication;

namespace {

// The sending end of the reply channel. The system may deliver more than once;
// the first delivery takes the sender out, so later ones send nothing.
struct ReplySlot {
    std::mutex mutex;
    std::optional<platform::runtime::OneShot<bool>::Sender> sender;
};

} // namespace

platform::runtime::Task<bool> authenticate(std::string reason)
{
    auto [sender, receiver] = platform::runtime::oneshot<bool>();
    auto slot = std::make_shared<ReplySlot>();
    slot->sender.emplace(std::move(sender));
    {
        la::Context context;
        context.evaluate_policy(la::Policy::DeviceOwnerAuthentication, std::move(reason),
            [slot](bool success, std::optional<platform::Error>) {
                // The error is not read: every failure is a no.
                std::lock_guard lock(slot->mutex);
                if (auto taken = std::exchange(slot->sender, std::nullopt))
                    taken->send(success);
            });
    }
    slot.reset();
    auto result = co_await receiver;
    co_return result.value_or(false);
}

} // namespace native::macos::biometrics
