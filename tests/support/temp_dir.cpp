/*
 * Makes a uniquely named private folder under the system temporary directory and removes it with
 * its contents on destruction. write_file and read_file move whole files as raw bytes and throw on
 * failure.
 */
#include "tests/support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>

namespace test_support {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "hub-test-XXXXXX").string();
    // mkdtemp fills in the six X characters in place, so it needs the mutable buffer.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    // The parent of a test home is /tmp (sticky, world-writable); the home itself must be private.
    ::chmod(pattern.c_str(), 0700);
    // canonical resolves any symlink in the temporary directory's path, so m_path is the real
    // location.
    m_path = std::filesystem::canonical(pattern);
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Tests may leave folders without write or search permission behind; give them back first.
    for (auto it = std::filesystem::recursive_directory_iterator(
             m_path, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Links are skipped so that a target outside the folder keeps its permissions.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    // Errors are only collected, never thrown, so the destructor cannot throw even if some entries
    // stay behind.
    std::filesystem::remove_all(m_path, ignored);
}

void write_file(const std::filesystem::path& path, const std::string& content)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

} // namespace test_support
