/*
 * Creates and vets the folder chain from a root down to a target folder. secure_directory splits
 * both paths into components, checks the root, then walks each further component, creating it when
 * missing and checking it with secure_directory::check. Each check's privacy answer is passed down
 * to the next folder. Once one folder is private, the folders below it are checked only for type
 * and owner.
 */
#include "app/src/downloads/install/secure_directory.hpp"

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "app/src/downloads/install/path_permissions.hpp"
#include "platform/files.hpp"

namespace orvane_hub::downloads::install {

namespace {

// Group write (020) and other write (002).
constexpr mode_t foreign_write_bits = 0022;
// Group and other search bits; without them nobody but the owner can pass through the folder.
constexpr mode_t foreign_search_bits = 0011;
constexpr mode_t new_folder_mode = 0700;

int make_private_folder(const std::filesystem::path& path)
{
    const char* name = platform::files::c_path(path);
    if (!name)
        return EINVAL;
    // Returns errno so the walk can tell EEXIST apart from a real failure.
    return ::mkdir(name, new_folder_mode) == 0 ? 0 : errno;
}

// Follows links only to decide whether to create; a link found here is then refused by check,
// whose lstat sees no folder.
bool exists_following_links(const std::filesystem::path& path)
{
    const char* name = platform::files::c_path(path);
    struct stat st {};
    return name && ::stat(name, &st) == 0;
}

// Rejects ".." and root parts such as "/", which would lead out of the chain; "." never reaches
// here because path_components drops it.
bool plain_name(const std::filesystem::path& component)
{
    return component.has_filename() && !component.has_root_path() && component != "..";
}

} // namespace

std::vector<std::filesystem::path> path_components(const std::filesystem::path& path)
{
    std::vector<std::filesystem::path> components;
    for (const auto& component : path)
        if (!component.empty() && component != ".")
            components.push_back(component);
    return components;
}

std::expected<bool, HubError> secure_directory::check(const std::filesystem::path& path, ParentPrivate parent)
{
    const char* name = platform::files::c_path(path);
    struct stat st {};
    if (!name || ::lstat(name, &st) != 0)
        return std::unexpected(HubError::INSTALL_STORAGE);
    // A folder that cannot be looked at is a storage error, while one of the wrong type or owner
    // is an unsafe path.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return std::unexpected(HubError::INSTALL_UNSAFE_PATH);
    // Nobody else can reach anything below a private folder, so its mode and ACL do not matter.
    if (parent == ParentPrivate::Yes)
        return true;
    const auto allow = path_permissions::has_allow_entry(path);
    if (!allow)
        return std::unexpected(allow.error());
    if ((st.st_mode & foreign_write_bits) != 0 || *allow)
        return std::unexpected(HubError::INSTALL_UNSAFE_PATH);
    // Mode 0700 answers private, while 0755 passes the write test but is not private.
    return (st.st_mode & foreign_search_bits) == 0;
}

std::expected<void, HubError> secure_directory(const std::filesystem::path& root, const std::filesystem::path& dir)
{
    return secure_directory(root, dir, make_private_folder);
}

std::expected<void, HubError> secure_directory(const std::filesystem::path& root, const std::filesystem::path& dir,
                                               const MakeFolder& make_folder)
{
    auto is_private = secure_directory::check(root, ParentPrivate::No);
    if (!is_private)
        return std::unexpected(is_private.error());

    const auto root_parts = path_components(root);
    const auto dir_parts = path_components(dir);
    // With root "/x" and dir "/x/y/z" the walk visits "y" then "z"; a dir equal to the root checks
    // only the root.
    if (dir_parts.size() < root_parts.size()
        || !std::equal(root_parts.begin(), root_parts.end(), dir_parts.begin()))
        return std::unexpected(HubError::INSTALL_UNSAFE_PATH);

    std::filesystem::path current = root;
    for (auto part = dir_parts.begin() + static_cast<std::ptrdiff_t>(root_parts.size()); part != dir_parts.end(); ++part) {
        if (!plain_name(*part))
            return std::unexpected(HubError::INSTALL_UNSAFE_PATH);
        current /= *part;
        if (!exists_following_links(current)) {
            // Another process may have created it since we looked; it is checked below like any other.
            const int error = make_folder(current);
            // EEXIST means another process created it first, and that folder must still pass the
            // check below.
            if (error != 0 && error != EEXIST)
                return std::unexpected(HubError::INSTALL_STORAGE);
        }
        is_private = secure_directory::check(current, *is_private ? ParentPrivate::Yes : ParentPrivate::No);
        if (!is_private)
            return std::unexpected(is_private.error());
    }
    return {};
}

} // namespace orvane_hub::downloads::install
