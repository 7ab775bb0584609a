// The update facility against real parts: releases read from JSON, a feed and
// packages served over loopback HTTP, keys and signatures made by the real minisign
// tool, packages made by the real tar, and installs on the real file system.

#include "platform/facilities/updater/checker.h"
#include "platform/facilities/updater/install.h"
#include "platform/facilities/updater/minisign.h"
#include "platform/facilities/updater/release.h"
#include "platform/facilities/updater/restart.h"
#include "platform/facilities/updater/rfc3339.h"
#include "updater_support.h"

#include <gtest/gtest.h>

#include <future>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>

using namespace platform::facilities::updater;
using namespace updater_test;
using platform::SemVer;
using namespace std::chrono_literals;

namespace {

// The running version for every checker here: 1.0.11 is newer, 1.0.10 equal, 1.0.9 older.
const SemVer CURRENT = *SemVer::parse("1.0.10");
// The error a release gets when it lists platforms but neither of the two keys looked up, the
// bundle-typed one and then the plain one.
const std::string FALLBACK_TEXT
    = "None of the fallback platforms `[\"darwin-x86_64-app\", \"darwin-x86_64\"]` were found in the response "
      "`platforms` object";

// A release object with version, notes, an RFC 3339 pub_date and the given platform entries,
// pasted unescaped between the platforms braces.
std::string release_json(const std::string& version, const std::string& platforms)
{
    return R"({"version":")" + version + R"(","notes":"n","pub_date":"2024-05-01T12:00:00Z","platforms":{)" + platforms
        + "}}";
}

// One platforms member mapping a key to its url and a fixed signature text; callers join several
// with commas.
std::string platform_entry(const std::string& key, const std::string& url)
{
    return "\"" + key + R"(":{"url":")" + url + R"(","signature":"c2ln"})";
}

// --- RFC 3339 ---

TEST(Rfc3339, AcceptsDateTimesAndRefusesEverythingElse)
{
    // Lower-case t and z, fractions, numeric offsets and a leap second of 60 are accepted.
    // February 29 is checked against the leap-year rule, so 2024 passes while 2023 and 2100 fail,
    // the latter being divisible by 100 but not by 400. A space for T, hour 24, no offset, a
    // fraction without digits, an offset without a colon or of 24 hours, a bare date and trailing
    // space are refused.
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        { "2024-05-01T12:00:00Z", true },
        { "2024-05-01t12:00:00z", true },
        { "2024-05-01T12:00:00.123456+02:00", true },
        { "2024-02-29T00:00:00-00:00", true },
        { "2024-12-31T23:59:60Z", true },
        { "2023-02-29T00:00:00Z", false },
        { "2100-02-29T00:00:00Z", false },
        { "2024-04-31T00:00:00Z", false },
        { "2024-13-01T00:00:00Z", false },
        { "2024-05-01 12:00:00Z", false },
        { "2024-05-01T24:00:00Z", false },
        { "2024-05-01T12:00:00", false },
        { "2024-05-01T12:00:00.Z", false },
        { "2024-05-01T12:00:00+0200", false },
        { "2024-05-01T12:00:00+24:00", false },
        { "2024-05-01", false },
        { "2024-05-01T12:00:00Z ", false },
        { "", false },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_rfc3339_date_time(c.text), c.valid);
    }
}

// --- The feed's answer ---

struct FeedCase {
    const char* name;
    long status;
    // The raw body as the feed would send it.
    std::string body;
    std::optional<std::string> offered_version; // nullopt: no update
    // The package URL expected; only read when offered_version is set.
    std::string offered_url;
    std::string error; // non-empty: the check fails with it
};

class FeedAnswer : public testing::TestWithParam<FeedCase> { };

// read_feed_response gives an error, no update or an update. Each case names which of the three to
// expect, and only that outcome's fields are checked.
TEST_P(FeedAnswer, IsReadAsTheReleaseSays)
{
    auto& c = GetParam();
    // Status, body and the current version go straight in; no network is used here.
    auto result = read_feed_response(c.status, c.body, CURRENT);
    if (!c.error.empty()) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.error);
        return;
    }
    ASSERT_TRUE(result) << result.error().message();
    if (!c.offered_version) {
        EXPECT_FALSE(*result);
        return;
    }
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->version.to_string(), *c.offered_version);
    EXPECT_EQ((*result)->url, c.offered_url);
}

// Three entries with distinct URLs, so each case can tell which one was chosen.
const std::string APP = platform_entry("darwin-x86_64-app", "https://d/app.tar.gz");
const std::string PLAIN = platform_entry("darwin-x86_64", "https://d/plain.tar.gz");
const std::string LINUX = platform_entry("linux-x86_64", "https://d/linux.tar.gz");

// Only 200 is read as a release: 204 means no update, and 404 or 500 fail even with a valid body.
// Leading v's are stripped before comparing, so v1.0.10 and vvv1.0.10 offer nothing. name serves
// when version is missing. The bundle-typed key wins over the plain one in any order. A release
// listing neither fails even when it is not newer. Top-level url and signature serve when there is
// no platforms object.
INSTANTIATE_TEST_SUITE_P(Updater, FeedAnswer,
    testing::Values(FeedCase { "NoContentIsNoUpdate", 204, "", std::nullopt, "", "" },
        FeedCase { "NotFoundFails", 404, "", std::nullopt, "", "Could not fetch a valid release JSON from the remote" },
        FeedCase { "ServerErrorFails", 500, release_json("1.0.11", APP), std::nullopt, "",
            "Could not fetch a valid release JSON from the remote" },
        FeedCase { "EqualVersionOffersNothing", 200, release_json("1.0.10", APP), std::nullopt, "", "" },
        FeedCase { "EqualVersionWithVOffersNothing", 200, release_json("v1.0.10", APP), std::nullopt, "", "" },
        FeedCase { "EqualVersionWithManyVOffersNothing", 200, release_json("vvv1.0.10", APP), std::nullopt, "", "" },
        FeedCase { "NewerVersionIsOffered", 200, release_json("1.0.11", APP), "1.0.11", "https://d/app.tar.gz", "" },
        FeedCase { "NewerPreReleaseIsOffered", 200, release_json("1.0.11-beta.1", APP), "1.0.11-beta.1",
            "https://d/app.tar.gz", "" },
        FeedCase { "OlderVersionIsNeverOffered", 200, release_json("1.0.9", APP), std::nullopt, "", "" },
        FeedCase { "NameIsReadAsVersion", 200, R"({"name":"v1.0.11","platforms":{)" + APP + "}}", "1.0.11",
            "https://d/app.tar.gz", "" },
        FeedCase { "PlatformWithoutBundleTypeIsAccepted", 200, release_json("1.0.11", PLAIN), "1.0.11",
            "https://d/plain.tar.gz", "" },
        FeedCase { "PlatformWithBundleTypeComesFirst", 200, release_json("1.0.11", PLAIN + "," + APP + "," + LINUX),
            "1.0.11", "https://d/app.tar.gz", "" },
        FeedCase { "OtherPlatformsOnlyFailEvenWhenNotNewer", 200, release_json("1.0.10", LINUX), std::nullopt, "",
            FALLBACK_TEXT },
        FeedCase {
            "OtherPlatformsOnlyFailWhenNewer", 200, release_json("2.0.0", LINUX), std::nullopt, "", FALLBACK_TEXT },
        FeedCase { "TopLevelUrlAndSignatureServeEveryPlatform", 200,
            R"({"version":"1.0.11","url":"https://d/all.tar.gz","signature":"c2ln"})", "1.0.11", "https://d/all.tar.gz",
            "" },
        FeedCase { "TopLevelWithoutSignatureFails", 200, R"({"version":"1.0.11","url":"https://d/all.tar.gz"})",
            std::nullopt, "", "the release JSON has no \"signature\"" },
        FeedCase { "PlatformEntryWithoutUrlFails", 200,
            release_json("1.0.11", R"("darwin-x86_64":{"signature":"c2ln"})"), std::nullopt, "",
            "the release JSON's platform \"darwin-x86_64\" has no \"url\"" },
        FeedCase { "MissingVersionFails", 200, R"({"platforms":{)" + APP + "}}", std::nullopt, "",
            "the release JSON has no \"version\"" },
        FeedCase { "InvalidVersionFails", 200, release_json("1.0", APP), std::nullopt, "",
            "invalid semantic version \"1.0\": expected MAJOR.MINOR.PATCH" },
        FeedCase { "PublicationDateMustBeRfc3339", 200,
            R"({"version":"1.0.11","pub_date":"2024-05-01 12:00","url":"u","signature":"s"})", std::nullopt, "",
            "the release JSON has a \"pub_date\" that is not an RFC 3339 date-time: 2024-05-01 12:00" },
        FeedCase { "BodyThatIsNotJsonFailsWithTheReadersText", 200, "not json", std::nullopt, "",
            "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing value - "
            "invalid literal; last read: 'no'" }),
    [](const testing::TestParamInfo<FeedCase>& info) { return std::string(info.param.name); });

// --- Feed and package over HTTP, signatures by minisign ---

class UpdaterHttp : public testing::Test {
protected:
    // Each test gets its own temporary folder, loopback server and new minisign key. key is made
    // inside folder, which works because members are built in declaration order.
    TempFolder folder;
    FeedServer server;
    MinisignKey key { folder / "key" };

    // A new Checker on each call, with the feed URL, the key's public half and CURRENT; tests that
    // change its limits keep their own copy.
    Checker checker() const { return Checker({ server.url("/latest.json") }, key.public_key_base64(), CURRENT); }

    // Serves `bytes` as the package and returns the update that names it.
    Update serve_package(const std::string& bytes, std::string signature, const std::string& version = "1.0.11")
    {
        // Replaces any earlier answer for this path, so one test can serve several packages in
        // turn.
        server.answer("/pkg.tar.gz", { 200, bytes, "application/octet-stream" });
        return Update { *SemVer::parse(version), server.url("/pkg.tar.gz"), std::move(signature) };
    }

    // The minisign tool signs files, so the bytes are written out and the file's path is what
    // key.sign takes.
    std::string signed_file(const std::string& bytes)
    {
        write_file(folder / "pkg.tar.gz", bytes);
        return (folder / "pkg.tar.gz").string();
    }
};

// A 204 makes check succeed with no update, leaving exactly one request to inspect. The user agent
// ends in the current version.
TEST_F(UpdaterHttp, FeedRequestCarriesAcceptAndUserAgent)
{
    server.answer("/latest.json", { 204, "" });
    auto result = checker().check();
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_FALSE(*result);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].accept, "application/json");
    EXPECT_EQ(requests[0].user_agent, "kestrafel-updater/1.0.10");
}

TEST_F(UpdaterHttp, FeedAnsweringWithAnErrorStatusFailsWithTheText)
{
    for (int status : { 404, 500 }) {
        SCOPED_TRACE(status);
        server.answer("/latest.json", { status, "{}" });
        auto result = checker().check();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), "Could not fetch a valid release JSON from the remote");
    }
}

TEST_F(UpdaterHttp, FeedAnnouncingANewerReleaseOffersIt)
{
    server.answer("/latest.json", { 200, release_json("1.0.11", APP) });
    auto result = checker().check();
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->version.to_string(), "1.0.11");
}

TEST_F(UpdaterHttp, SignedPackageVerifiesInBothMinisignForms)
{
    const std::string bytes = "package bytes\n";
    auto path = signed_file(bytes);
    // Two prehashed signatures with different trusted comments and one legacy signature must all
    // verify. version:v1.0.11 shows a leading v is ignored against the announced 1.0.11.
    for (auto [form, comment] :
        { std::pair { MinisignKey::Form::PreHashed, std::string("timestamp:1\tfile:pkg.tar.gz\tversion:1.0.11") },
            std::pair { MinisignKey::Form::PreHashed, std::string("version:v1.0.11") },
            std::pair { MinisignKey::Form::Legacy, std::string() } }) {
        SCOPED_TRACE(comment);
        auto update = serve_package(bytes, key.sign(path, comment, form));
        auto result = checker().download_and_verify(update);
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(std::string(result->begin(), result->end()), bytes);
    }
    // The last request is a package download, which asks for octet-stream rather than JSON.
    auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().accept, "application/octet-stream");
    EXPECT_EQ(requests.back().user_agent, "kestrafel-updater/1.0.10");
}

TEST_F(UpdaterHttp, PackageThatDoesNotVerifyIsRefused)
{
    const std::string bytes = "package bytes\n";
    auto path = signed_file(bytes);
    MinisignKey other(folder / "other");

    // Forges a trusted comment: the decoded signature has the 14 characters of version:1.0.11
    // replaced by version:1.0.99 of equal length, and the rest stays as signed.
    auto good = key.sign(path, "version:1.0.11");
    auto good_text = *decode_base64(good);
    auto comment_at = good_text.find("version:1.0.11");
    std::string forged_comment = good_text;
    forged_comment.replace(comment_at, 14, "version:1.0.99");

    struct Case {
        const char* name;
        std::string served;
        std::string signature;
        std::string error;
    } cases[] = {
        { "tampered package", "package bytes!\n", good, "the update package does not match its signature" },
        { "another key", bytes, other.sign(path, "version:1.0.11"),
            "the update signature was made with another key than the update public key" },
        { "trusted comment changed", bytes, base64(forged_comment),
            "the update signature's trusted comment does not match its signature" },
        { "signed for another version", bytes, key.sign(path, "timestamp:1\tversion:1.0.12\tfile:x"),
            "The update was signed for version 1.0.12 but the update endpoint announced version 1.0.11. The "
            "endpoint response may have been tampered with to force installing a different release." },
        { "not base64", bytes, "***", "the update signature is not valid base64" },
        { "not a signature", bytes, base64("hello\n"), "the update signature is not a minisign signature" },
    };
    // serve_package replaces the package each time, so each case downloads its own bytes and
    // signature, always announced as 1.0.11.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = checker().download_and_verify(serve_package(c.served, c.signature));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.error);
    }
}

// No answer is set for /missing.tar.gz, and the 404 that comes back appears in the message with
// its reason phrase.
TEST_F(UpdaterHttp, DownloadWithAnErrorStatusFailsWithCodeAndReason)
{
    Update update { *SemVer::parse("1.0.11"), server.url("/missing.tar.gz"), "c2ln" };
    auto result = checker().download_and_verify(update);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Download request failed with status: 404 Not Found");
}

// A server that stops sending ends the request once the transfer has been too
// slow for the limit's time, instead of holding the update loop.
TEST_F(UpdaterHttp, StalledServerEndsTheRequestWithinTheLimit)
{
    struct Case {
        const char* name;
        // Empty: the server accepts and stays silent. Otherwise it promises 100000 bytes and sends
        // only ten.
        std::string answer; // what the server sends before it stalls
        bool feed; // the feed request, else the package download
    } cases[] = {
        { "feed without an answer", "", true },
        { "package stalling mid-body", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nsome bytes", false },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared first so that it goes last: the server closing its connections
        // ends a request that the limit failed to end.
        std::future<std::optional<std::string>> failure;
        StalledServer stalled(c.answer);
        Checker checker({ stalled.url("/latest.json") }, key.public_key_base64(), CURRENT);
        // At least 1 byte a second over 1 s is required, so a silent transfer should end after
        // about a second; the 30 s wait below is the bound the test allows.
        checker.set_transfer_limits({ .connect_timeout = 5s, .low_speed_bytes = 1, .low_speed_time = 1s });
        Update update { *SemVer::parse("1.0.11"), stalled.url("/pkg.tar.gz"), "c2ln" };
        // Runs on its own thread so the test thread can stop waiting after 30 s instead of
        // hanging.
        failure = std::async(std::launch::async, [&]() -> std::optional<std::string> {
            if (c.feed) {
                auto result = checker.check();
                return result ? std::nullopt : std::optional(result.error().message());
            }
            auto result = checker.download_and_verify(update);
            return result ? std::nullopt : std::optional(result.error().message());
        });
        ASSERT_EQ(failure.wait_for(30s), std::future_status::ready);
        auto url = c.feed ? stalled.url("/latest.json") : stalled.url("/pkg.tar.gz");
        // The message names the stalled URL and repeats both limits, and the feed and package
        // paths must both produce it.
        EXPECT_EQ(failure.get(), "the transfer of " + url + " stalled: less than 1 bytes a second for 1 seconds");
    }
}

TEST_F(UpdaterHttp, AnswerLargerThanTheLimitIsRefused)
{
    server.answer("/latest.json", { 200, release_json("1.0.11", APP) });
    auto small = checker();
    // Only max_feed_bytes is named; the other limits keep their defaults. The release JSON is far
    // over 16 bytes.
    small.set_transfer_limits({ .max_feed_bytes = 16 });
    auto result = small.check();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "the answer from " + server.url("/latest.json") + " is larger than 16 bytes");
}

// A version: field must be a whole tab-separated item, so myversion:1.0.12 is none and, like a
// comment with no version field, is accepted. An empty version is refused. Leading v's are dropped
// on both sides, so vv1.0.11 matches v1.0.11. The match is on text, not precedence, so build
// metadata counts and next matches next. With version:1.0.11 before version:1.0.12, 1.0.11 is
// accepted.
TEST(SignedVersion, IsComparedWithoutLeadingV)
{
    struct Case {
        const char* comment;
        const char* announced;
        bool accepted;
    } cases[] = {
        { "timestamp:1\tfile:x", "1.0.11", true },
        { "version:1.0.11", "1.0.11", true },
        { "version:vv1.0.11", "v1.0.11", true },
        { "a\tversion:1.0.11\tversion:1.0.12", "1.0.11", true },
        { "version:1.0.11+build.2", "1.0.11+build.1", false },
        { "version:1.0.12", "1.0.11", false },
        { "version:next", "next", true },
        { "version:", "1.0.11", false },
        { "myversion:1.0.12", "1.0.11", true },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.comment);
        EXPECT_EQ(bool(check_signed_version(c.comment, c.announced)), c.accepted);
    }
}

// --- Unpacking and installing ---

// A bundle as the build lays it out, with a marker file telling which one it is.
fs::path make_bundle(const fs::path& parent, const std::string& marker)
{
    // write_file makes the folders on the way. The bundle is set to 0755 so a test can see its
    // mode kept after replacement.
    fs::path bundle = parent / "Kestrafel.app";
    write_file(bundle / "Contents/MacOS/kestrafel-desktop", marker);
    write_file(bundle / "Contents/Info.plist", "plist");
    fs::permissions(bundle, fs::perms(0755));
    return bundle;
}

// install_package takes a byte vector while packages are built as strings.
std::vector<std::uint8_t> bytes_of(const std::string& text) { return { text.begin(), text.end() }; }

class UpdaterInstall : public testing::Test {
protected:
    TempFolder folder;
    TempFolder temp; // TMPDIR for the install, to see that it leaves nothing behind
    // Read at construction, before SetUp replaces TMPDIR, so TearDown can restore it; an empty
    // value is restored as unset.
    std::string saved_tmpdir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";

    void SetUp() override { setenv("TMPDIR", temp.path().c_str(), 1); }
    void TearDown() override
    {
        if (saved_tmpdir.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", saved_tmpdir.c_str(), 1);
    }

    // A valid package: a top folder named like the bundle, the executable, INFO_PLIST and one
    // resource the old bundle lacks.
    std::string new_package()
    {
        return make_package(folder / "pkg", "Kestrafel.app",
            { { "Contents/MacOS/kestrafel-desktop", "new" }, { "Contents/Info.plist", INFO_PLIST },
                { "Contents/Resources/extra", "extra" } });
    }

    bool temp_is_empty() const { return fs::is_empty(temp.path()); }
};

TEST_F(UpdaterInstall, PackageReplacesTheBundleAndLeavesNoTemporaryFolders)
{
    fs::path bundle = make_bundle(folder.path(), "old");
    write_file(bundle / "Contents/old-only", "x");
    auto package = bytes_of(new_package());

    // Both AdminMove paths lead nowhere, so success shows the bundle was moved without the
    // administrator route.
    auto result = install_package(package, bundle, AdminMove { "/nonexistent/pkexec", "/nonexistent/helper" });
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(read_file(bundle / "Contents/MacOS/kestrafel-desktop"), "new");
    EXPECT_EQ(read_file(bundle / "Contents/Resources/extra"), "extra");
    // A file only the old bundle had is gone, so the bundle is replaced whole, not merged.
    EXPECT_FALSE(fs::exists(bundle / "Contents/old-only"));
    EXPECT_EQ(fs::status(bundle).permissions(), fs::perms(0755));
    EXPECT_TRUE(temp_is_empty());
}

TEST_F(UpdaterInstall, UnsafeOrMalformedArchivesAreRefusedAndNothingMoves)
{
    fs::path bundle = make_bundle(folder.path(), "old");
    fs::path outside = folder / "outside";
    fs::create_directories(outside);
    const std::string files_dir = (folder / "pkg/source").string();

    // tar -P keeps leading slashes and .. in stored names, and --transform rewrites the
    // executable's name to point outside.
    auto crafted = [&](const std::string& transform) {
        return make_package(folder / "pkg", "Kestrafel.app", { { "Contents/MacOS/kestrafel-desktop", "new" } },
            { "-P", "--transform", transform });
    };
    // A symbolic link inside the bundle whose target is the given text.
    auto with_link = [&](const std::string& target) {
        fs::path source = folder / "link/source";
        fs::remove_all(source);
        write_file(source / "Kestrafel.app/Contents/MacOS/kestrafel-desktop", "new");
        fs::create_symlink(target, source / "Kestrafel.app/Contents/escape");
        fs::path package = folder / "link/pkg.tar.gz";
        run({ "tar", "-czf", package.string(), "Kestrafel.app" }, source);
        return read_file(package);
    };
    // Two top-level folders where one is expected.
    auto two_tops = [&] {
        fs::path source = folder / "two/source";
        write_file(source / "A.app/Contents/MacOS/kestrafel-desktop", "new");
        write_file(source / "B.app/Contents/MacOS/kestrafel-desktop", "new");
        fs::path package = folder / "two/pkg.tar.gz";
        run({ "tar", "-czf", package.string(), "A.app", "B.app" }, source);
        return read_file(package);
    };
    // "Contents/b" is a hard link to "Contents/a", stored first; the link's target
    // as stored is rewritten with `transform`.
    auto with_hard_link = [&](const std::string& transform) {
        fs::path source = folder / "hard/source";
        fs::remove_all(source);
        write_file(source / "Kestrafel.app/Contents/a", "new");
        fs::create_hard_link(source / "Kestrafel.app/Contents/a", source / "Kestrafel.app/Contents/b");
        fs::path package = folder / "hard/pkg.tar.gz";
        // --sort=name stores a before b, so b becomes the hard-link entry. The R and S flags keep
        // transform off regular names and symlink targets, leaving only the hard link's target
        // rewritten.
        run({ "tar", "-czf", package.string(), "--sort=name", "--transform", transform, "Kestrafel.app" }, source);
        return read_file(package);
    };
    // A tar archive with no gzip layer.
    auto uncompressed = [&] {
        fs::path source = folder / "plain/source";
        write_file(source / "Kestrafel.app/Contents/MacOS/kestrafel-desktop", "new");
        fs::path package = folder / "plain/pkg.tar";
        run({ "tar", "-cf", package.string(), "Kestrafel.app" }, source);
        return read_file(package);
    };
    // A valid package gzipped once more, so the outer layer holds gzip data rather than tar.
    auto gzip_twice = [&] {
        fs::path package = folder / "twice/pkg.tar.gz";
        write_file(package, make_package(folder / "twice", "Kestrafel.app", { { "Contents/Info.plist", "x" } }));
        run({ "gzip", "-f", package.string() });
        return read_file(package.string() + ".gz");
    };
    // Valid gzip around plain text, so the gzip check passes and the unpacker must refuse it.
    auto gzip_of_text = [&] {
        fs::path text = folder / "text/notes.txt";
        write_file(text, "plain text, not an archive");
        run({ "gzip", "-f", text.string() });
        return read_file(text.string() + ".gz");
    };
    auto link_through_link = [&] {
        // "d/up" -> ".." is inside, but "escape" -> "d/up/.." then leads out.
        fs::path source = folder / "chain/source";
        write_file(source / "Kestrafel.app/Contents/MacOS/kestrafel-desktop", "new");
        fs::create_directories(source / "Kestrafel.app/d");
        fs::create_symlink("..", source / "Kestrafel.app/d/up");
        fs::create_symlink("d/up/..", source / "Kestrafel.app/escape");
        fs::path package = folder / "chain/pkg.tar.gz";
        run({ "tar", "-czf", package.string(), "Kestrafel.app" }, source);
        return read_file(package);
    };

    const std::string outside_text = "the update package has an entry outside its top-level folder: ";
    const std::string link_text = "the update package has a link that leads outside it: ";
    // The three layer cases share one message, while gzip of text reaches the unpacker and gets
    // its wording. Two top folders are caught at the second, B.app/. A hard link to a folder or to
    // a name not stored earlier is told apart from one leading out.
    struct Case {
        const char* name;
        std::string package;
        std::string error;
    } cases[] = {
        { "dot-dot entry", crafted("s,^Kestrafel.app/Contents/MacOS/kestrafel-desktop$,Kestrafel.app/../../evil,"),
            outside_text + "Kestrafel.app/../../evil" },
        { "absolute entry",
            crafted("s,^Kestrafel.app/Contents/MacOS/kestrafel-desktop$," + outside.string() + "/evil,"),
            outside_text + outside.string() + "/evil" },
        { "link to an absolute path", with_link(outside.string()), link_text + "Kestrafel.app/Contents/escape" },
        { "relative link leading out", with_link("../../outside"), link_text + "Kestrafel.app/Contents/escape" },
        { "link through another link", link_through_link(), link_text + "escape" },
        { "two top-level folders", two_tops(), outside_text + "B.app/" },
        { "hard link into another top-level folder",
            with_hard_link("s,^Kestrafel.app/Contents/a$,Other.app/Contents/a,RS"),
            link_text + "Kestrafel.app/Contents/b" },
        { "hard link to a folder", with_hard_link("s,^Kestrafel.app/Contents/a$,Kestrafel.app/Contents,RS"),
            "the update package has a hard link to no file before it: Kestrafel.app/Contents/b" },
        { "hard link to a file not in the package",
            with_hard_link("s,^Kestrafel.app/Contents/a$,Kestrafel.app/Contents/z,RS"),
            "the update package has a hard link to no file before it: Kestrafel.app/Contents/b" },
        { "not an archive", "plain text, not an archive", "the update package is not a gzip-compressed tar archive" },
        { "uncompressed tar", uncompressed(), "the update package is not a gzip-compressed tar archive" },
        { "gzip within gzip", gzip_twice(), "the update package is not a gzip-compressed tar archive" },
        { "gzip of something else", gzip_of_text(),
            "the update package could not be unpacked: Unrecognized archive format" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each refusal must leave the old bundle, the outside folder and the folder above the test
        // folder untouched, with nothing left in TMPDIR.
        auto result = install_package(bytes_of(c.package), bundle, AdminMove { "/nonexistent/pkexec", "/nonexistent" });
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.error);
        EXPECT_EQ(read_file(bundle / "Contents/MacOS/kestrafel-desktop"), "old");
        EXPECT_TRUE(fs::is_empty(outside));
        EXPECT_FALSE(fs::exists(folder.path().parent_path() / "evil"));
        EXPECT_TRUE(temp_is_empty());
    }
}

// GNU tar stores a file's second name as a hard-link entry, as releases built from
// identical files have them.
TEST_F(UpdaterInstall, HardLinksWithinThePackageAreUnpackedAsHardLinks)
{
    fs::path bundle = make_bundle(folder.path(), "old");
    fs::path source = folder / "hard/source";
    write_file(source / "Kestrafel.app/Contents/Info.plist", INFO_PLIST);
    write_file(source / "Kestrafel.app/Contents/MacOS/kestrafel-desktop", "new");
    fs::permissions(source / "Kestrafel.app/Contents/MacOS/kestrafel-desktop", fs::perms(0755));
    write_file(source / "Kestrafel.app/Contents/Resources/a", "the same bytes");
    fs::create_directories(source / "Kestrafel.app/Contents/Resources/more");
    fs::create_hard_link(
        source / "Kestrafel.app/Contents/Resources/a", source / "Kestrafel.app/Contents/Resources/more/b");
    fs::path package = folder / "hard/pkg.tar.gz";
    ASSERT_EQ(run({ "tar", "-czf", package.string(), "Kestrafel.app" }, source), 0);

    auto result = install_package(bytes_of(read_file(package)), bundle, AdminMove { "/nonexistent", "/nonexistent" });
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(read_file(bundle / "Contents/Resources/a"), "the same bytes");
    EXPECT_EQ(read_file(bundle / "Contents/Resources/more/b"), "the same bytes");
    // fs::equivalent shows both names are one file, not merely equal contents.
    EXPECT_TRUE(fs::equivalent(bundle / "Contents/Resources/a", bundle / "Contents/Resources/more/b"));
    EXPECT_TRUE(temp_is_empty());
}

TEST_F(UpdaterInstall, BundleThatCannotRunIsRefusedAndTheInstalledOneStays)
{
    fs::path bundle = make_bundle(folder.path(), "old");
    // Compared after each case, so any change to the installed bundle shows, not just the marker.
    const auto before = snapshot(bundle);
    const std::string executable = "Contents/MacOS/kestrafel-desktop";
    // An Info.plist whose CFBundleExecutable is the given name.
    auto plist_naming = [](const std::string& name) {
        return "<plist><dict><key>CFBundleExecutable</key><string>" + name + "</string></dict></plist>";
    };
    auto not_executable = [&] {
        fs::path source = folder / "mode/source";
        write_file(source / "Kestrafel.app/Contents/Info.plist", INFO_PLIST);
        write_file(source / "Kestrafel.app" / executable, "new");
        // 0644 has no execute bits. tar keeps the mode, so the unpacked file is not executable.
        fs::permissions(source / "Kestrafel.app" / executable, fs::perms(0644));
        fs::path package = folder / "mode/pkg.tar.gz";
        run({ "tar", "-czf", package.string(), "Kestrafel.app" }, source);
        return read_file(package);
    };
    auto package_of = [&](std::map<std::string, std::string> files) {
        return make_package(folder / "pkg", "Kestrafel.app", files);
    };

    // The file that Info.plist names must be a regular file under Contents/MacOS with execute
    // permission. A name leading out with ../ counts as naming no executable.
    const std::string refused = "the update package is not a runnable bundle: ";
    struct Case {
        const char* name;
        std::string package;
        std::string error;
    } cases[] = {
        { "no Info.plist", package_of({ { executable, "new" } }), refused + "could not read Contents/Info.plist" },
        { "Info.plist is a folder", package_of({ { executable, "new" }, { "Contents/Info.plist/x", "" } }),
            refused + "could not read Contents/Info.plist" },
        { "no CFBundleExecutable", package_of({ { executable, "new" }, { "Contents/Info.plist", "<plist/>" } }),
            refused + "Contents/Info.plist names no executable in CFBundleExecutable" },
        { "executable outside Contents/MacOS",
            package_of({ { executable, "new" }, { "Contents/Info.plist", plist_naming("../Info.plist") } }),
            refused + "Contents/Info.plist names no executable in CFBundleExecutable" },
        { "no executable", package_of({ { "Contents/Info.plist", INFO_PLIST }, { "Contents/MacOS/other", "x" } }),
            refused + executable + " is not an executable file" },
        { "executable is a folder",
            package_of({ { "Contents/Info.plist", INFO_PLIST }, { executable + "/inside", "x" } }),
            refused + executable + " is not an executable file" },
        { "executable without execute permission", not_executable(),
            refused + executable + " is not an executable file" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = install_package(bytes_of(c.package), bundle, AdminMove { "/nonexistent", "/nonexistent" });
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.error);
        EXPECT_EQ(snapshot(bundle), before);
        EXPECT_TRUE(temp_is_empty());
    }
}

// A package far larger unpacked than packed is refused from the entries' headers,
// before it is written: the temporary folder here is a tmpfs smaller than the
// bomb, and the refusal is the limit's, not the disk's.
TEST_F(UpdaterInstall, SignedBombIsRefusedBeforeItFillsTheDisk)
{
    // The small tmpfs needs a private mount namespace. When rerun_in_own_mount_namespace succeeds,
    // this run returns at once; when it fails, the test is skipped.
    if (!in_own_mount_namespace()) {
        if (!rerun_in_own_mount_namespace())
            GTEST_SKIP() << "no mount namespace for a small tmpfs can be made here";
        return;
    }
    // TMPDIR becomes 16 MiB, which the bomb would overflow, so the expected message can only come
    // from the size limit.
    Tmpfs small(temp.path(), "size=16m");
    FeedServer server;
    MinisignKey key(folder / "key");
    fs::path bundle = make_bundle(folder.path(), "old");
    const auto before = snapshot(bundle);

    // Files of zeros, made sparse: tar reads them as zeros and gzip shrinks them
    // about a thousand times.
    auto bomb = [&](int files, std::uintmax_t size) {
        fs::path source = folder / "bomb/source";
        fs::remove_all(source);
        write_file(source / "Kestrafel.app/Contents/Info.plist", INFO_PLIST);
        for (int i = 0; i < files; ++i) {
            fs::path file = source / "Kestrafel.app/Contents/Resources" / ("zeros" + std::to_string(i));
            write_file(file, "");
            // resize_file grows an empty file into zeros that take no disk space in the source
            // folder.
            fs::resize_file(file, size);
        }
        fs::path package = folder / "bomb/pkg.tar.gz";
        run({ "tar", "-czf", package.string(), "Kestrafel.app" }, source);
        return read_file(package);
    };
    // One big entry and many medium ones (24 × 4 MiB = 96 MiB), so the limit must add sizes over
    // entries rather than judge each alone.
    struct Case {
        const char* name;
        std::string package;
    } cases[] = {
        { "one entry of 64 MiB", bomb(1, 64 << 20) },
        { "24 entries of 4 MiB", bomb(24, 4 << 20) },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(folder / "pkg.tar.gz", c.package);
        server.answer("/pkg.tar.gz", { 200, c.package, "application/octet-stream" });
        Checker checker({ server.url("/latest.json") }, key.public_key_base64(), CURRENT);
        // Here the install goes through the checker, whose target is set first, using bytes whose
        // signature was verified.
        checker.set_install_target({ bundle, AdminMove { "/nonexistent", "/nonexistent" } });
        auto verified = checker.download_and_verify(
            Update { *SemVer::parse("1.0.11"), server.url("/pkg.tar.gz"), key.sign(folder / "pkg.tar.gz", "") });
        ASSERT_TRUE(verified) << verified.error().message();

        auto result = checker.install(*verified);
        ASSERT_FALSE(result);
        // The bound is the packed size times the default ratio. With a 1000-byte package and a
        // ratio of 50, for instance, the message would say 50000.
        EXPECT_EQ(result.error().message(),
            "the update package unpacks to more than " + std::to_string(c.package.size() * UnpackLimits().ratio)
                + " bytes");
        EXPECT_EQ(snapshot(bundle), before);
        EXPECT_TRUE(temp_is_empty());
    }
}

TEST_F(UpdaterInstall, UnpackedSizeIsBoundedByTheCeilingToo)
{
    fs::path bundle = make_bundle(folder.path(), "old");
    auto package = bytes_of(new_package());
    // Ratio 64 times this package's size is far above 2048, so the ceiling is what refuses it and
    // the message names that smaller bound.
    auto result = install_package(
        package, bundle, AdminMove { "/nonexistent", "/nonexistent" }, UnpackLimits { .ratio = 64, .ceiling = 2048 });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "the update package unpacks to more than 2048 bytes");
    EXPECT_EQ(read_file(bundle / "Contents/MacOS/kestrafel-desktop"), "old");
    EXPECT_TRUE(temp_is_empty());
}

// When the temporary folder is on another file system than the bundle, the new
// bundle is copied into place: as it was packed (modes, links, hard links). A disk
// that fills up meanwhile is told as such, and the set-aside bundle is put back
// unchanged.
TEST_F(UpdaterInstall, CopyIntoPlaceAcrossFileSystemsKeepsTheTreeOrSaysTheDiskIsFull)
{
    if (!in_own_mount_namespace()) {
        if (!rerun_in_own_mount_namespace())
            GTEST_SKIP() << "no mount namespace for a small tmpfs can be made here";
        return;
    }
    fs::path applications = folder / "Applications";
    fs::create_directories(applications);
    // 6 MiB of random bytes barely compress, and the hard link stores them once, so the new bundle
    // is about 6 MiB.
    const std::string new_data = read_file_prefix("/dev/urandom", 6 << 20);
    fs::path source = folder / "pkg/source/Kestrafel.app";
    write_file(source / "Contents/Info.plist", INFO_PLIST);
    write_file(source / "Contents/MacOS/kestrafel-desktop", "new");
    // Modes, a hard link, a symbolic link and the read-only folder below are what the copy across
    // file systems must keep.
    fs::permissions(source / "Contents/MacOS/kestrafel-desktop", fs::perms(0750));
    write_file(source / "Contents/Resources/new-data", new_data);
    fs::create_hard_link(source / "Contents/Resources/new-data", source / "Contents/Resources/same-data");
    fs::create_symlink("Resources/new-data", source / "Contents/data-link");
    // Set last, since 0555 forbids adding to the folder.
    fs::permissions(source / "Contents/Resources", fs::perms(0555));
    fs::path package_file = folder / "pkg/pkg.tar.gz";
    ASSERT_EQ(run({ "tar", "-czf", package_file.string(), "Kestrafel.app" }, folder / "pkg/source"), 0);
    auto package = bytes_of(read_file(package_file));
    // The tree as packed, to compare with the installed bundle after the copy.
    const auto packed = snapshot(source);

    {
        // Mounted over Applications, so the bundle lives on another file system than TMPDIR.
        Tmpfs roomy(applications, "size=64m");
        fs::path bundle = make_bundle(applications, "old");
        auto result = install_package(package, bundle, AdminMove { "/nonexistent", "/nonexistent" });
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(snapshot(bundle), packed);
        EXPECT_TRUE(fs::equivalent(bundle / "Contents/Resources/new-data", bundle / "Contents/Resources/same-data"));
        // Only the bundle remains in Applications, with no set-aside old copy.
        EXPECT_EQ(std::distance(fs::directory_iterator(applications), fs::directory_iterator()), 1);
        EXPECT_TRUE(temp_is_empty());
    }
    {
        // 8 MiB cannot hold both the old bundle with 3 MiB of data and the new 6 MiB, so the copy
        // runs out of space.
        Tmpfs small(applications, "size=8m");
        fs::path bundle = make_bundle(applications, "old");
        write_file(bundle / "Contents/Resources/old-data", read_file_prefix("/dev/urandom", 3 << 20));
        const auto before = snapshot(bundle);
        auto result = install_package(package, bundle, AdminMove { "/nonexistent", "/nonexistent" });
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), "there is not enough disk space to move the update into place");
        EXPECT_EQ(snapshot(bundle), before);
        EXPECT_EQ(std::distance(fs::directory_iterator(applications), fs::directory_iterator()), 1);
        EXPECT_TRUE(temp_is_empty());
    }
}

// Drops the effective capabilities of the calling thread while it lives, so that
// root (as the tests run in CI) meets file permissions like any user; programs it
// starts get root's full rights back, as pkexec gives its program.
class WithoutCapabilities {
public:
    // capget fills both data words, and only the effective sets are cleared. Permitted stays as it
    // was, so the destructor can raise the effective set again.
    WithoutCapabilities()
    {
        // Version 3 takes two data structs, one per 32 capability bits; pid 0 names the calling
        // thread.
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        syscall(SYS_capget, &header, m_saved);
        __user_cap_data_struct dropped[2] = { m_saved[0], m_saved[1] };
        dropped[0].effective = dropped[1].effective = 0;
        syscall(SYS_capset, &header, dropped);
    }
    ~WithoutCapabilities()
    {
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        syscall(SYS_capset, &header, m_saved);
    }

private:
    // Both data words as they were before the drop.
    __user_cap_data_struct m_saved[2] {};
};

TEST_F(UpdaterInstall, UnwritableFolderGoesThroughTheAdministratorHelper)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to let the fake pkexec regain the rights the install lacks";

    // The helper script from the source tree, run through the fake pkexec.
    const fs::path helper = fs::path(KESTRAFEL_SOURCE_DIR) / "packaging/kestrafel-install-update";
    // A fake pkexec: records its arguments one a line, then answers as asked.
    fs::path log = folder / "pkexec.log";
    // The script writes each argument on its own line into the log, replacing the log each call,
    // then runs `then`. exit 126 refuses; exec "$@" runs the helper with full rights.
    auto fake_pkexec = [&](const std::string& name, const std::string& then) {
        fs::path path = folder / name;
        write_file(path,
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log.string() + "'\n" + then + "\n");
        fs::permissions(path, fs::perms(0755));
        return path.string();
    };
    const auto refusing = fake_pkexec("pkexec-refuses", "exit 126");
    const auto accepting = fake_pkexec("pkexec-accepts", "exec \"$@\"");

    // A folder whose name holds a space and a single quote, which the user may not write.
    fs::path parent = folder / "Apps it's mine";
    fs::create_directories(parent);
    fs::path bundle = make_bundle(parent, "old");
    // Made read-only after the bundle is in it, so without capabilities the install cannot rename
    // there and must use AdminMove.
    fs::permissions(parent, fs::perms(0555));
    auto package = bytes_of(new_package());

    {
        WithoutCapabilities unprivileged;
        auto refused = install_package(package, bundle, AdminMove { refusing, helper });
        ASSERT_FALSE(refused);
        // A refusal from pkexec comes back as this fixed message, and the old bundle stays.
        EXPECT_EQ(refused.error().message(), "Failed to move the new app into place");
    }
    EXPECT_EQ(read_file(bundle / "Contents/MacOS/kestrafel-desktop"), "old");
    EXPECT_TRUE(temp_is_empty());
    auto args = read_file(log);
    // The log's first line shows the helper was the program asked for. The bundle path appears
    // whole on its own line, space and quote included.
    EXPECT_EQ(args.substr(0, args.find('\n')), helper.string());
    EXPECT_NE(args.find("\n" + bundle.string() + "\n"), std::string::npos) << args;

    {
        WithoutCapabilities unprivileged;
        auto accepted = install_package(package, bundle, AdminMove { accepting, helper });
        ASSERT_TRUE(accepted) << accepted.error().message();
    }
    EXPECT_EQ(read_file(bundle / "Contents/MacOS/kestrafel-desktop"), "new");
    // After the helper's move the read-only parent holds only the bundle again.
    EXPECT_EQ(std::distance(fs::directory_iterator(parent), fs::directory_iterator()), 1);
    EXPECT_TRUE(temp_is_empty());
}

TEST_F(UpdaterInstall, HelperPutsTheOldBundleBackWhenTheNewOneCannotMove)
{
    const fs::path helper = fs::path(KESTRAFEL_SOURCE_DIR) / "packaging/kestrafel-install-update";
    fs::path bundle = make_bundle(folder.path(), "old");
    // Asked to put in a new bundle that does not exist, the helper fails, restores the old one and
    // leaves nothing else in the folder.
    EXPECT_NE(run({ helper.string(), bundle.string(), (folder / "missing").string() }), 0);
    EXPECT_EQ(read_file(bundle / "Contents/MacOS/kestrafel-desktop"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

// --- Restart ---

TEST(Restart, ExecutableNameIsReadFromInfoPlist)
{
    // The string after the CFBundleExecutable key is read across whitespace, and &amp; is
    // unescaped. A missing key, a non-string value or an unterminated string give nothing.
    struct Case {
        const char* plist;
        std::optional<std::string> name;
    } cases[] = {
        { "<dict>\n  <key>CFBundleName</key><string>K</string>\n  <key>CFBundleExecutable</key>\n  "
          "<string>kestrafel-desktop</string>\n</dict>",
            "kestrafel-desktop" },
        { "<key>CFBundleExecutable</key><string>a&amp;b</string>", "a&b" },
        { "<key>CFBundleName</key><string>K</string>", std::nullopt },
        { "<key>CFBundleExecutable</key><integer>1</integer>", std::nullopt },
        { "<key>CFBundleExecutable</key><string>open", std::nullopt },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.plist);
        EXPECT_EQ(bundle_executable_name(c.plist), c.name);
    }
}

TEST(Restart, OutsideABundleTheRunningExecutableStartsAgain)
{
    auto executable = restart_executable();
    ASSERT_TRUE(executable) << executable.error().message();
    // Outside a bundle, the program to restart is the running one as /proc/self/exe names it.
    EXPECT_EQ(*executable, fs::read_symlink("/proc/self/exe"));
    auto bundle = installed_bundle();
    ASSERT_FALSE(bundle);
    EXPECT_EQ(bundle.error().message(),
        "the running executable is not inside an application bundle (<bundle>/Contents/MacOS): "
            + fs::read_symlink("/proc/self/exe").string());
}

// Inside a bundle, the process is replaced by the program that Info.plist names,
// with the original arguments less the first. The test runs a copy of itself from
// a bundle; that copy restarts into a script that records its arguments.
TEST(Restart, InsideABundleTheProgramNamedByInfoPlistStartsWithTheArguments)
{
    // The bundled copy, started below with this variable set, restarts at once. The first argument
    // is dropped, and the record path comes last so the probe knows where to write.
    if (const char* record = std::getenv("KESTRAFEL_TEST_RESTART_RECORD")) {
        restart_process({ "ignored-first", "--flag", "two words", record });
    }
    TempFolder folder;
    fs::path macos = folder / "Probe.app/Contents/MacOS";
    fs::create_directories(macos);
    // A copy of the running test binary inside Probe.app, so the restart finds a bundle around it.
    fs::copy_file("/proc/self/exe", macos / "updater_facility_test");
    fs::permissions(macos / "updater_facility_test", fs::perms(0755));
    write_file(folder / "Probe.app/Contents/Info.plist",
        "<plist><dict><key>CFBundleExecutable</key>\n<string>probe</string></dict></plist>");
    // The probe writes $0 and each argument, one a line, into the file named by its last argument.
    write_file(macos / "probe",
        "#!/bin/sh\nlast=\nfor a in \"$@\"; do last=$a; done\n"
        "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"$last\"\n");
    fs::permissions(macos / "probe", fs::perms(0755));

    fs::path record = folder / "record";
    setenv("KESTRAFEL_TEST_RESTART_RECORD", record.c_str(), 1);
    // The filter runs only this test in the copy, which sees the variable and restarts into the
    // probe.
    int status = run({ (macos / "updater_facility_test").string(),
        "--gtest_filter=Restart.InsideABundleTheProgramNamedByInfoPlistStartsWithTheArguments" });
    unsetenv("KESTRAFEL_TEST_RESTART_RECORD");
    EXPECT_EQ(status, 0);
    // The probe's $0 is its full path, and the arguments after the dropped first one arrive
    // unsplit, two words included.
    EXPECT_EQ(read_file(record), (macos / "probe").string() + "\n--flag\ntwo words\n" + record.string() + "\n");
}

} // namespace
