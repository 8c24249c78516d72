/*
 * Opens a folder without following links and asks the platform whether its ACL holds an allow
 * entry; every failure becomes INSTALL_UNSAFE_PATH.
 */
#include "app/src/downloads/install/path_permissions.hpp"

#include <fcntl.h>

#include "platform/files.hpp"
#include "platform/unique_fd.hpp"

namespace orvane_hub::downloads::install::path_permissions {

std::expected<bool, HubError> has_allow_entry(const std::filesystem::path& path)
{
    const char* name = platform::files::c_path(path);
    if (!name)
        return std::unexpected(HubError::INSTALL_UNSAFE_PATH);
    const platform::UniqueFd folder(::open(name, O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return std::unexpected(HubError::INSTALL_UNSAFE_PATH);
    // The ACL is read through this descriptor, so it belongs to the very folder that passed the
    // open's checks.
    const auto allow = platform::files::has_acl_allow_entry(folder.get());
    if (!allow)
        return std::unexpected(HubError::INSTALL_UNSAFE_PATH);
    return *allow;
}

} // namespace orvane_hub::downloads::install::path_permissions
