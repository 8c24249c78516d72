#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace store_sim {

using json = nlohmann::ordered_json;

// How an account answers a sign-in with the right password.
enum class AccountStatus { active, unconfirmed, locked, rate_limited };

struct Account {
    std::string id;
    std::string email;
    std::string password;
    std::optional<std::string> name; // absent: the identity answer has no "name"
    AccountStatus status { AccountStatus::active };
    std::vector<std::string> owns; // product ids, in inventory order
    bool demo { false };            // the demo prints this account's credentials
};

// How the download link request is answered when the client asks for "redirect=false".
enum class LinkForm { location, url, redirect };

struct Download {
    json fields;                     // written into the record as they stand ("platform", "arch", ...)
    std::optional<std::string> file; // package file in the packages folder
    LinkForm link { LinkForm::location };
};

struct Release {
    std::string version;
    bool prerelease { false };
    bool downloads_allowed { true };
    std::vector<Download> downloads;
    json extras = json::object(); // further record keys at this version ("manifest", ...)
};

struct Product {
    std::string id;
    json extras = json::object();  // record keys of every version ("name", "tagline", ...)
    std::optional<json> price;     // "price" object of the storefront's default variation
    std::vector<Release> releases;
    std::optional<std::size_t> current; // index into releases

    const Release* release(std::string_view version) const;
    const Release* current_release() const { return current ? &releases[*current] : nullptr; }
};

// Where the "next" member of an inventory page points.
enum class NextForm { path, absolute };

// Everything the simulated tenant knows: its customers, its products with their releases, what
// each customer owns and what the storefront lists. Read from a JSON file that tests and the demo
// write; the format is described in README.md.
struct Catalogue {
    std::vector<Account> accounts;
    std::vector<Product> products;
    std::vector<std::string> storefront;
    std::size_t max_page_size { 100 };
    NextForm next_form { NextForm::path };
    std::int64_t access_lifetime { 3600 };
    std::int64_t refresh_lifetime { 30 * 24 * 3600 };

    const Account* account_by_email(std::string_view email) const; // ASCII case-insensitive
    const Account* account_by_id(std::string_view id) const;
    const Product* product(std::string_view id) const;
};

// The catalogue of a JSON document, or a message naming the first fault found. The message never
// contains a password.
std::expected<Catalogue, std::string> parse_catalogue(const json& document);

// A package file name is one plain path component.
bool plain_file_name(std::string_view name);

} // namespace store_sim
