#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>

namespace framework::updater {

enum class InstallError {
    Archive,   // not a tar.gz, an entry that would land outside the new folder or link out of it, or
               // more than the unpack limits
    Unpack,    // writing the new folder failed
    Incomplete, // the new folder lacks the executable
    Swap,      // the renames failed; the old folder is back in place
};

// The renames of the swap; tests replace it to fail a step. Same contract as rename(2).
using RenameStep = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;

// What one archive may unpack to at most, so that a small archive cannot fill the disk: the sum of
// its entries' stated sizes (a sparse entry counts with its full size), and the number of entries.
struct UnpackLimits {
    std::uint64_t bytes { std::uint64_t(4) << 30 };
    std::uint64_t entries { 100000 };
};

// Unpacks `archive` (a tar.gz of the application folder's content) into a new folder beside
// `app_folder`, checks that it holds `executable` (relative), and swaps it in with renames. On any
// failure the old folder stays, or is put back, in place and the new one is removed.
std::expected<void, InstallError> install_archive(std::span<const unsigned char> archive,
                                                  const std::filesystem::path& app_folder,
                                                  const std::filesystem::path& executable,
                                                  const RenameStep& rename_step = {}, UnpackLimits limits = {});

} // namespace framework::updater
