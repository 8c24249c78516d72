/*
 * Turns plug-in folder names into BundleSpec values and converts them to and from their receipt
 * JSON form. bundle_spec decides from the name alone: the extension picks the format, then
 * safe_component must accept the whole name. Reading accepts the object form or the two-string
 * array form and checks only shapes, never whether the format or name would pass bundle_spec. The
 * parse_ functions run the strict parser first and hand its value to the read_ functions, so text
 * and parsed values fail with the same errors.
 */
#include "app/src/downloads/install/moonbase/bundle_specs.hpp"

#include "app/src/downloads/safe_component.hpp"

namespace orvane_hub::downloads::install::moonbase {

namespace {

using Json = nlohmann::ordered_json;
using platform::json_strict::Error;

constexpr std::string_view component_extension = ".component";
constexpr std::string_view vst3_extension = ".vst3";

std::expected<std::string, Error> string_value(const Json& value, std::string_view what)
{
    // The field name goes into the error text, so a wrong type reports which field failed, for
    // example "format is not a string".
    if (!value.is_string())
        return std::unexpected(Error { std::string(what) + " is not a string" });
    return value.get<std::string>();
}

} // namespace

std::optional<BundleSpec> bundle_spec(std::string_view name)
{
    std::string_view format;
    // The suffix test is case-sensitive: "Synth.VST3" is no bundle.
    if (name.ends_with(component_extension))
        format = "au";
    else if (name.ends_with(vst3_extension))
        format = "vst3";
    else
        return std::nullopt;
    // A name that is only its extension names no plug-in.
    if (name.rfind('.') == 0)
        return std::nullopt;
    // This runs last, on the whole name including its extension, so a name it rejects is no bundle
    // even with a correct extension.
    if (!safe_component(name))
        return std::nullopt;
    return BundleSpec { std::string(format), std::string(name) };
}

void to_json(Json& out, const BundleSpec& spec)
{
    // Replacing `out` with an empty object drops whatever it held, so the result has exactly these
    // two keys in this order.
    out = Json::object();
    out["format"] = spec.format;
    out["bundle_name"] = spec.bundle_name;
}

std::string to_json_text(const BundleSpec& spec)
{
    // Json(spec) reaches to_json above through argument-dependent lookup, and dump() with no
    // indent gives the compact one-line form.
    return Json(spec).dump();
}

std::expected<BundleSpec, Error> read_bundle_spec(const Json& value)
{
    // The array form is positional, format at index 0 and name at index 1; an array of 1 or 3
    // elements fails before any element is looked at.
    if (value.is_array()) {
        if (value.size() != 2)
            return std::unexpected(Error { "a bundle spec array holds exactly two strings" });
        auto format = string_value(value[0], "format");
        if (!format)
            return std::unexpected(format.error());
        auto name = string_value(value[1], "bundle_name");
        if (!name)
            return std::unexpected(name.error());
        return BundleSpec { std::move(*format), std::move(*name) };
    }
    if (!value.is_object())
        return std::unexpected(Error { "a bundle spec is an object or an array" });
    BundleSpec spec;
    // One loop reads both members through pointers to their fields; the first failing key ends the
    // read, so a problem with "format" is reported before any with "bundle_name".
    for (auto [key, field] : { std::pair { "format", &spec.format }, std::pair { "bundle_name", &spec.bundle_name } }) {
        auto member = platform::json_strict::only_member(value, key);
        if (!member)
            return std::unexpected(member.error());
        auto text = string_value(**member, key);
        if (!text)
            return std::unexpected(text.error());
        *field = std::move(*text);
    }
    return spec;
}

std::expected<std::vector<BundleSpec>, Error> read_bundle_specs(const Json& value)
{
    if (!value.is_array())
        return std::unexpected(Error { "a list of bundle specs is an array" });
    std::vector<BundleSpec> specs;
    // One slot per element; the first element that fails returns its error and the partly filled
    // vector is discarded.
    specs.reserve(value.size());
    for (const Json& element : value) {
        auto spec = read_bundle_spec(element);
        if (!spec)
            return std::unexpected(spec.error());
        specs.push_back(std::move(*spec));
    }
    return specs;
}

std::expected<BundleSpec, Error> parse_bundle_spec(std::string_view text)
{
    const auto value = platform::json_strict::parse(text);
    if (!value)
        return std::unexpected(value.error());
    return read_bundle_spec(*value);
}

std::expected<std::vector<BundleSpec>, Error> parse_bundle_specs(std::string_view text)
{
    const auto value = platform::json_strict::parse(text);
    if (!value)
        return std::unexpected(value.error());
    return read_bundle_specs(*value);
}

} // namespace orvane_hub::downloads::install::moonbase
