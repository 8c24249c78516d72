/*
 * Tests the helpers behind sign-in: percent-encoding of query values, the choice of HubError from
 * an HTTP status and problem body, trimming of Unicode white space, and the length limits on
 * e-mail and password. Each case gives an input and its exact expected result.
 */
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "customer/customer_account.hpp"
#include "customer/identity.hpp"

namespace {

using orvane_hub::HubError;

TEST(QueryValue, EncodesEveryByteButTheUnreservedOnes)
{
    // Only letters, digits and - . _ ~ pass unchanged; '+' and '@' are encoded with uppercase hex.
    EXPECT_EQ(customer::query_value("a.b+c@d.example"), "a.b%2Bc%40d.example");
    EXPECT_EQ(customer::query_value("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(customer::query_value("a b\n/?&=%"), "a%20b%0A%2F%3F%26%3D%25");
    // A multi-byte UTF-8 character is encoded byte by byte.
    EXPECT_EQ(customer::query_value("\xC3\xA9"), "%C3%A9");
    EXPECT_EQ(customer::query_value(""), "");
}

TEST(SignInError, StatusAndProblemTextChooseTheCode)
{
    using J = nlohmann::json;
    struct Case {
        unsigned status;
        J answer;
        HubError expected;
    };
    // Only 403 reads the text. "confirm" in detail, in any case, wins even when "locked" is there
    // too; "locked" or "blocked" gives MOONBASE_LOCKED. The title is read only when detail is
    // absent, and a non-object body gives credentials. 401, 404 and 429 map to fixed codes, and
    // any other status, including a 500 with text, means unavailable.
    const Case cases[] = {
        { 400, nullptr, HubError::MOONBASE_CREDENTIALS },
        { 401, J { { "detail", "locked" } }, HubError::MOONBASE_CREDENTIALS },
        { 403, J { { "detail", "Please CONFIRM your e-mail address" } }, HubError::MOONBASE_EMAIL_UNCONFIRMED },
        { 403, J { { "detail", "Account is locked; confirmation pending" } }, HubError::MOONBASE_EMAIL_UNCONFIRMED },
        { 403, J { { "detail", "Account Blocked" } }, HubError::MOONBASE_LOCKED },
        { 403, J { { "title", "Locked" } }, HubError::MOONBASE_LOCKED },
        { 403, J { { "detail", nullptr }, { "title", "Locked" } }, HubError::MOONBASE_CREDENTIALS },
        { 403, J { { "detail", "Nope" }, { "title", "Locked" } }, HubError::MOONBASE_CREDENTIALS },
        { 403, nullptr, HubError::MOONBASE_CREDENTIALS },
        { 403, J::array({ "locked" }), HubError::MOONBASE_CREDENTIALS },
        { 404, nullptr, HubError::MOONBASE_NO_ACCOUNT },
        { 429, nullptr, HubError::MOONBASE_RATE_LIMITED },
        { 402, nullptr, HubError::MOONBASE_UNAVAILABLE },
        { 302, nullptr, HubError::MOONBASE_UNAVAILABLE },
        { 500, J { { "detail", "locked" } }, HubError::MOONBASE_UNAVAILABLE },
        { 100, nullptr, HubError::MOONBASE_UNAVAILABLE },
    };
    for (const auto& c : cases)
        EXPECT_EQ(customer::sign_in_error(c.status, c.answer), c.expected) << c.status << " " << c.answer.dump();
}

TEST(SignInChecks, TrimUnicodeSpaceAndCheckLengths)
{
    EXPECT_EQ(customer::trim_unicode_space(" \t\r\n a@b \n"), "a@b");
    // No-break space, ideographic space, line separator on the ends; inner spaces stay.
    EXPECT_EQ(customer::trim_unicode_space("\xC2\xA0\xE3\x80\x80" "a b@c" "\xE2\x80\xA8"), "a b@c");
    EXPECT_EQ(customer::trim_unicode_space("\xC3\xA9@x"), "\xC3\xA9@x");
    EXPECT_EQ(customer::trim_unicode_space("   "), "");

    // 318 a's plus "@b" is 320 bytes and passes, while 321 bytes fails, so 320 is the upper limit.
    const std::string local(320 - 2, 'a');
    EXPECT_TRUE(customer::acceptable_email(local + "@b"));
    EXPECT_FALSE(customer::acceptable_email(local + "@bc"));
    EXPECT_FALSE(customer::acceptable_email("ab"));
    EXPECT_FALSE(customer::acceptable_email(""));
    // Passwords may be 1 to 1024 bytes, and a lone space counts, so no trimming happens here.
    EXPECT_TRUE(customer::acceptable_password(std::string(1024, 'p')));
    EXPECT_FALSE(customer::acceptable_password(std::string(1025, 'p')));
    EXPECT_FALSE(customer::acceptable_password(""));
    EXPECT_TRUE(customer::acceptable_password(" "));
}

} // namespace
