#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <sys/types.h>

namespace platform {

// A folder of our own, made under `parent` with a fresh random name, that removes itself with
// everything in it unless kept for recovery.
class WorkFolder {
public:
    // `prefix` + 6 random letters or digits, created exclusively (another name is drawn when one
    // is taken) with `mode`.
    static std::expected<WorkFolder, std::error_code>
    create_in(const std::filesystem::path& parent, std::string_view prefix, mode_t mode = 0700);

    WorkFolder(WorkFolder&&) noexcept;
    WorkFolder& operator=(WorkFolder&&) noexcept;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    ~WorkFolder(); // removes the folder; errors are ignored

    // Leaves the folder on disk: for the backup kept after a failed rollback.
    void keep() noexcept { m_keep = true; }
    // Removes the folder now; the error, if any, is the caller's to judge.
    std::error_code remove() noexcept;

    const std::filesystem::path& path() const noexcept { return m_path; }

private:
    explicit WorkFolder(std::filesystem::path path) : m_path(std::move(path)) {}
    std::filesystem::path m_path;
    bool m_keep { false };
};

// A file of our own, made under `parent` with a fresh random name and opened for writing; removed
// when dropped unless it was persisted under its final name.
class TempFile {
public:
    static std::expected<TempFile, std::error_code>
    create_in(const std::filesystem::path& parent, std::string_view prefix, mode_t mode = 0600);

    TempFile(TempFile&&) noexcept;
    TempFile& operator=(TempFile&&) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile(); // closes and removes the file unless persisted

    int fd() const noexcept { return m_fd; }
    const std::filesystem::path& path() const noexcept { return m_path; }

    // Renames the file over `target` (replacing a file there) and closes it; on failure the file
    // stays owned here and is removed when dropped.
    std::expected<void, std::error_code> persist(const std::filesystem::path& target);

private:
    TempFile(std::filesystem::path path, int fd) : m_path(std::move(path)), m_fd(fd) {}
    void close_fd() noexcept;
    std::filesystem::path m_path;
    int m_fd { -1 };
    bool m_persisted { false };
};

} // namespace platform
