#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace framework {

// The folders the application may ask the framework for. The local data folder is
// "<home>/Library/Application Support/<identifier>" on every platform, as on macOS.
class PathResolver {
public:
    explicit PathResolver(std::string identifier);
    // With a fixed home folder instead of the user's own (tests).
    PathResolver(std::string identifier, std::filesystem::path home);

    // "HOME" when set and not empty, else the home field of the real user's entry in the user
    // database when that is not empty; none otherwise.
    std::optional<std::filesystem::path> home_dir() const;

    std::expected<std::filesystem::path, std::string> app_local_data_dir() const;

private:
    std::string m_identifier;
    std::optional<std::filesystem::path> m_home;
};

} // namespace framework
