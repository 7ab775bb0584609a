#pragma once

// Test parts for the update facility and loop: temporary folders, real minisign
// keys and signatures, real tar packages, and a feed served on loopback.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace updater_test {

namespace fs = std::filesystem;

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "kestrafel-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = fs::canonical(pattern);
    }
    ~TempFolder()
    {
        std::error_code ec;
        // Undo read-only folders a test made, so everything can go.
        for (auto it = fs::recursive_directory_iterator(m_path, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return m_path; }
    fs::path operator/(const fs::path& name) const { return m_path / name; }

private:
    fs::path m_path;
};

// Runs a program (no shell) and returns its exit status, or -1. Its output goes to
// `output` when given, else nowhere.
inline int run(std::vector<std::string> arguments, const fs::path& working_directory = {}, const fs::path& output = {})
{
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!working_directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, working_directory.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string read_file(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The first `size` bytes of a file (of /dev/urandom, say).
inline std::string read_file_prefix(const fs::path& path, std::size_t size)
{
    std::ifstream file(path, std::ios::binary);
    std::string bytes(size, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

inline void write_file(const fs::path& path, std::string_view text)
{
    fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary);
    file << text;
}

inline std::string base64(std::string_view bytes)
{
    if (sodium_init() < 0)
        throw std::runtime_error("sodium_init failed");
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
        sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1); // the terminating NUL
    return out;
}

// A minisign key pair made by the real minisign tool, without a password.
class MinisignKey {
public:
    explicit MinisignKey(const fs::path& folder)
        : m_public(folder / "minisign.pub")
        , m_secret(folder / "minisign.key")
    {
        fs::create_directories(folder);
        if (run({ "minisign", "-G", "-W", "-p", m_public.string(), "-s", m_secret.string() }) != 0)
            throw std::runtime_error("minisign -G failed");
    }

    // The key as the settings hold it: standard base64 of the public key file.
    std::string public_key_base64() const
    {
        std::string text = read_file(m_public);
        // minisign pads with "="; the settings carry it without.
        std::string encoded = base64(text);
        while (encoded.ends_with('='))
            encoded.pop_back();
        return encoded;
    }

    enum class Form { PreHashed, Legacy };

    // Signs `file` and returns the signature as the feed carries it: the standard
    // base64 of the signature file. A trusted comment of "" keeps minisign's default.
    std::string sign(const fs::path& file, const std::string& trusted_comment, Form form = Form::PreHashed) const
    {
        fs::path signature = file.string() + ".minisig";
        std::vector<std::string> command { "minisign", "-S", "-s", m_secret.string(), "-m", file.string(), "-x",
            signature.string() };
        if (form == Form::Legacy)
            command.push_back("-l");
        if (!trusted_comment.empty()) {
            command.push_back("-t");
            command.push_back(trusted_comment);
        }
        if (run(command) != 0)
            throw std::runtime_error("minisign -S failed");
        return base64(read_file(signature));
    }

private:
    fs::path m_public;
    fs::path m_secret;
};

// An Info.plist as the build writes it, naming "kestrafel-desktop".
inline const std::string INFO_PLIST = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
  <key>CFBundleExecutable</key>
  <string>kestrafel-desktop</string>
  <key>CFBundleName</key>
  <string>Kestrafel</string>
</dict>
</plist>
)";

// Builds a bundle folder "<name>/Contents/MacOS/..." under `folder` and packs it with
// the real tar; returns the package's bytes. Files in Contents/MacOS are executable.
inline std::string make_package(const fs::path& folder, const std::string& name,
    const std::map<std::string, std::string>& files, const std::vector<std::string>& extra_tar_arguments = {})
{
    fs::path source = folder / "source";
    fs::remove_all(source);
    for (auto& [path, content] : files) {
        write_file(source / name / path, content);
        if (path.starts_with("Contents/MacOS/"))
            fs::permissions(source / name / path, fs::perms(0755));
    }
    fs::path package = folder / (name + ".tar.gz");
    std::vector<std::string> command { "tar", "-czf", package.string() };
    command.insert(command.end(), extra_tar_arguments.begin(), extra_tar_arguments.end());
    command.push_back(name);
    if (run(command, source) != 0)
        throw std::runtime_error("tar failed");
    return read_file(package);
}

// An HTTP server on loopback in the test process, answering from a table of paths.
class FeedServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::string content_type = "application/json";
    };

    FeedServer()
    {
        m_server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(
                { request.path, request.get_header_value("Accept"), request.get_header_value("User-Agent") });
            auto it = m_answers.find(request.path);
            if (it == m_answers.end()) {
                response.status = 404;
                return;
            }
            response.status = it->second.status;
            if (!it->second.body.empty())
                response.set_content(it->second.body, it->second.content_type);
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Bound and listening already; wait for the loop so that stop() reaches it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!m_server.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FeedServer()
    {
        m_server.stop();
        m_thread.join();
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    void answer(const std::string& path, Answer answer)
    {
        std::lock_guard lock(m_mutex);
        m_answers[path] = std::move(answer);
    }

    struct Request {
        std::string path;
        std::string accept;
        std::string user_agent;
    };
    std::vector<Request> requests()
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::map<std::string, Answer> m_answers;
    std::vector<Request> m_requests;
};

inline std::string digest(std::string_view bytes)
{
    unsigned char hash[32];
    crypto_generichash(
        hash, sizeof hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr, 0);
    char hex[sizeof hash * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return hex;
}

// Everything under a folder, by relative path: kind, permissions and content (a
// link's target; a file's size and BLAKE2b digest), to tell that a tree stayed
// byte for byte what it was.
inline std::map<std::string, std::string> snapshot(const fs::path& root)
{
    std::map<std::string, std::string> tree;
    for (auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat st;
        ::lstat(entry.path().c_str(), &st);
        std::string description = std::to_string(st.st_mode);
        if (S_ISLNK(st.st_mode))
            description += " -> " + fs::read_symlink(entry.path()).string();
        else if (S_ISREG(st.st_mode))
            description += " " + std::to_string(st.st_size) + " " + digest(read_file(entry.path()));
        tree[entry.path().lexically_relative(root).string()] = std::move(description);
    }
    return tree;
}

// For tests that need a small file system (a tmpfs), which takes a mount namespace
// of its own. In the test's own process, rerun_in_own_mount_namespace() runs the
// current test again in a child process made by unshare(1), expects it to pass and
// shows its output; it returns false when no mount namespace can be made here
// (neither as root nor in a user namespace), for the test to skip. In the child,
// in_own_mount_namespace() is true and the test does its work.
inline bool in_own_mount_namespace() { return std::getenv("KESTRAFEL_TEST_OWN_MOUNTS") != nullptr; }

inline bool rerun_in_own_mount_namespace()
{
    auto* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string(test->test_suite_name()) + "." + test->name();
    std::string self = fs::read_symlink("/proc/self/exe").string();
    for (std::vector<std::string> unshare :
        { std::vector<std::string> { "unshare", "--mount", "--propagation", "private" },
            std::vector<std::string> { "unshare", "--map-root-user", "--mount", "--propagation", "private" } }) {
        auto probe = unshare;
        probe.push_back("true");
        if (run(probe) != 0)
            continue;
        std::string pattern = (fs::temp_directory_path() / "kestrafel-child-XXXXXX").string();
        int fd = mkstemp(pattern.data());
        if (fd < 0)
            throw std::runtime_error("mkstemp failed");
        ::close(fd);
        auto command = unshare;
        command.insert(command.end(), { self, "--gtest_filter=" + filter });
        setenv("KESTRAFEL_TEST_OWN_MOUNTS", "1", 1);
        int status = run(command, {}, pattern);
        unsetenv("KESTRAFEL_TEST_OWN_MOUNTS");
        std::string output = read_file(pattern);
        fs::remove(pattern);
        EXPECT_EQ(status, 0) << output;
        // A skip in the child shows as a pass of the parent otherwise.
        EXPECT_EQ(output.find("[  SKIPPED ]"), std::string::npos) << output;
        return true;
    }
    return false;
}

// A tmpfs mounted on an existing folder for as long as this lives (only in the
// child of rerun_in_own_mount_namespace).
class Tmpfs {
public:
    Tmpfs(const fs::path& where, const std::string& options)
        : m_where(where)
    {
        if (::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0)
            throw std::runtime_error("mount tmpfs: " + std::string(std::strerror(errno)));
    }
    ~Tmpfs() { ::umount2(m_where.c_str(), MNT_DETACH); }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;

private:
    fs::path m_where;
};

// A server on loopback that reads each request, sends `answer` (possibly a part of
// an HTTP response) and then sends nothing more, holding the connection open: a
// stalled server.
class StalledServer {
public:
    explicit StalledServer(std::string answer)
        : m_answer(std::move(answer))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0
            || ::listen(m_listener, 8) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0
            || ::pipe2(m_stop, O_CLOEXEC) != 0)
            throw std::runtime_error("cannot start the stalled server");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~StalledServer()
    {
        (void)!::write(m_stop[1], "x", 1);
        m_thread.join();
        for (int fd : { m_listener, m_stop[0], m_stop[1] })
            ::close(fd);
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

private:
    void serve()
    {
        std::vector<int> connections;
        while (true) {
            pollfd fds[2] = { { m_listener, POLLIN, 0 }, { m_stop[0], POLLIN, 0 } };
            if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN))
                break;
            int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            connections.push_back(connection);
            std::string request;
            char buffer[1024];
            ssize_t n;
            while (request.find("\r\n\r\n") == std::string::npos && (n = ::read(connection, buffer, sizeof buffer)) > 0)
                request.append(buffer, static_cast<std::size_t>(n));
            (void)!::write(connection, m_answer.data(), m_answer.size());
        }
        for (int fd : connections)
            ::close(fd);
    }

    std::string m_answer;
    int m_listener = -1;
    int m_stop[2] = { -1, -1 };
    int m_port = 0;
    std::thread m_thread;
};

} // namespace updater_test
