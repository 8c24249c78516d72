#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/src/downloads/install/install_paths.hpp"
#include "app/src/downloads/install/moonbase/bundle_specs.hpp"
#include "app/src/downloads/install/moonbase/inspect.hpp"
#include "app/src/moonbase_hub/context.hpp"
#include "app/src/moonbase_hub/library.hpp"
#include "app/src/moonbase_hub/moonbase_state.hpp"
#include "app/src/updates/operation_gate.hpp"
#include "framework/core/app_handle.hpp"
#include "hub_settings.hpp"
#include "platform/hub_error.hpp"
#include "platform/work_files.hpp"

// The install command: installs, updates or repairs one product the signed-in customer owns, from
// the package the store gives for it, one operation at a time.
namespace orvane_hub::moonbase_hub {

using downloads::install::moonbase::MoonbaseInstallation;

// Where the install command finds the macOS tools. A release build registers none and uses the
// compiled-in root; tests register their stand-ins as shared state.
struct InstallTools {
    std::string tool_root { hub_settings::tool_root };
};

// The size a download entry states: none when "size" is not an unsigned integer above 0;
// "MOONBASE_INVALID" when it is above 1 GiB.
std::expected<std::optional<std::uint64_t>, HubError> stated_size(const nlohmann::json& entry);

// The whole run: takes the gate (or answers "OPERATIONS_BUSY" at once and touches nothing else),
// checks the arguments, takes a fresh cancel value, asks the store for the product and the package
// address, streams the package into a fresh download folder and hands it to the install engine on
// the blocking pool. The download folder is gone and the gate free again when it answers, on every
// path.
std::expected<MoonbaseInstallation, HubError> moonbase_install(const framework::AppHandle& app, const MoonbaseContext& context,
                                                               MoonbaseState& state, const updates::OperationGate& gate,
                                                               const std::string& product_id,
                                                               const std::optional<std::string>& version);

// The blocking part: installs the downloaded package and reads the installation state that results.
// Owns the download folder and removes it before it answers, also when the install fails or throws.
std::expected<MoonbaseInstallation, HubError> install_blocking(const framework::AppHandle& app,
                                                               std::filesystem::path package,
                                                               std::string product_id,
                                                               std::vector<downloads::install::moonbase::BundleSpec> expected,
                                                               downloads::install::InstallPaths paths,
                                                               platform::WorkFolder download_folder,
                                                               std::uint64_t own_cancel_value);

} // namespace orvane_hub::moonbase_hub
