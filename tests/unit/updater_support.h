#pragma once

// Test parts for the update facility and loop: temporary folders, real minisign
// keys and signatures, real tar packages, and a feed served on loopback.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <string>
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

// Runs a program (no shell) and returns its exit status, or -1.
inline int run(std::vector<std::string> arguments, const fs::path& working_directory = {})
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
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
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

// Builds a bundle folder "<name>/Contents/MacOS/..." under `folder` and packs it with
// the real tar; returns the package's bytes.
inline std::string make_package(const fs::path& folder, const std::string& name,
    const std::map<std::string, std::string>& files, const std::vector<std::string>& extra_tar_arguments = {})
{
    fs::path source = folder / "source";
    fs::remove_all(source);
    for (auto& [path, content] : files)
        write_file(source / name / path, content);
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

} // namespace updater_test
