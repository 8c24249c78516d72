#pragma once

#include <expected>
#include <string>

namespace framework {

// Opens an address in the user's default browser. The opener plug-in registers one as shared
// state; tests register their own to see what would have been opened.
class Opener {
public:
    virtual ~Opener() = default;
    virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
};

} // namespace framework
