#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "tools/store-sim/catalogue.hpp"

namespace store_sim {

// Turns catalogue products into the product records the customer API answers with. Computed keys
// come first; the product's own keys and then the release's own keys are laid over them, so a
// catalogue can give any key any value, malformed ones included.
class Records {
public:
    Records(std::string origin, std::filesystem::path packages);

    // The address of a download entry's link request.
    std::string download_path(const Product&, const Release&, std::size_t index) const;

    // An inventory item or the product answer: the product at the given release (none: a product
    // without any release), with the downloads and, when asked, the manifests.
    json product_record(const Product&, const Release*, bool with_manifests) const;

    // A storefront entry: the product at its current release with "owned" and, when the product
    // has a price, "defaultVariation"; no downloads or manifests.
    json storefront_entry(const Product&, bool owned) const;

private:
    json base_record(const Product&, const Release*) const;

    std::string m_origin;
    std::filesystem::path m_packages;
};

} // namespace store_sim
