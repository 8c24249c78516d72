#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "framework/core/allow_list.hpp"
#include "framework/core/assets.hpp"

namespace framework {

struct Rgba {
    std::uint8_t red, green, blue, alpha;
};

// One window of the configuration. Sizes are logical pixels; a zero maximum means none.
struct WindowConfig {
    std::string_view label;
    std::string_view url; // a page of the embedded files, relative to the application's origin
    std::string_view title;
    int width, height;
    int min_width, min_height;
    int max_width, max_height;
    bool center;
    bool resizable;
    bool create_at_start; // false: the program creates it in its setup step
    Rgba background;
};

// One permission of a manifest: an identifier and the commands it allows.
struct Permission {
    std::string_view identifier;
    std::span<const std::string_view> commands;
};

struct PermissionManifest {
    std::string_view name;
    std::span<const std::string_view> default_set; // permissions the manifest's "default" bundles
    std::span<const Permission> permissions;
};

struct PackageInfo {
    std::string_view name;
    std::string_view version;
    std::string_view description;
    std::string_view crate_name; // the package's own name
};

// The compiled-in configuration record: everything the framework reads to run the application.
struct Config {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    std::span<const WindowConfig> windows;
    std::span<const std::string_view> csp;     // release policy, one directive per entry
    std::span<const std::string_view> dev_csp; // development policy
    std::string_view frontend_dist;
    std::string_view dev_url;
    bool asset_protocol;
    bool freeze_prototype;
    bool global_bridge_object;
    std::span<const std::string_view> bundle_icons;
    std::string_view updater_settings; // the self-updater's settings as one JSON object
};

struct Icon {
    int width, height;
    std::span<const unsigned char> rgba;
};

// What the framework needs to build the application, produced once on the start-up thread.
struct Context {
    Config config;
    PackageInfo package;
    std::span<const PermissionManifest> manifests;
    AllowList allow_list;
    Icon default_window_icon;
    AssetTable assets;
};

} // namespace framework
