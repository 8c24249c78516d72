#pragma once

#include <compare>
#include <cstdint>
#include <string_view>
#include <vector>

namespace orvane_hub::downloads::install::moonbase {

// A version taken apart for comparison: the numbers of its "."-separated core and whether a "-" or
// "+" suffix followed the core.
struct VersionParts {
    std::vector<std::uint64_t> numbers;
    bool has_suffix = false;

    friend bool operator==(const VersionParts&, const VersionParts&) = default;
};

// The one version order of the hub: the core's numbers compared with the shorter list padded with
// zeros, then a version with a suffix before one without. The suffix's text is never compared, so
// this is a total order on (numbers, suffix flag) and equal versions may differ as text: callers
// that need one winner sort stably or break ties themselves.
std::strong_ordering compare_versions(std::string_view a, std::string_view b);

// Holds the parts of `compare_versions` (a class beside the function of the same name, so that both
// read as in `compare_versions(a, b)` and `compare_versions::split(v)`).
struct compare_versions {
    // The core is the text before the first "-" or "+"; each of its parts becomes its decimal value,
    // or 0 when it is empty, holds anything but ASCII digits or exceeds 64 bits.
    static VersionParts split(std::string_view version);
};

} // namespace orvane_hub::downloads::install::moonbase
