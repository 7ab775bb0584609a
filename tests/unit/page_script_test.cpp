#include "platform/bridge/ipc_request.h"
#include "platform/bridge/page_script.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::size_t count(const std::string& text, std::string_view part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(PageScript, CarriesTheKeyOnceInAStringLiteral)
{
    const std::string key = "HelloWorldHelloWorld";
    auto script = platform::bridge::page_script(key);
    EXPECT_EQ(count(script, key), 1u);
    EXPECT_EQ(count(script, "\"" + key + "\""), 1u);
    EXPECT_EQ(count(script, "__KESTRAFEL_INVOKE_KEY__"), 0u);
}

// The script and the shell must agree on the names of the headers, the scheme
// and the fallback handler.
TEST(PageScript, UsesTheNamesThatTheShellReads)
{
    auto script = platform::bridge::page_script("k");
    for (std::string_view name : { platform::bridge::CALLBACK_HEADER, platform::bridge::ERROR_HEADER,
             platform::bridge::INVOKE_KEY_HEADER, platform::bridge::STATUS_HEADER }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(count(script, "\"" + std::string(name) + "\""), 1u);
    }
    EXPECT_EQ(count(script, "\"" + std::string(platform::bridge::IPC_SCHEME) + "://localhost/\""), 1u);
    // Only the relay, in the bridge's own script world, names the fallback handler;
    // the two meet through the port that the page script offers at its start.
    std::string relay(platform::bridge::page_relay_script());
    EXPECT_EQ(count(relay, "messageHandlers." + std::string(platform::bridge::FALLBACK_HANDLER)), 1u);
    EXPECT_EQ(count(script, "messageHandlers"), 0u);
    EXPECT_EQ(count(script, "\"__KESTRAFEL_RELAY__\""), 1u);
    EXPECT_EQ(count(relay, "\"__KESTRAFEL_RELAY__\""), 1u);
    EXPECT_EQ(count(relay, "__KESTRAFEL_INVOKE_KEY__"), 0u);
}

} // namespace
