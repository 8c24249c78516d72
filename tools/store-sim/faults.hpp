#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/store-sim/catalogue.hpp"
#include "tools/store-sim/delivery.hpp"

namespace store_sim {

// A switch that a test flips: requests that match it get a canned status or redirect, a delayed
// answer, or a body that is padded, chunked, paused or cut. The JSON form is described in
// README.md.
struct FaultRule {
    int id { 0 };
    json source; // the rule as it was given, for listing

    std::optional<std::string> method;
    std::string path;
    bool path_prefix { false };
    std::optional<std::string> query; // the raw query must contain this text
    std::optional<int> times;         // how many requests it applies to; none: all
    int hits { 0 };

    std::optional<int> status;
    std::optional<std::string> body;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> redirect;
    std::chrono::milliseconds delay { 0 };
    Delivery delivery;

    bool matches(std::string_view method, std::string_view path, std::string_view query) const;
    bool replaces_answer() const { return status || redirect; }
};

std::expected<FaultRule, std::string> parse_fault(const json& rule);

} // namespace store_sim
