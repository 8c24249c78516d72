#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/hub_error.hpp"
#include "platform/unique_fd.hpp"

// The small file primitives that the install engine is built from. Each call stands alone, keeps no
// state and may run on any thread; a path holding a NUL byte never reaches the system, which would
// read a shorter path naming another file.
namespace orvane_hub::downloads::install {

// Replaces the regular file at `path` (or creates it) with `bytes`, through a temporary file
// ".tmp" + 6 letters or digits (mode 0600, kept after the rename) in the same folder, flushed to
// stable storage before the rename. Afterwards `path` holds the old content or the complete new
// one, never a mixture. A failure before the rename leaves the old file and removes the temporary
// one; a failed flush of the folder after the rename is reported although the new content is in
// place.
std::expected<void, HubError> atomic_write(const std::filesystem::path& path, std::span<const std::byte> bytes);
std::expected<void, HubError> atomic_write(const std::filesystem::path& path, std::string_view bytes);

// Opens `path` for reading when it is a regular file (not a link to one) of at most `limit`
// bytes. The descriptor belongs to the caller.
std::expected<platform::UniqueFd, HubError> regular_file(const std::filesystem::path& path, std::uint64_t limit);

// The whole content of the regular file at `path`, which may not exceed `limit` bytes, also when
// it grows while being read. The bytes are returned as they are, in a string.
std::expected<std::string, HubError> read_bounded(const std::filesystem::path& path, std::uint64_t limit);

// Renames `from` to `to` only when nothing exists at `to`; on any failure nothing moves.
std::expected<void, HubError> exclusive_rename(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes the folder at `path` (its entries: creations, renames) to stable storage.
std::expected<void, HubError> sync_dir(const std::filesystem::path& path);

} // namespace orvane_hub::downloads::install
