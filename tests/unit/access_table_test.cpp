/*
 * Checks the command access table built from the manifest and the Authority that admits commands
 * with it. The table must hold sixteen allowed rows in name order, each with a local, a web-origin
 * and a dev-origin grant for the "main" and "quick" windows. Its shell rows must be exactly the
 * commands of the app catalogue's allow-app-commands set. The admission tests call admit for every
 * row from those origins in both windows, and check refusals of other origins, other windows,
 * near-miss names and all but five catalogued facility commands.
 */
#include "manifest/access_table.h"
#include "manifest/catalogues.h"
#include "manifest/settings.h"
#include "platform/bridge/authority.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using platform::bridge::Authority;
using platform::bridge::CommandGrant;
using platform::bridge::RequestOrigin;

// Copied to std::string so the cases below can append paths and ports with +.
const std::string WEB_ORIGIN(manifest::web_origin);
const std::string DEV_ORIGIN(manifest::dev_origin);
const std::string WEB_HOST(manifest::web_host);

// The five facility commands that pages may call.
const std::set<std::string> FACILITY_ROWS { "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen",
    "plugin:event|unlisten", "plugin:window|start_dragging" };

// Built once, on first use, and shared by every test here; a table that fails to build throws its
// own message, failing each test that asks for it.
const Authority& authority()
{
    static const Authority built = [] {
        auto table = manifest::build_access_table();
        if (!table)
            throw std::runtime_error(table.error().message());
        return Authority(std::move(*table), manifest::build_catalogues());
    }();
    return built;
}

// Parses URL text into a remote request origin, throwing with the URL and the reason if it does
// not parse, so a mistyped case stops its test.
RequestOrigin remote(const std::string& url)
{
    auto parsed = platform::url::URL::parse(url);
    if (!parsed)
        throw std::runtime_error(url + ": " + parsed.error().message());
    return RequestOrigin::remote(std::move(*parsed));
}

// Pattern texts, for comparing grants with plain string lists.
std::vector<std::string> texts(const std::vector<platform::bridge::LabelPattern>& patterns)
{
    std::vector<std::string> out;
    for (const auto& pattern : patterns)
        out.push_back(pattern.text());
    return out;
}

TEST(AccessTable, HasSixteenRowsInNameOrderWithThreeGrantsEach)
{
    auto table = manifest::build_access_table();
    ASSERT_TRUE(table) << table.error().message();
    std::vector<std::string> names;
    // Rows come out in name order, which the list below checks; within a row, grant 0 is local
    // pages, 1 the web origin and 2 the dev origin, the order the Admitted cases index into.
    for (const auto& [name, grants] : table->allowed) {
        names.push_back(name);
        SCOPED_TRACE(name);
        ASSERT_EQ(grants.size(), 3u);
        EXPECT_TRUE(grants[0].origin.is_local());
        EXPECT_FALSE(grants[1].origin.is_local());
        EXPECT_EQ(grants[1].origin.pattern_text(), WEB_ORIGIN + "/*");
        EXPECT_FALSE(grants[2].origin.is_local());
        EXPECT_EQ(grants[2].origin.pattern_text(), DEV_ORIGIN + "/*");
        for (const CommandGrant& grant : grants) {
            EXPECT_EQ(texts(grant.window_labels), (std::vector<std::string> { "main", "quick" }));
            EXPECT_TRUE(grant.webview_labels.empty());
            EXPECT_FALSE(grant.scope_key.has_value());
        }
    }
    EXPECT_EQ(names,
        (std::vector<std::string> { "autostart_enabled", "biometric_authenticate", "biometric_status", "copy_secret",
            "hide_quick", "open_external", "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen",
            "plugin:event|unlisten", "plugin:window|start_dragging", "set_autostart", "show_main", "show_quick",
            "start_oauth", "take_oauth_verifier" }));
    // Only allowed rows: nothing denied, no scopes, and app_commands_checked set.
    EXPECT_TRUE(table->denied.empty());
    EXPECT_TRUE(table->command_scopes.empty());
    EXPECT_TRUE(table->global_scopes.empty());
    EXPECT_TRUE(table->app_commands_checked);
}

TEST(AccessTable, ShellRowsAreTheCommandsOfTheAppCommandsSet)
{
    // at() throws if the app catalogue or its allow-app-commands set is absent, failing the test.
    const auto& app = authority().catalogues().at(std::string(manifest::APP_CATALOGUE_KEY));
    std::set<std::string> from_set;
    for (const std::string& member : app.sets.at("allow-app-commands").members) {
        for (const std::string& command : app.permissions.at(member).allowed_commands)
            from_set.insert(command);
    }
    std::set<std::string> shell_rows;
    // Every row without the "plugin:" prefix counts as a shell row.
    for (const auto& [name, grants] : authority().table().allowed) {
        if (!name.starts_with("plugin:"))
            shell_rows.insert(name);
    }
    EXPECT_EQ(shell_rows, from_set);
}

struct Admitted {
    const char* what;
    std::string url; // empty: one of the shell's own pages
    // Index of the row's grant that must admit the request, in the order checked above.
    std::size_t grant;
};

TEST(Admission, EveryRowIsAdmittedFromOwnPagesTheWebOriginAndTheDevOriginInBothWindows)
{
    const Admitted origins[] = {
        { "own page", "", 0 },
        { "web origin root", WEB_ORIGIN + "/", 1 },
        { "web origin bare", WEB_ORIGIN, 1 },
        { "web origin with path, query and fragment", WEB_ORIGIN + "/app/vault/items?sort=name&q=a%20b#top", 1 },
        { "web origin sign-in route", WEB_ORIGIN + "/desktop-login#code=abc123", 1 },
        { "dev origin root", DEV_ORIGIN + "/", 2 },
        { "dev origin with path and query", DEV_ORIGIN + "/app/quick?x=1", 2 },
    };
    const auto table = manifest::build_access_table();
    ASSERT_TRUE(table);
    for (const auto& [command, grants] : table->allowed) {
        for (const Admitted& origin : origins) {
            for (const char* window : { "main", "quick" }) {
                SCOPED_TRACE(command + " from " + origin.what + " in " + window);
                auto request = origin.url.empty() ? RequestOrigin::local() : remote(origin.url);
                // The web-view label is arbitrary: the grants have no web-view labels, so
                // admission rests on the window label alone.
                auto admitted = authority().admit(command, window, "anything", request);
                ASSERT_TRUE(admitted.has_value());
                ASSERT_EQ(admitted->size(), 1u);
                EXPECT_EQ(admitted->front().origin.is_local(), origin.url.empty());
                EXPECT_EQ(admitted->front().origin.pattern_text(), grants[origin.grant].origin.pattern_text());
            }
        }
    }
}

TEST(Admission, RefusesOtherOriginsAndOtherWindows)
{
    struct Refused {
        const char* what;
        std::string url;
        const char* window;
        const char* webview;
    };
    const std::string http_web_origin = "http://" + WEB_HOST;
    // Each case must fail: sub-domains, another scheme or port, a host that only begins with the
    // web host, and window labels that are not exactly "main" or "quick", case included. The
    // own-page case shows that a window outside the grants refuses even local pages.
    const Refused cases[] = {
        { "sub-domain of the web host", "https://app." + WEB_HOST + "/", "main", "main" },
        { "deeper sub-domain", "https://a.b." + WEB_HOST + "/app", "quick", "quick" },
        { "web origin over http", http_web_origin + "/app", "main", "main" },
        { "web origin on another port", WEB_ORIGIN + ":8443/app", "main", "main" },
        { "look-alike host", "https://" + WEB_HOST + ".evil.example/", "main", "main" },
        { "dev host on another port", "http://localhost:3001/", "main", "main" },
        { "dev origin over https", "https://localhost:3000/", "main", "main" },
        { "another site", "https://example.com/", "main", "main" },
        { "own page in another window", "", "settings", "main" },
        { "web origin in another window", WEB_ORIGIN + "/app", "other", "main" },
        { "empty window label", WEB_ORIGIN + "/app", "", "quick" },
        { "window label in another case", WEB_ORIGIN + "/app", "Main", "main" },
        { "window label with a suffix", WEB_ORIGIN + "/app", "main2", "main" },
    };
    for (const Refused& c : cases) {
        // One shell row and one facility row, so both kinds are refused alike.
        for (const std::string& command : { std::string("show_main"), std::string("plugin:event|listen") }) {
            SCOPED_TRACE(command + " from " + c.what);
            auto request = c.url.empty() ? RequestOrigin::local() : remote(c.url);
            EXPECT_FALSE(authority().admit(command, c.window, c.webview, request).has_value());
        }
    }
}

TEST(Admission, RefusesNamesThatAreNotRowsExactly)
{
    // Rows are looked up by the whole name, so a change of case, surrounding spaces, "-" for "_",
    // an unlisted command, a missing "plugin:" prefix or a trailing "|x" all miss, from local
    // pages and the web origin alike.
    for (const char* name : { "Show_main", "SHOW_MAIN", "show_main ", " show_main", "show-main", "prompt_owner", "",
             "plugin:window|close", "plugin:event|emit ", "plugin:Event|emit", "plugin:event|emit|x", "event|emit" }) {
        SCOPED_TRACE(std::string("[") + name + "]");
        EXPECT_FALSE(authority().admit(name, "main", "main", RequestOrigin::local()).has_value());
        EXPECT_FALSE(authority().admit(name, "main", "main", remote(WEB_ORIGIN + "/app")).has_value());
    }
}

// A catalogue key names the facility a page calls: "core:window" is "window".
std::string facility_of(const std::string& key) { return key.starts_with("core:") ? key.substr(5) : key; }

// Walks every command of every facility catalogue and tries it from the web origin in the main
// window; only the five FACILITY_ROWS may pass. The floor on refusals shows the walk really
// covered the catalogues, since a walk over nothing would also admit nothing extra.
TEST(Admission, OnlyFiveCataloguedFacilityCommandsAreAdmitted)
{
    std::set<std::string> admitted;
    std::size_t refused = 0;
    for (const auto& [key, catalogue] : authority().catalogues()) {
        if (key == manifest::APP_CATALOGUE_KEY)
            continue;
        for (const auto& [identifier, permission] : catalogue.permissions) {
            for (const std::string& command : permission.allowed_commands) {
                // E.g. catalogue key "core:window" and command "start_dragging" give
                // "plugin:window|start_dragging".
                std::string name = "plugin:" + facility_of(key) + "|" + command;
                SCOPED_TRACE(name);
                if (authority().admit(name, "main", "main", remote(WEB_ORIGIN + "/app")))
                    admitted.insert(name);
                else
                    ++refused;
            }
        }
    }
    EXPECT_EQ(admitted, FACILITY_ROWS);
    EXPECT_GT(refused, 180u);
}

} // namespace
