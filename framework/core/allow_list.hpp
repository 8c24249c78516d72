#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace framework {

// Where the calling page came from: the application's own embedded files, or anything else.
enum class ContentOrigin { Local, Remote };

// One context in which a command may be called: windows whose label matches a glob pattern
// ("*" any run of characters, "?" one character), and whether remote pages may call it too.
struct Grant {
    std::string_view command;
    std::string_view window_pattern;
    ContentOrigin origin; // Local: the application's own content only
};

// The resolved allow-list: which command may be called from which window and content. Built once
// from the grants resolved at build time; every call from a page is checked against it before any
// command handler sees the call.
class AllowList {
public:
    AllowList() = default;
    explicit AllowList(std::span<const Grant> grants);

    // Empty when the call may go on; otherwise the refusal text the page receives.
    std::expected<void, std::string> check(std::string_view command, std::string_view window_label,
                                           ContentOrigin origin) const;

    std::size_t command_count() const noexcept { return m_grants.size(); }
    std::size_t grant_count() const noexcept { return m_grant_count; }
    bool grants(std::string_view command) const { return m_grants.contains(std::string(command)); }

private:
    std::unordered_map<std::string, std::vector<Grant>> m_grants;
    std::size_t m_grant_count { 0 };
};

bool glob_match(std::string_view pattern, std::string_view text);

} // namespace framework
