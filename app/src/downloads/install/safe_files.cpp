/*
 * Builds the install engine's file primitives on POSIX calls and the platform file helpers.
 * atomic_write stages bytes in a temporary file beside the target and renames it into place.
 * regular_file and read_bounded open and read a size-limited regular file. exclusive_rename never
 * overwrites, and sync_dir makes folder entries durable. Every path goes through c_path first, and
 * a null answer ends the call before any system call.
 */
#include "app/src/downloads/install/safe_files.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.hpp"
#include "platform/work_files.hpp"

namespace orvane_hub::downloads::install {

namespace {

constexpr std::string_view temporary_prefix = ".tmp";
// Only the owner can read the staged bytes while they wait for the rename.
constexpr mode_t temporary_mode = 0600;

} // namespace

std::expected<void, HubError> atomic_write(const std::filesystem::path& path, std::span<const std::byte> bytes)
{
    const std::filesystem::path parent = path.parent_path();
    // A bare file name has no folder to hold the temporary file or to flush, so it is refused.
    if (parent.empty())
        return std::unexpected(HubError::DOWNLOAD_INVALID);
    const char* target = platform::files::c_path(path);
    if (!target)
        return std::unexpected(HubError::INSTALL_STORAGE);

    // A link or a folder at the target is refused rather than replaced; a missing target is created.
    struct stat st {};
    // A failing lstat, as for a missing target, falls through, so the file gets created.
    if (::lstat(target, &st) == 0 && !S_ISREG(st.st_mode))
        return std::unexpected(HubError::INSTALL_UNSAFE_PATH);

    auto temporary = platform::TempFile::create_in(parent, temporary_prefix, temporary_mode);
    if (!temporary)
        return std::unexpected(HubError::INSTALL_STORAGE);
    // From here on, dropping `temporary` on a failure removes the temporary file.
    if (!platform::files::write_all(temporary->fd(), bytes) || !platform::files::full_flush(temporary->fd()))
        return std::unexpected(HubError::INSTALL_STORAGE);
    if (!temporary->persist(path))
        return std::unexpected(HubError::INSTALL_STORAGE);
    // Flushing the folder makes the rename itself survive a crash, not only the file's bytes.
    return sync_dir(parent);
}

std::expected<void, HubError> atomic_write(const std::filesystem::path& path, std::string_view bytes)
{
    return atomic_write(path, std::as_bytes(std::span(bytes.data(), bytes.size())));
}

std::expected<platform::UniqueFd, HubError> regular_file(const std::filesystem::path& path, std::uint64_t limit)
{
    const char* name = platform::files::c_path(path);
    if (!name)
        return std::unexpected(HubError::INSTALL_STORAGE);
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever; for the
    // regular files we accept it changes nothing.
    platform::UniqueFd file(::open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file)
        return std::unexpected(HubError::INSTALL_STORAGE);
    struct stat st {};
    // fstat on the open descriptor checks the file that was actually opened, not whatever the path
    // names a moment later.
    if (::fstat(file.get(), &st) != 0)
        return std::unexpected(HubError::INSTALL_STORAGE);
    // A special file or an oversized one counts as bad content (DOWNLOAD_INVALID), while the
    // system failures above are INSTALL_STORAGE.
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > limit)
        return std::unexpected(HubError::DOWNLOAD_INVALID);
    return file;
}

std::expected<std::string, HubError> read_bounded(const std::filesystem::path& path, std::uint64_t limit)
{
    auto file = regular_file(path, limit);
    if (!file)
        return std::unexpected(file.error());

    // One byte past the limit is enough to see that the file grew after it was measured.
    const std::uint64_t cap = limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;
    std::string bytes;
    char chunk[64 * 1024];
    // With limit 10 the cap is 11, so reading an eleventh byte proves the file grew and is
    // rejected below; at the largest limit the cap stays equal to avoid overflow.
    while (bytes.size() < cap) {
        // Each read asks for at most one 64 KiB chunk and never reads past the cap.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, cap - bytes.size()));
        const ssize_t got = ::read(file->get(), chunk, want);
        if (got < 0) {
            // A read cut short by a signal is retried.
            if (errno == EINTR)
                continue;
            return std::unexpected(HubError::INSTALL_STORAGE);
        }
        // End of file ends the loop before the cap when the file kept its size.
        if (got == 0)
            break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    if (bytes.size() > limit)
        return std::unexpected(HubError::DOWNLOAD_INVALID);
    return bytes;
}

std::expected<void, HubError> exclusive_rename(const std::filesystem::path& from, const std::filesystem::path& to)
{
    const char* source = platform::files::c_path(from);
    const char* target = platform::files::c_path(to);
    // A path holding a NUL byte counts as invalid input here, not as a storage failure.
    if (!source || !target)
        return std::unexpected(HubError::DOWNLOAD_INVALID);
    if (!platform::files::rename_exclusive(source, target))
        return std::unexpected(HubError::INSTALL_STORAGE);
    return {};
}

std::expected<void, HubError> sync_dir(const std::filesystem::path& path)
{
    const char* name = platform::files::c_path(path);
    if (!name)
        return std::unexpected(HubError::INSTALL_STORAGE);
    // The descriptor is opened only to flush the folder's entries, and it closes on return.
    const platform::UniqueFd folder(::open(name, O_RDONLY | O_CLOEXEC));
    if (!folder || !platform::files::full_flush(folder.get()))
        return std::unexpected(HubError::INSTALL_STORAGE);
    return {};
}

} // namespace orvane_hub::downloads::install
