/*
 * Converts HubError codes to their upper-case names and back through one table indexed by the Code
 * value. It also writes a code as a one-key JSON object or to a stream.
 */
#include "platform/hub_error.hpp"

namespace orvane_hub {

namespace {

// Entry i is the name of Code value i, so a new code needs its name at the same position as in the
// enumeration.
constexpr std::array<std::string_view, HubError::code_count> code_texts {
    "MOONBASE_SIGNED_OUT",
    "MOONBASE_UNAVAILABLE",
    "MOONBASE_INVALID",
    "MOONBASE_NOT_OWNED",
    "MOONBASE_NO_DOWNLOAD",
    "MOONBASE_STATE",
    "MOONBASE_STORAGE",
    "MOONBASE_CREDENTIALS",
    "MOONBASE_EMAIL_UNCONFIRMED",
    "MOONBASE_LOCKED",
    "MOONBASE_NO_ACCOUNT",
    "MOONBASE_RATE_LIMITED",
    "MOONBASE_BROWSER",
    "INSTALL_STORAGE",
    "INSTALL_UNSAFE_PATH",
    "INSTALL_PACKAGE",
    "INSTALL_SIGNATURE",
    "INSTALL_NOT_NOTARIZED",
    "INSTALL_HOST_RUNNING",
    "INSTALL_HOST_CHECK",
    "INSTALL_RECOVERY_REQUIRED",
    "INSTALL_FAILED",
    "DOWNLOAD_CANCELLED",
    "DOWNLOAD_INVALID",
    "OPERATIONS_BUSY",
};

} // namespace

std::string_view HubError::code() const noexcept
{
    // Indexes the table by the code's numeric value.
    return code_texts[static_cast<std::size_t>(m_code)];
}

std::string HubError::to_json() const
{
    // Codes are upper-case letters and "_", so nothing in them needs escaping.
    std::string out = R"({"code":")";
    out += code();
    // For example, INSTALL_FAILED gives {"code":"INSTALL_FAILED"}.
    out += R"("})";
    return out;
}

std::optional<HubError> HubError::from_code(std::string_view text) noexcept
{
    // A linear search with an exact, case-sensitive comparison, so "moonbase_locked" answers none.
    for (std::size_t i = 0; i < code_texts.size(); ++i)
        if (code_texts[i] == text)
            return HubError(static_cast<Code>(i));
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, HubError error)
{
    // Writes the same name that code() and to_json() use.
    return out << error.code();
}

} // namespace orvane_hub
