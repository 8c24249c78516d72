#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Strict reading of documents that we wrote ourselves (receipts and the records inside them), where
// a key given twice must be refused rather than silently merged as an ordinary JSON parse would.
namespace platform::json_strict {

// Why a document was refused. The text is for tests and debugging only; nobody shows it.
struct Error {
    std::string message;
};

// Parses `text` as exactly one JSON value (white space around it allowed, nothing else). Every
// object keeps every occurrence of every key, in document order, so that a reader can tell a key
// given twice from one given once (`only_member`). Lookups by key (`find`, `contains`) still work
// and see the first occurrence.
std::expected<nlohmann::ordered_json, Error> parse(std::string_view text);

// The value of `key` in `object` when the key occurs exactly once; a missing key, a key given twice
// or a value that is not an object fail.
std::expected<const nlohmann::ordered_json*, Error> only_member(const nlohmann::ordered_json& object,
                                                                std::string_view key);

} // namespace platform::json_strict
