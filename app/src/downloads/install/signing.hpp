#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "hub_settings.hpp"

// The maker's signing identity, compiled in: the Apple team identifier and the code-signing
// requirement every installed bundle must satisfy.
namespace orvane_hub::downloads::install {

inline constexpr std::string_view team_identifier = hub_settings::team_identifier;

namespace detail {

constexpr bool valid_team_identifier(std::string_view id)
{
    if (id.size() != 10)
        return false;
    for (const char c : id) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Apple's designated requirement for Developer ID signed code: Apple's anchor, the Developer ID
// intermediate (certificate 1), a Developer ID Application leaf, and our team as the leaf's
// organisational unit.
inline constexpr std::string_view requirement_head =
    "anchor apple generic"
    " and certificate 1[field.1.2.840.113635.100.6.2.6] exists"
    " and certificate leaf[field.1.2.840.113635.100.6.1.13] exists"
    " and certificate leaf[subject.OU] = \"";
inline constexpr std::string_view requirement_tail = "\"";

constexpr auto make_requirement()
{
    std::array<char, requirement_head.size() + team_identifier.size() + requirement_tail.size()> text {};
    std::size_t at = 0;
    for (const std::string_view part : { requirement_head, team_identifier, requirement_tail })
        for (const char c : part)
            text[at++] = c;
    return text;
}

inline constexpr auto requirement_text = make_requirement();

} // namespace detail

static_assert(detail::valid_team_identifier(team_identifier),
              "HUB_TEAM_IDENTIFIER must be 10 upper-case letters or digits");

inline constexpr std::string_view bundle_requirement { detail::requirement_text.data(),
                                                       detail::requirement_text.size() };

static_assert(bundle_requirement.size() == 186);

} // namespace orvane_hub::downloads::install
