/*
 * Resolves the application's folders from a home folder. The home is either fixed at construction
 * or asked of the platform on every call.
 */
#include "framework/core/paths.hpp"

#include "platform/home_folder.hpp"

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
    return platform::home_folder();
}

std::expected<std::filesystem::path, std::string> PathResolver::app_local_data_dir() const
{
    auto home = home_dir();
    if (!home)
        return std::unexpected(std::string("no home folder"));
    // With home "/home/a" and identifier "org.x.app", this gives "/home/a/Library/Application
    // Support/org.x.app".
    return *home / "Library" / "Application Support" / m_identifier;
}

} // namespace framework
