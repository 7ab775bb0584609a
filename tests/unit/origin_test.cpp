#include "platform/bridge/origin.h"

#include <gtest/gtest.h>

namespace {

using platform::bridge::classify_origin;
using platform::url::URL;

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
        if (!c.local) {
            EXPECT_EQ(origin.url()->href(), parse(c.address).href());
        }
    }
}

TEST(ClassifyOrigin, AddressesUnderADevelopmentServerAreLocal)
{
    auto base = std::optional<URL>(parse("http://localhost:3000/app/"));
    EXPECT_TRUE(classify_origin(parse("http://localhost:3000/app/page"), base).is_local());
    EXPECT_FALSE(classify_origin(parse("http://localhost:3000/"), base).is_local());
    EXPECT_FALSE(classify_origin(parse("http://localhost:3001/app/page"), base).is_local());
    EXPECT_FALSE(classify_origin(parse("https://localhost:3000/app/page"), base).is_local());
}

} // namespace
