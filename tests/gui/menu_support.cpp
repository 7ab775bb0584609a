/*
 * Drives and inspects the GTK side of a webview window for the menu tests. run spawns an external
 * tool and pumps the main loop until its child watch fires. focus presents a window and pumps
 * until GTK reports it active. menu_bar finds the GtkMenuBar among the window's vbox children and
 * turns its items, recursively, into MenuNode trees with mnemonics stripped; click follows the
 * same labels down the submenus and activates the last item; eval runs a script in the webview and
 * waits for its JSON. Every wait goes through pump_until with a deadline, so all calls belong on
 * the main thread that runs the GTK loop.
 */
#include "menu_support.h"

#include "platform/base/glib_ptr.h"
#include "platform/webview/window_impl.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace menu_test_support {

namespace wv = platform::webview;

bool run(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    // args only points into argv's strings, so argv must stay alive and unchanged until the spawn
    // returns; g_spawn_async needs the null-terminated char* array built here.
    for (auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    GPid pid = 0;
    platform::GErrorOut error;
    // SEARCH_PATH finds the tool by name; DO_NOT_REAP_CHILD leaves the child to the watch below,
    // which reaps it and reads its status.
    if (!g_spawn_async(nullptr, args.data(), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, &pid,
            error.out()))
        return false;
    // The tool talks to the X server while the loop keeps answering it.
    struct Exit {
        bool done = false;
        int status = 0;
    } exit;
    // The watch fires from the main loop, records the status, marks done and closes the pid;
    // pump_until below is what lets it run.
    g_child_watch_add(
        pid,
        [](GPid child, int status, gpointer data) noexcept {
            auto* exit = static_cast<Exit*>(data);
            exit->done = true;
            exit->status = status;
            g_spawn_close_pid(child);
        },
        &exit);
    if (!pump_until([&] { return exit.done; }, 30s))
        return false;
    // Only a normal exit with status 0 gives true; the error detail is dropped.
    return g_spawn_check_wait_status(exit.status, nullptr);
}

bool focus(const wv::Window& window)
{
    auto* gtk_window = window.impl()->window.get();
    gtk_widget_show(GTK_WIDGET(gtk_window));
    // The window is shown first, so it has a GdkWindow; its X server time is passed as the
    // timestamp of the present request.
    gtk_window_present_with_time(gtk_window, gdk_x11_get_server_time(gtk_widget_get_window(GTK_WIDGET(gtk_window))));
    return pump_until([&] { return gtk_window_is_active(gtk_window); }, 10s);
}

namespace {

// Drops GTK mnemonic markers: a single underscore is removed and a doubled one becomes one literal
// underscore, so "_File__X" becomes "File_X". A null label gives an empty string.
std::string without_mnemonics(const char* text)
{
    std::string out;
    for (const char* c = text ? text : ""; *c; ++c) {
        if (*c == '_') {
            if (c[1] == '_')
                out += *++c;
            continue;
        }
        out += *c;
    }
    return out;
}

std::vector<GtkWidget*> children(GtkWidget* container)
{
    std::vector<GtkWidget*> all;
    // The smart pointer takes the list returned here; the widgets in it are only borrowed.
    platform::GUniquePtr<GList> list(gtk_container_get_children(GTK_CONTAINER(container)));
    for (auto* item = list.get(); item; item = item->next)
        all.push_back(GTK_WIDGET(item->data));
    return all;
}

// Turns each child of a menu shell, in order, into a MenuNode. A separator becomes "-". Any other
// item takes its label, the accelerator when its child is an accel label with a key set (in
// gtk_accelerator_name form, such as "<Primary>r"), and, through recursion, its submenu as
// children.
std::vector<MenuNode> nodes(GtkWidget* shell)
{
    std::vector<MenuNode> all;
    for (auto* widget : children(shell)) {
        MenuNode node;
        if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) {
            node.label = "-";
        } else {
            node.label = without_mnemonics(gtk_menu_item_get_label(GTK_MENU_ITEM(widget)));
            auto* child = gtk_bin_get_child(GTK_BIN(widget));
            if (child && GTK_IS_ACCEL_LABEL(child)) {
                guint key = 0;
                GdkModifierType modifiers {};
                gtk_accel_label_get_accel(GTK_ACCEL_LABEL(child), &key, &modifiers);
                if (key) {
                    platform::GUniquePtr<char> name(gtk_accelerator_name(key, modifiers));
                    node.accelerator = name.get();
                }
            }
            if (auto* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)))
                node.children = nodes(submenu);
        }
        all.push_back(std::move(node));
    }
    return all;
}

// Only direct children of the window's vbox are searched; a window without a vbox has no menu bar.
GtkWidget* find_menu_bar(const wv::Window& window)
{
    auto* vbox = window.impl()->vbox;
    if (!vbox)
        return nullptr;
    for (auto* widget : children(vbox)) {
        if (GTK_IS_MENU_BAR(widget))
            return widget;
    }
    return nullptr;
}

} // namespace

std::optional<std::vector<MenuNode>> menu_bar(const wv::Window& window)
{
    auto* bar = find_menu_bar(window);
    if (!bar)
        return std::nullopt;
    return nodes(bar);
}

bool click(const wv::Window& window, const std::vector<std::string>& path)
{
    GtkWidget* shell = find_menu_bar(window);
    GtkWidget* found = nullptr;
    // Each label descends one level: the matching item in the current shell is picked and its
    // submenu becomes the next shell. When several items share a label, the last one wins.
    for (auto& label : path) {
        // A label left over after an item that has no submenu fails here, because shell became
        // null.
        if (!shell)
            return false;
        found = nullptr;
        for (auto* widget : children(shell)) {
            if (GTK_IS_MENU_ITEM(widget) && !GTK_IS_SEPARATOR_MENU_ITEM(widget)
                && without_mnemonics(gtk_menu_item_get_label(GTK_MENU_ITEM(widget))) == label)
                found = widget;
        }
        if (!found)
            return false;
        shell = gtk_menu_item_get_submenu(GTK_MENU_ITEM(found));
    }
    // An empty path never enters the loop, so found is still null and nothing is activated.
    if (!found)
        return false;
    gtk_menu_item_activate(GTK_MENU_ITEM(found));
    return true;
}

std::optional<std::string> eval(const wv::Window& window, const std::string& script)
{
    struct Evaluation {
        bool done = false;
        std::optional<std::string> json;
    };
    // The result lives in a shared Evaluation that the callback writes into. The heap copy of the
    // shared_ptr handed over as user data keeps it alive until the callback runs, even if the wait
    // below gives up first.
    auto evaluation = std::make_shared<Evaluation>();
    // Handed to the callback, which frees it.
    auto* holder = std::make_unique<std::shared_ptr<Evaluation>>(evaluation).release();
    webkit_web_view_evaluate_javascript(
        window.impl()->webview.get(), script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) noexcept {
            // Takes ownership of that heap shared_ptr back, so it is deleted when the callback
            // returns.
            std::unique_ptr<std::shared_ptr<Evaluation>> evaluation(static_cast<std::shared_ptr<Evaluation>*>(data));
            platform::GErrorOut error;
            auto value = platform::GObjectPtr<JSCValue>::adopt(
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
            (*evaluation)->done = true;
            // A failed evaluation only marks done and leaves json empty, which eval returns as
            // nothing.
            if (!value)
                return;
            platform::GUniquePtr<char> json(jsc_value_to_json(value.get(), 0));
            (*evaluation)->json = json ? json.get() : "null";
        },
        holder);
    // The timeout result is ignored: after a timeout json is still empty and eval returns nothing.
    pump_until([&] { return evaluation->done; }, 10s);
    return evaluation->json;
}

} // namespace menu_test_support
