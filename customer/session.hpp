#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace customer {

// The customer of a session.
struct Customer {
    std::string id;
    std::string name; // may be empty
    std::string email;

    friend bool operator==(const Customer&, const Customer&) = default;
};

// Whole seconds since the Unix epoch on the wall clock; 0 when the clock reads earlier.
std::uint64_t unix_now() noexcept;

// One signed-in customer: who it is and the token pair that the store issued.
struct Session {
    Customer customer;
    std::string access;
    std::string refresh;
    // When the access token runs out, Unix seconds.
    std::uint64_t expires { 0 };

    // From the JSON object of an accepted sign-in or refresh; none when a required key is missing or
    // a token holds a byte outside visible ASCII (it could not go into a header as it stands).
    // The expiry is the access token's "exp" claim, or `now` + 600 when that cannot be read.
    static std::optional<Session> from_identity(const nlohmann::json& answer, std::uint64_t now = unix_now());

    // More than 300 seconds are left.
    bool fresh(std::uint64_t now = unix_now()) const noexcept;

    // The stored form: one compact JSON object, keys in byte order, format version "v" 1.
    std::string to_json() const;
    // None under the same rules for the tokens, or when a required key is missing.
    static std::optional<Session> from_json(std::string_view text);

    friend bool operator==(const Session&, const Session&) = default;
};

// The "exp" claim of a token's second dot-separated part (base64 of either alphabet, padding
// ignored); none when any step fails. The token's signature is not checked: the claim only
// schedules refreshes.
std::optional<std::uint64_t> expiry_claim(std::string_view access_token);

} // namespace customer
