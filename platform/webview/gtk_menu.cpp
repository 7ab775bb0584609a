// The application menu on GTK 3: a GtkMenuBar at the top of every decorated
// window, one GtkAccelGroup shared by all windows for the accelerators, the
// platform's standard items, and the menu listeners.

#include "platform/base/main_thread.h"
#include "platform/webview/accelerator.h"
#include "platform/webview/menu_impl.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

namespace platform::webview {

namespace {

// GTK's own message catalogue: the standard items speak the platform's language.
constexpr const char* GTK_DOMAIN = "gtk30";

// Each modifier the accelerator has sets one GDK mask bit, and Alt becomes GDK_MOD1_MASK; for
// example, Control plus Shift gives GDK_CONTROL_MASK | GDK_SHIFT_MASK.
GdkModifierType gdk_modifiers(const Accelerator& accelerator)
{
    unsigned mask = 0;
    if (accelerator.has(Modifier::Shift))
        mask |= GDK_SHIFT_MASK;
    if (accelerator.has(Modifier::Control))
        mask |= GDK_CONTROL_MASK;
    if (accelerator.has(Modifier::Alt))
        mask |= GDK_MOD1_MASK;
    if (accelerator.has(Modifier::Super))
        mask |= GDK_SUPER_MASK;
    return static_cast<GdkModifierType>(mask);
}

struct GdkAccelerator {
    guint key = 0;
    GdkModifierType modifiers {};
};

// The parsed key name goes through gdk_keyval_from_name, so it must be a name GDK knows, such as
// "z" or "F5"; a name it does not know yields zero or VoidSymbol and becomes an error that quotes
// the original text.
Result<GdkAccelerator> to_gdk(std::string_view text)
{
    auto accelerator = Accelerator::parse(text);
    if (!accelerator)
        return accelerator.error();
    guint key = gdk_keyval_from_name(accelerator->key.c_str());
    if (key == GDK_KEY_VoidSymbol || key == 0)
        return Error("invalid accelerator \"" + std::string(text) + "\": no such key on this system");
    return GdkAccelerator { key, gdk_modifiers(*accelerator) };
}

// The platform's text, key and binding of a standard item. A bound key works in
// every window through the shared accelerator group; the others are only shown.
struct Standard {
    // The field order matters: standard() fills these fields by position, in the order text,
    // mnemonic, key, modifiers, bound.
    std::string text;
    bool mnemonic = false;
    guint key = 0;
    GdkModifierType modifiers {};
    // Only Close Window and Quit set this. The other items with a key only show it beside their
    // label in fill().
    bool bound = false;
};

// The search resumes after the inserted text, so a replacement that itself contains the pattern is
// not replaced again. For example, "Hide %s" with "Notes" gives "Hide Notes".
std::string replace_all(std::string text, std::string_view from, std::string_view to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// GTK's texts for these items, in the user's language: the application menu of
// GTK's own macOS port and its stock labels.
std::string gtk_text(const char* message) { return g_dgettext(GTK_DOMAIN, message); }
// The "Stock label" context picks GTK's translations of its stock labels, whose underscores mark
// the mnemonic letter.
std::string stock_label(const char* message) { return g_dpgettext2(GTK_DOMAIN, "Stock label", message); }

// Separator, and any item not listed, yields an empty Standard: empty text, no key, not bound.
Standard standard(PredefinedMenuItem item, std::string_view product_name)
{
    auto with_product
        = [product_name](const char* message) { return replace_all(gtk_text(message), "%s", product_name); };
    auto control = GDK_CONTROL_MASK;
    auto control_shift = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    switch (item) {
    case PredefinedMenuItem::About:
        return { with_product("About %s") };
    case PredefinedMenuItem::Hide:
        return { with_product("Hide %s") };
    case PredefinedMenuItem::HideOthers:
        return { gtk_text("Hide Others") };
    case PredefinedMenuItem::ShowAll:
        return { gtk_text("Show All") };
    case PredefinedMenuItem::Undo:
        // Redo uses the same key with Shift added, so Ctrl+Z and Ctrl+Shift+Z are the two ends of
        // one pair.
        return { stock_label("_Undo"), true, GDK_KEY_z, control };
    case PredefinedMenuItem::Redo:
        return { stock_label("_Redo"), true, GDK_KEY_z, control_shift };
    case PredefinedMenuItem::Cut:
        return { stock_label("Cu_t"), true, GDK_KEY_x, control };
    case PredefinedMenuItem::Copy:
        return { stock_label("_Copy"), true, GDK_KEY_c, control };
    case PredefinedMenuItem::Paste:
        return { stock_label("_Paste"), true, GDK_KEY_v, control };
    case PredefinedMenuItem::SelectAll:
        return { stock_label("Select _All"), true, GDK_KEY_a, control };
    case PredefinedMenuItem::Minimize:
        return { gtk_text("Minimize") };
    case PredefinedMenuItem::CloseWindow:
        return { stock_label("_Close"), true, GDK_KEY_w, control, true };
    case PredefinedMenuItem::Quit:
        return { with_product("Quit %s"), false, GDK_KEY_q, control, true };
    case PredefinedMenuItem::Separator:
        break;
    }
    return {};
}

// The weak pointers keep a menu item or an accelerator closure from holding the facility or a
// window alive. The target is empty for shared-group bindings, which find their window when the
// key is pressed.
struct Activation {
    std::weak_ptr<MenuFacility> menus;
    MenuAction action;
    std::weak_ptr<Window::Impl> target;
};

// If the facility is already gone, activating the item does nothing.
void on_item_activate(GtkMenuItem*, gpointer data) noexcept
{
    auto& activation = *static_cast<Activation*>(data);
    if (auto menus = activation.menus.lock())
        menus->activate(activation.action, activation.target.lock());
}

// This is the destroy notify for both signal handlers and accelerator closures. The temporary
// unique_ptr takes ownership and deletes the Activation at the end of the statement.
void free_activation(gpointer data, GClosure*) noexcept { std::unique_ptr<Activation>(static_cast<Activation*>(data)); }

// An accelerator of the shared group: the acceleratable is the window the key was
// pressed in, so Close Window acts on that window.
gboolean on_accel_activate(GtkAccelGroup*, GObject* acceleratable, guint, GdkModifierType, gpointer data) noexcept
{
    auto& activation = *static_cast<Activation*>(data);
    auto menus = activation.menus.lock();
    // Returning FALSE reports the key as not handled once the facility has ended.
    if (!menus)
        return FALSE;
    // The acceleratable is checked before the cast; when it is not a window of this application,
    // the target stays null and activate() falls back to the active window.
    auto target = GTK_IS_WINDOW(acceleratable) ? menus->window_of(GTK_WINDOW(acceleratable)) : nullptr;
    menus->activate(activation.action, std::move(target));
    return TRUE;
}

// With a mnemonic, an underscore marks the access letter, so "_Copy" shows as "Copy" with C as its
// mnemonic; without one, underscores are shown as written.
GtkWidget* labelled_item(const std::string& text, bool mnemonic)
{
    return mnemonic ? gtk_menu_item_new_with_mnemonic(text.c_str()) : gtk_menu_item_new_with_label(text.c_str());
}

void connect_activation(GtkWidget* item, Activation activation)
{
    // Ownership passes to the signal connection and is freed by free_activation when the handler
    // is disconnected or the item is finalized.
    auto data = std::make_unique<Activation>(std::move(activation));
    g_signal_connect_data(
        item, "activate", G_CALLBACK(on_item_activate), data.release(), free_activation, GConnectFlags {});
}

} // namespace

// --- AccelConnection ---

AccelConnection::AccelConnection(GtkAccelGroup* group, guint key, GdkModifierType modifiers, GClosure* closure)
    : m_group(GObjectPtr<GtkAccelGroup>::retain(group))
    , m_closure(g_closure_ref(closure))
{
    // The group sinks the floating closure and holds a reference of its own.
    gtk_accel_group_connect(group, key, modifiers, GTK_ACCEL_VISIBLE, closure);
}

// Taking the closure and leaving null in the source makes the moved-from object's destructor
// return early, so the connection is removed only once.
AccelConnection::AccelConnection(AccelConnection&& other) noexcept
    : m_group(std::move(other.m_group))
    , m_closure(std::exchange(other.m_closure, nullptr))
{
}

AccelConnection::~AccelConnection()
{
    if (!m_closure)
        return;
    // The disconnect comes first while this object's closure reference is still held; the unref
    // then drops the reference taken in the constructor.
    gtk_accel_group_disconnect(m_group.get(), m_closure);
    g_closure_unref(m_closure);
}

// --- checks ---

Result<void> check_accelerators(const std::vector<MenuEntry>& entries)
{
    for (const auto& entry : entries) {
        // Accelerators are checked even on disabled items and in disabled submenus, although
        // bind_accelerators skips those.
        if (auto* item = std::get_if<MenuItem>(&entry.base()); item && item->accelerator) {
            if (auto parsed = to_gdk(*item->accelerator); !parsed)
                return parsed.error();
        } else if (auto* submenu = std::get_if<Submenu>(&entry.base())) {
            // Submenus are checked recursively, and the first bad accelerator at any depth stops
            // the check with its error.
            if (auto checked = check_accelerators(submenu->items); !checked)
                return checked;
        }
    }
    return {};
}

// --- MenuFacility ---

std::shared_ptr<Facility> make_menu_facility() { return std::make_shared<MenuFacility>(); }

std::shared_ptr<MenuFacility> menu_facility(const App& app) { return app.facility<MenuFacility>(); }

// The product name falls back in order: the configured product name, then the package name, then
// "Application". For example, an empty config name with the package "notes" gives "notes".
Result<void> MenuFacility::initialize(App& app, const nlohmann::json&)
{
    m_app = app.impl();
    const auto& context = app.context();
    m_product_name = !context.config.product_name.empty() ? context.config.product_name
        : !context.package.name.empty()                   ? context.package.name
                                                          : std::string("Application");
    // The group must exist before set_app_menu, because bind_accelerators connects closures to it.
    m_accel_group = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
    return set_app_menu(default_app_menu(m_product_name));
}

void MenuFacility::on_window_created(App&, Window& window)
{
    auto impl = window.impl();
    // Every window gets the shared group, even an undecorated one without a menu bar, so bound
    // keys such as Ctrl+Q work in all of them.
    gtk_window_add_accel_group(impl->window.get(), m_accel_group.get());
    if (impl->options.decorations && impl->vbox)
        attach_menu_bar(impl);
}

// The menu is checked before anything changes, so a menu with a bad accelerator returns its error
// and leaves the current menu, bindings and bars as they were.
Result<void> MenuFacility::set_app_menu(Menu menu)
{
    if (auto checked = check_accelerators(menu.items); !checked)
        return checked;
    m_app_menu = std::move(menu);
    // Clearing destroys the old AccelConnections, which disconnects their closures from the group
    // before the new ones are bound.
    m_bindings.clear();
    bind_accelerators(m_app_menu.items);

    // Bars whose window has ended or been destroyed are dropped without being rebuilt.
    std::erase_if(m_menu_bars, [](const MenuBar& bar) {
        auto window = bar.window.lock();
        return !window || window->destroyed;
    });
    // The bars are moved out first because attach_menu_bar appends to m_menu_bars while this loop
    // runs; the clear() gives a known empty vector after the move.
    auto bars = std::move(m_menu_bars);
    m_menu_bars.clear();
    for (auto& bar : bars) {
        // The old bar is destroyed before the new one is packed, so each window's box holds one
        // bar at a time.
        gtk_widget_destroy(bar.widget.get());
        attach_menu_bar(bar.window.lock());
    }
    return {};
}

void MenuFacility::bind_accelerators(const std::vector<MenuEntry>& entries)
{
    auto bind = [this](guint key, GdkModifierType modifiers, MenuAction action) {
        // The target stays empty here: on_accel_activate finds the window from the acceleratable.
        auto data = std::make_unique<Activation>(Activation { weak_from_this(), std::move(action), {} });
        auto* closure = g_cclosure_new(G_CALLBACK(on_accel_activate), data.release(), free_activation);
        // Constructing the AccelConnection in place connects the closure to the group at once.
        m_bindings.emplace_back(m_accel_group.get(), key, modifiers, closure);
    };
    for (const auto& entry : entries) {
        if (auto* item = std::get_if<MenuItem>(&entry.base())) {
            // Disabled items get no binding, and neither do the items of a disabled submenu (see
            // the line under the submenu branch).
            if (!item->accelerator || !item->enabled)
                continue;
            // A failed parse is skipped silently here; set_app_menu has already rejected such
            // menus through check_accelerators.
            if (auto accelerator = to_gdk(*item->accelerator))
                bind(accelerator->key, accelerator->modifiers, item->id);
        } else if (auto* predefined = std::get_if<PredefinedMenuItem>(&entry.base())) {
            if (auto info = standard(*predefined, m_product_name); info.bound)
                bind(info.key, info.modifiers, *predefined);
        } else if (auto* submenu = std::get_if<Submenu>(&entry.base())) {
            if (submenu->enabled)
                bind_accelerators(submenu->items);
        }
    }
}

// A null, destroyed or box-less window gets no bar, which is how set_app_menu's rebuild loop
// passes over windows that ended meanwhile.
void MenuFacility::attach_menu_bar(const std::shared_ptr<Window::Impl>& window)
{
    if (!window || window->destroyed || !window->vbox)
        return;
    auto bar = GObjectPtr<GtkWidget>::retain(gtk_menu_bar_new());
    fill(GTK_MENU_SHELL(bar.get()), m_app_menu.items, window);
    gtk_box_pack_start(GTK_BOX(window->vbox), bar.get(), FALSE, FALSE, 0);
    // The bar is packed and then moved to the first position, so it sits above the web view
    // however the box was filled.
    gtk_box_reorder_child(GTK_BOX(window->vbox), bar.get(), 0);
    gtk_widget_show_all(bar.get());
    // The retained reference in MenuBar lets set_app_menu destroy this widget later.
    m_menu_bars.push_back(MenuBar { window, std::move(bar) });
}

void MenuFacility::fill(GtkMenuShell* shell, const std::vector<MenuEntry>& entries,
    const std::shared_ptr<Window::Impl>& target, GtkAccelGroup* menu_keys)
{
    // With menu_keys, the key is added to that group and actually activates the item. Without it,
    // the key is only drawn in the item's accel label, and pressing it does nothing through this
    // item.
    auto show_accelerator = [menu_keys](GtkWidget* item, guint key, GdkModifierType modifiers) {
        if (menu_keys)
            gtk_widget_add_accelerator(item, "activate", menu_keys, key, modifiers, GTK_ACCEL_VISIBLE);
        else if (auto* label = gtk_bin_get_child(GTK_BIN(item)); label && GTK_IS_ACCEL_LABEL(label))
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
    };
    for (const auto& entry : entries) {
        GtkWidget* widget = nullptr;
        if (auto* item = std::get_if<MenuItem>(&entry.base())) {
            // User items are labelled without a mnemonic, so their text appears exactly as given.
            widget = gtk_menu_item_new_with_label(item->text.c_str());
            if (item->accelerator) {
                if (auto accelerator = to_gdk(*item->accelerator))
                    show_accelerator(widget, accelerator->key, accelerator->modifiers);
            }
            gtk_widget_set_sensitive(widget, item->enabled);
            // The target is the window that owns this bar, so an action picked from a window's
            // menu acts on that window.
            connect_activation(widget, Activation { weak_from_this(), item->id, target });
        } else if (auto* predefined = std::get_if<PredefinedMenuItem>(&entry.base())) {
            if (*predefined == PredefinedMenuItem::Separator) {
                widget = gtk_separator_menu_item_new();
            } else {
                auto info = standard(*predefined, m_product_name);
                widget = labelled_item(info.text, info.mnemonic);
                // Standard items without a key (About, Hide, Minimize and the like) get no
                // accelerator label.
                if (info.key)
                    show_accelerator(widget, info.key, info.modifiers);
                connect_activation(widget, Activation { weak_from_this(), *predefined, target });
            }
        } else if (auto* submenu = std::get_if<Submenu>(&entry.base())) {
            widget = gtk_menu_item_new_with_label(submenu->text.c_str());
            auto* menu = gtk_menu_new();
            // The submenu is filled with the same target and group as its parent, at any depth.
            fill(GTK_MENU_SHELL(menu), submenu->items, target, menu_keys);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), menu);
            // A disabled submenu is still built in full, but it cannot be opened.
            gtk_widget_set_sensitive(widget, submenu->enabled);
        }
        if (widget)
            gtk_menu_shell_append(shell, widget);
    }
}

// The mutex guards the list against activate(), which copies it under the same lock.
void MenuFacility::add_listener(MenuEventHandler handler)
{
    std::lock_guard lock(m_listeners_mutex);
    m_listeners.push_back(std::move(handler));
}

// The object is held for the facility's lifetime and released with it.
void MenuFacility::keep(GObjectPtr<GObject> object) { m_kept.push_back(std::move(object)); }

// The window is matched by its GtkWindow pointer among the live windows, under the application's
// window lock. The result is null when the application has ended or nothing matches.
std::shared_ptr<Window::Impl> MenuFacility::window_of(GtkWindow* gtk_window) const
{
    auto app = m_app.lock();
    if (!app)
        return nullptr;
    std::lock_guard lock(app->windows_mutex);
    for (auto& window : app->windows) {
        if (!window->destroyed && window->window.get() == gtk_window)
            return window;
    }
    return nullptr;
}

// This returns the first live window that GTK reports as active, in the application's window
// order, or null when none is active.
std::shared_ptr<Window::Impl> MenuFacility::active_window() const
{
    auto app = m_app.lock();
    if (!app)
        return nullptr;
    std::lock_guard lock(app->windows_mutex);
    for (auto& window : app->windows) {
        if (!window->destroyed && window->window && gtk_window_is_active(window->window.get()))
            return window;
    }
    return nullptr;
}

void MenuFacility::activate(const MenuAction& action, std::shared_ptr<Window::Impl> target)
{
    auto impl = m_app.lock();
    if (!impl)
        return;
    App app = app_from_impl(impl);
    // A string action is a user item id; it goes only to the listeners and never to a window.
    if (auto* id = std::get_if<std::string>(&action)) {
        std::vector<MenuEventHandler> listeners;
        {
            std::lock_guard lock(m_listeners_mutex);
            // The listeners are copied and called after the lock is released, so a listener that
            // adds another listener does not deadlock; a listener added during dispatch is called
            // from the next event on.
            listeners = m_listeners;
        }
        MenuEvent event { *id };
        for (auto& listener : listeners)
            listener(app, event);
        return;
    }
    // A key binding has no target, and a menu's window may have been destroyed since its bar was
    // built; both cases fall back to the active window, which may itself be null.
    if (!target || target->destroyed)
        target = active_window();
    run_standard(app, std::get<PredefinedMenuItem>(action), target);
}

void MenuFacility::run_standard(App& app, PredefinedMenuItem item, const std::shared_ptr<Window::Impl>& target)
{
    // Editing commands need a target with a web view; otherwise they do nothing.
    auto editing = [&](const char* command) {
        if (target && target->webview)
            webkit_web_view_execute_editing_command(target->webview.get(), command);
    };
    switch (item) {
    case PredefinedMenuItem::About: {
        const auto& context = app.context();
        // The configured version wins over the package version.
        auto version = !context.config.version.empty() ? context.config.version : context.package.version.to_string();
        GObjectPtr<GdkPixbuf> logo;
        // The icon is used only if its buffer holds width × height × 4 RGBA bytes; a 32 × 32 icon,
        // for example, needs at least 4096 bytes.
        if (auto& icon = context.default_window_icon; icon && icon->width && icon->height
            && icon->rgba.size() >= std::size_t { icon->width } * icon->height * 4) {
            GUniquePtr<GBytes> bytes(g_bytes_new_static(icon->rgba.data(), icon->rgba.size()));
            // The pixbuf is 8-bit RGB with alpha, with a row stride of four bytes per pixel.
            logo = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                static_cast<int>(icon->width), static_cast<int>(icon->height), static_cast<int>(icon->width * 4)));
        }
        // GTK keeps one About dialog per parent and presents it again on the next
        // request; it hides itself when dismissed.
        gtk_show_about_dialog(target ? target->window.get() : nullptr, "program-name", m_product_name.c_str(),
            "version", version.c_str(), "logo", logo.get(), nullptr);
        break;
    }
    case PredefinedMenuItem::Hide:
        (void)app.hide();
        break;
    case PredefinedMenuItem::HideOthers:
    case PredefinedMenuItem::ShowAll:
        // Hiding other applications, and bringing every application back, have no
        // counterpart that an X11 client may ask for.
        break;
    case PredefinedMenuItem::Undo:
        editing(WEBKIT_EDITING_COMMAND_UNDO);
        break;
    case PredefinedMenuItem::Redo:
        editing(WEBKIT_EDITING_COMMAND_REDO);
        break;
    case PredefinedMenuItem::Cut:
        editing(WEBKIT_EDITING_COMMAND_CUT);
        break;
    case PredefinedMenuItem::Copy:
        editing(WEBKIT_EDITING_COMMAND_COPY);
        break;
    case PredefinedMenuItem::Paste:
        editing(WEBKIT_EDITING_COMMAND_PASTE);
        break;
    case PredefinedMenuItem::SelectAll:
        editing(WEBKIT_EDITING_COMMAND_SELECT_ALL);
        break;
    case PredefinedMenuItem::Minimize:
        // Without a target, Minimize does nothing.
        if (target)
            (void)Window(target).minimize();
        break;
    case PredefinedMenuItem::CloseWindow:
        // A request, as the window's close button makes it: the window's
        // handlers decide (the shell's hide their window instead).
        if (target)
            (void)Window(target).close();
        break;
    case PredefinedMenuItem::Quit:
        // Quit always exits with status 0.
        app.exit(0);
        break;
    case PredefinedMenuItem::Separator:
        break;
    }
}

// --- public functions ---

Menu default_app_menu(std::string_view product_name)
{
    using P = PredefinedMenuItem;
    // The menu has three submenus: one titled with the product name, then Edit, then Window.
    Menu menu;
    menu.items.emplace_back(Submenu { std::string(product_name),
        { P::About, P::Separator, P::Hide, P::HideOthers, P::ShowAll, P::Separator, P::Quit } });
    menu.items.emplace_back(
        Submenu { "Edit", { P::Undo, P::Redo, P::Separator, P::Cut, P::Copy, P::Paste, P::SelectAll } });
    menu.items.emplace_back(Submenu { "Window", { P::Minimize, P::CloseWindow } });
    return menu;
}

Result<void> set_app_menu(App& app, Menu menu)
{
    assert_main_thread();
    // The running check returns an error whenever the call is made off the main thread, whatever
    // assert_main_thread does.
    if (!App::is_main_thread())
        return Error("the application menu is set on the main thread");
    auto menus = menu_facility(app);
    // An application without the facility gets an error here, unlike on_menu_event, which does
    // nothing in that case.
    if (!menus)
        return Error("the application has no menu facility");
    return menus->set_app_menu(std::move(menu));
}

void on_menu_event(App& app, MenuEventHandler handler)
{
    // Without a menu facility, the handler is dropped without any error.
    if (auto menus = menu_facility(app))
        menus->add_listener(std::move(handler));
}

} // namespace platform::webview
