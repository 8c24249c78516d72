/*
 * Builds one page's policy string. It walks the configured directives in order and joins them with
 * "; ". A directive named script-src or style-src gets hash sources appended, and every other
 * directive passes through unchanged.
 */
#include "framework/core/csp.hpp"

namespace framework {

namespace {

bool starts_directive(std::string_view directive, std::string_view name)
{
    // Only a whole directive name matches: "script-src-elem 'self'" fails because the next
    // character is '-', while "script-src" alone or followed by a space matches.
    return directive.starts_with(name) && (directive.size() == name.size() || directive[name.size()] == ' ');
}

void append_sources(std::string& out, std::span<const std::string_view> sources)
{
    for (std::string_view s : sources) {
        out += ' ';
        out += s;
    }
}

} // namespace

std::string content_security_policy(std::span<const std::string_view> directives, const AssetTable& table,
                                    const Asset& page)
{
    std::string out;
    for (std::string_view directive : directives) {
        if (!out.empty())
            out += "; ";
        out += directive;
        if (starts_directive(directive, "script-src")) {
            // An empty global hash adds nothing, not even a space.
            if (!table.global_script_hash.empty()) {
                out += ' ';
                out += table.global_script_hash;
            }
            append_sources(out, page.script_hashes);
        } else if (starts_directive(directive, "style-src")) {
            append_sources(out, page.style_hashes);
        }
    }
    return out;
}

} // namespace framework
