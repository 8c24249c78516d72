#include "framework/core/paths.hpp"

#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace framework {

PathResolver::PathResolver(std::string identifier) : m_identifier(std::move(identifier)) {}

PathResolver::PathResolver(std::string identifier, std::filesystem::path home)
    : m_identifier(std::move(identifier)), m_home(std::move(home))
{
}

std::optional<std::filesystem::path> PathResolver::home_dir() const
{
    if (m_home)
        return m_home;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return std::filesystem::path(home);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
    if (found->pw_dir == nullptr || *found->pw_dir == '\0')
        return std::nullopt;
    return std::filesystem::path(found->pw_dir);
}

std::expected<std::filesystem::path, std::string> PathResolver::app_local_data_dir() const
{
    auto home = home_dir();
    if (!home)
        return std::unexpected(std::string("no home folder"));
    return *home / "Library" / "Application Support" / m_identifier;
}

} // namespace framework
