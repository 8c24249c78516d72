/*
 * Implements the Linux side of the file-system calls declared in files.hpp. Each wrapper turns a
 * failing system call's errno into a std::error_code and returns it through std::expected. The
 * write and flush loops retry after EINTR, and the ACL check hands its ACL to a guard that frees
 * it.
 */
#include "platform/files.hpp"

#include <cerrno>

#include <fcntl.h>
#include <stdio.h>
#include <sys/acl.h>
#include <unistd.h>

namespace platform::files {

namespace {

// Must be called straight after the failing system call, before anything else can overwrite errno.
std::error_code last_error() { return { errno, std::generic_category() }; }

// Frees the ACL on every way out.
struct AclHandle {
    acl_t acl;
    // Built only after acl_get_fd returned non-null, so acl_free is never given null here.
    ~AclHandle() { acl_free(acl); }
};

} // namespace

const char* c_path(const std::filesystem::path& path) noexcept
{
    const auto& native = path.native();
    // For example, a path holding "a", NUL, "b" would reach the system as "a", so null lets the
    // caller refuse it.
    return native.find('\0') == native.npos ? native.c_str() : nullptr;
}

std::expected<void, std::error_code> rename_exclusive(const char* from, const char* to) noexcept
{
    // The kernel refuses with EEXIST when `to` exists, in the same step as the rename, so there is
    // no gap between a check and the rename.
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) != 0)
        return std::unexpected(last_error());
    return {};
}

std::expected<void, std::error_code> exchange(const char* first, const char* second) noexcept
{
#if defined(__APPLE__)
    if (::renamex_np(first, second, RENAME_SWAP) != 0)
#else
    if (::renameat2(AT_FDCWD, first, AT_FDCWD, second, RENAME_EXCHANGE) != 0)
#endif
        return std::unexpected(last_error());
    return {};
}

std::expected<void, std::error_code> write_all(int fd, std::span<const std::byte> bytes) noexcept
{
    while (!bytes.empty()) {
        // write may take fewer bytes than asked. For example, with 10 bytes and a write of 4, the
        // next round sends the remaining 6.
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            // An interrupted write moved nothing, so the same span is tried again.
            if (errno == EINTR)
                continue;
            return std::unexpected(last_error());
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

std::expected<void, std::error_code> full_flush(int fd) noexcept
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return std::unexpected(last_error());
    }
    return {};
}

std::expected<bool, std::error_code> has_acl_allow_entry(int fd) noexcept
{
    // On failure this returns null and sets errno, which is examined next.
    acl_t acl = ::acl_get_fd(fd);
    if (acl == nullptr) {
        // A file system without ACL support holds no entry that could grant anything.
        if (errno == ENOTSUP || errno == ENOENT)
            return false;
        return std::unexpected(last_error());
    }
    AclHandle owned { acl };
    acl_entry_t entry;
    // The first call asks for the first entry and later calls for the next one. acl_get_entry
    // answers 1 for an entry, 0 past the last one and -1 on error.
    for (int which = ACL_FIRST_ENTRY;; which = ACL_NEXT_ENTRY) {
        const int got = ::acl_get_entry(acl, which, &entry);
        if (got == 0)
            return false;
        if (got < 0)
            return std::unexpected(last_error());
        acl_tag_t tag;
        if (::acl_get_tag_type(entry, &tag) != 0)
            return std::unexpected(last_error());
        // Owner, owning-group, mask and other entries only mirror the permission bits, so only
        // named users or groups grant access to someone else.
        if (tag == ACL_USER || tag == ACL_GROUP)
            return true;
    }
}

} // namespace platform::files
