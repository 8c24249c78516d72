/*
 * Finds the user's home folder. It takes HOME first, then the password entry of the real user, and
 * grows the lookup buffer until the entry fits.
 */
#include "platform/home_folder.hpp"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace platform {

namespace {

std::optional<std::filesystem::path> user_database_home()
{
    // sysconf answers -1 when it states no size, and 1024 bytes is then the first guess.
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // For example, 1024 bytes is doubled to 2048, 4096 and so on up to 1 MiB. An ERANGE at 1
        // MiB then ends as none.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // No entry for the uid, or an empty home folder, counts as none.
        if (error != 0 || !found || !found->pw_dir || found->pw_dir[0] == '\0')
            return std::nullopt;
        return std::filesystem::path(found->pw_dir);
    }
}

} // namespace

std::optional<std::filesystem::path> home_folder()
{
    if (const char* home = std::getenv("HOME"); home && home[0] != '\0')
        return std::filesystem::path(home);
    return user_database_home();
}

} // namespace platform
