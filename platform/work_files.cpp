/*
 * Creates uniquely named work folders and temporary files by drawing random names and letting
 * exclusive creation (mkdir, or open with O_EXCL) report a taken name, which triggers another
 * draw. Each object owns its path, and a move empties the source's path, so only one object ever
 * deletes a given folder or file. A WorkFolder removes its tree when dropped unless kept; a
 * TempFile is unlinked when dropped unless persist renamed it into place.
 */
#include "platform/work_files.hpp"

#include <cerrno>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.hpp"
#include "platform/random_name.hpp"

namespace platform {

namespace {

// Names are 62^6 wide; a parent that refuses this many fresh names is full of our leftovers or
// broken, and looping on does not help.
constexpr int name_attempts = 100;

std::error_code last_error() { return { errno, std::generic_category() }; }

} // namespace

std::expected<WorkFolder, std::error_code>
WorkFolder::create_in(const std::filesystem::path& parent, std::string_view prefix, mode_t mode)
{
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        const auto name_drawn = random_name(prefix);
        if (!name_drawn)
            return std::unexpected(name_drawn.error());
        auto path = parent / *name_drawn;
        // A path that files::c_path rejects fails at once as invalid_argument instead of drawing
        // another name.
        const char* name = files::c_path(path);
        if (!name)
            return std::unexpected(std::make_error_code(std::errc::invalid_argument));
        if (::mkdir(name, mode) == 0) {
            // mkdir applies the umask; the folder's mode is ours to fix.
            if (::chmod(path.c_str(), mode) != 0) {
                // errno is captured before the cleanup call, which could otherwise overwrite it.
                const auto error = last_error();
                ::rmdir(path.c_str());
                return std::unexpected(error);
            }
            return WorkFolder(std::move(path));
        }
        // Only a taken name leads to another draw; any other failure, such as a missing parent or
        // denied access, is returned as is.
        if (errno != EEXIST)
            return std::unexpected(last_error());
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

// The moved-from object keeps an empty path, so its destructor and remove() do nothing.
WorkFolder::WorkFolder(WorkFolder&& other) noexcept
    : m_path(std::exchange(other.m_path, {})), m_keep(other.m_keep)
{
}

WorkFolder& WorkFolder::operator=(WorkFolder&& other) noexcept
{
    if (this != &other) {
        // The folder this object held is removed before the other's is adopted; the self-move
        // check keeps a folder from being deleted out from under its own owner.
        remove();
        m_path = std::exchange(other.m_path, {});
        m_keep = other.m_keep;
    }
    return *this;
}

WorkFolder::~WorkFolder()
{
    remove();
}

std::error_code WorkFolder::remove() noexcept
{
    std::error_code error;
    // The path is cleared even when removal failed, so a second call and the destructor do
    // nothing, and a partly removed folder is not tried again.
    if (!m_path.empty() && !m_keep) {
        // remove_all does not follow links, so a link planted inside cannot widen the removal.
        std::filesystem::remove_all(m_path, error);
        m_path.clear();
    }
    return error;
}

std::expected<TempFile, std::error_code>
TempFile::create_in(const std::filesystem::path& parent, std::string_view prefix, mode_t mode)
{
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        const auto name_drawn = random_name(prefix);
        if (!name_drawn)
            return std::unexpected(name_drawn.error());
        auto path = parent / *name_drawn;
        const char* name = files::c_path(path);
        if (!name)
            return std::unexpected(std::make_error_code(std::errc::invalid_argument));
        // With O_CREAT and O_EXCL, a file or a link already at the name fails with EEXIST, and the
        // loop draws again.
        const int fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            // As with mkdir, the mode given to open is reduced by the umask, so it is set again on
            // the open descriptor.
            if (::fchmod(fd, mode) != 0) {
                const auto error = last_error();
                ::close(fd);
                ::unlink(path.c_str());
                return std::unexpected(error);
            }
            return TempFile(std::move(path), fd);
        }
        if (errno != EEXIST)
            return std::unexpected(last_error());
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

TempFile::TempFile(TempFile&& other) noexcept
    : m_path(std::exchange(other.m_path, {})), m_fd(std::exchange(other.m_fd, -1)),
      m_persisted(other.m_persisted)
{
}

TempFile& TempFile::operator=(TempFile&& other) noexcept
{
    if (this != &other) {
        // Drop our own file first, as the destructor would, but without ending this object's life.
        close_fd();
        // A persisted file no longer lives at m_path, so unlinking that name would strike whatever
        // took it since.
        if (!m_persisted && !m_path.empty())
            ::unlink(m_path.c_str());
        m_path = std::exchange(other.m_path, {});
        m_fd = std::exchange(other.m_fd, -1);
        m_persisted = other.m_persisted;
    }
    return *this;
}

TempFile::~TempFile()
{
    close_fd();
    if (!m_persisted && !m_path.empty())
        ::unlink(m_path.c_str());
}

void TempFile::close_fd() noexcept
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Resetting to -1 lets close_fd run twice, as persist followed by the destructor does, without
    // closing a descriptor number reused elsewhere.
    m_fd = -1;
}

std::expected<void, std::error_code> TempFile::persist(const std::filesystem::path& target)
{
    const char* target_name = files::c_path(target);
    if (!target_name)
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    // When rename fails, m_persisted stays false, so the file is still unlinked when the object is
    // dropped.
    if (::rename(m_path.c_str(), target_name) != 0)
        return std::unexpected(last_error());
    m_persisted = true;
    close_fd();
    return {};
}

} // namespace platform
