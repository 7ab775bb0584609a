// Differential test of the URL parser against Node's URL class (WHATWG URL, ada):
// a few thousand inputs of the kinds the shell meets, parsed here and by one node
// process for the whole batch; the serialisation, the origin and failure must agree.

#include "platform/url/url.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using platform::url::URL;

namespace {

struct Input {
    std::string input;
    std::optional<std::string> base;
};

std::vector<Input> hand_picked_inputs()
{
    return {
        { "https://kestrafelapp.com", std::nullopt },
        { "HTTPS://KESTRAFELAPP.COM/Vault?Q=1#Top", std::nullopt },
        { "https://kestrafelapp.com:443/", std::nullopt },
        { "https://kestrafelapp.com:0443/x", std::nullopt },
        { "http://kestrafelapp.com:80/", std::nullopt },
        { "https://app.kestrafelapp.com:8443/a/b/../c/./d", std::nullopt },
        { "https://kestrafelapp.com/%2e%2E/x/%2E", std::nullopt },
        { "https://kestrafelapp.com/a b?c d#e f", std::nullopt },
        { "https://kestrafelapp.com/\xC3\xA4?\xC3\xA4#\xC3\xA4", std::nullopt },
        { "https://user:pa ss@kestrafelapp.com/", std::nullopt },
        { "https://@kestrafelapp.com/", std::nullopt },
        { "https://kestrafelapp.com:65536/", std::nullopt },
        { "https://kestrafelapp.com:8o/", std::nullopt },
        { "https://kestrafel app.com/", std::nullopt },
        { "https://", std::nullopt },
        { "https:kestrafelapp.com", std::nullopt },
        { "https:/kestrafelapp.com/x", std::nullopt },
        { "https:\\\\kestrafelapp.com\\x\\y", std::nullopt },
        { "  https://kestrafelapp.com/\t\n ", std::nullopt },
        { "kestrafelapp.com", std::nullopt },
        { "//kestrafelapp.com", std::nullopt },
        { "kestrafel://auth?code=abc123", std::nullopt },
        { "KESTRAFEL://AUTH?code=abc", std::nullopt },
        { "kestrafel://auth?code=a%20b+c&state=x#frag", std::nullopt },
        { "kestrafel://auth/?code=", std::nullopt },
        { "kestrafel://open", std::nullopt },
        { "kestrafel:auth?code=1", std::nullopt },
        { "kestrafel:///auth?code=1", std::nullopt },
        { "kestrafel://auth:99/x", std::nullopt },
        { "kestrafel://a<b", std::nullopt },
        { "kestrafel://[::1]/", std::nullopt },
        { "mailto:someone@example.com", std::nullopt },
        { "mailto:Someone@Example.COM?subject=Hi%20there&body=a b", std::nullopt },
        { "tel:+1-555-0100", std::nullopt },
        { "tel:+1 555 0100", std::nullopt },
        { "data:text/plain,hello world", std::nullopt },
        { "data:,A%20B#frag", std::nullopt },
        { "data:text/html;base64,PGI+aGk8L2I+", std::nullopt },
        { "blob:https://kestrafelapp.com/0b1c2d3e-0000-4000-8000-000000000000", std::nullopt },
        { "blob:null/1234", std::nullopt },
        { "about:blank", std::nullopt },
        { "about:srcdoc", std::nullopt },
        { "ABOUT:BLANK#x", std::nullopt },
        { "file:///home/user/file.txt", std::nullopt },
        { "file://localhost/etc/hosts", std::nullopt },
        { "file:///C:/Users/x", std::nullopt },
        { "ftp://ftp.example.com:21/pub", std::nullopt },
        { "ws://localhost:1420/socket", std::nullopt },
        { "wss://kestrafelapp.com:443/ws", std::nullopt },
        { "http://127.0.0.1:1420/", std::nullopt },
        { "http://127.1/", std::nullopt },
        { "http://0x7f.0.0.1/", std::nullopt },
        { "http://0177.0.0.1/", std::nullopt },
        { "http://2130706433/", std::nullopt },
        { "http://4294967296/", std::nullopt },
        { "http://1.2.3.4.5/", std::nullopt },
        { "http://1.2.3.09/", std::nullopt },
        { "http://[::1]:1420/", std::nullopt },
        { "http://[0:0:0:0:0:0:0:1]/", std::nullopt },
        { "http://[2001:DB8::1]/", std::nullopt },
        { "http://[::ffff:127.0.0.1]/", std::nullopt },
        { "http://[1::2::3]/", std::nullopt },
        { "http://[::1/", std::nullopt },
        { "http://b\xC3\xBC"
          "cher.example/",
            std::nullopt },
        { "http://xn--bcher-kva.example/", std::nullopt },
        { "http://EXAMPLE.com./", std::nullopt },
        { "http://ex%41mple.com/", std::nullopt },
        { "http://ex%zzample.com/", std::nullopt },
        { "app://localhost/index.html", std::nullopt },
        { "ipc://localhost/plugin%3Aevent%7Clisten", std::nullopt },
        { "custom-scheme+v1.0://Host/Path", std::nullopt },
        { "non-special://host:0/", std::nullopt },
        { "sc://\xC3\xA4/", std::nullopt },
        { "../settings?tab=2", "https://kestrafelapp.com/vault/items?q=1#x" },
        { "?tab=3", "https://kestrafelapp.com/vault/items?q=1#x" },
        { "#anchor", "https://kestrafelapp.com/vault/items?q=1#x" },
        { "//other.example/x", "https://kestrafelapp.com/vault/" },
        { "/absolute", "https://kestrafelapp.com/vault/" },
        { "", "https://kestrafelapp.com/vault/?q#f" },
        { "x", "mailto:someone@example.com" },
        { "#f", "mailto:someone@example.com" },
        { "auth?code=1", "kestrafel://auth/" },
        { "\\\\x\\y", "https://kestrafelapp.com/" },
        { "/api/auth/desktop/start?provider=apple", "https://kestrafelapp.com" },
    };
}

// Generated URLs: each part picked at random (with a fixed seed) from forms the
// shell meets. Two forms are left out where the URL Standard changed after Node 20:
// "^" in a path (now percent-encoded) and a space that ends an opaque path before
// "?" or "#" (now "%20"); the WPT data checks both.
std::vector<Input> generated_inputs(std::size_t count)
{
    const std::vector<std::string> schemes { "https", "http", "HTTPS", "Http", "kestrafel", "KESTRAFEL", "wss", "ws",
        "ftp", "sc" };
    const std::vector<std::string> userinfos { "", "", "", "user@", "user:secret@", ":@", "us%20er:p@ss@" };
    const std::vector<std::string> hosts { "kestrafelapp.com", "KestrafelApp.COM", "app.kestrafelapp.com", "auth",
        "open", "AUTH", "localhost", "127.0.0.1", "127.1", "0x7F.1", "[::1]", "[2001:db8::0:1]", "10.0.0.300",
        "checkout.stripe.com", "pay.example",
        "b\xC3\xBC"
        "cher.example",
        "xn--bcher-kva.example", "a..b", "" };
    const std::vector<std::string> ports { "", "", "", ":443", ":80", ":8443", ":1420", ":0", ":65535", ":65536", ":",
        ":x1" };
    const std::vector<std::string> paths { "", "/", "/vault", "/vault/items/42", "/a/../b", "/a/./b/", "/%2e%2e/x",
        "/a b", "/a%20b", "/\xC3\xA4", "//double", "/api/auth/desktop/start", "/a\\b", "/x/..", "/{}|`" };
    const std::vector<std::string> queries { "", "", "?", "?code=abc123", "?code=a+b%20c&state=", "?q=\xC3\xA4",
        "?a='b'", "?x=<y>&z=\"w\"", "?provider=apple&challenge=Ab-_c", "?%zz" };
    const std::vector<std::string> fragments { "", "", "#", "#top", "#a b", "#\xC3\xA4", "#x#y", "#`" };
    std::mt19937 random(20260716);
    auto pick = [&](const std::vector<std::string>& list) -> const std::string& {
        return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(random)];
    };
    std::vector<Input> inputs;
    inputs.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string url = pick(schemes) + "://" + pick(userinfos) + pick(hosts) + pick(ports) + pick(paths)
            + pick(queries) + pick(fragments);
        inputs.push_back({ std::move(url), std::nullopt });
    }
    const std::vector<std::string> opaque { "mailto:", "tel:", "data:", "about:", "blob:", "javascript:" };
    const std::vector<std::string> opaque_paths { "someone@example.com", "+1 555 0100", "text/plain,hi there", "blank",
        "https://kestrafelapp.com/uuid", "void(0)", "", " x", "a%zz" };
    for (std::size_t i = 0; i < count / 4; ++i)
        inputs.push_back({ pick(opaque) + pick(opaque_paths) + pick(queries) + pick(fragments), std::nullopt });
    const std::vector<std::string> relatives { "../a", "./b", "c/d", "/e", "?f=1", "#g", "//h.example/i", "..", "",
        "k l", "\\m" };
    // Bases without an empty query ("?"): Node 20 drops a base's empty query when it
    // resolves "#x" against it, where the URL Standard keeps it (relative state, step
    // 5.1); url_test checks the standard's answer.
    const std::vector<std::string> base_queries { "", "?q=1", "?code=a+b" };
    for (std::size_t i = 0; i < count / 4; ++i) {
        inputs.push_back({ pick(relatives) + pick(queries) + pick(fragments),
            "https://kestrafelapp.com/vault/items/" + pick(base_queries) });
    }
    return inputs;
}

bool node_available() { return std::system("node --version > /dev/null 2>&1") == 0; }

TEST(URLDifferentialTest, AgreesWithNodeOnTheShellsUrls)
{
    if (!node_available())
        GTEST_SKIP() << "node is not installed; the differential test needs it";

    auto inputs = hand_picked_inputs();
    auto generated = generated_inputs(2400);
    inputs.insert(inputs.end(), generated.begin(), generated.end());

    auto directory = std::filesystem::path(testing::TempDir()) / ("url_differential_" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    auto input_path = directory / "inputs.json";
    auto output_path = directory / "outputs.json";
    auto script_path = directory / "parse.js";
    nlohmann::json batch = nlohmann::json::array();
    for (const auto& input : inputs)
        batch.push_back({ { "input", input.input }, { "base", input.base ? nlohmann::json(*input.base) : nullptr } });
    std::ofstream(input_path) << batch.dump();
    std::ofstream(script_path) << R"(
const fs = require('fs');
const inputs = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const outputs = inputs.map(({ input, base }) => {
  try {
    const url = base === null ? new URL(input) : new URL(input, base);
    return { href: url.href, origin: url.origin };
  } catch (e) {
    return { failure: true };
  }
});
fs.writeFileSync(process.argv[3], JSON.stringify(outputs));
)";
    auto command = "node " + script_path.string() + " " + input_path.string() + " " + output_path.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream output_file(output_path);
    auto outputs = nlohmann::json::parse(output_file);
    ASSERT_EQ(outputs.size(), inputs.size());

    std::size_t failures = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const auto& input = inputs[i];
        const auto& expected = outputs[i];
        SCOPED_TRACE("input " + nlohmann::json(input.input).dump() + " base " + input.base.value_or("null"));
        std::optional<URL> base;
        if (input.base)
            base = URL::parse(*input.base).value();
        auto url = URL::parse(input.input, base ? &*base : nullptr);
        if (expected.contains("failure")) {
            EXPECT_FALSE(url.has_value()) << "got " << url->href();
            failures += url.has_value();
            continue;
        }
        EXPECT_TRUE(url.has_value()) << url.error().message();
        if (!url) {
            ++failures;
            continue;
        }
        EXPECT_EQ(url->href(), expected["href"].get<std::string>());
        EXPECT_EQ(url->origin(), expected["origin"].get<std::string>());
        failures += url->href() != expected["href"].get<std::string>() || url->origin() != expected["origin"];
    }
    EXPECT_EQ(failures, 0u);
    std::filesystem::remove_all(directory);
}

} // namespace
