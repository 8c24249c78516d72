/*
 * Answers whether a product's bundles are installed: moonbase_installation rejects bad input
 * before any work, then runs installation_blocking on the runtime's blocking pool and waits for
 * it; installation_blocking resolves the install folders, turns the names into bundle specs and
 * passes them with the package checks to the inspector.
 */
#include "app/src/moonbase_hub/installation.hpp"

#include "app/src/downloads/install/install_paths.hpp"
#include "app/src/downloads/install/moonbase/manifest_bundles.hpp"
#include "app/src/moonbase_hub/validation.hpp"

namespace orvane_hub::moonbase_hub {

std::expected<MoonbaseInstallation, HubError> installation_blocking(const framework::AppHandle& app, const std::string& product_id,
                                                                    const std::vector<std::string>& bundles,
                                                                    const downloads::install::moonbase::PackageChecks& checks)
{
    // Whatever made the folders unusable (an unsafe folder included), the front end hears one code.
    const auto paths = downloads::install::paths_for(app);
    if (!paths)
        return std::unexpected(HubError::INSTALL_STORAGE);
    const auto expected = downloads::install::moonbase::manifest_bundles(bundles);
    return downloads::install::moonbase::inspect(product_id, expected, *paths, checks);
}

std::expected<MoonbaseInstallation, HubError> moonbase_installation(const framework::AppHandle& app, std::string product_id,
                                                                    std::vector<std::string> bundles,
                                                                    std::shared_ptr<const downloads::install::moonbase::PackageChecks> checks)
{
    // The check comes before any task is spawned, so bad input costs no blocking work: 16 names
    // pass, 17 are refused.
    if (!valid_product_id(product_id) || bundles.size() > installation_bundle_limit)
        return std::unexpected(HubError::MOONBASE_INVALID);
    try {
        // The id, names and checks are moved into the task, so it owns its inputs; join waits here
        // for its answer.
        auto joined = app.runtime()
                          .spawn_blocking([app, id = std::move(product_id), names = std::move(bundles), checks = std::move(checks)] {
                              return installation_blocking(app, id, names, *checks);
                          })
                          .join();
        // A task that ended without a result answers the same code as one that threw.
        if (!joined)
            return std::unexpected(HubError::INSTALL_FAILED);
        return std::move(*joined);
    } catch (...) {
        return std::unexpected(HubError::INSTALL_FAILED);
    }
}

} // namespace orvane_hub::moonbase_hub
