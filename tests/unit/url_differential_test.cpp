// Differential tests of the URL parser, each over a few thousand inputs parsed here
// and by one node process for the whole batch; the serialisation, the origin and
// failure must agree:
// - against Node's URL class (ada) on the kinds of URLs the shell meets;
// - against whatwg-url, the URL Standard's reference implementation (a test-only
//   npm package that tools/deps.sh installs into build/npm), on hosts that need
//   UTS #46 processing and on input bytes that are not UTF-8.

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

std::string hex(std::string_view bytes)
{
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string output;
    for (char c : bytes) {
        output.push_back(DIGITS[static_cast<unsigned char>(c) >> 4]);
        output.push_back(DIGITS[static_cast<unsigned char>(c) & 0xF]);
    }
    return output;
}

// Runs script with node over the inputs (each sent as the hex of its bytes, with
// its base) and returns what the script wrote: per input, {href, origin} or
// {failure: true}.
nlohmann::json run_node(const std::string& script, const std::vector<Input>& inputs, const std::string& argument)
{
    auto directory = std::filesystem::path(testing::TempDir()) / ("url_differential_" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    auto input_path = directory / "inputs.json";
    auto output_path = directory / "outputs.json";
    auto script_path = directory / "parse.js";
    nlohmann::json batch = nlohmann::json::array();
    for (const auto& input : inputs)
        batch.push_back(
            { { "input", hex(input.input) }, { "base", input.base ? nlohmann::json(*input.base) : nullptr } });
    std::ofstream(input_path) << batch.dump();
    std::ofstream(script_path) << script;
    auto command
        = "node " + script_path.string() + " " + input_path.string() + " " + output_path.string() + " " + argument;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream output_file(output_path);
    auto outputs = nlohmann::json::parse(output_file, nullptr, false);
    std::filesystem::remove_all(directory);
    return outputs;
}

void expect_agreement(const std::vector<Input>& inputs, const nlohmann::json& outputs)
{
    ASSERT_TRUE(outputs.is_array());
    ASSERT_EQ(outputs.size(), inputs.size());
    std::size_t failures = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const auto& input = inputs[i];
        const auto& expected = outputs[i];
        SCOPED_TRACE("input "
            + nlohmann::json(input.input).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + " (hex "
            + hex(input.input) + ") base " + input.base.value_or("null"));
        std::optional<URL> base;
        if (input.base)
            base = URL::parse(*input.base).value();
        auto url = URL::parse(input.input, base ? &*base : nullptr);
        if (expected.contains("failure")) {
            EXPECT_FALSE(url.has_value()) << "got " << url->href();
            failures += url.has_value();
            continue;
        }
        EXPECT_TRUE(url.has_value()) << url.error().message() << "; expected " << expected["href"];
        if (!url) {
            ++failures;
            continue;
        }
        EXPECT_EQ(url->href(), expected["href"].get<std::string>());
        EXPECT_EQ(url->origin(), expected["origin"].get<std::string>());
        failures += url->href() != expected["href"].get<std::string>() || url->origin() != expected["origin"];
    }
    EXPECT_EQ(failures, 0u);
}

TEST(URLDifferentialTest, AgreesWithNodeOnTheShellsUrls)
{
    if (!node_available())
        GTEST_SKIP() << "node is not installed; the differential test needs it";

    auto inputs = hand_picked_inputs();
    auto generated = generated_inputs(2400);
    inputs.insert(inputs.end(), generated.begin(), generated.end());
    auto outputs = run_node(R"(
const fs = require('fs');
const inputs = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const outputs = inputs.map(({ input, base }) => {
  try {
    input = Buffer.from(input, 'hex').toString('utf8');
    const url = base === null ? new URL(input) : new URL(input, base);
    return { href: url.href, origin: url.origin };
  } catch (e) {
    return { failure: true };
  }
});
fs.writeFileSync(process.argv[3], JSON.stringify(outputs));
)",
        inputs, "");
    expect_agreement(inputs, outputs);
}

// Hosts built from pieces that exercise UTS #46: mappings (case, width, ligatures,
// ignored code points), symbols and emoji, right-to-left labels beside others
// (the bidi rule holds across the whole domain), joiners, hyphens in every place,
// "xn--" labels, long labels, label separators other than ".", percent-escapes
// (a NUL, a forbidden code point, bytes that are not UTF-8), and raw bytes that
// are not UTF-8. Characters whose treatment changed after Unicode 15.0 (the
// version of the system's ICU) are left out: the reference follows a later one.
std::vector<Input> idna_inputs(std::size_t count)
{
    using namespace std::string_literals;
    const std::vector<std::string> pieces { "a", "b", "x", "kestrafel", "app", "com", "Z", "0", "9", "1", "-", "--",
        "_", "~", "=", "xn--", "XN--", "xn--zca", "xn--i-7iq", "xn--a", "\u00e9", "\u00c9", "\u00fc", "\u00df",
        "\u03c2", "\u03a3", "\u0131", "\u2764", "\u2603", "\U0001F600", "\U0001F4A9", "\u0640",
        "\u0645\u062b\u0627\u0644", "\u05d0", "\u0661", "\u06f1", "\u200d", "\u200c", "\u00ad", "\u0301", "\uff21",
        "\uff11", "\u3002", "\uff0e", "\uff61", "\u2460", "\u210c", "\ufb01", "\u3000", "%00", "%41", "%C3%A9",
        "%c3%a9", "%FF", "%e2%9d%a4", "%2e", "%20", "%23", "%25", "\0"s, "\xff", "\xc3", "\xe2\x9d", "\xed\xa0\x80",
        "\xf4\x90\x80\x80", "\xc0\xaf" };
    const std::vector<std::string> schemes { "http://", "https://", "HTTPS://", "ftp://", "ws://", "wss://", "file://",
        "blob:https://", "sc://" };
    const std::vector<std::string> tails { "/", "", "/a\xff?b\xc3#c\xe2\x9d", ":8080/x", "/\u00e9?\u00e9#\u00e9",
        "?q=%zz" };
    std::mt19937 random(20260801);
    auto pick = [&](const std::vector<std::string>& list) -> const std::string& {
        return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(random)];
    };
    auto between = [&](std::size_t low, std::size_t high) {
        return std::uniform_int_distribution<std::size_t>(low, high)(random);
    };
    std::vector<Input> inputs;
    inputs.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string host;
        auto labels = between(1, 3);
        for (std::size_t l = 0; l < labels; ++l) {
            if (l)
                host += ".";
            auto length = between(1, 4);
            for (std::size_t p = 0; p < length; ++p)
                host += pick(pieces);
        }
        switch (between(0, 9)) {
        case 0:
            host += ".";
            break;
        case 1:
            // A label of 63 letters or more beside the others (VerifyDnsLength is off).
            host = std::string(between(60, 70), 'a') + "\u00e9." + host;
            break;
        default:
            break;
        }
        inputs.push_back({ pick(schemes) + host + pick(tails), std::nullopt });
    }
    return inputs;
}

// The cases named where this host processing went wrong before: a NUL after a
// mapped-away code point, symbols, the tatweel, the bidi rule across labels,
// hyphens, long labels, and bytes that are not UTF-8.
std::vector<Input> idna_hand_picked_inputs()
{
    using namespace std::string_literals;
    return {
        { "https://kestrafelapp.com\u00ad%00evil/", std::nullopt },
        { "https://kestrafelapp.com\u00ad\0evil/"s, std::nullopt },
        { "http://\u00e9%00x.com/", std::nullopt },
        { "https://i\u2764.ws/", std::nullopt },
        { "ftp:/\U0001F600", std::nullopt },
        { "https://\u0640.com/", std::nullopt },
        { "https://~\u00e9/", std::nullopt },
        { "http://-\u00e9/", std::nullopt },
        { "http://ab--\u00e9/", std::nullopt },
        { "https://a.1.\u0645\u062b\u0627\u0644/", std::nullopt },
        { "https://\u00e9.xn--xn--i-7iqfib/", std::nullopt },
        { "https://\u00e9.xn--xn--a--gua/", std::nullopt },
        { "https://\u0645\u062b\u0627\u0644.1/", std::nullopt },
        { "blob:https://i\u2764.ws/uuid", std::nullopt },
        { "https://" + std::string(64, 'a') + "\u00e9/", std::nullopt },
        { "http://x/\xff", std::nullopt },
        { "http://\xff.com/", std::nullopt },
        { "\xef\xbb\xbfhttp://x/", std::nullopt },
        { "\u00e9", "https://kestrafelapp.com/a/" },
    };
}

TEST(URLDifferentialTest, AgreesWithTheReferenceImplementationOnInternationalHosts)
{
    if (!node_available())
        GTEST_SKIP() << "node is not installed; the differential test needs it";
    std::filesystem::path package = std::filesystem::path(KESTRAFEL_NPM_DIR) / "whatwg-url";
    if (!std::filesystem::exists(package / "package.json"))
        GTEST_SKIP() << "whatwg-url is not installed in " << KESTRAFEL_NPM_DIR
                     << " (tools/deps.sh installs it when npm is there); the differential test needs it";

    auto inputs = idna_hand_picked_inputs();
    auto generated = idna_inputs(3000);
    inputs.insert(inputs.end(), generated.begin(), generated.end());
    // TextDecoder is the Encoding Standard's UTF-8 decoder: what a browser makes of
    // bytes before the URL parser sees them.
    auto outputs = run_node(R"(
const fs = require('fs');
const { URL } = require(process.argv[4]);
const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
const inputs = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const outputs = inputs.map(({ input, base }) => {
  try {
    input = decoder.decode(Buffer.from(input, 'hex'));
    const url = base === null ? new URL(input) : new URL(input, base);
    return { href: url.href, origin: url.origin };
  } catch (e) {
    return { failure: true };
  }
});
fs.writeFileSync(process.argv[3], JSON.stringify(outputs));
)",
        inputs, package.string());
    expect_agreement(inputs, outputs);
}

} // namespace
