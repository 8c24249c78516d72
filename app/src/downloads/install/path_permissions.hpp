#pragma once

#include <expected>
#include <filesystem>

#include "platform/hub_error.hpp"

namespace orvane_hub::downloads::install::path_permissions {

// Whether the folder at `path` carries an ACL entry that grants access to someone beyond its
// owner, group and others. The folder is opened without following a link, so a link or anything
// that is not a folder fails ("INSTALL_UNSAFE_PATH"), as does an ACL that cannot be read.
std::expected<bool, HubError> has_allow_entry(const std::filesystem::path& path);

} // namespace orvane_hub::downloads::install::path_permissions
