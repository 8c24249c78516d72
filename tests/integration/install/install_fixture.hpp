#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/src/downloads/install/install_paths.hpp"
#include "app/src/downloads/install/mac_checks.hpp"
#include "app/src/downloads/install/moonbase/install_package.hpp"
#include "tests/support/plugin_fixtures.hpp"
#include "tests/support/temp_dir.hpp"

namespace install_test {

namespace fs = std::filesystem;
using orvane_hub::HubError;
using orvane_hub::downloads::install::InstallPaths;
using orvane_hub::downloads::install::MacChecks;
using namespace orvane_hub::downloads::install::moonbase;

// The real stand-in checks, with a hook that sees (and may fail) every signature check.
class HookedChecks final : public PackageChecks {
public:
    explicit HookedChecks(fs::path tool_root) : m_real(std::move(tool_root)) {}

    std::function<std::optional<HubError>(const fs::path&)> on_signature;

    std::expected<void, HubError> idle(const fs::path& dest) const override { return m_real.idle(dest); }
    std::expected<void, HubError> signature(const fs::path& bundle) const override
    {
        if (on_signature) {
            if (auto failure = on_signature(bundle))
                return std::unexpected(*failure);
        }
        return m_real.signature(bundle);
    }
    std::expected<void, HubError> package(const fs::path& pkg) const override { return m_real.package(pkg); }
    std::expected<void, HubError> expand(const fs::path& pkg, const fs::path& dest) const override
    {
        return m_real.expand(pkg, dest);
    }
    std::optional<std::string> version(const fs::path& bundle) const override { return m_real.version(bundle); }

private:
    MacChecks m_real;
};

// A private home with its install folders secured, a scratch folder for packages, and the stand-in
// tools of the build.
class InstallFixture {
public:
    InstallFixture();

    const InstallPaths& paths() const { return m_paths; }
    HookedChecks& checks() { return m_checks; }
    fs::path scratch(const std::string& name) const { return m_scratch / name; }

    // A signed, notarised package whose one component installs `bundles`.
    fs::path package(const std::string& name, const std::vector<test_support::BundleFixture>& bundles,
                     const test_support::PackageFixture& options = {});

    std::expected<MoonbaseReceipt, HubError> install(const fs::path& package, std::vector<BundleSpec> expected = {},
                                                     Cancelled cancelled = [] { return false; },
                                                     std::optional<InstallEnvironment> environment = std::nullopt);

    // Every entry under both plug-in folders: a file's path and content, a link's target, a folder's
    // name; so that "nothing changed" can be compared whole.
    std::map<std::string, std::string> plugin_folders() const;
    // The entries of the backups folder (the work folders left behind).
    std::vector<std::string> leftovers() const;
    std::optional<std::string> receipt(const std::string& product_id) const;

private:
    test_support::TempDir m_home;
    test_support::TempDir m_scratch_owner;
    fs::path m_scratch;
    InstallPaths m_paths;
    HookedChecks m_checks;
    int m_packages { 0 };
};

} // namespace install_test
