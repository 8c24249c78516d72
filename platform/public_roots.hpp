#pragma once

#include <cstddef>
#include <string>

namespace platform {

// The root certificates the hub's HTTPS clients trust, compiled in: the public web roots of the
// build machine's CA bundle, plus the PEM file the build names as its extra root (tests, demo).
// The operating system's trust store is never consulted.
const std::string& public_roots_pem();
std::size_t public_root_count() noexcept;

} // namespace platform
