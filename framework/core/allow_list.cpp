/*
 * Indexes the grants by command once, then checks each call from a page against them. `check`
 * looks up the command's grants and matches their window patterns with `glob_match`, then applies
 * the origin rule. The refusal text tells apart an unknown command, a window that no grant covers,
 * and remote content.
 */
#include "framework/core/allow_list.hpp"

namespace framework {

AllowList::AllowList(std::span<const Grant> grants)
{
    // Several grants for one command are all kept, in order, and `m_grant_count` counts duplicates
    // too.
    for (const Grant& g : grants)
        m_grants[std::string(g.command)].push_back(g);
    m_grant_count = grants.size();
}

std::expected<void, std::string> AllowList::check(std::string_view command, std::string_view window_label,
                                                  ContentOrigin origin) const
{
    const std::string name(command);
    auto it = m_grants.find(name);
    if (it == m_grants.end())
        return std::unexpected("Command " + name + " not allowed");
    bool window_matched = false;
    for (const Grant& g : it->second) {
        if (!glob_match(g.window_pattern, window_label))
            continue;
        window_matched = true;
        // A Remote grant admits callers of both origins, and a Local grant admits only local ones.
        // `window_matched` records that a window matched, so the final refusal can name remote
        // content instead of the window.
        if (g.origin == ContentOrigin::Remote || origin == ContentOrigin::Local)
            return {};
    }
    if (!window_matched)
        return std::unexpected("Command " + name + " not allowed on window " + std::string(window_label));
    return std::unexpected("Command " + name + " not allowed from remote content");
}

bool glob_match(std::string_view pattern, std::string_view text)
{
    // Iterative matching with one backtrack point: linear in practice, no recursion on long input.
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "ab*" matches "ab".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace framework
