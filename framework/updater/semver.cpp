/*
 * Parses semantic version text and orders versions by precedence. parse checks and drops the build
 * part after the first '+', then takes the pre-release after the first '-', then requires exactly
 * three numeric core fields. Only the pre-release identifiers are kept, so two versions that
 * differ only in their build part compare equal.
 */
#include "framework/updater/semver.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace framework::updater {

namespace {

bool all_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_char(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Rejects empty text, any non-digit, a leading zero such as "01" (a lone "0" passes), and values
// that overflow 64 bits, which from_chars reports.
std::optional<std::uint64_t> number(std::string_view text)
{
    if (!all_digits(text) || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The result always has at least one part, and empty parts are kept: "a..b" gives three parts, and
// "a." gives two, the last one empty.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

bool valid_identifiers(std::string_view text)
{
    for (std::string_view part : split(text, '.'))
        if (part.empty() || !std::all_of(part.begin(), part.end(), identifier_char))
            return false;
    return true;
}

} // namespace

std::optional<SemVer> SemVer::parse(std::string_view text)
{
    // The build part is only validated: "1.2.3+" fails because its single part is empty.
    if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        if (!valid_identifiers(text.substr(plus + 1)))
            return std::nullopt;
        text = text.substr(0, plus);
    }
    std::string_view prerelease;
    // The dash is searched for after the build part is cut off, and only the first dash splits, so
    // "1.2.3-rc-1" has the pre-release "rc-1".
    if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        prerelease = text.substr(dash + 1);
        if (!valid_identifiers(prerelease))
            return std::nullopt;
        text = text.substr(0, dash);
    }
    const auto core = split(text, '.');
    if (core.size() != 3)
        return std::nullopt;
    SemVer version;
    const auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch)
        return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    if (!prerelease.empty()) {
        for (std::string_view part : split(prerelease, '.')) {
            // Numeric pre-release identifiers may not have leading zeros; build identifiers may.
            if (all_digits(part) && part.size() > 1 && part[0] == '0')
                return std::nullopt;
            version.prerelease.emplace_back(part);
        }
    }
    return version;
}

std::strong_ordering SemVer::operator<=>(const SemVer& other) const
{
    if (auto c = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); c != 0)
        return c;
    // A version without a pre-release part ranks above every pre-release of it.
    if (prerelease.empty() || other.prerelease.empty())
        return other.prerelease.size() == 0 && prerelease.size() == 0 ? std::strong_ordering::equal
            : prerelease.empty()                                      ? std::strong_ordering::greater
                                                                      : std::strong_ordering::less;
    // Identifiers are compared pairwise: numbers by value ("2" < "10", decided by length first), a
    // number below any alphanumeric identifier, anything else by byte order. If all shared
    // identifiers match, the longer list ranks higher, so 1.0.0-alpha < 1.0.0-alpha.1.
    for (std::size_t i = 0; i < std::min(prerelease.size(), other.prerelease.size()); ++i) {
        const std::string& a = prerelease[i];
        const std::string& b = other.prerelease[i];
        const bool a_number = all_digits(a), b_number = all_digits(b);
        if (a_number && b_number) {
            if (auto c = a.size() <=> b.size(); c != 0)
                return c; // no leading zeros, so the longer number is the larger
            if (auto c = a <=> b; c != 0)
                return c;
        } else if (a_number != b_number) {
            return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = a <=> b; c != 0) {
            return c;
        }
    }
    return prerelease.size() <=> other.prerelease.size();
}

} // namespace framework::updater
