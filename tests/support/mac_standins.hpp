#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The stand-in macOS tools of the build and the helpers that make fixtures with them.
namespace test_support {

// The tool root holding the stand-ins at the macOS paths (usr/sbin/pkgutil, usr/bin/codesign, ...).
std::filesystem::path standin_tool_root();

// A fixture helper of the build ("make-package", "seal-bundle").
std::filesystem::path fixture_tool(std::string_view name);

// Runs a fixture helper with `arguments`; throws when it fails, so a broken fixture stops the test
// instead of passing it for the wrong reason.
void run_fixture_tool(std::string_view name, const std::vector<std::string>& arguments);

} // namespace test_support
