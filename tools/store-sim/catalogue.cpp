/*
 * Parses a JSON catalogue into accounts, products with their releases and downloads, a storefront
 * list, and paging and token settings, checking as it goes. The first problem ends parsing with a
 * message that names its place, such as accounts[2].email. Products are read before accounts and
 * the storefront because both refer to product ids. The lookup methods scan linearly and return
 * pointers into the catalogue's vectors, or null when nothing matches.
 */
#include "tools/store-sim/catalogue.hpp"

#include <algorithm>
#include <set>

namespace store_sim {
namespace {

// Errors travel as a message; the first fault found ends the reading.
using Fault = std::unexpected<std::string>;

// Only A to Z are folded to lower case, and other bytes must match exactly, so "AbC" equals "abc".
// Strings of different lengths never match.
bool ascii_iequal(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Returns the first key, in the object's own iteration order, that is not in the known list.
std::optional<std::string> unknown_key(const json& object, std::initializer_list<std::string_view> known)
{
    for (const auto& [key, value] : object.items())
        if (std::find(known.begin(), known.end(), key) == known.end())
            return key;
    return std::nullopt;
}

// Reads an optional member of a given type; a member of another type is a fault.
template <typename T>
std::expected<std::optional<T>, std::string> member(const json& object, const char* key, const std::string& where)
{
    // An absent member is an empty optional, not a fault; only a present member of the wrong type
    // fails.
    auto it = object.find(key);
    if (it == object.end())
        return std::optional<T> {};
    if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string())
            return Fault(where + "." + key + " must be a string");
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean())
            return Fault(where + "." + key + " must be true or false");
    } else {
        // is_number_integer rejects 1.5, so integer members never come from a fraction.
        if (!it->is_number_integer())
            return Fault(where + "." + key + " must be an integer");
    }
    return std::optional<T> { it->get<T>() };
}

// An absent key gives an empty list, and one non-string entry rejects the whole list.
std::expected<std::vector<std::string>, std::string> string_list(const json& object, const char* key, const std::string& where)
{
    std::vector<std::string> list;
    auto it = object.find(key);
    if (it == object.end())
        return list;
    if (!it->is_array())
        return Fault(where + "." + key + " must be an array of strings");
    for (const auto& entry : *it) {
        if (!entry.is_string())
            return Fault(where + "." + key + " must be an array of strings");
        list.push_back(entry.get<std::string>());
    }
    return list;
}

std::expected<Account, std::string> read_account(const json& entry, std::size_t index)
{
    const std::string where = "accounts[" + std::to_string(index) + "]";
    if (!entry.is_object())
        return Fault(where + " must be an object");
    // Unknown keys are rejected before any member is read, so a misspelt key is never silently
    // ignored.
    if (auto key = unknown_key(entry, { "id", "email", "password", "name", "status", "owns", "demo" }))
        return Fault(where + " has an unknown key \"" + *key + "\"");

    Account account;
    auto id = member<std::string>(entry, "id", where);
    auto email = member<std::string>(entry, "email", where);
    auto password = member<std::string>(entry, "password", where);
    auto name = member<std::string>(entry, "name", where);
    auto status = member<std::string>(entry, "status", where);
    auto demo = member<bool>(entry, "demo", where);
    auto owns = string_list(entry, "owns", where);
    // Type faults are reported in this fixed order (id, email, password, name, status, then demo
    // and owns), not in document order.
    for (const auto* failed : { &id, &email, &password, &name, &status })
        if (!*failed)
            return Fault(failed->error());
    if (!demo)
        return Fault(demo.error());
    if (!owns)
        return Fault(owns.error());

    if (!*email || (*email)->empty())
        return Fault(where + ".email must be a non-empty string");
    if (!*password || (*password)->empty())
        return Fault(where + ".password must be a non-empty string");
    account.email = **email;
    account.password = **password;
    // Without an id, the account at index 0 becomes "customer-1". An explicit empty id is a fault.
    // A default id that clashes with another account's id is caught by parse_catalogue.
    account.id = id->value_or("customer-" + std::to_string(index + 1));
    if (account.id.empty())
        return Fault(where + ".id must not be empty");
    account.name = *name;
    account.demo = demo->value_or(false);
    account.owns = std::move(*owns);

    // Status defaults to active; any text outside the four forms is a fault.
    const std::string status_text = status->value_or("active");
    if (status_text == "active")
        account.status = AccountStatus::active;
    else if (status_text == "unconfirmed")
        account.status = AccountStatus::unconfirmed;
    else if (status_text == "locked")
        account.status = AccountStatus::locked;
    else if (status_text == "rate-limited")
        account.status = AccountStatus::rate_limited;
    else
        return Fault(where + ".status must be active, unconfirmed, locked or rate-limited");
    return account;
}

std::expected<Download, std::string> read_download(const json& entry, const std::string& where)
{
    if (!entry.is_object())
        return Fault(where + " must be an object");
    Download download;
    download.fields = json::object();
    // Only file and link are interpreted. Every other key is copied into fields unchanged, and
    // neither key is required.
    for (const auto& [key, value] : entry.items()) {
        if (key == "file") {
            if (!value.is_string() || !plain_file_name(value.get<std::string>()))
                return Fault(where + ".file must be a plain file name");
            download.file = value.get<std::string>();
        } else if (key == "link") {
            // A non-string link becomes empty text and so fails with the same message as an
            // unknown form.
            const std::string form = value.is_string() ? value.get<std::string>() : "";
            if (form == "location")
                download.link = LinkForm::location;
            else if (form == "url")
                download.link = LinkForm::url;
            else if (form == "redirect")
                download.link = LinkForm::redirect;
            else
                return Fault(where + ".link must be location, url or redirect");
        } else {
            download.fields[key] = value;
        }
    }
    return download;
}

// Version is required. prerelease defaults to false and downloadsAllowed to true.
std::expected<Release, std::string> read_release(const json& entry, const std::string& where)
{
    if (!entry.is_object())
        return Fault(where + " must be an object");
    Release release;
    auto version = member<std::string>(entry, "version", where);
    auto prerelease = member<bool>(entry, "prerelease", where);
    auto allowed = member<bool>(entry, "downloadsAllowed", where);
    if (!version)
        return Fault(version.error());
    if (!prerelease)
        return Fault(prerelease.error());
    if (!allowed)
        return Fault(allowed.error());
    if (!*version || (*version)->empty())
        return Fault(where + ".version must be a non-empty string");
    release.version = **version;
    release.prerelease = prerelease->value_or(false);
    release.downloads_allowed = allowed->value_or(true);

    // A second pass skips the three typed keys, parses downloads, and keeps every other key in
    // extras.
    for (const auto& [key, value] : entry.items()) {
        if (key == "version" || key == "prerelease" || key == "downloadsAllowed")
            continue;
        if (key != "downloads") {
            release.extras[key] = value;
            continue;
        }
        if (!value.is_array())
            return Fault(where + ".downloads must be an array");
        for (std::size_t i = 0; i < value.size(); ++i) {
            auto download = read_download(value[i], where + ".downloads[" + std::to_string(i) + "]");
            if (!download)
                return Fault(download.error());
            release.downloads.push_back(std::move(*download));
        }
    }
    return release;
}

std::expected<Product, std::string> read_product(const json& entry, std::size_t index)
{
    const std::string where = "products[" + std::to_string(index) + "]";
    if (!entry.is_object())
        return Fault(where + " must be an object");
    auto id = entry.find("id");
    // The id is checked before the other keys so that later messages can rely on it.
    if (id == entry.end() || !id->is_string() || id->get<std::string>().empty())
        return Fault(where + ".id must be a non-empty string");

    Product product;
    product.id = id->get<std::string>();
    std::optional<std::string> current;
    for (const auto& [key, value] : entry.items()) {
        if (key == "id") {
            continue;
        } else if (key == "price") {
            // A bare number is taken as euros, so 49 becomes {"EUR": 49}; an object is kept as
            // given.
            if (value.is_number())
                product.price = json { { "EUR", value } };
            else if (value.is_object())
                product.price = value;
            else
                return Fault(where + ".price must be a number of euros or an object of currencies");
        } else if (key == "current") {
            if (!value.is_string())
                return Fault(where + ".current must be a string");
            current = value.get<std::string>();
        } else if (key == "releases") {
            if (!value.is_array())
                return Fault(where + ".releases must be an array");
            for (std::size_t i = 0; i < value.size(); ++i) {
                auto release = read_release(value[i], where + ".releases[" + std::to_string(i) + "]");
                if (!release)
                    return Fault(release.error());
                // The duplicate check sees only releases already added, so the second copy of a
                // version is the one reported.
                if (product.release(release->version))
                    return Fault(where + " lists version " + release->version + " twice");
                product.releases.push_back(std::move(*release));
            }
        } else {
            product.extras[key] = value;
        }
    }

    // The current release is the one named, else the last release that is not a prerelease.
    for (std::size_t i = product.releases.size(); i-- > 0;) {
        const Release& release = product.releases[i];
        if (current ? release.version == *current : !release.prerelease) {
            product.current = i;
            break;
        }
    }
    if (current && !product.current)
        return Fault(where + ".current names no release");
    return product;
}

} // namespace

// Returns the first release with exactly this version, or null.
const Release* Product::release(std::string_view version) const
{
    for (const auto& release : releases)
        if (release.version == version)
            return &release;
    return nullptr;
}

// E-mail lookup ignores ASCII case; id lookup below compares exactly.
const Account* Catalogue::account_by_email(std::string_view email) const
{
    for (const auto& account : accounts)
        if (ascii_iequal(account.email, email))
            return &account;
    return nullptr;
}

const Account* Catalogue::account_by_id(std::string_view id) const
{
    for (const auto& account : accounts)
        if (account.id == id)
            return &account;
    return nullptr;
}

const Product* Catalogue::product(std::string_view id) const
{
    for (const auto& product : products)
        if (product.id == id)
            return &product;
    return nullptr;
}

// A plain name is non-empty, is not "." or "..", and holds no slash or NUL, so it cannot name
// another folder.
bool plain_file_name(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}

std::expected<Catalogue, std::string> parse_catalogue(const json& document)
{
    if (!document.is_object())
        return Fault("the catalogue must be a JSON object");
    // "comment" is accepted and otherwise ignored.
    if (auto key = unknown_key(document, { "comment", "accounts", "products", "storefront", "paging", "tokens" }))
        return Fault("the catalogue has an unknown key \"" + *key + "\"");

    Catalogue catalogue;
    if (auto products = document.find("products"); products != document.end()) {
        if (!products->is_array())
            return Fault("products must be an array");
        for (std::size_t i = 0; i < products->size(); ++i) {
            auto product = read_product((*products)[i], i);
            if (!product)
                return Fault(product.error());
            if (catalogue.product(product->id))
                return Fault("product " + product->id + " is listed twice");
            catalogue.products.push_back(std::move(*product));
        }
    }

    if (auto accounts = document.find("accounts"); accounts != document.end()) {
        if (!accounts->is_array())
            return Fault("accounts must be an array");
        for (std::size_t i = 0; i < accounts->size(); ++i) {
            auto account = read_account((*accounts)[i], i);
            if (!account)
                return Fault(account.error());
            // An e-mail that differs only in case counts as a repeat. Owned products are checked
            // against the full product list, which is already read.
            if (catalogue.account_by_email(account->email) || catalogue.account_by_id(account->id))
                return Fault("accounts[" + std::to_string(i) + "] repeats an e-mail address or id");
            for (const auto& owned : account->owns)
                if (!catalogue.product(owned))
                    return Fault("accounts[" + std::to_string(i) + "] owns an unknown product " + owned);
            catalogue.accounts.push_back(std::move(*account));
        }
    }

    // An explicit storefront may be empty and must name known products. Without one, it lists
    // every product in catalogue order.
    if (document.contains("storefront")) {
        auto storefront = string_list(document, "storefront", "catalogue");
        if (!storefront)
            return Fault(storefront.error());
        for (const auto& id : *storefront)
            if (!catalogue.product(id))
                return Fault("storefront lists an unknown product " + id);
        catalogue.storefront = std::move(*storefront);
    } else {
        for (const auto& product : catalogue.products)
            catalogue.storefront.push_back(product.id);
    }

    // Without a paging object, the Catalogue's own defaults stay. With one, a missing maxPageSize
    // becomes 100 and a missing next becomes path.
    if (auto paging = document.find("paging"); paging != document.end()) {
        if (!paging->is_object() || unknown_key(*paging, { "maxPageSize", "next" }))
            return Fault("paging must be an object with maxPageSize and next");
        auto size = member<std::int64_t>(*paging, "maxPageSize", "paging");
        auto next = member<std::string>(*paging, "next", "paging");
        if (!size)
            return Fault(size.error());
        if (!next)
            return Fault(next.error());
        // The lower bound is checked before the cast, since a negative size would wrap to a huge
        // size_t.
        if (*size && **size < 1)
            return Fault("paging.maxPageSize must be at least 1");
        catalogue.max_page_size = static_cast<std::size_t>(size->value_or(100));
        const std::string form = next->value_or("path");
        if (form != "path" && form != "absolute")
            return Fault("paging.next must be path or absolute");
        catalogue.next_form = form == "path" ? NextForm::path : NextForm::absolute;
    }

    // A missing lifetime keeps the current value. The check below then applies to the given and
    // the kept values alike.
    if (auto tokens = document.find("tokens"); tokens != document.end()) {
        if (!tokens->is_object() || unknown_key(*tokens, { "accessLifetime", "refreshLifetime" }))
            return Fault("tokens must be an object with accessLifetime and refreshLifetime");
        auto access = member<std::int64_t>(*tokens, "accessLifetime", "tokens");
        auto refresh = member<std::int64_t>(*tokens, "refreshLifetime", "tokens");
        if (!access)
            return Fault(access.error());
        if (!refresh)
            return Fault(refresh.error());
        catalogue.access_lifetime = access->value_or(catalogue.access_lifetime);
        catalogue.refresh_lifetime = refresh->value_or(catalogue.refresh_lifetime);
        if (catalogue.access_lifetime < 1 || catalogue.refresh_lifetime < 1)
            return Fault("token lifetimes must be at least one second");
    }
    return catalogue;
}

} // namespace store_sim
