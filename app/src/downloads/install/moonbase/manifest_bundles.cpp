/*
 * Turns manifest paths or returned bundle names into an ordered, duplicate-free list of bundle
 * specs; one template serves both the std::string and std::string_view overloads, and bundle_spec
 * decides whether a last component names a bundle.
 */
#include "app/src/downloads/install/moonbase/manifest_bundles.hpp"

#include <algorithm>

namespace orvane_hub::downloads::install::moonbase {

namespace {

// The last component of a path, trailing "/" removed; the whole text when it has no "/".
std::string_view last_component(std::string_view text)
{
    // Every trailing slash goes, so "a/Synth.vst3//" gives "Synth.vst3"; a text made only of
    // slashes becomes empty.
    while (text.ends_with('/'))
        text.remove_suffix(1);
    const auto slash = text.rfind('/');
    return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

template <class Text>
std::vector<BundleSpec> collect(std::span<const Text> texts)
{
    std::vector<BundleSpec> specs;
    for (std::string_view text : texts) {
        // Once the cap is reached the remaining texts are not read at all, including ones that
        // repeat an earlier bundle.
        if (specs.size() == max_manifest_bundles)
            break;
        auto spec = bundle_spec(last_component(text));
        if (!spec)
            continue;
        // Duplicates are recognised by bundle name alone.
        const bool known = std::ranges::any_of(
            specs, [&](const BundleSpec& s) { return s.bundle_name == spec->bundle_name; });
        if (!known)
            specs.push_back(std::move(*spec));
    }
    return specs;
}

} // namespace

std::vector<BundleSpec> manifest_bundles(std::span<const std::string> texts)
{
    return collect(texts);
}

std::vector<BundleSpec> manifest_bundles(std::span<const std::string_view> texts)
{
    return collect(texts);
}

} // namespace orvane_hub::downloads::install::moonbase
