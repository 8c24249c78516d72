/*
 * Checks that inspect reports a product's state, as installed, incomplete, version, formats and
 * missing, from its receipt or from a caller's list of expected bundles. Each block builds a fresh
 * InstallFixture and puts signed bundles in the plug-in folders, either directly or through a real
 * install. Some blocks then write a receipt, and each compares what inspect returns with an
 * expected MoonbaseInstallation, either whole or as JSON text. The helpers fix the product id to
 * "echo-suite".
 */
#include <gtest/gtest.h>

#include "app/src/downloads/install/moonbase/inspect.hpp"
#include "tests/integration/install/install_fixture.hpp"
#include "tests/support/mac_standins.hpp"

using namespace install_test;
using test_support::BundleFixture;

namespace {

// Installs bundles straight into the plug-in folders, as a finished install leaves them.
void place(InstallFixture& fx, const std::vector<BundleFixture>& bundles)
{
    // The folder is chosen by extension alone: a name ending in ".vst3" goes to vst3_dir, and any
    // other name goes to components_dir.
    for (const auto& b : bundles)
        test_support::make_bundle(b.name.ends_with(".vst3") ? fx.paths().vst3_dir : fx.paths().components_dir, b);
}

void write_receipt(InstallFixture& fx, const std::string& text)
{
    // Writes the text as given, so a case can put malformed or hostile JSON exactly where inspect
    // looks for the receipt.
    test_support::write_file(receipt_path(fx.paths().receipts_dir, "echo-suite"), text);
}

// An empty expected list makes inspect read the receipt; a non-empty one is used instead of it.
MoonbaseInstallation state(InstallFixture& fx, std::vector<BundleSpec> expected = {})
{
    return inspect("echo-suite", expected, fx.paths(), fx.checks());
}

// Lists A.vst3 before A.component, so the formats come out as ["vst3","au"] in that order.
const std::string a_and_a_receipt =
    R"({"product_id":"echo-suite","version":"1.0.0","bundles":[{"format":"vst3","bundle_name":"A.vst3"},{"format":"au","bundle_name":"A.component"}]})";

} // namespace

TEST(Inspect, ReportsFromTheReceiptOrTheExpectedBundles)
{
    {
        InstallFixture fx;
        // With no receipt and no bundles, missing stays empty and version is null: only bundles
        // that some source names can be missing.
        EXPECT_EQ(to_json_text(state(fx)), R"({"installed":false,"incomplete":false,"version":null,"formats":[],"missing":[]})");
    }
    {
        InstallFixture fx;
        place(fx, { { "A.vst3", "1.3.0" }, { "A.component", "1.2.9" } });
        write_receipt(fx, a_and_a_receipt);
        // Both bundles are found, and the reported version is 1.2.9, the lower of 1.3.0 and 1.2.9.
        EXPECT_EQ(to_json_text(state(fx)), R"({"installed":true,"incomplete":false,"version":"1.2.9","formats":["vst3","au"],"missing":[]})");
        // Expected bundles take the receipt's place entirely.
        EXPECT_EQ(state(fx, { { "vst3", "A.vst3" }, { "vst3", "B.vst3" } }),
                  (MoonbaseInstallation { false, true, "1.3.0", { "vst3" }, { "B.vst3" } }));
        // When no expected bundle is found, the result is neither installed nor incomplete, and it
        // has no version.
        EXPECT_EQ(state(fx, { { "vst3", "C.vst3" }, { "au", "C.component" } }),
                  (MoonbaseInstallation { false, false, std::nullopt, {}, { "C.vst3", "C.component" } }));
    }
    {
        InstallFixture fx;
        place(fx, { { "A.vst3", "2.0.0" }, { "B.vst3", "2.0.0" } });
        // formats repeats "vst3" for each bundle found; duplicates are not merged.
        EXPECT_EQ(state(fx, { { "vst3", "A.vst3" }, { "vst3", "B.vst3" } }),
                  (MoonbaseInstallation { true, false, "2.0.0", { "vst3", "vst3" }, {} }));
    }
}

TEST(Inspect, AcceptsOnlyAValidReceiptOfThisProduct)
{
    // Surrounding white space, bundles written as pairs and a nested key the reader does not know
    // are all part of one accepted receipt.
    const std::string key_order_and_extra =
        R"( {"bundles":[["vst3","A.vst3"]],"note":{"x":[1,2]},"version":"1","product_id":"echo-suite"} )";
    struct Case {
        std::string name;
        std::string receipt;
        bool used;
    };
    // Only A.vst3 is placed, so an accepted receipt that names just A.vst3 reports installed, and
    // a rejected one leaves nothing to find.
    const Case cases[] {
        { "keys in any order, an unknown key", key_order_and_extra, true },
        { "array form", R"(["echo-suite","1",[{"format":"vst3","bundle_name":"A.vst3"}]])", true },
        { "another product", R"({"product_id":"other","version":"1","bundles":[["vst3","A.vst3"]]})", false },
        { "a key twice", R"({"product_id":"echo-suite","product_id":"echo-suite","version":"1","bundles":[["vst3","A.vst3"]]})", false },
        { "a key missing", R"({"product_id":"echo-suite","bundles":[["vst3","A.vst3"]]})", false },
        { "a version that is no string", R"({"product_id":"echo-suite","version":1,"bundles":[["vst3","A.vst3"]]})", false },
        { "format not the name's", R"({"product_id":"echo-suite","version":"1","bundles":[["au","A.vst3"]]})", false },
        { "not a bundle name", R"({"product_id":"echo-suite","version":"1","bundles":[["vst3","../A.vst3"]]})", false },
        { "text after the value", a_and_a_receipt + "x", false },
        { "array of two", R"(["echo-suite",[["vst3","A.vst3"]]])", false },
    };
    for (const auto& c : cases) {
        InstallFixture fx;
        place(fx, { { "A.vst3", "1.0.0" } });
        write_receipt(fx, c.receipt);
        // installed stands in for "the receipt was used".
        EXPECT_EQ(state(fx).installed, c.used) << c.name;
    }
}

TEST(Inspect, ReadsAReceiptOfUpTo2MiB)
{
    // 2 MiB is 2097152 bytes. That exact size is read, and 2097153 is refused.
    for (const std::size_t size : { std::size_t { 2 * 1024 * 1024 }, std::size_t { 2 * 1024 * 1024 + 1 } }) {
        InstallFixture fx;
        place(fx, { { "A.vst3", "1.0.0" }, { "A.component", "1.0.0" } });
        std::string receipt = a_and_a_receipt;
        receipt.resize(size, ' '); // white space after the value is allowed
        write_receipt(fx, receipt);
        EXPECT_EQ(state(fx).installed, size == 2 * 1024 * 1024) << size;
    }
    {
        InstallFixture fx;
        place(fx, { { "A.vst3", "1.0.0" }, { "A.component", "1.0.0" } });
        test_support::write_file(fx.scratch("receipt.json"), a_and_a_receipt);
        // The target holds a valid receipt, yet a receipt reached through a symlink is not used.
        fs::create_symlink(fx.scratch("receipt.json"), receipt_path(fx.paths().receipts_dir, "echo-suite"));
        EXPECT_FALSE(state(fx).installed);
    }
}

TEST(Inspect, CountsOnlyRealSignedFolders)
{
    InstallFixture fx;
    // Good stays sealed. Tampered is changed after sealing, Elsewhere is moved out and linked
    // back, and File.vst3 is a plain file.
    place(fx, { { "Good.vst3", "1.0.0" }, { "Tampered.vst3", "1.0.0" }, { "Elsewhere.vst3", "1.0.0" } });
    // Overwriting the bundle's executable after sealing makes its signature check fail.
    test_support::write_file(fx.paths().vst3_dir / "Tampered.vst3/Contents/MacOS/Tampered", "changed");
    fs::rename(fx.paths().vst3_dir / "Elsewhere.vst3", fx.scratch("Elsewhere.vst3"));
    fs::create_directory_symlink(fx.scratch("Elsewhere.vst3"), fx.paths().vst3_dir / "Elsewhere.vst3");
    test_support::write_file(fx.paths().vst3_dir / "File.vst3", "a file");
    // A signed bundle whose version cannot be read is still found.
    const auto unversioned = test_support::make_bundle(fx.paths().vst3_dir, { "NoVersion.vst3", "1.0.0" });
    test_support::write_file(unversioned / "Contents/Info.plist", "<plist version=\"1.0\"><dict></dict></plist>");
    // Resealing after the Info.plist edit means only the version read fails, while the signature
    // still holds.
    test_support::run_fixture_tool("seal-bundle", { unversioned.string(), hub_settings::team_identifier });

    // Only Good and NoVersion count, so formats has two "vst3". The version 1.0.0 comes from Good,
    // because NoVersion has none, and the rest are missing in expected order.
    EXPECT_EQ(state(fx, { { "vst3", "Tampered.vst3" }, { "vst3", "Good.vst3" }, { "vst3", "Elsewhere.vst3" },
                          { "vst3", "File.vst3" }, { "vst3", "NoVersion.vst3" } }),
              (MoonbaseInstallation { false, true, "1.0.0", { "vst3", "vst3" }, { "Tampered.vst3", "Elsewhere.vst3", "File.vst3" } }));
    // Every expected bundle is found, so the result is installed even though no version could be
    // read.
    EXPECT_EQ(state(fx, { { "vst3", "NoVersion.vst3" } }), (MoonbaseInstallation { true, false, std::nullopt, { "vst3" }, {} }));
}

TEST(Inspect, ReportsTheFirstExaminedOfEqualVersions)
{
    InstallFixture fx;
    place(fx, { { "A.vst3", "1.2" }, { "B.vst3", "1.2.0" }, { "C.vst3", "1.3" } });
    // "1.2" and "1.2.0" compare equal and below "1.3", so the first of the two in expected order
    // wins: A's "1.2" here and B's "1.2.0" in the next call.
    EXPECT_EQ(state(fx, { { "vst3", "C.vst3" }, { "vst3", "A.vst3" }, { "vst3", "B.vst3" } }).version, "1.2");
    EXPECT_EQ(state(fx, { { "vst3", "B.vst3" }, { "vst3", "A.vst3" } }).version, "1.2.0");
}

TEST(Inspect, SeesWhatAnInstallWrote)
{
    InstallFixture fx;
    ASSERT_TRUE(fx.install(fx.package("p.pkg", { { "Echo.vst3", "4.1.0" }, { "Echo.component", "4.1.0" } })));
    // The install's own receipt is what inspect reads when no expected list is given.
    EXPECT_EQ(to_json_text(state(fx)), R"({"installed":true,"incomplete":false,"version":"4.1.0","formats":["vst3","au"],"missing":[]})");
    fs::remove_all(fx.paths().components_dir / "Echo.component");
    // With the AU removed, the version still comes from the remaining VST3, and missing names the
    // removed bundle.
    EXPECT_EQ(to_json_text(state(fx)), R"({"installed":false,"incomplete":true,"version":"4.1.0","formats":["vst3"],"missing":["Echo.component"]})");
}
