#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

// Small helpers that put a folder into the state a case needs. Tests run as root, so another owner
// is made with chown rather than assumed.
namespace folder_fixtures {

// The uid and gid of "nobody": an owner that is not us.
inline constexpr uid_t other_uid = 65534;

inline mode_t mode_of(const std::filesystem::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        ADD_FAILURE() << "no " << path;
    return st.st_mode & 07777;
}

inline void set_mode(const std::filesystem::path& path, mode_t mode)
{
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

inline void give_away(const std::filesystem::path& path)
{
    ASSERT_EQ(::lchown(path.c_str(), other_uid, other_uid), 0) << path;
}

// Runs setfacl with `arguments` on `path`, e.g. "-m u:65534:rx".
inline void setfacl(const std::string& arguments, const std::filesystem::path& path)
{
    const std::string command = "setfacl " + arguments + " '" + path.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

inline void make_folders(const std::filesystem::path& path, mode_t mode = 0700)
{
    std::filesystem::create_directories(path);
    set_mode(path, mode);
}

} // namespace folder_fixtures
