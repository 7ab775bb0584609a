/*
 * Finds the program to start after an update and replaces the running process with it.
 * bundle_executable reads at most 1 MiB of a bundle's Contents/Info.plist, and
 * bundle_executable_name pulls the CFBundleExecutable string out of it with a plain text search.
 * restart_executable falls back to the /proc/self/exe link when installed_bundle yields none.
 * restart_process then builds argv, marks inherited descriptors close-on-exec and calls execv,
 * ending the process with status 1 on any failure.
 */
#include "platform/facilities/updater/restart.h"

#include "platform/facilities/updater/install.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <linux/close_range.h>
#include <system_error>
#include <unistd.h>

namespace platform::facilities::updater {

namespace fs = std::filesystem;

namespace {

void skip_space(std::string_view& text)
{
    while (
        !text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
}

// The five predefined entities of XML 1.0 §4.6.
std::optional<std::string> decode_entities(std::string_view text)
{
    std::string out;
    while (!text.empty()) {
        if (text.front() != '&') {
            out += text.front();
            text.remove_prefix(1);
            continue;
        }
        // Any '&' needs a later ';'. A name other than the five, such as the numeric reference
        // "#38", makes the whole value nullopt rather than passing through.
        auto semicolon = text.find(';');
        if (semicolon == std::string_view::npos)
            return std::nullopt;
        auto name = text.substr(1, semicolon - 1);
        if (name == "amp")
            out += '&';
        else if (name == "lt")
            out += '<';
        else if (name == "gt")
            out += '>';
        else if (name == "quot")
            out += '"';
        else if (name == "apos")
            out += '\'';
        else
            return std::nullopt;
        text.remove_prefix(semicolon + 1);
    }
    return out;
}

// Marks every descriptor above standard error close-on-exec, so the new program
// starts without the old one's sockets and files.
void close_descriptors_on_exec()
{
    // ~0U reaches the highest possible descriptor. When close_range fails, each descriptor from 3
    // up to the sysconf limit (or 1024 when that is unknown) is flagged one by one, and
    // descriptors that are not open are skipped.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    long max = ::sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (max > 0 ? max : 1024); ++fd) {
        int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0)
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

} // namespace

std::optional<std::string> bundle_executable_name(std::string_view plist)
{
    constexpr std::string_view key = "<key>CFBundleExecutable</key>";
    // Only the first occurrence of the key counts. Whitespace between it and <string> is skipped,
    // but whitespace inside the value is kept:
    // "<key>CFBundleExecutable</key>\n\t<string>My&amp;App</string>" gives "My&App".
    auto at = plist.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = plist.substr(at + key.size());
    skip_space(rest);
    constexpr std::string_view open = "<string>";
    constexpr std::string_view close = "</string>";
    if (!rest.starts_with(open))
        return std::nullopt;
    rest.remove_prefix(open.size());
    auto end = rest.find(close);
    if (end == std::string_view::npos)
        return std::nullopt;
    return decode_entities(rest.substr(0, end));
}

Result<fs::path> bundle_executable(const fs::path& bundle)
{
    // Far above any real Info.plist; the file comes from an update package.
    constexpr std::streamsize max_plist_size = 1 << 20;
    std::ifstream file(bundle / "Contents" / "Info.plist", std::ios::binary);
    // One byte more than the limit is read, so a gcount above max_plist_size shows the file is too
    // large without reading the rest.
    std::string text(max_plist_size + 1, '\0');
    if (file)
        file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets eof along with fail, which is the normal case. Fail
    // without eof means the file could not be opened or read.
    if (!file && !file.eof())
        return Error("could not read Contents/Info.plist");
    if (file.gcount() > max_plist_size)
        return Error("Contents/Info.plist is larger than " + std::to_string(max_plist_size) + " bytes");
    text.resize(static_cast<std::size_t>(file.gcount()));
    auto name = bundle_executable_name(text);
    // The name must be a plain file name inside Contents/MacOS.
    if (!name || name->empty() || *name == "." || *name == ".." || name->find('/') != std::string::npos
        || name->find('\0') != std::string::npos)
        return Error("Contents/Info.plist names no executable in CFBundleExecutable");
    return bundle / "Contents" / "MacOS" / *name;
}

Result<fs::path> restart_executable()
{
    auto bundle = installed_bundle();
    if (!bundle) {
        std::error_code ec;
        fs::path executable = fs::read_symlink("/proc/self/exe", ec);
        if (ec)
            return Error(ec.message());
        return executable;
    }
    auto executable = bundle_executable(*bundle);
    if (!executable)
        return Error(bundle->string() + ": " + executable.error().message());
    return executable;
}

void restart_process(const std::vector<std::string>& arguments)
{
    auto executable = restart_executable();
    if (!executable) {
        std::fprintf(stderr, "restart: %s\n", executable.error().message().c_str());
        std::fflush(stderr);
        _exit(1);
    }
    std::string program = executable->string();
    // argv[0] becomes the resolved program path and arguments[0] is dropped; an empty `arguments`
    // gives an argv holding just the program.
    std::vector<std::string> argv_text { program };
    for (std::size_t i = 1; i < arguments.size(); ++i)
        argv_text.push_back(arguments[i]);
    std::vector<char*> argv;
    for (auto& argument : argv_text)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // This runs right before execv, so every descriptor opened up to here is covered. They close
    // only if execv succeeds.
    close_descriptors_on_exec();
    ::execv(program.c_str(), argv.data());
    // This is reached only when execv fails. errno is read as an argument before fprintf runs, and
    // _exit does not flush stdio, so stderr is flushed by hand.
    std::fprintf(
        stderr, "restart: could not start %s: %s\n", program.c_str(), std::generic_category().message(errno).c_str());
    std::fflush(stderr);
    _exit(1);
}

} // namespace platform::facilities::updater
