#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "hub_settings.hpp"

// Plug-in bundles and installer packages made with the stand-in fixture helpers, as real as the
// stand-in tools can check them: a bundle has an Info.plist with its version, an executable and a
// seal; a package is a flat package whose payload installs the bundles at their macOS places.
namespace test_support {

struct BundleFixture {
    std::string name;                                   // "Echo.vst3", "Echo.component"
    std::string version = "1.0.0";                      // CFBundleShortVersionString
    std::string team = hub_settings::team_identifier;   // the team named by the seal
    std::size_t executable_bytes = 4096;                // size of Contents/MacOS/<name>
};

// Makes the bundle folder `parent / fixture.name` and seals it.
std::filesystem::path make_bundle(const std::filesystem::path& parent, const BundleFixture& fixture);

// Makes a payload root holding each bundle where macOS keeps its format (".vst3" under
// Library/Audio/Plug-Ins/VST3, everything else under Library/Audio/Plug-Ins/Components).
std::filesystem::path make_payload_root(const std::filesystem::path& root, const std::vector<BundleFixture>& bundles);

struct PackageFixture {
    bool is_signed = true;
    bool notarized = true;
    std::string team = hub_settings::team_identifier;
};

// Makes the flat package `out` with one component per root folder.
void make_package(const std::filesystem::path& out, const std::vector<std::filesystem::path>& roots,
                  const PackageFixture& options = {});

} // namespace test_support
