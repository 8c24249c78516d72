#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/hub_error.hpp"

namespace orvane_hub::downloads::install {

// Whether the folder above the one being checked is private (nobody but its owner can pass it).
enum class ParentPrivate : bool { No, Yes };

// Creates one missing folder of a walk with mode 0700 and answers 0 or the errno value of the
// failure. The walk takes it as a parameter so that tests can play another process that creates
// the folder first.
using MakeFolder = std::function<int(const std::filesystem::path&)>;

// The per-folder test of the walk (a class beside the function of the same name, so that both read
// as `secure_directory(root, dir)` and `secure_directory::check(path, parent)`).
struct secure_directory {
    // `path` itself (not a link's target) must be a folder owned by the effective user. Below a
    // private folder that is all, and the answer is private. Otherwise it must have no group or
    // other write bit and no ACL allow entry, and it is private when it has no group or other
    // search bit.
    static std::expected<bool, HubError> check(const std::filesystem::path& path, ParentPrivate parent);
};

// Walks from `root` down to `dir` (which must lie inside it, component by component), creating
// each missing folder with mode 0700 and checking every folder on the way, `root` included. A
// folder that another process creates between our look and our creation is accepted and then
// checked like any other. Folders created stay even when a later one fails.
std::expected<void, HubError> secure_directory(const std::filesystem::path& root, const std::filesystem::path& dir);
std::expected<void, HubError> secure_directory(const std::filesystem::path& root, const std::filesystem::path& dir,
                                               const MakeFolder& make_folder);

// The components of a path, without the empty and "." ones (a trailing "/", "a/./b"), so that
// paths are compared component by component rather than character by character.
std::vector<std::filesystem::path> path_components(const std::filesystem::path& path);

} // namespace orvane_hub::downloads::install
