#pragma once

#include <string_view>

#include "framework/core/json.hpp"

namespace orvane_hub::updates {

// The error of the update commands and checks: a code and a fixed sentence. Only these five exist;
// no library's text ever takes their place.
class UpdateError {
public:
    static const UpdateError UNAVAILABLE;
    static const UpdateError STALE;
    static const UpdateError DOWNLOAD_FAILED;
    static const UpdateError INSTALL_FAILED;
    static const UpdateError OPERATIONS_BUSY;

    std::string_view code() const noexcept { return m_code; }
    std::string_view message() const noexcept { return m_message; }
    framework::Json to_json() const;

    bool operator==(const UpdateError& other) const noexcept { return m_code == other.m_code; }

private:
    constexpr UpdateError(std::string_view code, std::string_view message) : m_code(code), m_message(message) {}
    std::string_view m_code;
    std::string_view m_message;
};

} // namespace orvane_hub::updates
