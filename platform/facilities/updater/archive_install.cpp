#include "platform/facilities/updater/install.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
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

std::string archive_text(archive* a)
{
    const char* text = archive_error_string(a);
    return text ? text : "the update package could not be unpacked";
}

Error errno_error(int error) { return Error(std::generic_category().message(error)); }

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

// Moves a folder; across file systems (rename's EXDEV) by copying and removing the
// source. A failed copy leaves nothing at `to`.
Result<void> move_folder(const fs::path& from, const fs::path& to)
{
    if (::rename(from.c_str(), to.c_str()) == 0)
        return {};
    if (errno != EXDEV)
        return errno_error(errno);
    std::error_code ec;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove_all(to, ignored);
        return Error(ec.message());
    }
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

Result<void> extract_package(std::span<const std::uint8_t> package, const fs::path& into)
{
    constexpr std::string_view outside = "the update package has an entry outside its top-level folder: ";
    constexpr std::string_view link_outside = "the update package has a link that leads outside it: ";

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
        return Error(archive_text(reader.get()));

    std::optional<std::string> top;
    bool wrote_any = false;
    while (true) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            return Error(archive_text(reader.get()));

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

        auto type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            return Error("the update package has an entry that is not a file, folder or link: " + path);
        if (components->size() == 1) {
            // The top-level folder itself: its contents go straight into `into`.
            if (type != AE_IFDIR)
                return Error(std::string(outside) + path);
            continue;
        }

        if (const char* hardlink = archive_entry_hardlink(entry)) {
            auto target = path_components(hardlink);
            if (!target || target->size() < 2 || (*target)[0] != *top)
                return Error(std::string(link_outside) + path);
            archive_entry_copy_hardlink(entry, join(into, *target, 1).c_str());
        }
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !link_stays_inside(*components, target))
                return Error(std::string(link_outside) + path);
        }

        archive_entry_copy_pathname(entry, join(into, *components, 1).c_str());
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
            return Error(archive_text(writer.get()));
        if (archive_entry_size(entry) > 0) {
            const void* block;
            size_t size;
            la_int64_t offset;
            while ((status = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
                if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
                    return Error(archive_text(writer.get()));
            }
            if (status != ARCHIVE_EOF)
                return Error(archive_text(reader.get()));
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            return Error(archive_text(writer.get()));
        wrote_any = true;
    }
    if (archive_write_close(writer.get()) < ARCHIVE_WARN)
        return Error(archive_text(writer.get()));
    if (!wrote_any)
        return Error("the update package is empty");
    return check_links_resolve_inside(into, link_outside);
}

Result<void> install_package(std::span<const std::uint8_t> package, const fs::path& bundle, const AdminMove& admin)
{
    auto aside = TempDir::create();
    if (!aside)
        return std::move(aside).error();
    auto unpacked = TempDir::create();
    if (!unpacked)
        return std::move(unpacked).error();

    if (auto extracted = extract_package(package, unpacked->path()); !extracted)
        return extracted;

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
        return errno_error(moved);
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
