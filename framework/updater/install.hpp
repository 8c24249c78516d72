#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace framework::updater {

enum class InstallError {
    Archive,   // not a tar.gz, an entry that would land outside the new folder or link out of it, or
               // more than the unpack limits
    Unpack,    // writing the new folder, or flushing it to stable storage, failed
    Incomplete, // the new folder lacks the executable
    Swap,      // exchanging the two folders, or making the exchange durable, failed; the old folder is
               // in place
};

// What one archive may unpack to at most, so that a small archive cannot fill the disk: the sum of
// its entries' stated sizes (a sparse entry counts with its full size), and the number of entries.
struct UnpackLimits {
    std::uint64_t bytes { std::uint64_t(4) << 30 };
    std::uint64_t entries { 100000 };
};

// The points of a swap after which the process may end: whichever comes last, the application
// folder is whole, old or new, and the next start removes what was left beside it.
enum class SwapStep {
    Unpacked,    // the new folder is written beside the application folder, under a hidden name
    Flushed,     // its files and folders, and the folder holding both, are on stable storage
    Exchanged,   // the new folder has the application folder's name, the old one the new one's
    SetAside,    // the old folder has its own hidden name, and that is on stable storage
    SwappedBack, // undoing: the old folder has the application folder's name again
};
// Called after each step; tests end the process there.
using StepHook = std::function<void(SwapStep)>;

// The new application folder in place, with the old one kept beside it under a hidden name until
// the new application has started. Dropped unsettled, it swaps the old folder back.
class PendingSwap {
public:
    PendingSwap(PendingSwap&&) noexcept;
    PendingSwap& operator=(PendingSwap&&) = delete;
    PendingSwap(const PendingSwap&) = delete;
    PendingSwap& operator=(const PendingSwap&) = delete;
    ~PendingSwap();

    // The new application started: the old folder is left for its start-up to remove.
    void keep() noexcept { m_settled = true; }
    // Gives the old folder its name back and removes the new one (the new application could not
    // start). On failure the new folder stays in place and the old one beside it.
    std::expected<void, InstallError> swap_back();

    const std::filesystem::path& old_folder() const noexcept { return m_aside; }

private:
    friend std::expected<PendingSwap, InstallError> install_archive(std::span<const unsigned char>,
                                                                    const std::filesystem::path&,
                                                                    const std::filesystem::path&, UnpackLimits,
                                                                    StepHook);
    PendingSwap(std::filesystem::path app_folder, std::filesystem::path aside, StepHook hook)
        : m_app_folder(std::move(app_folder)), m_aside(std::move(aside)), m_hook(std::move(hook))
    {
    }
    std::filesystem::path m_app_folder;
    std::filesystem::path m_aside;
    StepHook m_hook;
    bool m_settled { false };
};

// Unpacks `archive` (a tar.gz of the application folder's content) into a hidden new folder
// beside `app_folder`, checks that it holds `executable` (relative), flushes it, and exchanges the
// two folders in one step. On any failure the old folder stays in place and the new one is removed.
std::expected<PendingSwap, InstallError> install_archive(std::span<const unsigned char> archive,
                                                         const std::filesystem::path& app_folder,
                                                         const std::filesystem::path& executable,
                                                         UnpackLimits limits = {}, StepHook after_step = {});

// The hidden folders that an install left beside `app_folder` when its process ended before the
// restart, and the old folder a restart kept: the names `random_name` gives for ".<name>.new-" and
// ".<name>.old-", in any locale. For the start, before any install can run: a folder made later is
// never among them.
std::vector<std::filesystem::path> find_leftovers(const std::filesystem::path& app_folder);
// Removes each folder with all it holds; what cannot be removed stays for the next start.
void remove_folders(std::span<const std::filesystem::path> folders);

// What an update replaces: a macOS application bundle (the ".app" folder holding
// "Contents/MacOS/<executable>"), or a folder of the application's own, named as the product.
enum class Layout { Bundle, ProductFolder };
#if defined(__APPLE__)
inline constexpr Layout native_layout = Layout::Bundle;
#else
inline constexpr Layout native_layout = Layout::ProductFolder;
#endif

struct AppLocation {
    std::filesystem::path folder;     // replaced whole
    std::filesystem::path executable; // relative to `folder`
    bool operator==(const AppLocation&) const = default;
};

// The folder an update replaces for the running `executable` (an absolute path), or none when it
// does not lie in the layout's own folder: replacing a folder that other programs share would
// remove their files.
std::optional<AppLocation> application_folder(const std::filesystem::path& executable,
                                              std::string_view product_name, Layout layout = native_layout);

} // namespace framework::updater
