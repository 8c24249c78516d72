#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "customer/store_endpoint.hpp"
#include "platform/hub_error.hpp"

namespace customer {

using orvane_hub::HubError;

// Any answer the identity API gave, whatever its status. A body that could not be read within its
// limit, or that is not JSON, is the JSON null.
struct IdentityAnswer {
    std::uint16_t status { 0 };
    nlohmann::json answer;
};

// The largest identity answer body that is read; a longer one counts as no body.
inline constexpr std::size_t identity_answer_limit = 256 * 1024;

// POSTs `body` as plain text to the store origin followed by `path` (one of the fixed identity paths)
// and answers the status and the JSON answer. Fails with "MOONBASE_UNAVAILABLE" only when no answer
// came (address, connection, TLS, time-out). Blocking: up to the endpoint's identity time-out.
std::expected<IdentityAnswer, HubError> identity_post(const StoreEndpoint&, std::string_view path, std::string_view body);

// Percent-encoding of a query value: unreserved ASCII stays, every other byte becomes "%XX".
std::string query_value(std::string_view text);

// The error of a sign-in the store refused (a status outside 200 to 299).
HubError sign_in_error(unsigned status, const nlohmann::json& answer);

} // namespace customer
