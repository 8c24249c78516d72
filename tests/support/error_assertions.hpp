#pragma once

#include <expected>
#include <optional>

#include <gtest/gtest.h>

#include "platform/hub_error.hpp"

namespace test_support {

// Asserts that `result` failed with `code`. On a mismatch it names the codes only: a successful
// result may hold a token or a session, which a test never prints.
//     EXPECT_TRUE(test_support::failed_with(account.token(Force::No), HubError::MOONBASE_STATE));
template <class T>
::testing::AssertionResult failed_with(const std::expected<T, orvane_hub::HubError>& result, orvane_hub::HubError code)
{
    if (result.has_value())
        return ::testing::AssertionFailure() << "succeeded, expected " << code;
    if (result.error() != code)
        return ::testing::AssertionFailure() << "failed with " << result.error() << ", expected " << code;
    return ::testing::AssertionSuccess();
}

// The error of a result, or none when it succeeded: for tables whose cases expect either.
template <class T, class E>
std::optional<E> error_of(const std::expected<T, E>& result)
{
    return result ? std::nullopt : std::optional<E>(result.error());
}

} // namespace test_support
