#include "framework/updater/install.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/random_name.hpp"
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

} // namespace

std::expected<void, InstallError> install_archive(std::span<const unsigned char> archive_data,
                                                  const fs::path& app_folder, const fs::path& executable,
                                                  const RenameStep& rename_step, UnpackLimits limits)
{
    const RenameStep step = rename_step ? rename_step : [](const fs::path& from, const fs::path& to) {
        return std::rename(from.c_str(), to.c_str());
    };
    const fs::path parent = app_folder.parent_path();
    const std::string name = app_folder.filename().string();

    struct stat old_folder {};
    if (::lstat(app_folder.c_str(), &old_folder) != 0 || !S_ISDIR(old_folder.st_mode))
        return std::unexpected(InstallError::Swap);

    auto staging = platform::WorkFolder::create_in(parent, "." + name + ".new-");
    if (!staging)
        return std::unexpected(InstallError::Unpack);
    if (auto unpacked = unpack(archive_data, staging->path(), limits); !unpacked)
        return std::unexpected(unpacked.error());

    struct stat installed {};
    if (::lstat((staging->path() / executable).c_str(), &installed) != 0 || !S_ISREG(installed.st_mode)
        || (installed.st_mode & S_IXUSR) == 0)
        return std::unexpected(InstallError::Incomplete);
    if (::chmod(staging->path().c_str(), old_folder.st_mode & 07777) != 0)
        return std::unexpected(InstallError::Unpack);

    // The old folder moves aside under a fresh name, the new one takes its place; when the second
    // rename fails the first is undone, so the running application's folder is never missing.
    fs::path aside;
    for (int attempt = 0; attempt < 8 && aside.empty(); ++attempt) {
        const auto drawn = platform::random_name("." + name + ".old-");
        if (!drawn)
            continue; // no random name: the swap is refused below rather than made under a guess
        fs::path candidate = parent / *drawn;
        std::error_code ignored;
        if (!fs::exists(fs::symlink_status(candidate, ignored)))
            aside = std::move(candidate);
    }
    if (aside.empty() || step(app_folder, aside) != 0)
        return std::unexpected(InstallError::Swap);
    if (step(staging->path(), app_folder) != 0) {
        (void)step(aside, app_folder);
        return std::unexpected(InstallError::Swap);
    }
    std::error_code ignored;
    fs::remove_all(aside, ignored); // the running process keeps its open files; the names go
    return {};
}

} // namespace framework::updater
