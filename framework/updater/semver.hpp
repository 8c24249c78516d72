#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework::updater {

// A semantic version, MAJOR.MINOR.PATCH with an optional pre-release and build part, ordered by
// semantic-version precedence (the build part does not take part in the order).
struct SemVer {
    std::uint64_t major { 0 }, minor { 0 }, patch { 0 };
    std::vector<std::string> prerelease;

    static std::optional<SemVer> parse(std::string_view text);
    std::strong_ordering operator<=>(const SemVer&) const;
    bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

} // namespace framework::updater
