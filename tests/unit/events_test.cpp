/*
 * Tests EventListeners, which keeps listeners by window, event name and optional target, each
 * registered with a handler number and given an id by listen. dispatch_script builds one script
 * that calls window.__KESTRAFEL__.runCallback once per matching listener, in registration order.
 * Each call sits in its own try/catch, so a throwing handler does not stop the next one. When no
 * listener matches, it returns nothing. unlisten and forget_window remove listeners so later
 * dispatches skip them.
 */
#include "platform/bridge/events.h"

#include <gtest/gtest.h>

namespace {

using platform::bridge::EventListeners;

TEST(EventListeners, DeliversToEachListeningPageFunctionOfTheWindow)
{
    EventListeners listeners;
    // Handler numbers 7 and 8 appear in the script as written; the ids returned here are what the
    // page receives as id.
    auto first = listeners.listen("main", "lock-vault", std::nullopt, 7);
    auto second = listeners.listen("main", "lock-vault", std::nullopt, 8);
    listeners.listen("main", "other", std::nullopt, 9);
    listeners.listen("quick", "lock-vault", std::nullopt, 10);
    EXPECT_NE(first, second);

    // A nullptr payload becomes JSON null, written as p=null.
    auto script = listeners.dispatch_script("main", "lock-vault", std::nullopt, nullptr);
    ASSERT_TRUE(script);
    EXPECT_EQ(*script,
        "(function(){var b=window.__KESTRAFEL__;if(!b)return;var e=\"lock-vault\",p=null;"
        "try{b.runCallback(7,{event:e,payload:p,id:"
            + std::to_string(first)
            + "})}catch(x){console.error(x)}"
              "try{b.runCallback(8,{event:e,payload:p,id:"
            + std::to_string(second) + "})}catch(x){console.error(x)}})();");
    EXPECT_FALSE(listeners.dispatch_script("other-window", "lock-vault", std::nullopt, nullptr));
    EXPECT_FALSE(listeners.dispatch_script("main", "quick-shown", std::nullopt, nullptr));
}

TEST(EventListeners, WritesPayloadsAndNamesAsJson)
{
    EventListeners listeners;
    listeners.listen("main", "a:b/c_d-e", std::nullopt, 1);
    auto script = listeners.dispatch_script(
        "main", "a:b/c_d-e", std::nullopt, nlohmann::json({ { "text", "</script>\"\\\u2028" } }));
    ASSERT_TRUE(script);
    // Only the prefix up to the escaped backslash is pinned: the event name is written as a JSON
    // string, and the payload's quote and backslash arrive escaped.
    EXPECT_NE(script->find(R"(var e="a:b/c_d-e",p={"text":"</script>\"\\)"), std::string::npos);
}

TEST(EventListeners, ATargetedListenerHearsOnlyItsTarget)
{
    EventListeners listeners;
    listeners.listen("quick", "quick-shown", std::string("quick"), 1);
    // Only a dispatch naming the same target reaches a targeted listener; an untargeted dispatch
    // does not.
    EXPECT_TRUE(listeners.dispatch_script("quick", "quick-shown", std::string("quick"), nullptr));
    EXPECT_FALSE(listeners.dispatch_script("quick", "quick-shown", std::nullopt, nullptr));
    EXPECT_FALSE(listeners.dispatch_script("quick", "quick-shown", std::string("main"), nullptr));
}

TEST(EventListeners, UnlistenAndANewDocumentRemoveListeners)
{
    EventListeners listeners;
    auto id = listeners.listen("main", "lock-vault", std::nullopt, 1);
    // unlisten needs window, event and id all to match; a mismatch in the window or the event
    // leaves the listener in place.
    listeners.unlisten("quick", "lock-vault", id);
    listeners.unlisten("main", "other", id);
    EXPECT_TRUE(listeners.dispatch_script("main", "lock-vault", std::nullopt, nullptr));
    listeners.unlisten("main", "lock-vault", id);
    EXPECT_FALSE(listeners.dispatch_script("main", "lock-vault", std::nullopt, nullptr));

    listeners.listen("main", "lock-vault", std::nullopt, 2);
    listeners.listen("quick", "lock-vault", std::nullopt, 3);
    // forget_window drops every listener of that window and keeps those of other windows.
    listeners.forget_window("main");
    EXPECT_FALSE(listeners.dispatch_script("main", "lock-vault", std::nullopt, nullptr));
    EXPECT_TRUE(listeners.dispatch_script("quick", "lock-vault", std::nullopt, nullptr));
}

TEST(EventListeners, AcceptsOnlyPlainEventNames)
{
    // Accepted names use letters, digits and -, /, : and _; empty names, spaces, quotes, non-ASCII
    // letters, dots and semicolons are refused.
    for (const char* name : { "lock-vault", "quick-shown", "a/b:c_D9" })
        EXPECT_TRUE(platform::bridge::is_valid_event_name(name)) << name;
    for (const char* name : { "", "a b", "a\"b", "é", "a.b", "a;b" })
        EXPECT_FALSE(platform::bridge::is_valid_event_name(name)) << name;
}

} // namespace
