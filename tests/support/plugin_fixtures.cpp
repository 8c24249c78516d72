/*
 * Builds plug-in bundles and installer packages on disk for tests. make_bundle writes a bundle's
 * Info.plist and a pseudo-random executable. Only after both files exist does it run the
 * seal-bundle fixture tool on the folder. make_payload_root calls make_bundle once per entry,
 * under the macOS plug-in folder for that bundle's format. make_package then passes such roots to
 * the make-package fixture tool.
 */
#include "tests/support/plugin_fixtures.hpp"

#include <array>
#include <cstdint>
#include <fstream>
#include <stdexcept>

#include <sys/stat.h>

#include "tests/support/mac_standins.hpp"
#include "tests/support/temp_dir.hpp"

namespace test_support {

namespace fs = std::filesystem;

namespace {

std::string info_plist(const BundleFixture& fixture)
{
    // The name without its extension is both CFBundleExecutable and the executable's file name, so
    // "Echo.vst3" gives "Echo".
    const auto stem = fs::path(fixture.name).stem().string();
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n"
           "\t<key>CFBundleExecutable</key>\n\t<string>" + stem + "</string>\n"
           "\t<key>CFBundleIdentifier</key>\n\t<string>com.orvane." + stem + "</string>\n"
           "\t<key>CFBundleShortVersionString</key>\n\t<string>" + fixture.version + "</string>\n"
           "</dict>\n</plist>\n";
}

// Bytes that do not compress, different for every bundle name and version, written in blocks so
// that large bundles cost no more memory than small ones.
void write_executable(const fs::path& path, const BundleFixture& fixture)
{
    // Seeds an xorshift generator from name and version; OR-ing in 1 keeps the seed nonzero, since
    // a zero state would only ever produce zeros.
    std::uint64_t state = std::hash<std::string> {}(fixture.name + "\n" + fixture.version) | 1;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::array<std::uint64_t, 8192> block;
    std::size_t left = fixture.executable_bytes;
    while (left > 0) {
        for (auto& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        // Each pass makes 8192 words, 65536 bytes, and writes only what is still owed. The default
        // 4096 takes one pass and writes its first 4096 bytes. A request for 100000 bytes writes a
        // full block, then 34464 bytes of a second.
        const std::size_t n = std::min(left, sizeof block);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        left -= n;
    }
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    ::chmod(path.c_str(), 0755);
}

} // namespace

fs::path make_bundle(const fs::path& parent, const BundleFixture& fixture)
{
    const fs::path bundle = parent / fixture.name;
    fs::create_directories(bundle / "Contents/MacOS");
    write_file(bundle / "Contents/Info.plist", info_plist(fixture));
    write_executable(bundle / "Contents/MacOS" / fs::path(fixture.name).stem(), fixture);
    run_fixture_tool("seal-bundle", { bundle.string(), fixture.team });
    return bundle;
}

fs::path make_payload_root(const fs::path& root, const std::vector<BundleFixture>& bundles)
{
    for (const auto& bundle : bundles) {
        const bool vst3 = fs::path(bundle.name).extension() == ".vst3";
        make_bundle(root / "Library/Audio/Plug-Ins" / (vst3 ? "VST3" : "Components"), bundle);
    }
    // Also made here so that an empty bundle list still leaves an existing root.
    fs::create_directories(root);
    return root;
}

void make_package(const fs::path& out, const std::vector<fs::path>& roots, const PackageFixture& options)
{
    std::vector<std::string> arguments;
    if (options.is_signed)
        arguments.push_back("--signed");
    if (options.notarized)
        arguments.push_back("--notarized");
    // Flags come first, then the team, the output path and the roots in the given order.
    arguments.insert(arguments.end(), { "--team", options.team, out.string() });
    for (const auto& root : roots)
        arguments.push_back(root.string());
    run_fixture_tool("make-package", arguments);
}

} // namespace test_support
