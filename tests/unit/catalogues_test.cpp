/*
 * Checks the permission catalogues that manifest::build_catalogues produces, built once and shared
 * by every test through catalogues(). The result is a keyed container whose iteration order the
 * first test pins: the app catalogue first, then each facility in FACILITY_COUNTS order.
 * commands_of and identifiers_of read a catalogue's distinct commands and its permission
 * identifiers in stored order, and kebab turns a command name into the form that follows "allow-"
 * and "deny-". The tests then check counts, identifier order and shape, optional fields, default
 * sets and the app catalogue's single set.
 */
#include "manifest/catalogues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using platform::bridge::PermissionCatalogues;

// A function-local static is built on the first call and returned on every later one, so the
// catalogues are built once per test binary; the const reference keeps tests from changing what
// later tests read.
const PermissionCatalogues& catalogues()
{
    static const PermissionCatalogues built = manifest::build_catalogues();
    return built;
}

// The commands a catalogue names, allowed or denied.
std::set<std::string> commands_of(const manifest::PermissionCatalogue& catalogue)
{
    // A set, so a command named by both its allow and its deny permission counts once; a catalogue
    // with show_main in both permissions yields one entry, and the counts below are distinct
    // commands.
    std::set<std::string> commands;
    for (const auto& [identifier, permission] : catalogue.permissions) {
        commands.insert(permission.allowed_commands.begin(), permission.allowed_commands.end());
        commands.insert(permission.denied_commands.begin(), permission.denied_commands.end());
    }
    return commands;
}

// Identifiers come out in the catalogue's own iteration order, which the ordering tests compare
// against explicit lists.
std::vector<std::string> identifiers_of(const manifest::PermissionCatalogue& catalogue)
{
    std::vector<std::string> identifiers;
    for (const auto& [identifier, permission] : catalogue.permissions)
        identifiers.push_back(identifier);
    return identifiers;
}

std::string kebab(std::string text)
{
    // Only underscores change and case is kept: "set_as_windows_menu_for_nsapp" becomes
    // "set-as-windows-menu-for-nsapp".
    std::replace(text.begin(), text.end(), '_', '-');
    return text;
}

// Expected sizes for one facility catalogue: distinct commands, permission entries, and members of
// its default set.
struct Counts {
    const char* key;
    std::size_t commands;
    std::size_t permissions;
    std::size_t default_members;
};

// The order must match the catalogues' iteration order after the app key, because the first test
// builds its expected key list from this array. The command column sums to 190 and the permission
// column to 385, the totals checked below. Permissions are twice the commands except for dialog (3
// commands, 10 permissions) and opener (3, 7); core has no permissions but 9 default members.
constexpr Counts FACILITY_COUNTS[] = {
    { "autostart", 3, 6, 3 },
    { "core", 0, 0, 9 },
    { "core:app", 16, 32, 8 },
    { "core:event", 4, 8, 4 },
    { "core:image", 5, 10, 5 },
    { "core:menu", 22, 44, 22 },
    { "core:path", 8, 16, 8 },
    { "core:resources", 1, 2, 1 },
    { "core:tray", 12, 24, 12 },
    { "core:webview", 18, 36, 4 },
    { "core:window", 79, 158, 28 },
    { "deep-link", 4, 8, 1 },
    { "dialog", 3, 10, 3 },
    { "global-shortcut", 5, 10, 0 },
    { "opener", 3, 7, 3 },
    { "updater", 4, 8, 4 },
    { "window-state", 3, 6, 3 },
};

TEST(Catalogues, AppCatalogueSortsFirstThenTheFacilitiesInKeyOrder)
{
    std::vector<std::string> keys;
    for (const auto& [key, catalogue] : catalogues())
        keys.push_back(key);
    // The app catalogue key is expected first, ahead of every facility key.
    std::vector<std::string> expected { std::string(manifest::APP_CATALOGUE_KEY) };
    for (const Counts& counts : FACILITY_COUNTS)
        expected.push_back(counts.key);
    EXPECT_EQ(keys, expected);
}

TEST(Catalogues, EachFacilityCatalogueHasItsCommandPermissionAndDefaultMemberCounts)
{
    for (const Counts& counts : FACILITY_COUNTS) {
        SCOPED_TRACE(counts.key);
        const auto& catalogue = catalogues().at(counts.key);
        EXPECT_EQ(commands_of(catalogue).size(), counts.commands);
        EXPECT_EQ(catalogue.permissions.size(), counts.permissions);
        // ASSERT returns from the whole test, so once one facility lacks a default set the
        // facilities after it go unchecked.
        ASSERT_TRUE(catalogue.default_set.has_value());
        EXPECT_EQ(catalogue.default_set->members.size(), counts.default_members);
    }
}

// The app catalogue is left out of the 190 and 385; adding its 22 permissions gives 385 + 22 =
// 407.
TEST(Catalogues, TotalsAre190CommandsAnd385PermissionsAnd407WithTheShells)
{
    std::size_t commands = 0;
    std::size_t permissions = 0;
    for (const auto& [key, catalogue] : catalogues()) {
        if (key == manifest::APP_CATALOGUE_KEY)
            continue;
        commands += commands_of(catalogue).size();
        permissions += catalogue.permissions.size();
    }
    EXPECT_EQ(commands, 190u);
    EXPECT_EQ(permissions, 385u);
    EXPECT_EQ(permissions + catalogues().at(std::string(manifest::APP_CATALOGUE_KEY)).permissions.size(), 407u);
}

TEST(Catalogues, AllowPermissionsComeBeforeDenyPermissionsInByteOrder)
{
    for (const auto& [key, catalogue] : catalogues()) {
        SCOPED_TRACE(key);
        auto identifiers = identifiers_of(catalogue);
        // If no identifier starts with "deny-", first_deny is end and every identifier must then
        // start with "allow-"; this checks the split into two runs, not the order inside each run.
        auto first_deny = std::find_if(
            identifiers.begin(), identifiers.end(), [](const std::string& id) { return id.starts_with("deny-"); });
        EXPECT_TRUE(std::all_of(
            identifiers.begin(), first_deny, [](const std::string& id) { return id.starts_with("allow-"); }));
        EXPECT_TRUE(
            std::all_of(first_deny, identifiers.end(), [](const std::string& id) { return id.starts_with("deny-"); }));
    }

    // Byte order, not a collation that ignores "-".
    auto identifiers = identifiers_of(catalogues().at("core:window"));
    auto at = std::find(identifiers.begin(), identifiers.end(), "deny-set-simple-fullscreen");
    ASSERT_NE(at, identifiers.end());
    // Guarantees at + 4 stays inside the vector before the four-element slice is built.
    ASSERT_GE(std::distance(at, identifiers.end()), 4);
    EXPECT_EQ(std::vector<std::string>(at, at + 4),
        (std::vector<std::string> {
            "deny-set-simple-fullscreen", "deny-set-size", "deny-set-size-constraints", "deny-set-skip-taskbar" }));
}

// Dialog and opener are skipped because dialog maps three identifiers to one command and opener
// has an allow permission with no command.
TEST(Catalogues, OutsideDialogAndOpenerEachCommandHasExactlyOneAllowAndOneDenyPermission)
{
    for (const auto& [key, catalogue] : catalogues()) {
        if (key == "dialog" || key == "opener")
            continue;
        SCOPED_TRACE(key);
        auto commands = commands_of(catalogue);
        // Twice the distinct commands, so a catalogue holds nothing beyond the allow/deny pairs
        // checked in the loop.
        EXPECT_EQ(catalogue.permissions.size(), 2 * commands.size());
        for (const std::string& command : commands) {
            SCOPED_TRACE(command);
            // The identifier is derived from the command: "emit_to" is looked up as
            // "allow-emit-to" and "deny-emit-to".
            auto allow = catalogue.permissions.find("allow-" + kebab(command));
            auto deny = catalogue.permissions.find("deny-" + kebab(command));
            ASSERT_NE(allow, catalogue.permissions.end());
            ASSERT_NE(deny, catalogue.permissions.end());
            EXPECT_EQ(allow->second.allowed_commands, std::vector<std::string> { command });
            EXPECT_TRUE(allow->second.denied_commands.empty());
            EXPECT_TRUE(deny->second.allowed_commands.empty());
            EXPECT_EQ(deny->second.denied_commands, std::vector<std::string> { command });
        }
    }
    const auto& menu = catalogues().at("core:menu");
    auto long_name = menu.permissions.find("allow-set-as-windows-menu-for-nsapp");
    ASSERT_NE(long_name, menu.permissions.end());
    // "allow-" is 6 characters and "set-as-windows-menu-for-nsapp" is 29, giving 35; the command
    // keeps its underscores.
    EXPECT_EQ(long_name->first.size(), 35u);
    EXPECT_EQ(long_name->second.allowed_commands, std::vector<std::string> { "set_as_windows_menu_for_nsapp" });
    EXPECT_TRUE(menu.permissions.contains("deny-set-as-windows-menu-for-nsapp"));
}

TEST(Catalogues, NoPermissionCarriesOptionalFieldsExceptTheOpenersDefaultUrls)
{
    for (const auto& [key, catalogue] : catalogues()) {
        SCOPED_TRACE(key);
        // No catalogue has a global scope schema, and only the app catalogue may hold sets.
        EXPECT_FALSE(catalogue.global_scope_schema.has_value());
        if (key != manifest::APP_CATALOGUE_KEY) {
            EXPECT_TRUE(catalogue.sets.empty());
        }
        for (const auto& [identifier, permission] : catalogue.permissions) {
            SCOPED_TRACE(identifier);
            // The container key must equal the identifier stored in the permission.
            EXPECT_EQ(permission.identifier, identifier);
            EXPECT_FALSE(permission.description.has_value());
            EXPECT_FALSE(permission.version.has_value());
            EXPECT_FALSE(permission.platforms.has_value());
            EXPECT_FALSE(permission.denied_scope.has_value());
            // allowed_scope is present exactly for opener's allow-default-urls and absent for
            // every other permission in every catalogue.
            EXPECT_EQ(permission.allowed_scope.has_value(), key == "opener" && identifier == "allow-default-urls");
        }
    }
}

TEST(Catalogues, DialogAskAndConfirmStandForMessage)
{
    const auto& dialog = catalogues().at("dialog");
    // Ask, confirm and message each grant or deny the single "message" command, so dialog has 10
    // permissions over the commands message, open and save.
    EXPECT_EQ(identifiers_of(dialog),
        (std::vector<std::string> { "allow-ask", "allow-confirm", "allow-message", "allow-open", "allow-save",
            "deny-ask", "deny-confirm", "deny-message", "deny-open", "deny-save" }));
    for (const char* name : { "ask", "confirm", "message" }) {
        SCOPED_TRACE(name);
        const auto& allow = dialog.permissions.at(std::string("allow-") + name);
        const auto& deny = dialog.permissions.at(std::string("deny-") + name);
        EXPECT_EQ(allow.allowed_commands, std::vector<std::string> { "message" });
        EXPECT_TRUE(allow.denied_commands.empty());
        EXPECT_TRUE(deny.allowed_commands.empty());
        EXPECT_EQ(deny.denied_commands, std::vector<std::string> { "message" });
    }
}

TEST(Catalogues, OpenerDefaultUrlsIsAScopeOnlyPermissionWithoutDenyCounterpart)
{
    const auto& opener = catalogues().at("opener");
    // Seven permissions: three allow/deny pairs plus allow-default-urls, which has no deny
    // partner.
    EXPECT_EQ(identifiers_of(opener),
        (std::vector<std::string> { "allow-default-urls", "allow-open-path", "allow-open-url",
            "allow-reveal-item-in-dir", "deny-open-path", "deny-open-url", "deny-reveal-item-in-dir" }));
    const auto& urls = opener.permissions.at("allow-default-urls");
    EXPECT_TRUE(urls.allowed_commands.empty());
    EXPECT_TRUE(urls.denied_commands.empty());
    ASSERT_TRUE(urls.allowed_scope.has_value());
    // Each scope entry is a JSON object with a single "url" pattern, compared in stored order.
    EXPECT_EQ(*urls.allowed_scope,
        (std::vector<nlohmann::json> { { { "url", "mailto:*" } }, { { "url", "tel:*" } }, { { "url", "http://*" } },
            { { "url", "https://*" } } }));
}

// Members keep the order they were stored in, not identifier order; autostart lists enable before
// disable.
TEST(Catalogues, DefaultSetsKeepTheirStoredMemberOrder)
{
    struct Case {
        const char* key;
        std::vector<std::string> members;
    };
    const Case cases[] = {
        { "autostart", { "allow-enable", "allow-disable", "allow-is-enabled" } },
        { "core",
            { "core:path:default", "core:event:default", "core:window:default", "core:webview:default",
                "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
                "core:tray:default" } },
        { "core:app",
            { "allow-version", "allow-name", "allow-toolkit-version", "allow-identifier", "allow-bundle-type",
                "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows" } },
        { "core:event", { "allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to" } },
        { "core:webview",
            { "allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                "allow-internal-toggle-devtools" } },
        { "deep-link", { "allow-get-current" } },
        { "dialog", { "allow-message", "allow-save", "allow-open" } },
        { "global-shortcut", {} },
        { "opener", { "allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls" } },
        { "updater", { "allow-check", "allow-download", "allow-install", "allow-download-and-install" } },
        { "window-state", { "allow-filename", "allow-restore-state", "allow-save-window-state" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const auto& set = catalogues().at(c.key).default_set;
        ASSERT_TRUE(set.has_value());
        // Every default set is named "default" with an empty description; global-shortcut's set
        // exists but has no members.
        EXPECT_EQ(set->identifier, "default");
        EXPECT_EQ(set->description, "");
        EXPECT_EQ(set->members, c.members);
    }
}

TEST(Catalogues, DefaultSetMembersNameAllowPermissionsOfTheirCatalogueOrOtherDefaultSets)
{
    for (const auto& [key, catalogue] : catalogues()) {
        if (!catalogue.default_set)
            continue;
        SCOPED_TRACE(key);
        for (const std::string& member : catalogue.default_set->members) {
            SCOPED_TRACE(member);
            // Core's members are references of the form "<catalogue key>:default" rather than
            // permissions.
            if (key == "core") {
                ASSERT_TRUE(member.ends_with(":default"));
                // Dropping the 8 characters of ":default" turns "core:path:default" into
                // "core:path", which must be a catalogue with its own default set.
                auto other = catalogues().find(member.substr(0, member.size() - 8));
                ASSERT_NE(other, catalogues().end());
                EXPECT_TRUE(other->second.default_set.has_value());
            } else {
                // Outside core, a default member must be an allow permission of the same
                // catalogue, so a default set never grants a denial.
                EXPECT_TRUE(member.starts_with("allow-"));
                EXPECT_TRUE(catalogue.permissions.contains(member));
            }
        }
    }
}

TEST(Catalogues, ToolkitVersionCommandSortsBetweenSupportsMultipleWindowsAndVersion)
{
    auto identifiers = identifiers_of(catalogues().at("core:app"));
    auto at = std::find(identifiers.begin(), identifiers.end(), "allow-supports-multiple-windows");
    ASSERT_GE(std::distance(at, identifiers.end()), 3);
    // The middle identifier is derived from TOOLKIT_VERSION_COMMAND through kebab, so the test
    // follows that constant rather than a fixed spelling.
    EXPECT_EQ(std::vector<std::string>(at, at + 3),
        (std::vector<std::string> { "allow-supports-multiple-windows",
            "allow-" + kebab(std::string(manifest::TOOLKIT_VERSION_COMMAND)), "allow-version" }));
}

TEST(Catalogues, TheShellsCatalogueHasTwentyTwoPermissionsAndTheAppCommandsSet)
{
    // The app catalogue has no default set; its 11 commands give 22 permissions, allow entries
    // first.
    const auto& app = catalogues().at(std::string(manifest::APP_CATALOGUE_KEY));
    EXPECT_FALSE(app.default_set.has_value());
    auto identifiers = identifiers_of(app);
    EXPECT_EQ(identifiers,
        (std::vector<std::string> { "allow-autostart-enabled", "allow-biometric-authenticate", "allow-biometric-status",
            "allow-copy-secret", "allow-hide-quick", "allow-open-external", "allow-set-autostart", "allow-show-main",
            "allow-show-quick", "allow-start-oauth", "allow-take-oauth-verifier", "deny-autostart-enabled",
            "deny-biometric-authenticate", "deny-biometric-status", "deny-copy-secret", "deny-hide-quick",
            "deny-open-external", "deny-set-autostart", "deny-show-main", "deny-show-quick", "deny-start-oauth",
            "deny-take-oauth-verifier" }));
    // The deny entry names the command in its underscore form, not the kebab form of the
    // identifier.
    EXPECT_EQ(app.permissions.at("deny-copy-secret").denied_commands, std::vector<std::string> { "copy_secret" });

    ASSERT_EQ(app.sets.size(), 1u);
    const auto& set = app.sets.at("allow-app-commands");
    EXPECT_EQ(set.identifier, "allow-app-commands");
    EXPECT_EQ(set.description, "");
    // The set's 11 members are in stored order, not sorted, and name each of the app catalogue's
    // allow permissions once.
    EXPECT_EQ(set.members,
        (std::vector<std::string> { "allow-biometric-status", "allow-biometric-authenticate", "allow-copy-secret",
            "allow-start-oauth", "allow-take-oauth-verifier", "allow-open-external", "allow-hide-quick",
            "allow-show-quick", "allow-show-main", "allow-autostart-enabled", "allow-set-autostart" }));
}

} // namespace
