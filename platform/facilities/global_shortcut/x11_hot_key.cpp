// System-wide hot keys on X11: a passive grab (XGrabKey) of the combination on
// the root window, and a GDK filter on the root window that sees the grabbed
// KeyPress and KeyRelease events before GDK translates them.
//
// While a grab is active the X server tells the focused window that the focus
// went to the grab window (FocusOut with mode NotifyGrab), and GDK reports that as
// a loss of focus. A hot key must not look like one: a window that hides when it
// loses the focus would hide at every press. A second, global filter therefore
// recognises the focus events of the hot key's own grab and makes them what they
// would be without it (X11 protocol, "Keyboard grabbing"; XI 2.2, focus modes).

#include "platform/base/main_thread.h"
#include "platform/base/unique_handle.h"
#include "platform/facilities/global_shortcut/global_shortcut.h"
#include "platform/webview/accelerator.h"
#include "platform/webview/app_impl.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <algorithm>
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
GdkFilterReturn on_any_event(GdkXEvent*, GdkEvent*, gpointer) noexcept;

} // namespace

struct GlobalShortcut::Impl {
    ShortcutHandler handler;
    std::weak_ptr<webview::App::Impl> app;
    GdkDisplay* display = nullptr; // lives as long as the process
    GdkWindow* root = nullptr;
    bool filtering = false;
    int xi_opcode = -1; // the XInputExtension's major opcode, -1 without it
    // Between the activation of one of our grabs and the release of its key.
    bool grab_active = false;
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

    // Only the modifiers that name a combination count; the lock modifiers and
    // the pointer buttons in the state do not.
    bool matches_press(const Registration& registration, const XKeyEvent& event) const
    {
        unsigned relevant = ShiftMask | ControlMask | alt_mask | super_mask;
        return registration.keycode == event.keycode && registration.modifiers == (event.state & relevant);
    }

    // Whether a press of one of our combinations waits in Xlib's queue.
    bool press_queued()
    {
        struct Search {
            const Impl* impl;
            bool found = false;
        } search { this };
        XEvent unused;
        // The predicate only looks: it never takes an event off the queue.
        XCheckIfEvent(
            xdisplay(), &unused,
            [](Display*, XEvent* event, XPointer data) noexcept -> Bool {
                auto* search = reinterpret_cast<Search*>(data);
                if (event->type == KeyPress) {
                    for (auto& registration : search->impl->registrations)
                        search->found = search->found || search->impl->matches_press(registration, event->xkey);
                }
                return False;
            },
            reinterpret_cast<XPointer>(&search));
        return search.found;
    }

    // Focus events of our own grab. The server sends them right before the
    // grabbed KeyPress (Grab), while the grab holds (WhileGrabbed) and after the
    // KeyRelease (Ungrab). GDK takes Grab as a loss of focus and ignores
    // WhileGrabbed; so Grab becomes WhileGrabbed (nothing happened) and
    // WhileGrabbed becomes Normal (a window focused by the hot key's own handler
    // is focused). Ungrab then finds GDK's view already right.
    void rewrite_focus_mode(int& mode, bool grab, int while_grabbed, int normal)
    {
        if (grab && !grab_active) {
            // The server makes the grab's focus events and the KeyPress in one
            // step, so the press was sent before the answer to any request made
            // now: one round trip brings it in when it is not read yet.
            if (!press_queued())
                XSync(xdisplay(), False);
            grab_active = press_queued();
        }
        if (!grab_active)
            return;
        if (grab)
            mode = while_grabbed;
        else if (mode == while_grabbed)
            mode = normal;
    }

    GdkFilterReturn filter_focus(XEvent& event)
    {
        if (registrations.empty())
            return GDK_FILTER_CONTINUE;
        if (event.type == FocusIn || event.type == FocusOut) {
            int& mode = event.xfocus.mode;
            rewrite_focus_mode(mode, mode == NotifyGrab, NotifyWhileGrabbed, NotifyNormal);
        } else if (event.type == GenericEvent && event.xcookie.extension == xi_opcode && event.xcookie.data
            && (event.xcookie.evtype == XI_FocusIn || event.xcookie.evtype == XI_FocusOut)) {
            int& mode = static_cast<XIFocusInEvent*>(event.xcookie.data)->mode;
            rewrite_focus_mode(
                mode, mode == XINotifyGrab || mode == XINotifyPassiveGrab, XINotifyWhileGrabbed, XINotifyNormal);
        }
        return GDK_FILTER_CONTINUE;
    }

    GdkFilterReturn filter(const XKeyEvent& event, bool pressed)
    {
        // The grab ends with the release of the key that started it; the
        // modifiers' releases come to us too while it holds.
        if (!pressed && std::any_of(registrations.begin(), registrations.end(), [&](const Registration& r) {
                return r.keycode == event.keycode;
            }))
            grab_active = false;
        for (auto& registration : registrations) {
            if (registration.keycode != event.keycode)
                continue;
            // A release matches by key alone: the modifiers may already be up.
            if (pressed && !matches_press(registration, event))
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

GdkFilterReturn on_any_event(GdkXEvent* xevent, GdkEvent*, gpointer data) noexcept
{
    return static_cast<GlobalShortcut::Impl*>(data)->filter_focus(*static_cast<XEvent*>(xevent));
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
    if (!m_impl->filtering)
        return;
    gdk_window_remove_filter(m_impl->root, on_root_event, m_impl.get());
    gdk_window_remove_filter(nullptr, on_any_event, m_impl.get());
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
    int first_event = 0;
    int first_error = 0;
    if (!XQueryExtension(xdisplay, "XInputExtension", &m_impl->xi_opcode, &first_event, &first_error))
        m_impl->xi_opcode = -1;
    gdk_window_add_filter(m_impl->root, on_root_event, m_impl.get());
    gdk_window_add_filter(nullptr, on_any_event, m_impl.get());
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
    assert_main_thread();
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
    assert_main_thread();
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
