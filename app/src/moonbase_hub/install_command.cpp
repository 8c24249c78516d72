/*
 * Carries a store product install from the front-end command through to an inspected installation.
 * moonbase_install takes the operation gate and then calls run, which checks the identifiers,
 * signs in on the blocking pool, fetches the product record with its manifests and picks the macOS
 * download and its stated size. run then asks for the download link, downloads into a work folder
 * under the backups folder, and hands the package to install_blocking on the blocking pool.
 * install_blocking installs with registered or tool-based checks and inspects the result. The
 * cancel value taken from MoonbaseState at the start of run is passed down, so only cancels after
 * that point stop this run.
 */
#include "app/src/moonbase_hub/install_command.hpp"

#include "app/src/downloads/install/mac_checks.hpp"
#include "app/src/downloads/install/moonbase/install_package.hpp"
#include "app/src/downloads/install/moonbase/manifest_bundles.hpp"
#include "app/src/moonbase_hub/account.hpp"
#include "app/src/moonbase_hub/client.hpp"
#include "app/src/moonbase_hub/download_choice.hpp"
#include "app/src/moonbase_hub/package_download.hpp"
#include "app/src/moonbase_hub/prerelease.hpp"
#include "app/src/moonbase_hub/store_values.hpp"
#include "app/src/moonbase_hub/validation.hpp"
#include "customer/url_guard.hpp"

namespace orvane_hub::moonbase_hub {

namespace {

namespace install = downloads::install;
namespace engine = downloads::install::moonbase;

constexpr std::string_view products_path = "/api/customer/inventory/products/";

// A registered InstallTools sets the tool root; without one, a default-constructed InstallTools
// supplies it.
std::string tool_root(const framework::AppHandle& app)
{
    if (const auto* tools = app.try_state<InstallTools>())
        return tools->tool_root;
    return InstallTools {}.tool_root;
}

// Everything after the gate: each failure is the answer, and whatever the run created is gone
// before it returns.
std::expected<MoonbaseInstallation, HubError> run(const framework::AppHandle& app, const MoonbaseContext& context,
                                                  MoonbaseState& state, const std::string& product_id,
                                                  const std::optional<std::string>& version)
{
    // The hub's own product id is refused, so this command cannot install the hub itself.
    if (!valid_product_id(product_id) || product_id == hub_product_id)
        return std::unexpected(HubError::MOONBASE_INVALID);
    if (version && !valid_version(*version))
        return std::unexpected(HubError::MOONBASE_INVALID);

    // A cancel that arrived before this point is absorbed here; one after it cancels this run.
    const std::uint64_t own_cancel_value = state.start_install();

    // Signing in comes after start_install, so a cancel that arrives during the keychain read or a
    // token refresh is seen by the steps that follow.
    auto who = signed_in(app.runtime(), context);
    if (!who)
        return std::unexpected(who.error());
    SignedIn& session = *who;

    const auto store = client(context);
    if (!store)
        return std::unexpected(store.error());

    // Example: for id abc and version 1.2.0 the path is
    // /api/customer/inventory/products/abc?includeManifests=true&version=1.2.0, with the version
    // appended as written once valid_version has accepted it.
    std::string product_path = std::string(products_path) + product_id + "?includeManifests=true";
    if (version)
        product_path += "&version=" + *version;
    const auto record = customer_get(*store, session.account, session.access_token, product_path);
    if (!record)
        return std::unexpected(record.error());
    // The record must name the requested product; an answer for any other id is treated as
    // invalid.
    if (text(*record, "id") != product_id)
        return std::unexpected(HubError::MOONBASE_INVALID);
    // When a version was asked for, the record must offer it as a prerelease of this product, or
    // there is nothing to download.
    if (version && !offered_prerelease(*record, product_id, *version))
        return std::unexpected(HubError::MOONBASE_NO_DOWNLOAD);

    const nlohmann::json* entry = mac_download(*record);
    if (entry == nullptr)
        return std::unexpected(HubError::MOONBASE_NO_DOWNLOAD);
    const std::string download_path = text(*entry, "path");
    const std::string download_prefix = std::string(products_path) + product_id + "/download/";
    // tenant_url must accept the download path against the store's origin and this product's
    // download prefix; otherwise the answer is MOONBASE_INVALID and no link is requested.
    if (!customer::tenant_url(store->origin(), download_path, download_prefix))
        return std::unexpected(HubError::MOONBASE_INVALID);
    // A missing or zero size is not an error (the value is then nullopt); only a size above
    // max_package_size fails.
    const auto size = stated_size(*entry);
    if (!size)
        return std::unexpected(size.error());
    // The expected bundles come from the same record and are later given both to the installer and
    // to inspect.
    std::vector<engine::BundleSpec> expected = engine::manifest_bundles(manifest_files(*record));

    const auto link = download_location(*store, session.account, session.access_token, download_path);
    if (!link)
        return std::unexpected(link.error());

    // The install folders are resolved and secured only now that the store has answered twice.
    auto paths = install::paths_for(app);
    if (!paths)
        return std::unexpected(HubError::INSTALL_STORAGE);
    // Every early return below leaves the folder to `folder`; after a successful download it is
    // moved into the install job.
    auto folder = platform::WorkFolder::create_in(paths->backups_dir, "moonbase-download-");
    if (!folder)
        return std::unexpected(HubError::INSTALL_STORAGE);
    std::filesystem::path package = folder->path() / "package.pkg";

    const auto downloaded =
        download_package(app, *store, *link, package, product_id, *size, cancelled(state, own_cancel_value));
    if (!downloaded)
        return std::unexpected(downloaded.error()); // the folder goes with `folder`

    // Everything the job needs is moved or copied into the lambda, so it does not depend on run's
    // frame; an empty join result becomes INSTALL_FAILED.
    auto installed = app.runtime()
                         .spawn_blocking([app, package = std::move(package), product_id, expected = std::move(expected),
                                          paths = std::move(*paths), folder = std::move(*folder), own_cancel_value]() mutable {
                             return install_blocking(app, std::move(package), std::move(product_id), std::move(expected),
                                                     std::move(paths), std::move(folder), own_cancel_value);
                         })
                         .join();
    if (!installed)
        return std::unexpected(HubError::INSTALL_FAILED);
    return std::move(*installed);
}

} // namespace

std::expected<std::optional<std::uint64_t>, HubError> stated_size(const nlohmann::json& entry)
{
    // Example: "size": 1048576 gives 1048576; "size": 0 or a string gives nullopt; an integer
    // above max_package_size gives MOONBASE_INVALID.
    const auto it = entry.find("size");
    // Only an integer written without fraction or exponent counts: 12.5, 1e3, -1 and 0 state nothing.
    if (it == entry.end() || !it->is_number_unsigned())
        return std::nullopt;
    const std::uint64_t size = it->get<std::uint64_t>();
    if (size == 0)
        return std::nullopt;
    if (size > max_package_size)
        return std::unexpected(HubError::MOONBASE_INVALID);
    return size;
}

std::expected<MoonbaseInstallation, HubError> moonbase_install(const framework::AppHandle& app, const MoonbaseContext& context,
                                                               MoonbaseState& state, const updates::OperationGate& gate,
                                                               const std::string& product_id,
                                                               const std::optional<std::string>& version)
{
    // A gate that is already held fails at once with OPERATIONS_BUSY, before run starts and so
    // without touching the cancel state.
    const auto held = gate.take();
    if (!held)
        return std::unexpected(HubError::OPERATIONS_BUSY);
    // The guard is released when this returns, after everything the run made is gone; a fault that
    // escapes the run is its abnormal end.
    try {
        return run(app, context, state, product_id, version);
    } catch (...) {
        return std::unexpected(HubError::INSTALL_FAILED);
    }
}

std::expected<MoonbaseInstallation, HubError> install_blocking(const framework::AppHandle& app, std::filesystem::path package,
                                                               std::string product_id,
                                                               std::vector<engine::BundleSpec> expected,
                                                               install::InstallPaths paths,
                                                               platform::WorkFolder download_folder,
                                                               std::uint64_t own_cancel_value)
{
    // Held here so that the folder is removed before this returns or unwinds, not whenever the pool
    // drops the job.
    platform::WorkFolder folder = std::move(download_folder);
    // Without a registered MoonbaseState the install ends as INSTALL_FAILED before the installer
    // is called.
    const auto* state = app.try_state<MoonbaseState>();
    if (state == nullptr)
        return std::unexpected(HubError::INSTALL_FAILED);
    const std::string tools = tool_root(app);
    // Checks registered as shared state take the place of the macOS tools' (a test's faulty ones),
    // as they do for the installation-state command.
    const install::MacChecks tool_checks(tools);
    const auto* registered = app.try_state<engine::PackageChecks>();
    // checks may refer to tool_checks, which is local, so it is valid only within this call.
    const engine::PackageChecks& checks = registered != nullptr ? *registered : tool_checks;
    engine::InstallEnvironment environment;
    environment.tool_root = tools;

    const auto receipt = engine::install_package(package, product_id, expected, paths, checks,
                                                 cancelled(*state, own_cancel_value), environment);
    // On failure the folder is removed before the error is returned; the result of that removal is
    // ignored.
    if (!receipt) {
        (void)folder.remove();
        return std::unexpected(receipt.error());
    }
    // The installation is inspected only after a successful receipt, with the same expected
    // bundles and checks, and before the download folder is removed.
    MoonbaseInstallation installation = engine::inspect(product_id, expected, paths, checks);
    (void)folder.remove();
    return installation;
}

} // namespace orvane_hub::moonbase_hub
