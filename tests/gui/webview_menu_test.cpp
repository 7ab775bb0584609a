// The application menu and the status-bar item of the web-view framework, on
// real GTK and WebKit windows under Xvfb, with keys typed by xdotool and the
// status-bar menu driven through a StatusNotifierWatcher on the private bus.

#include "menu_support.h"
#include "platform/url/url.h"
#include "platform/webview/app.h"
#include "platform/webview/menu.h"
#include "platform/webview/tray.h"
#include "platform/webview/window_builder.h"
#include "platform/webview/window_impl.h"
#include "status_notifier_host.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <cstdlib>
#include <filesystem>

namespace {

namespace wv = platform::webview;
using namespace menu_test_support;
using P = wv::PredefinedMenuItem;

// The first test and the About test expect this exact name in the default menu's first title, in
// its About, Hide and Quit labels, and as the about dialog's program name.
constexpr std::string_view PRODUCT = "Kestrafel Test";
// The status-bar test expects this identifier as the name of the folder under the user runtime
// directory that holds the written icon file.
constexpr std::string_view IDENTIFIER = "io.kestrafel.menu.test";

// A 32 x 32 icon whose every pixel differs from its neighbours.
const std::array<std::uint8_t, 32 * 32 * 4>& icon_pixels()
{
    // Built once in a function-local static, so the default window icon, the status-bar icon and
    // the byte comparison in the icon test all read the same 32 x 32 x 4 = 4096 bytes.
    static const auto pixels = [] {
        std::array<std::uint8_t, 32 * 32 * 4> rgba {};
        for (std::size_t i = 0; i < rgba.size(); ++i)
            rgba[i] = static_cast<std::uint8_t>((i * 7 + i / 128) % 256);
        return rgba;
    }();
    return pixels;
}

// Builds the one application shared by every test of the process on first call. A failed build
// aborts the whole run, because no test can go on without it.
wv::App& app()
{
    static std::optional<wv::App> instance;
    if (!instance) {
        wv::Context context;
        context.config.product_name = std::string(PRODUCT);
        context.config.version = "1.2.3";
        context.config.identifier = std::string(IDENTIFIER);
        // The About test later finds this icon as the dialog's logo and checks its width of 32.
        context.default_window_icon = wv::Icon { icon_pixels(), 32, 32 };
        auto built = wv::AppBuilder().build(std::move(context));
        if (!built) {
            std::fprintf(stderr, "cannot build the test application: %s\n", built.error().message().c_str());
            std::abort();
        }
        instance.emplace(std::move(*built));
    }
    return *instance;
}

// Every window of a test is new and goes at the end of the test.
class Windows {
public:
    // Destroys each window the test opened unless its impl already reports it destroyed, so no
    // window of one test stays a toplevel in the next.
    ~Windows()
    {
        for (auto& window : m_windows) {
            if (!window.impl()->destroyed)
                gtk_widget_destroy(GTK_WIDGET(window.impl()->window.get()));
        }
    }

    // Builds a 400 x 300 window titled with its label; the tests show that only decorated windows
    // get a menu bar. The window is recorded before it is returned so the destructor can remove
    // it.
    wv::Window open(const std::string& label, bool decorated, const std::string& page = "about:blank")
    {
        auto built = wv::WindowBuilder(app(), label, *platform::url::URL::parse(page))
                         .title(label)
                         .inner_size(400, 300)
                         .decorations(decorated)
                         .build();
        EXPECT_TRUE(built) << (built ? "" : built.error().message());
        m_windows.push_back(*built);
        return *built;
    }

private:
    std::vector<wv::Window> m_windows;
};

// The listener's record of clicks, shared by all tests (listeners stay).
std::vector<std::string>& clicks()
{
    // The listener is registered once, on the first call, and it calls clicks() only when an event
    // arrives, after this initializer has finished. Because the record outlives each test, tests
    // clear it before they click.
    static std::vector<std::string> all = [] {
        wv::on_menu_event(app(), [](wv::App&, const wv::MenuEvent& event) { clicks().push_back(event.id); });
        return std::vector<std::string> {};
    }();
    return all;
}

// The third field is true for every item built here; the accelerator uses the CmdOrCtrl+Key form,
// which the first test shows becoming a GTK accelerator such as "<Primary>r".
wv::MenuItem item(std::string id, std::string text, std::optional<std::string> accelerator = std::nullopt)
{
    return wv::MenuItem { std::move(id), std::move(text), true, std::move(accelerator) };
}

// Only "quit" and "reload" carry ids for the listener; the predefined entries are run by the
// framework itself, and the Close and Minimize tests check that they call no listener.
wv::Menu shell_menu()
{
    wv::Menu menu;
    menu.items.emplace_back(wv::Submenu { "Shell",
        { P::About, P::Separator, P::Hide, P::HideOthers, P::ShowAll, P::Separator,
            item("quit", "Quit", "CmdOrCtrl+Q") } });
    menu.items.emplace_back(
        wv::Submenu { "Edit", { P::Undo, P::Redo, P::Separator, P::Cut, P::Copy, P::Paste, P::SelectAll } });
    menu.items.emplace_back(wv::Submenu { "View", { item("reload", "Reload", "CmdOrCtrl+R") } });
    menu.items.emplace_back(wv::Submenu { "Window", { P::Minimize, P::CloseWindow } });
    return menu;
}

// Top-level titles of a menu bar, in order.
std::vector<std::string> titles(const std::vector<MenuNode>& bar)
{
    std::vector<std::string> all;
    for (auto& node : bar)
        all.push_back(node.label);
    return all;
}

// Labels of one submenu's children; separators appear as "-".
std::vector<std::string> labels(const MenuNode& submenu)
{
    std::vector<std::string> all;
    for (auto& node : submenu.children)
        all.push_back(node.label);
    return all;
}

TEST(AppMenu, DefaultMenuStaysUntilReplacedThenEveryDecoratedWindowShowsTheNewOne)
{
    Windows windows;
    auto before = windows.open("before", true);
    auto bar = menu_bar(before);
    ASSERT_TRUE(bar);
    EXPECT_EQ(titles(*bar), (std::vector<std::string> { std::string(PRODUCT), "Edit", "Window" }));
    EXPECT_EQ(labels(bar->front()),
        (std::vector<std::string> { "About Kestrafel Test", "-", "Hide Kestrafel Test", "Hide Others", "Show All", "-",
            "Quit Kestrafel Test" }));

    // Replacing the menu after "before" is open checks that existing windows are updated, and
    // opening "after" checks that later windows get the new menu too.
    ASSERT_TRUE(wv::set_app_menu(app(), shell_menu()));
    auto panel = windows.open("panel", false);
    auto after = windows.open("after", true);
    for (auto& window : { before, after }) {
        SCOPED_TRACE(std::string(window.label()));
        auto replaced = menu_bar(window);
        ASSERT_TRUE(replaced);
        EXPECT_EQ(titles(*replaced), (std::vector<std::string> { "Shell", "Edit", "View", "Window" }));
        EXPECT_EQ(labels((*replaced)[1]),
            (std::vector<std::string> { "Undo", "Redo", "-", "Cut", "Copy", "Paste", "Select All" }));
        // CmdOrCtrl+R is expected to map to "<Primary>r".
        EXPECT_EQ((*replaced)[2].children.at(0), (MenuNode { "Reload", "<Primary>r", {} }));
        // Child 4 of Edit is Copy (Undo, Redo, -, Cut, Copy).
        EXPECT_EQ((*replaced)[1].children.at(4).accelerator, "<Primary>c");
        EXPECT_EQ(labels((*replaced)[3]), (std::vector<std::string> { "Minimize", "Close" }));
    }
    EXPECT_FALSE(menu_bar(panel)) << "an undecorated panel has no menu bar";
}

TEST(AppMenu, InvalidAcceleratorFailsAndKeepsTheMenu)
{
    Windows windows;
    ASSERT_TRUE(wv::set_app_menu(app(), shell_menu()));
    auto window = windows.open("invalid", true);
    auto before = menu_bar(window);

    wv::Menu menu;
    menu.items.emplace_back(wv::Submenu { "Broken", { item("x", "X", "CmdOrCtrl+Foo") } });
    auto result = wv::set_app_menu(app(), std::move(menu));
    // The accelerator is validated when the menu is set, so the call itself fails.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "invalid accelerator \"CmdOrCtrl+Foo\": unknown key \"Foo\"");
    // Comparing the whole tree with the snapshot taken before the failed call shows that a
    // rejected menu leaves the installed one untouched.
    EXPECT_EQ(menu_bar(window), before);
}

TEST(AppMenu, ClickAndAcceleratorReachTheListenerOnceInEveryWindow)
{
    Windows windows;
    ASSERT_TRUE(wv::set_app_menu(app(), shell_menu()));
    auto main = windows.open("main", true);
    auto panel = windows.open("panel", false);
    // Cleared after the windows open, so only the clicks of this test are counted.
    clicks().clear();

    ASSERT_TRUE(click(main, { "View", "Reload" }));
    EXPECT_EQ(clicks(), (std::vector<std::string> { "reload" }));

    // The panel has no menu bar, yet its accelerators must reach the listener just as the main
    // window's do.
    for (auto& window : { main, panel }) {
        SCOPED_TRACE(std::string(window.label()));
        clicks().clear();
        ASSERT_TRUE(focus(window));
        ASSERT_TRUE(run({ "xdotool", "key", "ctrl+r" }));
        // Waiting for the first event before typing the second key keeps the order of the record
        // fixed.
        ASSERT_TRUE(pump_until([] { return !clicks().empty(); }));
        ASSERT_TRUE(run({ "xdotool", "key", "ctrl+q" }));
        ASSERT_TRUE(pump_until([] { return clicks().size() >= 2; }));
        EXPECT_EQ(clicks(), (std::vector<std::string> { "reload", "quit" }));
    }
}

TEST(AppMenu, CloseWindowAsksThatWindowToClose)
{
    Windows windows;
    ASSERT_TRUE(wv::set_app_menu(app(), shell_menu()));
    auto main = windows.open("main", true);
    auto panel = windows.open("panel", false);
    std::vector<std::string> requests;
    for (auto& window : { main, panel }) {
        // Each handler records the window that asked and cancels the close, so both windows stay
        // visible for the checks at the end.
        window.on_window_event([&requests](wv::Window& w, const wv::WindowEvent& event) {
            if (event.kind == wv::WindowEventKind::CloseRequested) {
                requests.emplace_back(w.label());
                event.prevent_close = true;
            }
        });
    }
    clicks().clear();

    ASSERT_TRUE(click(main, { "Window", "Close" }));
    ASSERT_TRUE(pump_until([&] { return requests.size() == 1; }));
    EXPECT_EQ(requests, (std::vector<std::string> { "main" }));

    // Ctrl+W in the panel, which has no menu bar of its own.
    ASSERT_TRUE(focus(panel));
    // Ctrl+W comes from the predefined Close item; the panel has no menu bar, yet the request must
    // still name the panel.
    ASSERT_TRUE(run({ "xdotool", "key", "ctrl+w" }));
    ASSERT_TRUE(pump_until([&] { return requests.size() == 2; }));
    EXPECT_EQ(requests, (std::vector<std::string> { "main", "panel" }));
    EXPECT_TRUE(main.is_visible());
    EXPECT_TRUE(panel.is_visible());
    EXPECT_TRUE(clicks().empty()) << "standard items call no listener";
}

TEST(AppMenu, MinimizeIconifiesAndHideHidesEveryWindow)
{
    Windows windows;
    ASSERT_TRUE(wv::set_app_menu(app(), shell_menu()));
    auto main = windows.open("main", true);
    auto other = windows.open("other", true);
    ASSERT_TRUE(focus(main));
    clicks().clear();

    ASSERT_TRUE(click(main, { "Window", "Minimize" }));
    EXPECT_TRUE(pump_until([&] { return main.is_minimized(); }));
    EXPECT_FALSE(other.is_minimized());

    // Main is restored first so the Hide step starts with both windows showing.
    ASSERT_TRUE(main.unminimize());
    ASSERT_TRUE(click(other, { "Shell", "Hide Kestrafel Test" }));
    EXPECT_TRUE(pump_until([&] { return !main.is_visible() && !other.is_visible(); }));

    // Other is shown again so its menu can be clicked for the next two items.
    ASSERT_TRUE(other.show());
    ASSERT_TRUE(click(other, { "Shell", "Hide Others" }));
    ASSERT_TRUE(click(other, { "Shell", "Show All" }));
    EXPECT_TRUE(other.is_visible());
    EXPECT_FALSE(main.is_visible());
    EXPECT_TRUE(clicks().empty()) << "standard items call no listener";
}

TEST(AppMenu, AboutShowsTheProductNameAndVersion)
{
    Windows windows;
    ASSERT_TRUE(wv::set_app_menu(app(), shell_menu()));
    auto main = windows.open("main", true);
    ASSERT_TRUE(click(main, { "Shell", "About Kestrafel Test" }));

    GtkAboutDialog* dialog = nullptr;
    // Each pump scans every toplevel for a visible about dialog; the wait ends once one is found.
    ASSERT_TRUE(pump_until([&] {
        platform::GUniquePtr<GList> toplevels(gtk_window_list_toplevels());
        for (auto* entry = toplevels.get(); entry; entry = entry->next) {
            if (GTK_IS_ABOUT_DIALOG(entry->data) && gtk_widget_get_visible(GTK_WIDGET(entry->data)))
                dialog = GTK_ABOUT_DIALOG(entry->data);
        }
        return dialog != nullptr;
    }));
    EXPECT_STREQ(gtk_about_dialog_get_program_name(dialog), "Kestrafel Test");
    EXPECT_STREQ(gtk_about_dialog_get_version(dialog), "1.2.3");
    ASSERT_NE(gtk_about_dialog_get_logo(dialog), nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(gtk_about_dialog_get_logo(dialog)), 32);
    // Destroyed here so the dialog does not stay a toplevel in later tests.
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Input a starts with the text that Copy and Cut move and takes focus on load; input b starts
// empty and receives the paste.
constexpr const char* EDITING_PAGE = "data:text/html,<input id=a value=kestrafel-copy autofocus><input id=b>";

TEST(AppMenu, EditingItemsRunInTheWindowsWebView)
{
    Windows windows;
    ASSERT_TRUE(wv::set_app_menu(app(), shell_menu()));
    auto main = windows.open("main", true, EDITING_PAGE);
    ASSERT_TRUE(focus(main));
    // Focus goes to the web view so the editing items act on the page.
    gtk_widget_grab_focus(GTK_WIDGET(main.impl()->webview.get()));
    // Results are compared as JSON text, so string values keep their quotes.
    ASSERT_TRUE(pump_until([&] { return eval(main, "document.activeElement.id") == "\"a\""; }));

    auto* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // Seeding the clipboard with other text means a later match proves that Copy wrote it.
    gtk_clipboard_set_text(clipboard, "before", -1);
    // A null result from the clipboard becomes "", so an empty clipboard compares without a crash.
    auto clipboard_text = [&] {
        platform::GUniquePtr<char> text(gtk_clipboard_wait_for_text(clipboard));
        return std::string(text ? text.get() : "");
    };
    auto value = [&](const char* id) { return eval(main, std::string("document.getElementById('") + id + "').value"); };

    ASSERT_TRUE(click(main, { "Edit", "Select All" }));
    ASSERT_TRUE(click(main, { "Edit", "Copy" }));
    EXPECT_TRUE(pump_until([&] { return clipboard_text() == "kestrafel-copy"; }));

    ASSERT_TRUE(eval(main, "document.getElementById('b').focus()"));
    ASSERT_TRUE(click(main, { "Edit", "Paste" }));
    EXPECT_TRUE(pump_until([&] { return value("b") == "\"kestrafel-copy\""; }));
    // Undo empties b again, and Redo puts the pasted text back.
    ASSERT_TRUE(click(main, { "Edit", "Undo" }));
    EXPECT_TRUE(pump_until([&] { return value("b") == "\"\""; }));
    ASSERT_TRUE(click(main, { "Edit", "Redo" }));
    EXPECT_TRUE(pump_until([&] { return value("b") == "\"kestrafel-copy\""; }));

    // Reset so the later match proves that Cut, not the earlier Copy, filled the clipboard.
    gtk_clipboard_set_text(clipboard, "before", -1);
    ASSERT_TRUE(eval(main, "document.getElementById('a').focus()"));
    ASSERT_TRUE(click(main, { "Edit", "Select All" }));
    ASSERT_TRUE(click(main, { "Edit", "Cut" }));
    // Cut must both empty a and put its text on the clipboard.
    EXPECT_TRUE(pump_until([&] { return value("a") == "\"\"" && clipboard_text() == "kestrafel-copy"; }));
}

// --- status-bar item ---

class StatusBar : public testing::Test {
protected:
    // Runs once for the suite. The host is created before the tray item is built, so the item's
    // registration can be observed. Failures are stored instead of asserted and checked in SetUp
    // for each test.
    static void SetUpTestSuite()
    {
        app();
        s_host = std::make_unique<status_notifier::Host>();
        wv::Menu menu;
        menu.items.emplace_back(item("open", "Open"));
        // The only entry with an accelerator; the export test expects it as the shortcut Control,
        // Alt, p.
        menu.items.emplace_back(item("search", "Search\u2026", "CmdOrCtrl+Alt+P"));
        menu.items.emplace_back(item("lock", "Lock"));
        menu.items.emplace_back(P::Separator);
        menu.items.emplace_back(item("quit", "Quit"));
        s_built = wv::TrayIconBuilder("kestrafel")
                      .icon(wv::Icon { icon_pixels(), 32, 32 })
                      .menu(std::move(menu))
                      .build(app());
        s_item = s_host->wait_for_item();
    }
    static void TearDownTestSuite() { s_host.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_host->ok());
        ASSERT_TRUE(s_built) << s_built.error().message();
        ASSERT_TRUE(s_item) << "the item did not register with the host";
    }

    // Static inline members shared by every test of the suite; they hold the host, the build
    // result and the registered item.
    static inline std::unique_ptr<status_notifier::Host> s_host;
    static inline platform::Result<void> s_built;
    static inline std::optional<status_notifier::Item> s_item;
};

TEST_F(StatusBar, RegistersWithTheHostUnderItsIdAndIcon)
{
    // Exactly one item is registered with the host.
    EXPECT_EQ(s_host->items().size(), 1u);
    EXPECT_EQ(s_host->property(*s_item, "Id"), "kestrafel");
    EXPECT_EQ(s_host->property(*s_item, "IconName"), "kestrafel");
    auto folder = std::filesystem::path(g_get_user_runtime_dir()) / IDENTIFIER;
    EXPECT_EQ(s_host->property(*s_item, "IconThemePath"), folder.string());

    // The icon file holds exactly the pixels given.
    platform::GErrorOut error;
    // adopt takes ownership of the new pixbuf; on failure the error text explains why.
    auto pixbuf = platform::GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_file((folder / "kestrafel.png").c_str(), error.out()));
    ASSERT_TRUE(pixbuf) << error.message();
    ASSERT_EQ(gdk_pixbuf_get_width(pixbuf.get()), 32);
    ASSERT_EQ(gdk_pixbuf_get_height(pixbuf.get()), 32);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf.get()));
    // The rowstride can be larger than 32 x 4 bytes, so each row is compared from its own start.
    int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
    for (int row = 0; row < 32; ++row) {
        ASSERT_TRUE(
            std::equal(pixels + row * stride, pixels + row * stride + 32 * 4, icon_pixels().begin() + row * 32 * 4))
            << "row " << row;
    }
}

TEST_F(StatusBar, ExportsTheEntriesInOrder)
{
    auto menu = s_host->menu(*s_item);
    std::vector<std::string> entries;
    for (auto& entry : menu)
        entries.push_back(entry.type == "separator" ? "-" : entry.label);
    EXPECT_EQ(entries, (std::vector<std::string> { "Open", "Search\u2026", "Lock", "-", "Quit" }));
    ASSERT_EQ(menu.size(), 5u);
    EXPECT_EQ(menu[1].shortcut, (std::vector<std::string> { "Control", "Alt", "p" }));
}

TEST_F(StatusBar, EachClickReachesTheListenerOnce)
{
    auto menu = s_host->menu(*s_item);
    ASSERT_EQ(menu.size(), 5u);
    clicks().clear();

    // Indices 2, 2, 0, 4 are lock, lock, open and quit; the repeated 2 checks that a second click
    // on the same entry also arrives.
    for (int index : { 2, 2, 0, 4 })
        ASSERT_TRUE(s_host->click(*s_item, menu[index].id));
    ASSERT_TRUE(pump_until([] { return clicks().size() >= 4; }));
    // A further round trip: nothing else arrives after the four clicks.
    s_host->menu(*s_item);
    EXPECT_EQ(clicks(), (std::vector<std::string> { "lock", "lock", "open", "quit" }));
}

TEST_F(StatusBar, InvalidIconOrIdFails)
{
    struct Case {
        std::string id;
        wv::Icon icon;
        std::string error;
    };
    // The first case gives 100 bytes where 32 x 32 RGBA needs 4096; the other two give an id
    // containing "../" and an empty id.
    std::vector<Case> cases {
        { "short", wv::Icon { std::span(icon_pixels()).first(100), 32, 32 },
            "invalid status-bar icon: expected 32 x 32 RGBA pixels" },
        { "../escape", wv::Icon { icon_pixels(), 32, 32 }, "invalid status-bar item id \"../escape\"" },
        { "", wv::Icon { icon_pixels(), 32, 32 }, "invalid status-bar item id \"\"" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto result = wv::TrayIconBuilder(c.id).icon(c.icon).build(app());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.error);
    }
}

} // namespace
