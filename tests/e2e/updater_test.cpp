// The update cycle end to end with the real shell: a copy of the built bundle
// that the test owns checks the feed served on loopback, asks with its message
// dialog, and on "Update and restart" downloads the package (a gzip tar made with
// tar(1), signed with minisign(1) and the test key of tests/data/e2e-update-key),
// replaces itself and starts the new executable; on "Later" it installs nothing.

#include "harness.h"
#include "manifest/settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

using namespace e2e;
namespace fs = std::filesystem;

const std::string dialog_title = "A new version of Kestrafel is available";
const std::string new_version = "1.0.11";
// A file only the new version's bundle has.
const fs::path marker = fs::path("Contents") / "Resources" / "e2e-new-version";

std::string shell_quoted(const fs::path& path)
{
    std::string text = "'";
    for (char c : path.string())
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A fresh folder under /tmp, removed with everything in it.
class TempFolder {
public:
    TempFolder()
    {
        char pattern[] = "/tmp/kestrafel-update-e2e.XXXXXX";
        if (::mkdtemp(pattern))
            m_path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            fs::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// The bundle of the end-to-end build: the folder holding Contents/MacOS.
fs::path built_bundle() { return Shell::executable().parent_path().parent_path().parent_path(); }

// The feed and the package, as the fixture serves them.
struct UpdateSite {
    std::string feed;
    std::string package;
    std::atomic<bool> offering { true }; // false: the feed answers 204 (nothing new)
    std::atomic<int> feed_requests { 0 };
    std::atomic<int> package_requests { 0 };

    void add_routes(httplib::Server& server)
    {
        server.Get("/desktop/latest.json", [this](const httplib::Request&, httplib::Response& res) {
            ++feed_requests;
            if (!offering) {
                res.status = 204;
                return;
            }
            res.set_content(feed, "application/json");
        });
        server.Get("/desktop/Kestrafel.app.tar.gz", [this](const httplib::Request&, httplib::Response& res) {
            ++package_requests;
            res.set_content(package, "application/octet-stream");
        });
    }
};

// The new version: the built bundle plus the marker, in one top-level folder
// "Kestrafel.app", packed by tar(1) and signed by minisign(1) for `new_version`.
platform::Result<void> make_release(const fs::path& work, UpdateSite& site)
{
    auto stage = work / "stage";
    std::error_code ec;
    fs::create_directories(stage, ec);
    fs::copy(
        built_bundle(), stage / "Kestrafel.app", fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec)
        return platform::Error("could not copy the bundle: " + ec.message());
    fs::create_directories((stage / "Kestrafel.app" / marker).parent_path(), ec);
    std::ofstream(stage / "Kestrafel.app" / marker) << new_version << "\n";

    auto package = work / "Kestrafel.app.tar.gz";
    auto signature = package.string() + ".minisig";
    auto key = fs::path(KESTRAFEL_E2E_UPDATE_KEY_DIR) / "minisign.key";
    auto output = run_command("tar czf " + shell_quoted(package) + " -C " + shell_quoted(stage)
        + " Kestrafel.app 2>&1 && minisign -S -s " + shell_quoted(key) + " -m " + shell_quoted(package) + " -x "
        + shell_quoted(signature) + " -t 'version:" + new_version + "' </dev/null 2>&1 && echo signed");
    if (output.find("signed\n") == std::string::npos)
        return platform::Error("could not pack and sign the package: " + output);

    site.package = read_file(package);
    auto base64 = run_command("base64 -w0 " + shell_quoted(signature));
    json feed;
    feed["version"] = new_version;
    feed["notes"] = "The end-to-end release";
    feed["platforms"]["darwin-x86_64"]["url"] = std::string(Fixture::origin) + "/desktop/Kestrafel.app.tar.gz";
    feed["platforms"]["darwin-x86_64"]["signature"] = base64;
    site.feed = feed.dump();
    return {};
}

// What /proc says the process runs; a deleted file reads "<path> (deleted)".
fs::path running_executable(pid_t pid)
{
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
}

// Whether the process's image is this very file (the same inode), not merely a
// file that once had its name.
bool runs_file(pid_t pid, const fs::path& file)
{
    struct stat image { };
    struct stat on_disk { };
    return ::stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &image) == 0 && ::stat(file.c_str(), &on_disk) == 0
        && image.st_dev == on_disk.st_dev && image.st_ino == on_disk.st_ino;
}

std::vector<unsigned long> update_dialogs() { return x11::search("^" + dialog_title + "$", true); }

enum class Button { later, update_and_restart };

// Raises the dialog and clicks one of its buttons: a message dialog's two buttons
// share its bottom row in equal halves, "Later" on the left.
::testing::AssertionResult click(unsigned long dialog, Button button)
{
    run_command("xdotool windowactivate --sync " + std::to_string(dialog) + " 2>/dev/null");
    if (!wait_until([&] { return x11::active_window() == dialog; }, 10s))
        return ::testing::AssertionFailure() << "the dialog never took the focus";
    auto g = x11::geometry(dialog);
    if (!g || !g->viewable)
        return ::testing::AssertionFailure() << "the dialog is not on screen";
    x11::click(g->x + g->width * (button == Button::later ? 1 : 3) / 4, g->y + g->height - 10);
    return ::testing::AssertionSuccess();
}

// One installed copy of the built bundle, its release, and the fixture serving it.
class UpdateCycle : public testing::Test {
protected:
    void SetUp() override
    {
        // The build must trust the test key, or no signature of ours verifies.
        auto test_key
            = run_command("base64 -w0 " + shell_quoted(fs::path(KESTRAFEL_E2E_UPDATE_KEY_DIR) / "minisign.pub"));
        ASSERT_EQ(std::string(manifest::update_public_key), test_key)
            << "configure the end-to-end build with KESTRAFEL_UPDATE_PUBLIC_KEY=" << test_key
            << " (the \"e2e\" preset does)";
        ASSERT_FALSE(m_folder.path().empty());
        std::error_code ec;
        fs::create_directories(bundle().parent_path(), ec);
        fs::copy(built_bundle(), bundle(), fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        ASSERT_FALSE(ec) << ec.message();
        ASSERT_TRUE(fs::is_regular_file(executable()));
        auto release = make_release(m_folder.path() / "release", m_site);
        ASSERT_TRUE(release) << release.error().message();
        m_fixture.emplace([this](httplib::Server& server) { m_site.add_routes(server); });
    }

    fs::path bundle() const { return m_folder.path() / "Applications" / "Kestrafel.app"; }
    fs::path executable() const { return bundle() / "Contents" / "MacOS" / "kestrafel-desktop"; }

    TempFolder m_folder;
    UpdateSite m_site;
    std::optional<Fixture> m_fixture;
};

TEST_F(UpdateCycle, AcceptingReplacesTheBundleAndStartsTheNewExecutable)
{
    Shell shell(executable(), {});
    auto app = m_fixture->wait_for_page("/app");
    ASSERT_TRUE(app) << shell.stderr_text();
    ASSERT_TRUE(wait_until([] { return !update_dialogs().empty(); }, 60s)) << shell.stderr_text();
    ASSERT_TRUE(runs_file(shell.pid(), executable()));
    EXPECT_EQ(m_site.package_requests, 0); // nothing is fetched before the user agrees

    // The restarted shell checks again; this time there is nothing newer.
    m_site.offering = false;
    auto feed_requests = m_site.feed_requests.load();
    auto hellos = m_fixture->hello_count();
    ASSERT_TRUE(click(update_dialogs().front(), Button::update_and_restart));

    // The bundle was replaced by the package's ...
    ASSERT_TRUE(wait_until([&] { return fs::exists(bundle() / marker); }, 60s)) << shell.stderr_text();
    EXPECT_EQ(read_file(bundle() / marker), new_version + "\n");
    EXPECT_EQ(m_site.package_requests, 1);
    // ... and the same process now runs the executable installed with it: a new
    // main window loads "/app" and the new start-up checks the feed.
    std::optional<Page> restarted;
    wait_until(
        [&] {
            restarted = m_fixture->wait_for_page("/app", hellos, 0ms);
            return restarted || shell.wait_exit(0ms);
        },
        60s);
    ASSERT_FALSE(shell.wait_exit(0ms)) << "the shell ended instead of restarting:\n" << shell.stderr_text();
    ASSERT_TRUE(restarted) << shell.stderr_text();
    EXPECT_TRUE(runs_file(shell.pid(), executable())) << running_executable(shell.pid());
    EXPECT_EQ(running_executable(shell.pid()), executable());
    EXPECT_TRUE(wait_until([&] { return m_site.feed_requests > feed_requests; }, 30s));
    EXPECT_EQ(restarted->run("return document.title;").value_or(json()), "/app");
    EXPECT_FALSE(shell.wait_exit(0ms)) << shell.stderr_text();
}

TEST_F(UpdateCycle, DecliningInstallsNothing)
{
    Shell shell(executable(), {});
    auto app = m_fixture->wait_for_page("/app");
    ASSERT_TRUE(app) << shell.stderr_text();
    ASSERT_TRUE(wait_until([] { return !update_dialogs().empty(); }, 60s)) << shell.stderr_text();

    ASSERT_TRUE(click(update_dialogs().front(), Button::later));
    ASSERT_TRUE(wait_until([] { return update_dialogs().empty(); }, 20s));

    // The page of before still answers: the process was neither restarted nor ended.
    auto still = app->run("return location.pathname;");
    ASSERT_TRUE(still) << still.error().message() << "\n" << shell.stderr_text();
    EXPECT_EQ(*still, "/app");
    auto newest = m_fixture->wait_for_page("/app", 0, 0ms);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->id(), app->id()); // no main window loaded since
    EXPECT_EQ(m_site.package_requests, 0);
    EXPECT_FALSE(fs::exists(bundle() / marker));
    EXPECT_TRUE(runs_file(shell.pid(), executable()));
    EXPECT_FALSE(shell.wait_exit(0ms)) << shell.stderr_text();
}

} // namespace
