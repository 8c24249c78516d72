/*
 * Declares HubError, a value type that carries nothing but one Code. Its name comes from a table
 * in hub_error.cpp that is kept in the enumeration's order. code_count sizes that table from the
 * last enumerator. The class-level constants let callers name a code as HubError::INSTALL_FAILED,
 * and the non-explicit constructor turns such a code into a HubError wherever one is expected.
 */
#pragma once

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace orvane_hub {

// The one error of every store and install operation: a code and nothing else. The front end words
// the codes itself, so no text, cause or status travels with it.
class HubError {
public:
    // The numeric values index the name table, so the order here must match it, and
    // OPERATIONS_BUSY must stay last for code_count.
    enum class Code : unsigned char {
        MOONBASE_SIGNED_OUT,
        MOONBASE_UNAVAILABLE,
        MOONBASE_INVALID,
        MOONBASE_NOT_OWNED,
        MOONBASE_NO_DOWNLOAD,
        MOONBASE_STATE,
        MOONBASE_STORAGE,
        MOONBASE_CREDENTIALS,
        MOONBASE_EMAIL_UNCONFIRMED,
        MOONBASE_LOCKED,
        MOONBASE_NO_ACCOUNT,
        MOONBASE_RATE_LIMITED,
        MOONBASE_BROWSER,
        INSTALL_STORAGE,
        INSTALL_UNSAFE_PATH,
        INSTALL_PACKAGE,
        INSTALL_SIGNATURE,
        INSTALL_NOT_NOTARIZED,
        INSTALL_HOST_RUNNING,
        INSTALL_HOST_CHECK,
        INSTALL_RECOVERY_REQUIRED,
        INSTALL_FAILED,
        DOWNLOAD_CANCELLED,
        DOWNLOAD_INVALID,
        OPERATIONS_BUSY,
    };
    // The last enumerator plus one, which is 25 here. This count is right only while the
    // enumerators run from zero without gaps.
    static constexpr std::size_t code_count = static_cast<std::size_t>(Code::OPERATIONS_BUSY) + 1;

    // Not explicit, so a Code or one of the constants below passes directly where a HubError
    // parameter is taken.
    constexpr HubError(Code code) noexcept : m_code(code) {}

    // The enumerator itself, for switching on; code() gives its name.
    constexpr Code value() const noexcept { return m_code; }
    std::string_view code() const noexcept;

    // The wire form: an object whose only key is "code".
    std::string to_json() const;

    // The inverse of code(); any text that is not exactly one of the names answers none.
    static std::optional<HubError> from_code(std::string_view) noexcept;

    // Two errors are equal exactly when their codes are.
    friend constexpr bool operator==(HubError, HubError) noexcept = default;

    // Aliases of the enumerators, so callers write HubError::MOONBASE_LOCKED instead of
    // HubError::Code::MOONBASE_LOCKED.
    static constexpr Code MOONBASE_SIGNED_OUT = Code::MOONBASE_SIGNED_OUT;
    static constexpr Code MOONBASE_UNAVAILABLE = Code::MOONBASE_UNAVAILABLE;
    static constexpr Code MOONBASE_INVALID = Code::MOONBASE_INVALID;
    static constexpr Code MOONBASE_NOT_OWNED = Code::MOONBASE_NOT_OWNED;
    static constexpr Code MOONBASE_NO_DOWNLOAD = Code::MOONBASE_NO_DOWNLOAD;
    static constexpr Code MOONBASE_STATE = Code::MOONBASE_STATE;
    static constexpr Code MOONBASE_STORAGE = Code::MOONBASE_STORAGE;
    static constexpr Code MOONBASE_CREDENTIALS = Code::MOONBASE_CREDENTIALS;
    static constexpr Code MOONBASE_EMAIL_UNCONFIRMED = Code::MOONBASE_EMAIL_UNCONFIRMED;
    static constexpr Code MOONBASE_LOCKED = Code::MOONBASE_LOCKED;
    static constexpr Code MOONBASE_NO_ACCOUNT = Code::MOONBASE_NO_ACCOUNT;
    static constexpr Code MOONBASE_RATE_LIMITED = Code::MOONBASE_RATE_LIMITED;
    static constexpr Code MOONBASE_BROWSER = Code::MOONBASE_BROWSER;
    static constexpr Code INSTALL_STORAGE = Code::INSTALL_STORAGE;
    static constexpr Code INSTALL_UNSAFE_PATH = Code::INSTALL_UNSAFE_PATH;
    static constexpr Code INSTALL_PACKAGE = Code::INSTALL_PACKAGE;
    static constexpr Code INSTALL_SIGNATURE = Code::INSTALL_SIGNATURE;
    static constexpr Code INSTALL_NOT_NOTARIZED = Code::INSTALL_NOT_NOTARIZED;
    static constexpr Code INSTALL_HOST_RUNNING = Code::INSTALL_HOST_RUNNING;
    static constexpr Code INSTALL_HOST_CHECK = Code::INSTALL_HOST_CHECK;
    static constexpr Code INSTALL_RECOVERY_REQUIRED = Code::INSTALL_RECOVERY_REQUIRED;
    static constexpr Code INSTALL_FAILED = Code::INSTALL_FAILED;
    static constexpr Code DOWNLOAD_CANCELLED = Code::DOWNLOAD_CANCELLED;
    static constexpr Code DOWNLOAD_INVALID = Code::DOWNLOAD_INVALID;
    static constexpr Code OPERATIONS_BUSY = Code::OPERATIONS_BUSY;

private:
    // The only state, so copying and comparing a HubError concern this field alone.
    Code m_code;
};

// Writes the code's name as code() gives it.
std::ostream& operator<<(std::ostream&, HubError);

} // namespace orvane_hub
