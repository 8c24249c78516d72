/*
 * Builds the JSON records that the customer API answers with, from catalogue products and
 * releases. base_record supplies the identity and version keys, and product_record adds the
 * download entries. The product's extra keys and then the release's extra keys are laid over the
 * result, so a catalogue key wins over any computed one. storefront_entry uses the same base and
 * extras, then strips downloads and manifests. Download sizes are read from the package directory
 * each time a record is built.
 */
#include "tools/store-sim/records.hpp"

#include <system_error>

namespace store_sim {
namespace {

// Copies each top-level key of keys into record and replaces any value already there; a nested
// object is replaced whole, not merged.
void lay_over(json& record, const json& keys)
{
    for (const auto& [key, value] : keys.items())
        record[key] = value;
}

} // namespace

Records::Records(std::string origin, std::filesystem::path packages)
    : m_origin(std::move(origin))
    , m_packages(std::move(packages))
{
}

std::string Records::download_path(const Product& product, const Release& release, std::size_t index) const
{
    // Versions and ids come from the catalogue as they stand: the catalogue is trusted test input.
    return m_origin + "/api/customer/inventory/products/" + product.id + "/download/" + std::to_string(index)
        + "?version=" + release.version;
}

json Records::base_record(const Product& product, const Release* release) const
{
    json record = json::object();
    record["id"] = product.id;
    if (const Release* current = product.current_release())
        record["currentVersion"] = current->version;
    if (release) {
        record["version"] = release->version;
        record["isPrerelease"] = release->prerelease;
        record["prerelease"] = release->prerelease;
    }
    return record;
}

json Records::product_record(const Product& product, const Release* release, bool with_manifests) const
{
    json record = base_record(product, release);
    record["downloadsAllowed"] = release && release->downloads_allowed;
    json downloads = json::array();
    if (release) {
        for (std::size_t i = 0; i < release->downloads.size(); ++i) {
            const Download& download = release->downloads[i];
            json entry = download.fields;
            // Only keys that the catalogue entry leaves out are filled in: the link path, and the
            // size of the package file on disk. The size is left out when the file cannot be
            // sized, for example while it is missing.
            if (!entry.contains("path"))
                entry["path"] = download_path(product, *release, i);
            if (!entry.contains("size") && download.file) {
                std::error_code error;
                auto size = std::filesystem::file_size(m_packages / *download.file, error);
                if (!error)
                    entry["size"] = size;
            }
            downloads.push_back(std::move(entry));
        }
    }
    record["downloads"] = std::move(downloads);
    lay_over(record, product.extras);
    if (release)
        lay_over(record, release->extras);
    // This runs after the overlays, so manifests that arrive through extras are removed too.
    if (!with_manifests) {
        record.erase("manifest");
        record.erase("manifests");
    }
    return record;
}

json Records::storefront_entry(const Product& product, bool owned) const
{
    json record = base_record(product, product.current_release());
    lay_over(record, product.extras);
    record.erase("manifest");
    record.erase("manifests");
    record.erase("downloads");
    record["owned"] = owned;
    if (product.price)
        record["defaultVariation"] = { { "id", product.id + "-standard" }, { "name", "Standard" }, { "price", *product.price } };
    return record;
}

} // namespace store_sim
