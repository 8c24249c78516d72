#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The seal of a stand-in signed bundle: Contents/_CodeSignature/CodeResources, a text whose first
// line is "team TEAMID" followed by one line per regular file of the bundle (the seal excepted),
// sorted by path: lower-case SHA-256 hex, two spaces, the path relative to the bundle folder.
namespace mac_standins {

inline constexpr char seal_relative_path[] = "Contents/_CodeSignature/CodeResources";

// The file lines of a bundle as they stand now (no team line), or nothing when the bundle holds
// something a seal cannot describe: a link leading outside the bundle, a special file, an
// unreadable entry.
std::optional<std::string> describe_bundle(const std::filesystem::path& bundle, std::string& problem);

} // namespace mac_standins
