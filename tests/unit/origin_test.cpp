/*
 * Checks two origin helpers. classify_origin sorts a parsed address into local or remote,
 * optionally against a development-server base. document_origin gives the origin the engine would
 * assign to an address, or nothing when that origin is opaque. The parse helper turns each literal
 * into a URL before either call.
 */
#include "platform/bridge/origin.h"

#include <gtest/gtest.h>

namespace {

using platform::bridge::classify_origin;
using platform::bridge::document_origin;
using platform::url::URL;

// A parse failure becomes an exception carrying the parser's message, which gtest reports as a
// failure of the running test, so every case literal must parse.
URL parse(const char* text)
{
    auto url = URL::parse(text);
    if (!url)
        throw std::runtime_error(url.error().message());
    return *url;
}

TEST(ClassifyOrigin, OwnPagesAreLocalEverythingElseRemote)
{
    struct Case {
        const char* address;
        bool local;
    };
    // With no development base, the app's own scheme counts as local whatever its host, and so
    // does ipc. Every http, https and file address is remote, including ones on localhost or a
    // localhost subdomain.
    const Case cases[] = {
        { "kestrafel-app://localhost", true },
        { "kestrafel-app://localhost/index.html", true },
        { "kestrafel-app://other", true },
        { "ipc://localhost", true },
        { "https://kestrafelapp.com", false },
        { "http://localhost:3000", false },
        { "http://kestrafel.localhost", false },
        { "https://localhost", false },
        { "file:///index.html", false },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto origin = classify_origin(parse(c.address), std::nullopt);
        EXPECT_EQ(origin.is_local(), c.local);
        // A remote origin keeps a URL, and its href must equal the normalised form of the same
        // input; local origins are not asked for one.
        if (!c.local) {
            EXPECT_EQ(origin.url()->href(), parse(c.address).href());
        }
    }
}

TEST(ClassifyOrigin, AddressesUnderADevelopmentServerAreLocal)
{
    // The base ends in a slash and acts as a folder prefix. An address counts as local only with
    // the same scheme, host and port and a path under /app/. The three refusals differ in path,
    // port and scheme in turn.
    auto base = std::optional<URL>(parse("http://localhost:3000/app/"));
    EXPECT_TRUE(classify_origin(parse("http://localhost:3000/app/page"), base).is_local());
    EXPECT_FALSE(classify_origin(parse("http://localhost:3000/"), base).is_local());
    EXPECT_FALSE(classify_origin(parse("http://localhost:3001/app/page"), base).is_local());
    EXPECT_FALSE(classify_origin(parse("https://localhost:3000/app/page"), base).is_local());
}

// The origin as the engine gives it to a document and its requests: both
// channels compare the caller's with the top-level document's.
TEST(DocumentOrigin, IsTheEnginesOriginOfTheAddress)
{
    struct Case {
        const char* address;
        const char* origin; // nullptr: opaque
    };
    // The engine's origin drops the path, query and fragment, and drops a default port such as 443
    // on https. A blob address takes the origin of the http(s) address inside it. A blob of the
    // app scheme or of null, and data, about, file and ipc addresses, are opaque. An app-scheme
    // origin has no trailing slash, while http(s) ones do.
    const Case cases[] = {
        { "https://kestrafelapp.com/app/vault?tab=1#entry", "https://kestrafelapp.com/" },
        { "http://127.0.0.1:47811/app", "http://127.0.0.1:47811/" },
        { "https://kestrafelapp.com:443/", "https://kestrafelapp.com/" },
        { "blob:https://kestrafelapp.com/0b0e5e0e-1111-4222-8333-944445555666", "https://kestrafelapp.com/" },
        { "kestrafel-app://localhost/index.html", "kestrafel-app://localhost" },
        { "kestrafel-app://localhost:8080/index.html", "kestrafel-app://localhost:8080" },
        { "blob:kestrafel-app://localhost/0b0e5e0e", nullptr },
        { "blob:null/0b0e5e0e", nullptr },
        { "data:text/html,<p>x</p>", nullptr },
        { "about:blank", nullptr },
        { "file:///index.html", nullptr },
        { "ipc://localhost/show_main", nullptr },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto origin = document_origin(parse(c.address));
        if (!c.origin) {
            // The message after << is built only when the expectation fails, that is when an
            // origin came back, so the dereference runs only with a value.
            EXPECT_FALSE(origin) << origin->href();
            continue;
        }
        // ASSERT ends the case here, so the dereference below never meets an empty result.
        ASSERT_TRUE(origin);
        EXPECT_EQ(origin->href(), c.origin);
    }
}

} // namespace
