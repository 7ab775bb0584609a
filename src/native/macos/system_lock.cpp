/*
 * Emits "lock-vault" to the pages on three system events. One captured lambda is registered with
 * both the workspace and the distributed notification centres.
 */
#include "native/macos/system_lock.h"

#include "platform/appkit/notification_center.h"

namespace native::macos::system_lock {

namespace appkit = platform::appkit;

void watch(const platform::webview::App& app)
{
    // One block for every notification; a failed emission is dropped.
    auto block = [app] { (void)app.emit(lock_vault_event, nullptr); };
    auto workspace = appkit::NotificationCenter::workspace();
    workspace.add_observer(appkit::workspace_will_sleep_notification, block);
    workspace.add_observer(appkit::workspace_screens_did_sleep_notification, block);
    // The screen-lock notification is observed on the distributed centre, not the workspace one.
    appkit::NotificationCenter::distributed().add_observer(appkit::screen_is_locked_notification, block);
}

} // namespace native::macos::system_lock
