#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <system_error>

// File-system calls whose form differs between macOS and Linux. The callers speak in the macOS
// terms (an exclusive rename, a full flush to stable storage, an ACL allow entry); this is where
// each platform answers them.
namespace platform::files {

// The path as the C string that system calls take, or null when it holds a NUL byte: the system
// would read only the part before it, which names another file.
const char* c_path(const std::filesystem::path& path) noexcept;

// Renames `from` to `to` only when nothing exists at `to`; when the rename fails nothing moves.
// (macOS: renamex_np with RENAME_EXCL; Linux: renameat2 with RENAME_NOREPLACE.)
std::expected<void, std::error_code> rename_exclusive(const char* from, const char* to) noexcept;

// Swaps the names of two existing entries of one file system in one step: whoever looks sees
// either both names as they were or both exchanged, even across a crash. When it fails nothing
// moves. (macOS: renamex_np with RENAME_SWAP; Linux: renameat2 with RENAME_EXCHANGE.)
std::expected<void, std::error_code> exchange(const char* first, const char* second) noexcept;

// Writes every byte to an open file, going on after short writes and interruptions.
std::expected<void, std::error_code> write_all(int fd, std::span<const std::byte> bytes) noexcept;

// Flushes an open file or folder to stable storage, retried while interrupted.
// (macOS: fcntl F_FULLFSYNC; Linux: fsync, which already reaches the device.)
std::expected<void, std::error_code> full_flush(int fd) noexcept;

// Whether the extended ACL of an open file grants access to anyone beyond its owner, group and
// others. (macOS: an ACL_EXTENDED_ALLOW entry; Linux: a named user or named group entry, the POSIX
// form of an allow entry.) A file without an extended ACL answers false.
std::expected<bool, std::error_code> has_acl_allow_entry(int fd) noexcept;

} // namespace platform::files
