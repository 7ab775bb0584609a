// System-wide hot keys on X11: a passive grab (XGrabKey) of the combination on
// the root window, and a GDK filter on the root window that sees the grabbed
// KeyPress and KeyRelease events before GDK translates them.

#include "platform/base/unique_handle.h"
#include "platform/facilities/global_shortcut/global_shortcut.h"
#include "platform/webview/accelerator.h"
#include "platform/webview/app_impl.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <array>
#include <string>
#include <vector>

namespace platform::facilities::global_shortcut {

namespace {

struct Registration {
    std::string text;
    KeyCode keycode = 0;
    unsigned modifiers = 0;
    bool down = false;
};

using ModifierMap = UniqueHandle<XModifierKeymap*, XFreeModifiermap>;

// The modifier bit that a modifier key sets on this server (Alt is usually Mod1,
// Num Lock Mod2 and Super Mod4, but the keymap decides).
unsigned modifier_mask(Display* display, KeySym keysym, unsigned fallback)
{
    KeyCode keycode = XKeysymToKeycode(display, keysym);
    if (!keycode)
        return fallback;
    ModifierMap map(XGetModifierMapping(display));
    if (!map)
        return fallback;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int k = 0; k < map.get()->max_keypermod; ++k) {
            if (map.get()->modifiermap[modifier * map.get()->max_keypermod + k] == keycode)
                return 1u << modifier;
        }
    }
    return fallback;
}

GdkFilterReturn on_root_event(GdkXEvent*, GdkEvent*, gpointer) noexcept;

} // namespace

struct GlobalShortcut::Impl {
    ShortcutHandler handler;
    std::weak_ptr<webview::App::Impl> app;
    GdkDisplay* display = nullptr; // lives as long as the process
    GdkWindow* root = nullptr;
    bool filtering = false;
    unsigned alt_mask = Mod1Mask;
    unsigned super_mask = Mod4Mask;
    unsigned num_lock_mask = Mod2Mask;
    std::vector<Registration> registrations;

    Display* xdisplay() const { return GDK_DISPLAY_XDISPLAY(display); }
    ::Window xroot() const { return GDK_WINDOW_XID(root); }

    // The grab is made four times: the combination alone, and with Caps Lock, Num
    // Lock or both on, since a lock modifier in the state would make the server
    // miss it.
    std::array<unsigned, 4> variants(unsigned modifiers) const
    {
        return { modifiers, modifiers | LockMask, modifiers | num_lock_mask, modifiers | LockMask | num_lock_mask };
    }

    void ungrab(const Registration& registration)
    {
        gdk_x11_display_error_trap_push(display);
        for (unsigned modifiers : variants(registration.modifiers))
            XUngrabKey(xdisplay(), registration.keycode, modifiers, xroot());
        gdk_x11_display_error_trap_pop_ignored(display);
    }

    GdkFilterReturn filter(const XKeyEvent& event, bool pressed)
    {
        // Only the modifiers that name a combination count; the lock modifiers
        // and the pointer buttons in the state do not.
        unsigned relevant = ShiftMask | ControlMask | alt_mask | super_mask;
        unsigned state = event.state & relevant;
        for (auto& registration : registrations) {
            if (registration.keycode != event.keycode)
                continue;
            // A release matches by key alone: the modifiers may already be up.
            if (pressed && registration.modifiers != state)
                continue;
            if (!pressed && !registration.down)
                continue;
            // With detectable auto-repeat a held key sends presses without
            // releases; only the first press counts.
            if (registration.down == pressed)
                return GDK_FILTER_REMOVE;
            registration.down = pressed;
            auto app = this->app.lock();
            if (app && handler) {
                auto handle = webview::app_from_impl(app);
                std::string text = registration.text;
                handler(handle, text, pressed);
            }
            return GDK_FILTER_REMOVE;
        }
        return GDK_FILTER_CONTINUE;
    }
};

namespace {

GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer data) noexcept
{
    auto* event = static_cast<XEvent*>(xevent);
    if (event->type != KeyPress && event->type != KeyRelease)
        return GDK_FILTER_CONTINUE;
    return static_cast<GlobalShortcut::Impl*>(data)->filter(event->xkey, event->type == KeyPress);
}

std::string x_error_text(Display* display, int code)
{
    if (code == BadAccess)
        return "the key combination is already grabbed by another application";
    std::array<char, 256> text {};
    XGetErrorText(display, code, text.data(), static_cast<int>(text.size()));
    return text.data();
}

struct Combination {
    KeyCode keycode = 0;
    unsigned modifiers = 0;
};

Result<Combination> resolve(const GlobalShortcut::Impl& impl, std::string_view text)
{
    auto accelerator = webview::Accelerator::parse(text);
    if (!accelerator)
        return accelerator.error();
    KeySym keysym = XStringToKeysym(accelerator->key.c_str());
    KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(impl.xdisplay(), keysym);
    if (!keycode)
        return Error("no key of this keyboard gives \"" + accelerator->key + "\"");
    unsigned modifiers = 0;
    if (accelerator->has(webview::Modifier::Shift))
        modifiers |= ShiftMask;
    if (accelerator->has(webview::Modifier::Control))
        modifiers |= ControlMask;
    if (accelerator->has(webview::Modifier::Alt))
        modifiers |= impl.alt_mask;
    if (accelerator->has(webview::Modifier::Super))
        modifiers |= impl.super_mask;
    return Combination { keycode, modifiers };
}

} // namespace

GlobalShortcut::GlobalShortcut(ShortcutHandler handler)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->handler = std::move(handler);
}

GlobalShortcut::~GlobalShortcut()
{
    if (m_impl->filtering)
        gdk_window_remove_filter(m_impl->root, on_root_event, m_impl.get());
}

Result<void> GlobalShortcut::initialize(webview::App& app, const nlohmann::json&)
{
    m_impl->app = app.impl();
    // Without an X11 display there is nothing to grab; registering then fails
    // and says why, and the rest of the application runs on.
    auto* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return {};
    m_impl->display = display;
    m_impl->root = gdk_get_default_root_window();
    auto* xdisplay = m_impl->xdisplay();
    m_impl->alt_mask = modifier_mask(xdisplay, XK_Alt_L, Mod1Mask);
    m_impl->super_mask = modifier_mask(xdisplay, XK_Super_L, Mod4Mask);
    m_impl->num_lock_mask = modifier_mask(xdisplay, XK_Num_Lock, Mod2Mask);
    // Holding the key down must not look like a stream of presses and releases.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(xdisplay, True, &supported);
    gdk_window_add_filter(m_impl->root, on_root_event, m_impl.get());
    m_impl->filtering = true;
    return {};
}

void GlobalShortcut::on_exit(webview::App&)
{
    if (!m_impl->display)
        return;
    for (auto& registration : m_impl->registrations)
        m_impl->ungrab(registration);
    m_impl->registrations.clear();
    XFlush(m_impl->xdisplay());
}

Result<void> GlobalShortcut::register_shortcut(std::string_view accelerator)
{
    if (!webview::App::is_main_thread())
        return Error("hot keys are registered on the main thread");
    if (!m_impl->display)
        return Error("system-wide hot keys need an X11 display");
    auto combination = resolve(*m_impl, accelerator);
    if (!combination)
        return combination.error();
    for (auto& registration : m_impl->registrations) {
        if (registration.keycode == combination->keycode && registration.modifiers == combination->modifiers)
            return Error("the key combination is already registered");
    }

    Registration registration { std::string(accelerator), combination->keycode, combination->modifiers };
    // A grab that another client holds fails with BadAccess, reported
    // asynchronously; the trap waits for the server's answer (XSync) and keeps the
    // error from GDK's fatal handler.
    auto* xdisplay = m_impl->xdisplay();
    gdk_x11_display_error_trap_push(m_impl->display);
    for (unsigned modifiers : m_impl->variants(registration.modifiers))
        XGrabKey(xdisplay, registration.keycode, modifiers, m_impl->xroot(), False, GrabModeAsync, GrabModeAsync);
    if (int code = gdk_x11_display_error_trap_pop(m_impl->display)) {
        // Some variants may have been granted: give them back.
        m_impl->ungrab(registration);
        return Error(x_error_text(xdisplay, code));
    }
    m_impl->registrations.push_back(std::move(registration));
    return {};
}

Result<void> GlobalShortcut::unregister_shortcut(std::string_view accelerator)
{
    if (!webview::App::is_main_thread())
        return Error("hot keys are unregistered on the main thread");
    if (!m_impl->display)
        return Error("system-wide hot keys need an X11 display");
    auto combination = resolve(*m_impl, accelerator);
    if (!combination)
        return combination.error();
    auto& registrations = m_impl->registrations;
    for (auto it = registrations.begin(); it != registrations.end(); ++it) {
        if (it->keycode == combination->keycode && it->modifiers == combination->modifiers) {
            m_impl->ungrab(*it);
            registrations.erase(it);
            return {};
        }
    }
    return Error("the key combination is not registered");
}

bool GlobalShortcut::is_registered(std::string_view accelerator) const
{
    if (!m_impl->display)
        return false;
    auto combination = resolve(*m_impl, accelerator);
    if (!combination)
        return false;
    for (auto& registration : m_impl->registrations) {
        if (registration.keycode == combination->keycode && registration.modifiers == combination->modifiers)
            return true;
    }
    return false;
}

} // namespace platform::facilities::global_shortcut
