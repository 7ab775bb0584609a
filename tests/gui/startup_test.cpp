// Start-up of the real executable under Xvfb: recovery of a stale socket, the
// first instance staying up, a later launch handing over and exiting 0, and the
// window-state file written at an orderly exit.

#include "manifest/settings.h"
#include "platform/facilities/single_instance/message.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace platform::facilities::single_instance;
using namespace std::chrono_literals;

namespace {

const std::filesystem::path executable = std::filesystem::path(KESTRAFEL_BUNDLE_BIN_DIR) / "kestrafel-desktop";

pid_t launch(std::vector<std::string> arguments = {})
{
    pid_t child = ::fork();
    if (child == 0) {
        std::vector<char*> argv { const_cast<char*>(executable.c_str()) };
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(executable.c_str(), argv.data());
        ::_exit(127);
    }
    return child;
}

std::optional<int> wait_exit(pid_t pid, std::chrono::seconds deadline)
{
    auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

// The first instance is up once its socket accepts a connection of ours.
bool wait_listening(const std::string& path, std::chrono::seconds deadline)
{
    auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd); // an empty message: the instance shows its main window
        if (ok)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

} // namespace

TEST(StartUp, RecoversAStaleSocketAndTakesLaterLaunches)
{
    auto path = socket_path(manifest::app_identifier);
    ::unlink(path.c_str());
    // A socket file left behind by an instance that crashed.
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }

    pid_t first = launch();
    ASSERT_TRUE(wait_listening(path, 60s)) << "the first instance never listened";
    EXPECT_FALSE(wait_exit(first, 1s).has_value()) << "the first instance must stay up";

    pid_t second = launch({ "kestrafel://open" });
    auto status = wait_exit(second, 20s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(wait_exit(first, 1s).has_value());

    // An orderly exit removes the socket and writes the main window's state.
    ::kill(first, SIGTERM);
    auto first_status = wait_exit(first, 20s);
    ASSERT_TRUE(first_status.has_value());
    EXPECT_EQ(*first_status, 0);
    EXPECT_FALSE(std::filesystem::exists(path)) << "the socket file is removed at exit";

    auto state_file = std::filesystem::path(std::getenv("HOME")) / "Library" / "Application Support"
        / std::string(manifest::app_identifier) / ".window-state.json";
    std::ifstream in(state_file);
    ASSERT_TRUE(in) << state_file;
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("\"main\""), std::string::npos);
    EXPECT_EQ(text.str().find("\"quick\""), std::string::npos) << "the quick window is never stored";
}
