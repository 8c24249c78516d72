#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Which parts of a store product record concern this program (macOS on 64-bit Intel): its macOS
// installer download and the files its macOS manifests list. Records are read leniently: a missing
// key or a value of another JSON type counts as absent, and nothing here fails.
//
// Each function works on both nlohmann::json and nlohmann::ordered_json records (instantiated for
// those two), so callers keep whichever their transport parses into.
namespace orvane_hub::moonbase_hub {

// Whether the entry's "platform" names macOS: "universal", "macos", "mac" or "osx", ASCII letters
// compared without regard to case.
template <class Json>
bool mac_platform(const Json& entry);

// The macOS download of `record` among its "downloads": the first macOS entry of an accepted
// architecture whose "name" ends in ".pkg" (any case), else the first such entry; null when none.
// The answer points into `record`.
template <class Json>
const Json* mac_download(const Json& record);

// The paths and names of the files that the record's macOS manifests list: "manifest" first, then
// the macOS elements of "manifests" (an array, or an object keyed by platform walked in ascending
// byte order of its keys). Each file entry gives its "path", then its "name".
template <class Json>
std::vector<std::string> manifest_files(const Json& record);

extern template bool mac_platform(const nlohmann::json&);
extern template bool mac_platform(const nlohmann::ordered_json&);
extern template const nlohmann::json* mac_download(const nlohmann::json&);
extern template const nlohmann::ordered_json* mac_download(const nlohmann::ordered_json&);
extern template std::vector<std::string> manifest_files(const nlohmann::json&);
extern template std::vector<std::string> manifest_files(const nlohmann::ordered_json&);

} // namespace orvane_hub::moonbase_hub
