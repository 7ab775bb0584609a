#pragma once

// Notification centres (the stand-ins for NSWorkspace's notification centre and
// NSDistributedNotificationCenter), fed by D-Bus signals.
//
// | centre      | notification                            | D-Bus signal                                              |
// |-------------|-----------------------------------------|-----------------------------------------------------------|
// | workspace   | NSWorkspaceWillSleepNotification        | logind
// org.freedesktop.login1.Manager.PrepareForSleep(true), system bus | | workspace   |
// NSWorkspaceScreensDidSleepNotification  | ActiveChanged(true) of org.freedesktop.ScreenSaver and of
// org.gnome.ScreenSaver, session bus | | distributed | "com.apple.screenIsLocked"              | logind
// org.freedesktop.login1.Session.Lock of this process's session, system bus |
//
// A signal counts only when it comes from the current owner of the service's
// well-known name; anybody else on the bus can send a signal of the same shape.
// Other names have no source: their observers never run. Waking, screens waking
// and unlocking have no notification here.
//
// Threading: add_observer is called on the main thread; blocks run on the main
// thread. A bus that cannot be reached gives no notifications and no error.

#include <functional>
#include <string_view>

namespace platform::appkit {

inline constexpr std::string_view workspace_will_sleep_notification = "NSWorkspaceWillSleepNotification";
inline constexpr std::string_view workspace_screens_did_sleep_notification = "NSWorkspaceScreensDidSleepNotification";
inline constexpr std::string_view screen_is_locked_notification = "com.apple.screenIsLocked";

class NotificationCenter {
public:
    // NSWorkspace.sharedWorkspace.notificationCenter.
    static NotificationCenter workspace();
    // NSDistributedNotificationCenter.defaultCenter.
    static NotificationCenter distributed();

    // addObserverForName:object:nil queue:nil usingBlock: the block runs once for
    // every posting of the notification, for the life of the process.
    void add_observer(std::string_view name, std::function<void()> block) const;

private:
    enum class Kind { Workspace, Distributed };
    explicit NotificationCenter(Kind kind)
        : m_kind(kind)
    {
    }
    Kind m_kind;
};

} // namespace platform::appkit
