/*
 * Implements the hub's version order by splitting each version into the numbers of its core and a
 * suffix flag, then comparing the numbers position by position.
 */
#include "app/src/downloads/install/moonbase/compare_versions.hpp"

#include <algorithm>

#include "platform/decimal.hpp"

namespace orvane_hub::downloads::install::moonbase {

namespace {

std::uint64_t part_value(std::string_view part)
{
    // A part the decimal parser refuses becomes 0, so "1.x" compares equal to "1.0".
    return platform::decimal(part).value_or(0);
}

} // namespace

VersionParts compare_versions::split(std::string_view version)
{
    VersionParts parts;
    // Only the first "-" or "+" counts: in "1.2-beta+5" the core is "1.2".
    const auto suffix = version.find_first_of("-+");
    parts.has_suffix = suffix != std::string_view::npos;
    std::string_view core = version.substr(0, suffix);
    // Every pass yields a part, even from empty text, so "" gives {0} and "1." gives {1, 0}.
    for (;;) {
        const auto dot = core.find('.');
        parts.numbers.push_back(part_value(core.substr(0, dot)));
        if (dot == std::string_view::npos)
            break;
        core.remove_prefix(dot + 1);
    }
    return parts;
}

std::strong_ordering compare_versions(std::string_view a, std::string_view b)
{
    const VersionParts left = compare_versions::split(a);
    const VersionParts right = compare_versions::split(b);
    // The shorter list is padded with zeros: "1.2" against "1.2.0" compares 1,2,0 with 1,2,0 and
    // is equal.
    const std::size_t length = std::max(left.numbers.size(), right.numbers.size());
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint64_t l = i < left.numbers.size() ? left.numbers[i] : 0;
        const std::uint64_t r = i < right.numbers.size() ? right.numbers[i] : 0;
        if (l != r)
            return l <=> r;
    }
    // A suffixed version is a pre-release or build of its core and sorts first.
    return right.has_suffix <=> left.has_suffix;
}

} // namespace orvane_hub::downloads::install::moonbase
