// The shell's menus (module menu) on the real framework under Xvfb: the
// application menu in both languages and the dispatcher's five ids.

#include "i18n.h"
#include "menu.h"
#include "menu_support.h"
#include "platform/url/url.h"
#include "platform/webview/app.h"
#include "platform/webview/window_builder.h"
#include "platform/webview/window_impl.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <cstdlib>

namespace {

namespace wv = platform::webview;
using namespace menu_test_support;

// A 32 by 32 icon at four bytes per pixel, all zero, used as the default window icon when one is
// requested.
const std::array<std::uint8_t, 32 * 32 * 4> ICON {};

// One page, served under the app-asset scheme.
class Page final : public wv::Assets {
public:
    // Serves only /index.html, a minimal HTML page; every other key is reported missing.
    std::optional<wv::Asset> get(std::string_view key) const override
    {
        if (key != "/index.html")
            return std::nullopt;
        std::string_view html = "<!doctype html><title>page</title>";
        return wv::Asset { std::vector<std::uint8_t>(html.begin(), html.end()), "text/html" };
    }
};

// Builds the application context for these tests; with_icon false leaves default_window_icon
// unset, which the death test below depends on.
wv::Context context(bool with_icon)
{
    wv::Context context;
    context.assets = std::make_unique<Page>();
    context.config.product_name = "Kestrafel";
    context.config.version = "1.0.10";
    context.config.identifier = "io.kestrafel.menu.shell.test";
    if (with_icon)
        context.default_window_icon = wv::Icon { ICON, 32, 32 };
    return context;
}

// Built once per process and aborted on failure, because every test creates its windows against
// this same application.
wv::App& app()
{
    static std::optional<wv::App> instance;
    if (!instance) {
        auto built = wv::AppBuilder().build(context(true));
        if (!built) {
            std::fprintf(stderr, "cannot build the test application: %s\n", built.error().message().c_str());
            std::abort();
        }
        instance.emplace(std::move(*built));
    }
    return *instance;
}

class Window {
public:
    Window(const std::string& label, bool decorated, wv::WebviewUrl page = *platform::url::URL::parse("about:blank"))
    {
        // An undecorated window is also built hidden, so the quick windows below start invisible.
        auto built = wv::WindowBuilder(app(), label, std::move(page)).decorations(decorated).visible(decorated).build();
        if (!built)
            ADD_FAILURE() << built.error().message();
        else
            m_window = *built;
    }
    ~Window()
    {
        // Destroys the GTK window only when it is not already destroyed, so a window the code
        // under test closed is not destroyed twice.
        if (m_window && !m_window->impl()->destroyed)
            gtk_widget_destroy(GTK_WIDGET(m_window->impl()->window.get()));
    }
    const wv::Window& operator*() const { return *m_window; }
    const wv::Window* operator->() const { return &*m_window; }

private:
    std::optional<wv::Window> m_window;
};

// One parameter of the language test: a name for the test's output, the value put in LANGUAGE, and
// the menu expected under it.
struct Language {
    const char* name;
    const char* language;
    std::vector<MenuNode> menu;
    friend void PrintTo(const Language& language, std::ostream* out) { *out << language.name; }
};

// Takes label, children, accelerator in that order and places them in MenuNode's field order:
// label, accelerator, children.
MenuNode node(std::string label, std::vector<MenuNode> children = {}, std::string accelerator = {})
{
    return MenuNode { std::move(label), std::move(accelerator), std::move(children) };
}

// The standard items' texts are GTK's, in the user's language; here only their
// places count ("*"), with the keys they show.
std::vector<MenuNode> app_menu(
    const char* edit, const char* view, const char* window, const char* quit, const char* reload)
{
    // Four top-level menus: the product's menu with Quit last, Edit with undo, redo and the
    // clipboard keys, View with Reload, and Window with two items; "-" marks separators.
    return {
        node("Kestrafel",
            { node("*"), node("-"), node("*"), node("*"), node("*"), node("-"), node(quit, {}, "<Primary>q") }),
        node(edit,
            { node("*", {}, "<Primary>z"), node("*", {}, "<Primary><Shift>z"), node("-"), node("*", {}, "<Primary>x"),
                node("*", {}, "<Primary>c"), node("*", {}, "<Primary>v"), node("*", {}, "<Primary>a") }),
        node(view, { node(reload, {}, "<Primary>r") }),
        node(window, { node("*"), node("*", {}, "<Primary>w") }),
    };
}

// The actual menu with the labels that the expected one leaves open put to "*".
std::vector<MenuNode> masked(std::vector<MenuNode> actual, const std::vector<MenuNode>& expected)
{
    // Walks both trees in step over the shorter length. Extra items on either side are kept as
    // they are, so a difference in length still fails the comparison.
    for (std::size_t i = 0; i < actual.size() && i < expected.size(); ++i) {
        if (expected[i].label == "*")
            actual[i].label = "*";
        actual[i].children = masked(std::move(actual[i].children), expected[i].children);
    }
    return actual;
}

class AppMenuLanguage : public testing::TestWithParam<Language> { };

TEST_P(AppMenuLanguage, FollowsTheFirstPreferredLanguageAtInstall)
{
    // Builds the application before LANGUAGE is set, so only the menu install runs with it.
    app();
    ::setenv("LANGUAGE", GetParam().language, 1);
    // LANGUAGE is set only around the install and unset right after, so later tests run without
    // it. The cases show the first preferred language deciding: "es_AR:en" gives Spanish texts and
    // "en:es" gives English.
    auto installed = menu::install_app_menu(app());
    ::unsetenv("LANGUAGE");
    ASSERT_TRUE(installed) << installed.error().message();
    Window main("main", true);
    auto bar = menu_bar(*main);
    ASSERT_TRUE(bar);
    // Masking the actual menu by the expected one lets GTK's own texts vary, while the structure,
    // the product's texts and the accelerators must match.
    EXPECT_EQ(masked(*bar, GetParam().menu), GetParam().menu);
}

// The standard items' texts are GTK's own; this process runs in the C locale,
// where GTK's catalogue gives its English texts.
INSTANTIATE_TEST_SUITE_P(Languages, AppMenuLanguage,
    testing::Values(Language { "english", "en_US", app_menu("Edit", "View", "Window", "Quit Kestrafel", "Reload") },
        Language { "spanish", "es", app_menu("Edici\u00f3n", "Ver", "Ventana", "Salir de Kestrafel", "Recargar") },
        Language { "spanish_argentina", "es_AR:en",
            app_menu("Edici\u00f3n", "Ver", "Ventana", "Salir de Kestrafel", "Recargar") },
        Language { "spanish_second", "en:es", app_menu("Edit", "View", "Window", "Quit Kestrafel", "Reload") }),
    [](const auto& info) { return std::string(info.param.name); });

// Loads index.html from the Page assets, so the page has a navigation timing entry to read.
const wv::AppPage COUNTING_PAGE { "index.html" };

std::string navigation_type(const wv::Window& window)
{
    // eval returns JSON text, so a string comes back quoted, as in "\"reload\""; a failed
    // evaluation gives an empty string.
    return eval(window, "performance.getEntriesByType('navigation')[0].type").value_or("");
}

TEST(OnMenu, ReloadReloadsTheMainWindowEvenWhileHidden)
{
    Window main("main", true, COUNTING_PAGE);
    // Waits for the first load to finish before hiding, so the later reload is told apart from it
    // by its navigation type.
    ASSERT_TRUE(pump_until([&] { return navigation_type(*main) == "\"navigate\""; }));
    ASSERT_TRUE(main->hide());
    ASSERT_FALSE(main->is_visible());

    menu::on_menu(app(), "reload");
    EXPECT_TRUE(pump_until([&] { return navigation_type(*main) == "\"reload\""; }, std::chrono::seconds(5)))
        << navigation_type(*main);
    EXPECT_FALSE(main->is_visible()) << "reloading does not show the window";
}

TEST(OnMenu, LockEmitsOneLockVaultWithNullPayload)
{
    // The application outlives each test, so the listener is added only on the first run; later
    // runs just clear payloads, which is static so the capture-free callback can reach it.
    static std::vector<std::string> payloads;
    static bool listening = false;
    if (!listening) {
        app().listen_any("lock-vault", [](const wv::Event& event) { payloads.push_back(event.payload); });
        listening = true;
    }
    payloads.clear();
    menu::on_menu(app(), "lock");
    // The event must already have arrived when on_menu returns, with the JSON text null as its
    // payload.
    EXPECT_EQ(payloads, (std::vector<std::string> { "null" }));
    menu::on_menu(app(), "lock");
    EXPECT_EQ(payloads, (std::vector<std::string> { "null", "null" }));
}

TEST(OnMenu, OpenShowsTheMainWindowAndSearchTogglesTheQuickWindow)
{
    Window main("main", true);
    Window quick("quick", false);
    // main starts visible because it is decorated; quick starts hidden because it is not.
    ASSERT_TRUE(main->hide());

    menu::on_menu(app(), "open");
    EXPECT_TRUE(pump_until([&] { return main->is_visible(); }));

    ASSERT_FALSE(quick->is_visible());
    menu::on_menu(app(), "search");
    EXPECT_TRUE(pump_until([&] { return quick->is_visible(); }));
    // A second "search" hides the quick window again.
    menu::on_menu(app(), "search");
    EXPECT_TRUE(pump_until([&] { return !quick->is_visible(); }));
}

TEST(OnMenu, OtherIdsDoNothing)
{
    Window main("main", true);
    Window quick("quick", false);
    ASSERT_TRUE(main->hide());
    // Near misses of the handled ids: empty, wrong case, a trailing space, the event's name, and
    // an unknown id.
    for (auto id : { "", "Search", "open ", "OPEN", "lock-vault", "about" }) {
        SCOPED_TRACE(id);
        menu::on_menu(app(), id);
        // Runs the loop for 50 ms on a condition that never holds, giving any queued window change
        // time to take effect.
        pump_until([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_FALSE(main->is_visible());
        EXPECT_FALSE(quick->is_visible());
    }
}

TEST(InstallDeathTest, StopsWithAppIconWhenTheManifestHasNoIcon)
{
    // The threadsafe style re-executes the test binary for the child instead of forking a process
    // that already runs GTK.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child builds an application without an icon and installs the menus; it must die with a
    // line reading exactly "app icon" in its error output.
    EXPECT_DEATH(
        {
            auto built = wv::AppBuilder().build(context(false));
            if (built)
                (void)menu::install(*built);
        },
        "(^|\n)app icon\n");
}

} // namespace
