#include "framework/updater/install.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.hpp"
#include "platform/random_name.hpp"
#include "platform/unique_fd.hpp"
#include "platform/work_files.hpp"

namespace framework::updater {

namespace {

namespace fs = std::filesystem;

struct ReadFree {
    void operator()(archive* a) const noexcept { archive_read_free(a); }
};
struct WriteFree {
    void operator()(archive* a) const noexcept { archive_write_free(a); }
};

// An entry's path inside the new folder, or none when it would land outside it. A leading "./" is
// the form `tar -C folder .` writes; the folder itself ("." or "") is the empty path.
std::optional<fs::path> inside_path(const char* raw)
{
    if (raw == nullptr)
        return std::nullopt;
    std::string text = raw;
    while (text.starts_with("./"))
        text.erase(0, 2);
    if (text == ".")
        text.clear();
    const fs::path path(text);
    if (path.is_absolute())
        return std::nullopt;
    for (const fs::path& part : path)
        if (part == "..")
            return std::nullopt;
    return path.lexically_normal();
}

// A symbolic link stays inside the folder when its target, read from the link's own folder, never
// leaves it.
bool link_stays_inside(const fs::path& link, const char* target)
{
    if (target == nullptr || *target == '\0')
        return false;
    const fs::path to(target);
    if (to.is_absolute())
        return false;
    int depth = 0;
    for (const fs::path& part : link.parent_path())
        if (!part.empty() && part != ".")
            ++depth;
    for (const fs::path& part : to) {
        if (part == "..")
            --depth;
        else if (!part.empty() && part != ".")
            ++depth;
        if (depth < 0)
            return false;
    }
    return true;
}

// Whether `path` is `folder` or lies below it; both are canonical.
bool within(const fs::path& path, const fs::path& folder)
{
    auto [in_folder, in_path] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return in_folder == folder.end();
}

// Every symbolic link of the unpacked folder, resolved on disk through the links it passes (the
// check of each entry alone reads its target as if no other link were there), lands inside it.
// A link that loops, or that cannot be resolved, counts as leaving.
bool links_resolve_inside(const fs::path& folder)
{
    std::error_code error;
    const fs::path root = fs::canonical(folder, error);
    if (error)
        return false;
    fs::recursive_directory_iterator it(folder, error); // does not follow links
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_symlink(error))
            continue;
        const fs::path target = fs::read_symlink(it->path(), error);
        if (error)
            return false;
        const fs::path resolved = fs::weakly_canonical(it->path().parent_path() / target, error);
        if (error || !within(resolved, root))
            return false;
    }
    return !error;
}

std::expected<void, InstallError> unpack(std::span<const unsigned char> data, const fs::path& folder,
                                         const UnpackLimits& limits)
{
    // Entries are written by their full path, and a link anywhere on it is refused: the folder's
    // own path is taken without links, as the application may live under a linked folder.
    std::error_code unresolved;
    const fs::path into = fs::canonical(folder, unresolved);
    if (unresolved)
        return std::unexpected(InstallError::Unpack);
    std::unique_ptr<archive, ReadFree> reader(archive_read_new());
    std::unique_ptr<archive, WriteFree> writer(archive_write_disk_new());
    if (!reader || !writer)
        return std::unexpected(InstallError::Unpack);
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME
                                                     | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_memory(reader.get(), data.data(), data.size()) != ARCHIVE_OK)
        return std::unexpected(InstallError::Archive);

    std::uint64_t entries = 0;
    std::uint64_t stated_bytes = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int read = archive_read_next_header(reader.get(), &entry);
        if (read == ARCHIVE_EOF)
            break;
        if (read != ARCHIVE_OK)
            return std::unexpected(InstallError::Archive);
        const la_int64_t stated = std::max<la_int64_t>(archive_entry_size(entry), 0);
        if (++entries > limits.entries || std::uint64_t(stated) > limits.bytes - stated_bytes)
            return std::unexpected(InstallError::Archive);
        stated_bytes += std::uint64_t(stated);
        const auto path = inside_path(archive_entry_pathname(entry));
        if (!path)
            return std::unexpected(InstallError::Archive);
        const mode_t type = archive_entry_filetype(entry);
        if (path->empty()) {
            if (type != AE_IFDIR)
                return std::unexpected(InstallError::Archive);
            continue; // the folder itself is the new folder
        }
        if (const char* hardlink = archive_entry_hardlink(entry)) {
            const auto target = inside_path(hardlink);
            if (!target || target->empty())
                return std::unexpected(InstallError::Archive);
            archive_entry_set_hardlink(entry, (into / *target).c_str());
        } else if (type == AE_IFLNK) {
            if (!link_stays_inside(*path, archive_entry_symlink(entry)))
                return std::unexpected(InstallError::Archive);
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return std::unexpected(InstallError::Archive); // no devices, pipes or sockets
        }
        archive_entry_set_pathname(entry, (into / *path).c_str());
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            return std::unexpected(InstallError::Unpack);
        if (archive_entry_size(entry) > 0) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int r = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (r == ARCHIVE_EOF)
                    break;
                if (r != ARCHIVE_OK || offset < 0 || std::uint64_t(offset) + size > std::uint64_t(stated))
                    return std::unexpected(InstallError::Archive);
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                    return std::unexpected(InstallError::Unpack);
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            return std::unexpected(InstallError::Unpack);
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return std::unexpected(InstallError::Unpack);
    if (!links_resolve_inside(into))
        return std::unexpected(InstallError::Archive);
    return {};
}

// Flushes one file or folder to stable storage.
bool flush_entry(const fs::path& path, bool folder)
{
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0)));
    return fd && platform::files::full_flush(fd.get()).has_value();
}

// Every file and folder of `folder`, and the folder itself, on stable storage, so that a power cut
// after the swap finds whole files under the new names. A link is an entry of its folder and goes
// with it.
bool flush_tree(const fs::path& folder)
{
    std::error_code error;
    fs::recursive_directory_iterator it(folder, error); // does not follow links
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::file_type type = it->symlink_status(error).type();
        if (error)
            return false;
        if ((type == fs::file_type::regular || type == fs::file_type::directory)
            && !flush_entry(it->path(), type == fs::file_type::directory))
            return false;
    }
    return !error && flush_entry(folder, true);
}

std::string hidden_prefix(const fs::path& app_folder, std::string_view kind)
{
    return "." + app_folder.filename().string() + "." + std::string(kind) + "-";
}

} // namespace

PendingSwap::PendingSwap(PendingSwap&& other) noexcept
    : m_app_folder(std::move(other.m_app_folder)),
      m_aside(std::move(other.m_aside)),
      m_hook(std::move(other.m_hook)),
      m_settled(std::exchange(other.m_settled, true))
{
}

PendingSwap::~PendingSwap()
{
    if (!m_settled)
        (void)swap_back();
}

std::expected<void, InstallError> PendingSwap::swap_back()
{
    if (!platform::files::exchange(m_aside.c_str(), m_app_folder.c_str()))
        return std::unexpected(InstallError::Swap);
    m_settled = true;
    if (m_hook)
        m_hook(SwapStep::SwappedBack);
    std::error_code ignored;
    fs::remove_all(m_aside, ignored); // the new folder, under the old one's hidden name
    (void)flush_entry(m_app_folder.parent_path(), true);
    return {};
}

std::expected<PendingSwap, InstallError> install_archive(std::span<const unsigned char> archive_data,
                                                         const fs::path& app_folder, const fs::path& executable,
                                                         UnpackLimits limits, StepHook after_step)
{
    const auto step = [&](SwapStep done) {
        if (after_step)
            after_step(done);
    };
    const fs::path parent = app_folder.parent_path();

    struct stat old_folder {};
    if (::lstat(app_folder.c_str(), &old_folder) != 0 || !S_ISDIR(old_folder.st_mode))
        return std::unexpected(InstallError::Swap);

    auto staging = platform::WorkFolder::create_in(parent, hidden_prefix(app_folder, "new"));
    if (!staging)
        return std::unexpected(InstallError::Unpack);
    if (auto unpacked = unpack(archive_data, staging->path(), limits); !unpacked)
        return std::unexpected(unpacked.error());
    step(SwapStep::Unpacked);

    struct stat installed {};
    if (::lstat((staging->path() / executable).c_str(), &installed) != 0 || !S_ISREG(installed.st_mode)
        || (installed.st_mode & S_IXUSR) == 0)
        return std::unexpected(InstallError::Incomplete);
    if (::chmod(staging->path().c_str(), old_folder.st_mode & 07777) != 0)
        return std::unexpected(InstallError::Unpack);
    if (!flush_tree(staging->path()) || !flush_entry(parent, true))
        return std::unexpected(InstallError::Unpack);
    step(SwapStep::Flushed);

    // One exchange: at no moment is the application folder's name missing or half written.
    if (!platform::files::exchange(staging->path().c_str(), app_folder.c_str()))
        return std::unexpected(InstallError::Swap);
    staging->keep(); // its name now holds the old folder, which the pending swap owns
    PendingSwap swap(app_folder, staging->path(), after_step);
    step(SwapStep::Exchanged);

    // The old folder takes a name that says what it is; should no such name be free, it stays
    // under the new folder's hidden name, which the next start removes as well.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const auto drawn = platform::random_name(hidden_prefix(app_folder, "old"));
        if (!drawn)
            continue;
        const fs::path aside = parent / *drawn;
        if (platform::files::rename_exclusive(swap.m_aside.c_str(), aside.c_str())) {
            swap.m_aside = aside;
            break;
        }
    }
    if (!flush_entry(parent, true)) {
        (void)swap.swap_back();
        return std::unexpected(InstallError::Swap);
    }
    step(SwapStep::SetAside);
    return swap;
}

std::vector<fs::path> find_leftovers(const fs::path& app_folder)
{
    const std::string prefixes[] = { hidden_prefix(app_folder, "new"), hidden_prefix(app_folder, "old") };
    const auto left_by_an_install = [&](const std::string& name) {
        return std::ranges::any_of(prefixes, [&](const std::string& prefix) { return platform::is_random_name(name, prefix); });
    };
    std::vector<fs::path> found;
    std::error_code error;
    fs::directory_iterator it(app_folder.parent_path(), error);
    for (; !error && it != fs::directory_iterator(); it.increment(error))
        if (left_by_an_install(it->path().filename().string()) && it->symlink_status(error).type() == fs::file_type::directory)
            found.push_back(it->path());
    return found;
}

void remove_folders(std::span<const fs::path> folders)
{
    std::error_code ignored;
    for (const fs::path& folder : folders)
        fs::remove_all(folder, ignored);
}

std::optional<AppLocation> application_folder(const fs::path& executable, std::string_view product_name, Layout layout)
{
    if (!executable.is_absolute() || !executable.has_filename())
        return std::nullopt;
    const fs::path folder = executable.parent_path();
    if (layout == Layout::Bundle) {
        const fs::path contents = folder.parent_path();
        const fs::path bundle = contents.parent_path();
        if (folder.filename() != "MacOS" || contents.filename() != "Contents" || bundle.extension() != ".app")
            return std::nullopt;
        return AppLocation { bundle, fs::path("Contents") / "MacOS" / executable.filename() };
    }
    if (product_name.empty() || folder.filename() != fs::path(product_name))
        return std::nullopt;
    return AppLocation { folder, executable.filename() };
}

} // namespace framework::updater
