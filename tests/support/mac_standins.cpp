#include "tests/support/mac_standins.hpp"

#include <stdexcept>

#include "platform/process.hpp"

namespace test_support {

std::filesystem::path standin_tool_root() { return HUB_STANDIN_TOOL_ROOT; }

std::filesystem::path fixture_tool(std::string_view name) { return std::filesystem::path(HUB_FIXTURE_TOOLS_DIR) / name; }

void run_fixture_tool(std::string_view name, const std::vector<std::string>& arguments)
{
    const auto result = platform::run_process(fixture_tool(name), arguments);
    if (!result)
        throw std::runtime_error(std::string(name) + " cannot start: " + result.error().message());
    if (!result->succeeded())
        throw std::runtime_error(std::string(name) + " failed: " + result->err);
}

} // namespace test_support
