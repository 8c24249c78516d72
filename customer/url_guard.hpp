#pragma once

#include <string_view>

namespace customer {

// The guard every customer API address passes before a request is built. A guarded address cannot
// leave the store's host (the origin is compared as a byte prefix and the path must follow it
// directly), cannot carry a fragment, percent-encoded bytes or control bytes (0x00 to 0x1F, 0x7F),
// and cannot climb out of the prefix through "." or ".." segments.

// True when `url` is an address on the store origin whose path begins with `prefix` and passes the
// character and segment rules.
bool tenant_url(std::string_view url, std::string_view prefix);

// The path part of the guard, also for a bare path: a leading store origin is removed when present,
// then the rest must begin with `prefix` and pass the character and segment rules.
bool same_tenant_path(std::string_view text, std::string_view prefix);

// The same against another origin than the compiled-in one (a test or simulator store).
bool tenant_url(std::string_view origin, std::string_view url, std::string_view prefix);
bool same_tenant_path(std::string_view origin, std::string_view text, std::string_view prefix);

} // namespace customer
