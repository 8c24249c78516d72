#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "app/src/downloads/install/moonbase/inspect.hpp"
#include "app/src/downloads/install/moonbase/package_checks.hpp"
#include "framework/core/app_handle.hpp"
#include "platform/hub_error.hpp"

// Whether a product's plug-in bundles are installed on this machine, complete and verified, and at
// which version. Needs no network, no session and no operation gate: it reads the install folders
// while an install may be running and reports what they hold at that moment.
namespace orvane_hub::moonbase_hub {

using downloads::install::moonbase::MoonbaseInstallation;

inline constexpr std::size_t installation_bundle_limit = 16;

// The blocking part: resolves and secures the install folders ("INSTALL_STORAGE" for any failure
// there), turns the names into bundle specs (names that are no bundle are skipped; none at all
// means the receipt's bundles) and inspects them.
std::expected<MoonbaseInstallation, HubError> installation_blocking(const framework::AppHandle&, const std::string& product_id,
                                                                    const std::vector<std::string>& bundles,
                                                                    const downloads::install::moonbase::PackageChecks&);

// The command: "MOONBASE_INVALID" without any work for an id that is not a plain product id or more
// than 16 names; otherwise the blocking part on the runtime's blocking pool, whose abnormal end
// answers "INSTALL_FAILED".
std::expected<MoonbaseInstallation, HubError> moonbase_installation(const framework::AppHandle&, std::string product_id,
                                                                    std::vector<std::string> bundles,
                                                                    std::shared_ptr<const downloads::install::moonbase::PackageChecks>);

} // namespace orvane_hub::moonbase_hub
