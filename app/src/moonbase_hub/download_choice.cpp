#include "app/src/moonbase_hub/download_choice.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "platform/json_read.hpp"

namespace orvane_hub::moonbase_hub {

namespace {

namespace json_read = platform::json_read;

constexpr std::array<std::string_view, 4> mac_platforms { "universal", "macos", "mac", "osx" };
constexpr std::array<std::string_view, 4> intel_arches { "any", "x64", "x86_64", "universal" };
// "osx" names a download platform but not a key of a "manifests" object.
constexpr std::array<std::string_view, 3> manifest_keys { "mac", "macos", "universal" };

// Only the ASCII letters A-Z are folded; no other folding and no trimming.
std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

template <std::size_t N>
bool one_of(std::string_view text, const std::array<std::string_view, N>& accepted)
{
    const std::string lower = ascii_lower(text);
    return std::ranges::find(accepted, lower) != accepted.end();
}

// A missing "arch", one that is not a string and an empty one all mean "any".
template <class Json>
bool intel_arch(const Json& entry)
{
    const auto arch = json_read::string(entry, "arch");
    return !arch || arch->empty() || one_of(*arch, intel_arches);
}

template <class Json>
bool package_name(const Json& entry)
{
    const auto name = json_read::string(entry, "name");
    return name && ascii_lower(*name).ends_with(".pkg");
}

template <class Json>
void append_files(const Json& manifest, std::vector<std::string>& out)
{
    const Json* files = json_read::array(manifest, "files");
    if (!files)
        return;
    for (const Json& file : *files) {
        if (const auto path = json_read::string(file, "path"))
            out.emplace_back(*path);
        if (const auto name = json_read::string(file, "name"))
            out.emplace_back(*name);
    }
}

} // namespace

template <class Json>
bool mac_platform(const Json& entry)
{
    const auto platform = json_read::string(entry, "platform");
    return platform && one_of(*platform, mac_platforms);
}

template <class Json>
const Json* mac_download(const Json& record)
{
    const Json* downloads = json_read::array(record, "downloads");
    if (!downloads)
        return nullptr;
    const Json* first = nullptr;
    for (const Json& entry : *downloads) {
        if (!mac_platform(entry) || !intel_arch(entry))
            continue;
        if (package_name(entry))
            return &entry;
        if (!first)
            first = &entry;
    }
    return first;
}

template <class Json>
std::vector<std::string> manifest_files(const Json& record)
{
    std::vector<const Json*> manifests;
    if (const Json* manifest = json_read::object(record, "manifest"))
        manifests.push_back(manifest);

    if (const Json* list = json_read::array(record, "manifests")) {
        for (const Json& element : *list)
            if (!json_read::member(element, "platform") || mac_platform(element))
                manifests.push_back(&element);
    } else if (const Json* by_platform = json_read::object(record, "manifests")) {
        // Walked in ascending byte order of the keys as written, whatever order the JSON type keeps
        // its members in (sorted for json, document order for ordered_json).
        std::vector<std::pair<std::string_view, const Json*>> keyed;
        for (auto it = by_platform->begin(); it != by_platform->end(); ++it)
            if (one_of(it.key(), manifest_keys))
                keyed.emplace_back(it.key(), &it.value());
        // string_view compares bytes as unsigned char, so "Mac" < "mac" < "macos" < "universal".
        std::ranges::stable_sort(keyed, {}, [](const auto& k) { return k.first; });
        for (const auto& k : keyed)
            manifests.push_back(k.second);
    }

    std::vector<std::string> files;
    for (const Json* manifest : manifests)
        append_files(*manifest, files);
    return files;
}

template bool mac_platform(const nlohmann::json&);
template bool mac_platform(const nlohmann::ordered_json&);
template const nlohmann::json* mac_download(const nlohmann::json&);
template const nlohmann::ordered_json* mac_download(const nlohmann::ordered_json&);
template std::vector<std::string> manifest_files(const nlohmann::json&);
template std::vector<std::string> manifest_files(const nlohmann::ordered_json&);

} // namespace orvane_hub::moonbase_hub
