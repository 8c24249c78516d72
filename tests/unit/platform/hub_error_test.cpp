/*
 * Checks that every HubError code serializes to a JSON object holding only its code, and comes
 * back through from_code.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/hub_error.hpp"

using orvane_hub::HubError;

TEST(HubError, EveryCodeCrossesTheWireAsAnObjectWithOnlyItsCode)
{
    // Walks the codes by casting 0 to code_count-1 to Code, which relies on the codes being
    // numbered contiguously from zero.
    for (std::size_t i = 0; i < HubError::code_count; ++i) {
        const HubError error(static_cast<HubError::Code>(i));
        const auto wire = nlohmann::json::parse(error.to_json());
        ASSERT_TRUE(wire.is_object());
        EXPECT_EQ(wire.size(), 1u);
        EXPECT_EQ(wire.at("code").get<std::string>(), error.code());
        EXPECT_EQ(HubError::from_code(error.code()), error);
    }
    EXPECT_EQ(HubError(HubError::OPERATIONS_BUSY).to_json(), R"({"code":"OPERATIONS_BUSY"})");
    // A name that matches no code gives nullopt.
    EXPECT_EQ(HubError::from_code("install_storage"), std::nullopt);
}
