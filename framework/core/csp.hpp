#pragma once

#include <span>
#include <string>
#include <string_view>

#include "framework/core/assets.hpp"

namespace framework {

// The content security policy of one served page: the configured directives in their order, joined
// by "; ", with the table's global script hash and the page's own inline-script hashes added to
// "script-src" and its inline-style hashes added to "style-src".
std::string content_security_policy(std::span<const std::string_view> directives, const AssetTable&,
                                    const Asset& page);

} // namespace framework
