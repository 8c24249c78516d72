/*
 * Reads and writes a product's install receipt as JSON: receipt_path names the file,
 * receipt_to_json builds an ordered object, and parse_receipt accepts either that object or a
 * three-value array, then checks only the type of each value.
 */
#include "app/src/downloads/install/moonbase/receipt.hpp"

#include <nlohmann/json.hpp>

namespace orvane_hub::downloads::install::moonbase {

namespace {

using Json = nlohmann::ordered_json;
using platform::json_strict::Error;

// Returns the value's text, naming the field in the error when the value has another type.
std::expected<std::string, Error> text_of(const Json& value, std::string_view what)
{
    if (!value.is_string())
        return std::unexpected(Error { std::string(what) + " is not a string" });
    return value.get<std::string>();
}

} // namespace

std::filesystem::path receipt_path(const std::filesystem::path& receipts_dir, std::string_view product_id)
{
    return receipts_dir / ("moonbase-" + std::string(product_id) + ".json");
}

std::expected<std::string, HubError> receipt_to_json(const MoonbaseReceipt& receipt)
{
    // ordered_json keeps keys in the order they are assigned below, which fixes the key order of
    // the written file.
    Json document = Json::object();
    document["product_id"] = receipt.product_id;
    document["version"] = receipt.version;
    document["bundles"] = receipt.bundles;
    try {
        // dump throws when a stored string is not valid UTF-8; the exception is turned into
        // DOWNLOAD_INVALID.
        return document.dump();
    } catch (const nlohmann::json::exception&) {
        return std::unexpected(HubError::DOWNLOAD_INVALID);
    }
}

std::expected<MoonbaseReceipt, Error> parse_receipt(std::string_view text)
{
    const auto document = platform::json_strict::parse(text);
    if (!document)
        return std::unexpected(document.error());

    // These point into `document`, and each branch below fills all three before any is read.
    const Json* product_id = nullptr;
    const Json* version = nullptr;
    const Json* bundles = nullptr;
    if (document->is_array()) {
        // An array is matched by position: product id, then version, then bundles.
        if (document->size() != 3)
            return std::unexpected(Error { "a receipt array holds exactly three values" });
        product_id = &(*document)[0];
        version = &(*document)[1];
        bundles = &(*document)[2];
    } else if (document->is_object()) {
        for (auto [key, slot] : { std::pair { "product_id", &product_id }, std::pair { "version", &version },
                                  std::pair { "bundles", &bundles } }) {
            // Each key is fetched through only_member, and its error is returned unchanged, so the
            // caller sees json_strict's message.
            const auto member = platform::json_strict::only_member(*document, key);
            if (!member)
                return std::unexpected(member.error());
            *slot = *member;
        }
    } else {
        return std::unexpected(Error { "a receipt is an object or an array" });
    }

    MoonbaseReceipt receipt;
    auto id_text = text_of(*product_id, "product_id");
    if (!id_text)
        return std::unexpected(id_text.error());
    auto version_text = text_of(*version, "version");
    if (!version_text)
        return std::unexpected(version_text.error());
    // The bundle list is read by read_bundle_specs; its error is passed on unchanged.
    auto specs = read_bundle_specs(*bundles);
    if (!specs)
        return std::unexpected(specs.error());
    return MoonbaseReceipt { std::move(*id_text), std::move(*version_text), std::move(*specs) };
}

} // namespace orvane_hub::downloads::install::moonbase
