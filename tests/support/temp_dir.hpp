#pragma once

#include <filesystem>
#include <string>

namespace test_support {

// A private folder (mode 0700, owned by the test's user) that is removed with everything in it when
// the test ends. Used as the home folder of a test and as scratch space.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const noexcept { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& rest) const { return m_path / rest; }

private:
    std::filesystem::path m_path;
};

// Writes `content` to `path`, creating missing parent folders.
void write_file(const std::filesystem::path& path, const std::string& content);
std::string read_file(const std::filesystem::path& path);

} // namespace test_support
