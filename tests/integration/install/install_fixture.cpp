#include "tests/integration/install/install_fixture.hpp"

#include <algorithm>
#include <stdexcept>

#include "tests/support/mac_standins.hpp"

namespace install_test {

// m_scratch_owner is declared before m_scratch, so it already exists when its path is read here.
InstallFixture::InstallFixture()
    : m_scratch(m_scratch_owner.path()), m_checks(test_support::standin_tool_root())
{
    auto paths = orvane_hub::downloads::install::paths_for(
        m_home.path(), m_home / "Library/Application Support/com.orvane.hub");
    // A fixture without paths cannot run any test, so construction throws.
    if (!paths)
        throw std::runtime_error("paths_for failed");
    m_paths = *paths;
    if (!m_paths.ensure_set())
        throw std::runtime_error("ensure_set failed");
}

fs::path InstallFixture::package(const std::string& name, const std::vector<test_support::BundleFixture>& bundles,
                                 const test_support::PackageFixture& options)
{
    // The counter gives each package its own payload root, such as root-1 and root-2, so that
    // several packages in one test never share files.
    const fs::path root = scratch("root-" + std::to_string(++m_packages)) / "plugins";
    test_support::make_payload_root(root, bundles);
    const fs::path out = scratch(name);
    test_support::make_package(out, { root }, options);
    return out;
}

std::expected<MoonbaseReceipt, HubError> InstallFixture::install(const fs::path& package, std::vector<BundleSpec> expected,
                                                                 Cancelled cancelled,
                                                                 std::optional<InstallEnvironment> environment)
{
    InstallEnvironment env = environment.value_or(InstallEnvironment {});
    env.tool_root = test_support::standin_tool_root().string();
    return install_package(package, "echo-suite", expected, m_paths, m_checks, cancelled, env);
}

std::map<std::string, std::string> InstallFixture::plugin_folders() const
{
    std::map<std::string, std::string> entries;
    for (const auto& folder : { m_paths.vst3_dir, m_paths.components_dir }) {
        for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
            // Keys are paths relative to the home folder, and the map keeps them sorted, so two
            // snapshots compare entry by entry.
            const auto key = it->path().lexically_relative(m_paths.home_dir).string();
            // The recursive iterator does not descend through directory links by default, so a
            // link is recorded by its target, not by its contents.
            if (it->is_symlink())
                entries[key] = "link to " + fs::read_symlink(it->path()).string();
            else if (it->is_regular_file())
                entries[key] = test_support::read_file(it->path());
            else
                entries[key] = "folder";
        }
    }
    return entries;
}

std::vector<std::string> InstallFixture::leftovers() const
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_paths.backups_dir))
        names.push_back(entry.path().filename().string());
    // directory_iterator yields entries in an unspecified order, so sorting makes the list
    // comparable.
    std::ranges::sort(names);
    return names;
}

std::optional<std::string> InstallFixture::receipt(const std::string& product_id) const
{
    const auto path = receipt_path(m_paths.receipts_dir, product_id);
    // nullopt separates "no receipt" from a receipt whose text is empty.
    if (!fs::exists(path))
        return std::nullopt;
    return test_support::read_file(path);
}

} // namespace install_test
