#include "platform/base/unique_handle.h"
#include "platform/facilities/updater/install.h"
#include "platform/facilities/updater/restart.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform::facilities::updater {

namespace fs = std::filesystem;

namespace {

struct ReadArchiveDeleter {
    void operator()(archive* a) const noexcept { archive_read_free(a); }
};
struct WriteArchiveDeleter {
    void operator()(archive* a) const noexcept { archive_write_free(a); }
};
using ReadArchive = std::unique_ptr<archive, ReadArchiveDeleter>;
using WriteArchive = std::unique_ptr<archive, WriteArchiveDeleter>;

// Running out of space is told as such: it is the one failure the user can mend.
constexpr std::string_view no_space_to_unpack = "there is not enough disk space to unpack the update";
constexpr std::string_view no_space_to_move = "there is not enough disk space to move the update into place";

Error errno_error(int error) { return Error(std::generic_category().message(error)); }

// libarchive's text. The disk writer's errno values are the system's, and its
// texts may leave the reason out ("Write failed"): it is added. (The reader's are
// libarchive's own codes, which only borrow errno numbers.)
enum class Side { Read, Write };
Error unpack_error(archive* a, Side side)
{
    int error = archive_errno(a);
    if (error == ENOSPC)
        return Error(std::string(no_space_to_unpack));
    const char* text = archive_error_string(a);
    std::string message = "the update package could not be unpacked";
    if (text && *text)
        message += std::string(": ") + text;
    if (side == Side::Write && error > 0) {
        std::string reason = std::generic_category().message(error);
        if (message.find(reason) == std::string::npos)
            message += ": " + reason;
    }
    return Error(message);
}

Error move_error(int error)
{
    if (error == ENOSPC)
        return Error(std::string(no_space_to_move));
    return errno_error(error);
}

// A fresh folder made with mkdtemp, removed with everything in it when it goes.
class TempDir {
public:
    // Fails with the errno value of mkdtemp.
    static Result<TempDir> create_in(const fs::path& parent, int* error_number = nullptr)
    {
        std::string pattern = (parent / "kestrafel-update-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            int error = errno;
            if (error_number)
                *error_number = error;
            return errno_error(error);
        }
        TempDir dir;
        dir.m_path = pattern;
        return dir;
    }

    static Result<TempDir> create()
    {
        std::error_code ec;
        fs::path base = fs::temp_directory_path(ec);
        if (ec)
            return Error(ec.message());
        // The real path: extraction refuses to write through symbolic links, so the
        // destination itself must not contain any.
        base = fs::canonical(base, ec);
        if (ec)
            return Error(ec.message());
        return create_in(base);
    }

    TempDir() = default;
    TempDir(TempDir&& other) noexcept
        : m_path(std::exchange(other.m_path, {}))
    {
    }
    TempDir& operator=(TempDir&& other) noexcept
    {
        if (this != &other) {
            remove();
            m_path = std::exchange(other.m_path, {});
        }
        return *this;
    }
    ~TempDir() { remove(); }

    const fs::path& path() const { return m_path; }

private:
    void remove() noexcept
    {
        if (m_path.empty())
            return;
        std::error_code ec;
        fs::remove_all(m_path, ec);
        m_path.clear();
    }

    fs::path m_path;
};

// An entry path split into its components, without empty and "." components.
// Fails for an absolute path or a ".." component.
std::optional<std::vector<std::string>> path_components(std::string_view path)
{
    if (path.starts_with('/'))
        return std::nullopt;
    std::vector<std::string> components;
    while (!path.empty()) {
        auto slash = path.find('/');
        auto component = path.substr(0, slash);
        if (component == "..")
            return std::nullopt;
        if (!component.empty() && component != ".")
            components.emplace_back(component);
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return components;
}

fs::path join(const fs::path& root, const std::vector<std::string>& components, std::size_t from)
{
    fs::path result = root;
    for (std::size_t i = from; i < components.size(); ++i)
        result /= components[i];
    return result;
}

// Whether a relative symbolic link target, read from the link's folder
// (`link_components` without its last element), stays inside the unpacked tree.
bool link_stays_inside(const std::vector<std::string>& link_components, std::string_view target)
{
    if (target.empty() || target.starts_with('/'))
        return false;
    // Depth of the link's folder below the unpacked root (the top-level folder is dropped).
    std::ptrdiff_t depth = static_cast<std::ptrdiff_t>(link_components.size()) - 2;
    while (!target.empty()) {
        auto slash = target.find('/');
        auto component = target.substr(0, slash);
        if (component == "..") {
            if (--depth < 0)
                return false;
        } else if (!component.empty() && component != ".") {
            ++depth;
        }
        if (slash == std::string_view::npos)
            break;
        target.remove_prefix(slash + 1);
    }
    return true;
}

// After unpacking, every symbolic link must resolve inside the tree, also through
// other links of the archive (which a look at one target alone cannot see).
Result<void> check_links_resolve_inside(const fs::path& root, std::string_view outside_text)
{
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_symlink(ec))
            continue;
        fs::path resolved = fs::weakly_canonical(it->path(), ec);
        if (ec)
            return Error(std::string(outside_text) + it->path().lexically_relative(root).string());
        auto [end, _] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
        if (end != root.end())
            return Error(std::string(outside_text) + it->path().lexically_relative(root).string());
    }
    if (ec)
        return Error(ec.message());
    return {};
}

// Copies one regular file's bytes; the copy gets the source's permission bits.
Result<void> copy_file(const fs::path& from, const fs::path& to, mode_t mode)
{
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in)
        return errno_error(errno);
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777));
    if (!out)
        return move_error(errno);
    std::vector<char> buffer(1 << 16);
    while (true) {
        ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno_error(errno);
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(out.get(), buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return move_error(errno);
            done += put;
        }
    }
    // The mode given to open() went through the umask.
    if (::fchmod(out.get(), mode & 07777) != 0)
        return errno_error(errno);
    // A file system may report a lack of space only when the data is flushed.
    if (::fsync(out.get()) != 0 || ::close(out.release()) != 0)
        return move_error(errno);
    return {};
}

// Copies the tree at `from` to `to` (which does not exist): folders, files, symbolic
// links as links, and hard links within the tree as hard links. Walked without
// recursion; folders get their permissions once their contents are in.
Result<void> copy_tree(const fs::path& from, const fs::path& to)
{
    struct stat root;
    if (::lstat(from.c_str(), &root) != 0)
        return errno_error(errno);
    if (::mkdir(to.c_str(), 0700) != 0)
        return move_error(errno);
    std::vector<std::pair<fs::path, mode_t>> folders { { to, root.st_mode } };
    std::map<std::pair<dev_t, ino_t>, fs::path> linked;

    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path& source = it->path();
        fs::path target = to / source.lexically_relative(from);
        struct stat st;
        if (::lstat(source.c_str(), &st) != 0)
            return errno_error(errno);
        if (S_ISDIR(st.st_mode)) {
            if (::mkdir(target.c_str(), 0700) != 0)
                return move_error(errno);
            folders.emplace_back(target, st.st_mode);
        } else if (S_ISLNK(st.st_mode)) {
            std::error_code link_ec;
            fs::path link_target = fs::read_symlink(source, link_ec);
            if (link_ec)
                return Error(link_ec.message());
            if (::symlink(link_target.c_str(), target.c_str()) != 0)
                return move_error(errno);
        } else if (S_ISREG(st.st_mode)) {
            if (st.st_nlink > 1) {
                auto [known, inserted] = linked.try_emplace({ st.st_dev, st.st_ino }, target);
                if (!inserted) {
                    if (::link(known->second.c_str(), target.c_str()) != 0)
                        return move_error(errno);
                    continue;
                }
            }
            if (auto copied = copy_file(source, target, st.st_mode); !copied)
                return copied;
        } else {
            return Error("the update holds a file that is not a file, folder or link: " + source.string());
        }
    }
    if (ec)
        return Error(ec.message());
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        ::chmod(it->first.c_str(), it->second & 07777);
    return {};
}

// Moves a folder; across file systems (rename's EXDEV) by copying and removing the
// source. A failed copy leaves nothing at `to`.
Result<void> move_folder(const fs::path& from, const fs::path& to)
{
    if (::rename(from.c_str(), to.c_str()) == 0)
        return {};
    if (errno != EXDEV)
        return move_error(errno);
    if (auto copied = copy_tree(from, to); !copied) {
        std::error_code ignored;
        fs::remove_all(to, ignored);
        return copied;
    }
    std::error_code ec;
    fs::remove_all(from, ec);
    return {};
}

// Runs `pkexec helper installed new` and waits for it. Arguments go to the program
// as they are: no shell ever sees them.
bool run_admin_move(const AdminMove& admin, const fs::path& installed, const fs::path& replacement)
{
    std::vector<std::string> arguments { admin.pkexec, admin.helper.string(), installed.string(),
        replacement.string() };
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid;
    int spawned = admin.pkexec.find('/') == std::string::npos
        ? posix_spawnp(&pid, admin.pkexec.c_str(), nullptr, nullptr, argv.data(), environ)
        : posix_spawn(&pid, admin.pkexec.c_str(), nullptr, nullptr, argv.data(), environ);
    if (spawned != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Result<fs::path> find_installed_bundle()
{
    std::error_code ec;
    fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return Error(ec.message());
    fs::path macos = executable.parent_path();
    fs::path contents = macos.parent_path();
    if (macos.filename() != "MacOS" || contents.filename() != "Contents")
        return Error("the running executable is not inside an application bundle (<bundle>/Contents/MacOS): "
            + executable.string());
    return contents.parent_path();
}

} // namespace

Result<fs::path> installed_bundle()
{
    // Found once: after an update has replaced the bundle, /proc/self/exe names the
    // old executable where it was set aside (and then deleted), not the bundle the
    // restart must start from.
    static const Result<fs::path> bundle = find_installed_bundle();
    return bundle;
}

fs::path installed_admin_helper(const fs::path& bundle)
{
    return bundle / "Contents" / "MacOS" / "kestrafel-install-update";
}

Result<void> extract_package(std::span<const std::uint8_t> package, const fs::path& into, const UnpackLimits& limits)
{
    constexpr std::string_view outside = "the update package has an entry outside its top-level folder: ";
    constexpr std::string_view link_outside = "the update package has a link that leads outside it: ";
    constexpr std::string_view not_gzip = "the update package is not a gzip-compressed tar archive";
    // An entry's header and padding, charged on top of its size (tar's block).
    constexpr std::uint64_t entry_overhead = 512;

    // RFC 1952 §2.3.1: every gzip member starts with ID1 ID2 = 1f 8b.
    if (package.size() < 2 || package[0] != 0x1f || package[1] != 0x8b)
        return Error(std::string(not_gzip));

    const std::uint64_t budget = package.size() > limits.ceiling / std::max<std::uint64_t>(limits.ratio, 1)
        ? limits.ceiling
        : std::min<std::uint64_t>(limits.ceiling, package.size() * limits.ratio);

    ReadArchive reader(archive_read_new());
    WriteArchive writer(archive_write_disk_new());
    if (!reader || !writer)
        return Error("the update package could not be unpacked");
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    // The archive's own paths are checked below before they are rewritten to
    // absolute paths inside `into`; libarchive then refuses ".." and writing
    // through symbolic links as a second line. (Its refusal of absolute paths would
    // refuse the rewritten destinations, so that one check is ours alone.)
    archive_write_disk_set_options(
        writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

    if (archive_read_open_memory(reader.get(), package.data(), package.size()) != ARCHIVE_OK)
        return unpack_error(reader.get(), Side::Read);

    std::optional<std::string> top;
    // Regular files unpacked so far, by their path below the top-level folder: the
    // only things a hard link may name.
    std::set<fs::path> files;
    std::uint64_t unpacked = 0;
    bool wrote_any = false;
    while (true) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            return unpack_error(reader.get(), Side::Read);
        // libarchive also reads an uncompressed tar with the gzip filter enabled
        // (and gzip within gzip): only one gzip layer over the tar is the format.
        if (archive_filter_count(reader.get()) != 2 || archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP)
            return Error(std::string(not_gzip));

        const char* raw_path = archive_entry_pathname(entry);
        std::string path = raw_path ? raw_path : "";
        auto components = path_components(path);
        if (!components)
            return Error(std::string(outside) + path);
        if (components->empty())
            continue; // "./" itself
        if (!top)
            top = (*components)[0];
        else if (*top != (*components)[0])
            return Error(std::string(outside) + path);

        // Hard-link entries carry no file type of their own (libarchive gives 0),
        // so they are told by their target before the type is looked at.
        const char* hardlink = archive_entry_hardlink(entry);
        auto type = archive_entry_filetype(entry);
        if (components->size() == 1) {
            // The top-level folder itself: its contents go straight into `into`.
            if (hardlink || type != AE_IFDIR)
                return Error(std::string(outside) + path);
            continue;
        }
        fs::path relative = join({}, *components, 1);
        if (hardlink) {
            auto target = path_components(hardlink);
            if (!target || target->size() < 2 || (*target)[0] != *top)
                return Error(std::string(link_outside) + path);
            fs::path target_relative = join({}, *target, 1);
            // A file of this archive, unpacked before: never a folder, a link, or
            // a path through a link.
            if (!files.contains(target_relative))
                return Error("the update package has a hard link to no file before it: " + path);
            archive_entry_copy_hardlink(entry, (into / target_relative).c_str());
        } else if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
            return Error("the update package has an entry that is not a file, folder or link: " + path);
        } else if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !link_stays_inside(*components, target))
                return Error(std::string(link_outside) + path);
        }

        // Counted from the header, so that an entry too large is refused before
        // any of it is written.
        std::uint64_t size = archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0
            ? static_cast<std::uint64_t>(archive_entry_size(entry))
            : 0;
        if (size > budget || unpacked + entry_overhead + size > budget)
            return Error("the update package unpacks to more than " + std::to_string(budget) + " bytes");
        unpacked += entry_overhead + size;

        files.erase(relative);
        archive_entry_copy_pathname(entry, (into / relative).c_str());
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            return unpack_error(writer.get(), Side::Write);
        if (archive_entry_size(entry) > 0) {
            const void* block;
            size_t block_size;
            la_int64_t offset;
            while ((status = archive_read_data_block(reader.get(), &block, &block_size, &offset)) == ARCHIVE_OK) {
                if (archive_write_data_block(writer.get(), block, block_size, offset) < ARCHIVE_OK)
                    return unpack_error(writer.get(), Side::Write);
            }
            if (status != ARCHIVE_EOF)
                return unpack_error(reader.get(), Side::Read);
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            return unpack_error(writer.get(), Side::Write);
        if (hardlink || type == AE_IFREG)
            files.insert(relative);
        wrote_any = true;
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return unpack_error(writer.get(), Side::Write);
    if (!wrote_any)
        return Error("the update package is empty");
    return check_links_resolve_inside(into, link_outside);
}

Result<void> check_bundle(const fs::path& bundle)
{
    constexpr std::string_view not_runnable = "the update package is not a runnable bundle: ";
    auto executable = bundle_executable(bundle);
    if (!executable)
        return Error(std::string(not_runnable) + executable.error().message());
    // Followed if it is a link: links were checked to stay inside the bundle.
    struct stat st;
    if (::stat(executable->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0111) == 0)
        return Error(
            std::string(not_runnable) + executable->lexically_relative(bundle).string() + " is not an executable file");
    return {};
}

Result<void> install_package(
    std::span<const std::uint8_t> package, const fs::path& bundle, const AdminMove& admin, const UnpackLimits& limits)
{
    auto aside = TempDir::create();
    if (!aside)
        return std::move(aside).error();
    auto unpacked = TempDir::create();
    if (!unpacked)
        return std::move(unpacked).error();

    if (auto extracted = extract_package(package, unpacked->path(), limits); !extracted)
        return extracted;
    // A bundle that cannot start would leave the user with no application after the
    // restart: it never replaces the installed one.
    if (auto runnable = check_bundle(unpacked->path()); !runnable)
        return runnable;

    // mkdtemp made the unpack folder private to this user; the new bundle takes the
    // installed one's permissions.
    struct stat installed_stat;
    if (::stat(bundle.c_str(), &installed_stat) != 0)
        return errno_error(errno);
    ::chmod(unpacked->path().c_str(), installed_stat.st_mode & 07777);

    fs::path set_aside = aside->path() / "current_app";
    int moved = ::rename(bundle.c_str(), set_aside.c_str()) == 0 ? 0 : errno;
    if (moved == EXDEV) {
        // The temporary folder is on another file system: set the bundle aside next to
        // itself instead, so that both moving it aside and back are atomic renames.
        auto beside = TempDir::create_in(bundle.parent_path(), &moved);
        if (beside) {
            aside = std::move(beside);
            set_aside = aside->path() / "current_app";
            moved = ::rename(bundle.c_str(), set_aside.c_str()) == 0 ? 0 : errno;
        }
    }

    if (moved == EACCES || moved == EPERM) {
        // The user may not change the bundle's folder: the administrator path. The
        // helper itself sets the old bundle aside and puts it back on failure.
        if (!run_admin_move(admin, bundle, unpacked->path()))
            return Error("Failed to move the new app into place");
    } else if (moved != 0) {
        return move_error(moved);
    } else {
        std::error_code ec;
        fs::remove_all(bundle, ec);
        if (auto placed = move_folder(unpacked->path(), bundle); !placed) {
            // Never leave the application missing: put the old bundle back.
            fs::remove_all(bundle, ec);
            ::rename(set_aside.c_str(), bundle.c_str());
            return placed;
        }
    }

    // Like touch(1): tells whoever watches the bundle's folder that it changed.
    ::utimensat(AT_FDCWD, bundle.c_str(), nullptr, 0);
    return {};
}

} // namespace platform::facilities::updater
