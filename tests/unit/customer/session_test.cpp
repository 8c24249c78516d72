#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "customer/session.hpp"
#include "tests/support/scripted_store.hpp"

namespace {

using customer::Session;
using test_support::ScriptedStore;

nlohmann::json identity(const std::string& access)
{
    return { { "accessToken", access }, { "refreshToken", "r1" }, { "id", "c1" }, { "email", "a@b.c" }, { "name", "Ann" } };
}

TEST(Session, FromIdentityReadsTheKeysAndTheExpiryClaim)
{
    const auto session = Session::from_identity(identity(ScriptedStore::access_token(1'900'000'000)), 1000);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->customer, (customer::Customer { "c1", "Ann", "a@b.c" }));
    EXPECT_TRUE(session->refresh == "r1");
    EXPECT_EQ(session->expires, 1'900'000'000u);

    auto no_name = identity("x.y");
    no_name.erase("name");
    ASSERT_TRUE(Session::from_identity(no_name, 0));
    EXPECT_EQ(Session::from_identity(no_name, 0)->customer.name, "");
    no_name["name"] = 5;
    EXPECT_EQ(Session::from_identity(no_name, 0)->customer.name, "");

    for (const char* key : { "accessToken", "refreshToken", "id", "email" }) {
        auto empty = identity("x.y");
        empty[key] = "";
        EXPECT_FALSE(Session::from_identity(empty, 0)) << key;
        auto wrong_type = identity("x.y");
        wrong_type[key] = 1;
        EXPECT_FALSE(Session::from_identity(wrong_type, 0)) << key;
        auto missing = identity("x.y");
        missing.erase(key);
        EXPECT_FALSE(Session::from_identity(missing, 0)) << key;
    }
    // Tokens go into a header as they stand: any byte outside visible ASCII refuses the answer.
    for (const char* key : { "accessToken", "refreshToken" }) {
        for (const char* bad : { "x.y\r\nX-Injected: 1", "x.y z", "x.y\t", "x.y\x7f", "x.y\xc3\xa9" }) {
            auto answer = identity("x.y");
            answer[key] = bad;
            EXPECT_FALSE(Session::from_identity(answer, 0)) << key << " " << bad;
        }
    }
    EXPECT_TRUE(Session::from_identity(identity("!.~"), 0));
    EXPECT_FALSE(Session::from_identity(nullptr, 0));
    EXPECT_FALSE(Session::from_identity(nlohmann::json::array(), 0));
}

TEST(Session, AnUnreadableClaimLastsSixHundredSeconds)
{
    // {"exp":1.5} and {"exp":-1}, {"exp":"5"}, not JSON, and bad base64.
    const char* tokens[] = {
        "no-dot",
        "h.eyJleHAiOjEuNX0.s",
        "h.eyJleHAiOi0xfQ.s",
        "h.eyJleHAiOiI1In0.s",
        "h.bm90IGpzb24.s",
        "h.e*J.s",
        "h..s",
        "h.eyJ4IjoxfQ.s",
    };
    for (std::size_t i = 0; i < std::size(tokens); ++i) {
        const auto session = Session::from_identity(identity(tokens[i]), 5000);
        ASSERT_TRUE(session) << "token " << i;
        EXPECT_EQ(session->expires, 5600u) << "token " << i;
    }
}

TEST(Session, ClaimDecodesBothAlphabetsWithOrWithoutPadding)
{
    // {"exp":1700000000,"k":"??>"} and {"k":">>>?","exp":1700000000} in each alphabet: their "k"
    // values make "/" (or "_") and "+" (or "-") appear.
    EXPECT_EQ(customer::expiry_claim("h.eyJleHAiOjE3MDAwMDAwMDAsImsiOiI_Pz4ifQ.s"), 1'700'000'000u);
    EXPECT_EQ(customer::expiry_claim("h.eyJleHAiOjE3MDAwMDAwMDAsImsiOiI/Pz4ifQ==.s"), 1'700'000'000u);
    EXPECT_EQ(customer::expiry_claim("h.eyJrIjoiPj4-PyIsImV4cCI6MTcwMDAwMDAwMH0.s"), 1'700'000'000u);
    EXPECT_EQ(customer::expiry_claim("h.eyJrIjoiPj4+PyIsImV4cCI6MTcwMDAwMDAwMH0=.s"), 1'700'000'000u);
    EXPECT_EQ(customer::expiry_claim("h.eyJleHAiOjE3MDAwMDAwMDB9"), 1'700'000'000u);
    EXPECT_EQ(customer::expiry_claim("h.eyJleHAiOjE4NDQ2NzQ0MDczNzA5NTUxNjE1fQ.s"), 18446744073709551615u);
}

TEST(Session, FreshNeedsMoreThanThreeHundredSecondsLeft)
{
    Session s;
    s.expires = 10'000;
    EXPECT_TRUE(s.fresh(10'000 - 301));
    EXPECT_FALSE(s.fresh(10'000 - 300));
    EXPECT_FALSE(s.fresh(20'000));
    s.expires = 0;
    EXPECT_FALSE(s.fresh(0));
    s.expires = UINT64_MAX;
    EXPECT_FALSE(s.fresh(UINT64_MAX));
}

TEST(Session, StoredTextRoundTripsWithSortedKeys)
{
    const Session s { { "c\"1", "", "a@b.c" }, "acc", "ref", 42 };
    const std::string text = s.to_json();
    EXPECT_TRUE(text == R"({"access":"acc","email":"a@b.c","expires":42,"id":"c\"1","name":"","refresh":"ref","v":1})");
    EXPECT_TRUE(Session::from_json(text) == s);

    auto without = [&](const char* key) {
        auto document = nlohmann::json::parse(text);
        document.erase(key);
        return Session::from_json(document.dump());
    };
    ASSERT_TRUE(without("expires"));
    EXPECT_EQ(without("expires")->expires, 0u);
    ASSERT_TRUE(without("name"));
    EXPECT_EQ(without("name")->customer.name, "");
    ASSERT_TRUE(without("v"));
    EXPECT_FALSE(without("access"));
    EXPECT_FALSE(without("refresh"));
    EXPECT_FALSE(without("id"));
    EXPECT_FALSE(without("email"));

    EXPECT_TRUE(Session::from_json(R"({"access":"a","refresh":"r","id":"","email":""})"));
    EXPECT_FALSE(Session::from_json(R"({"access":"","refresh":"r","id":"i","email":"e"})"));
    EXPECT_FALSE(Session::from_json(R"({"access":"a\r\nX-Injected: 1","refresh":"r","id":"i","email":"e"})"));
    EXPECT_FALSE(Session::from_json(R"({"access":"a","refresh":"r\u00e9","id":"i","email":"e"})"));
    EXPECT_FALSE(Session::from_json(R"({"access":"a b","refresh":"r","id":"i","email":"e"})"));
    EXPECT_TRUE(Session::from_json(R"({"access":"!~","refresh":"!~","id":"i","email":"e"})"));
    EXPECT_EQ(Session::from_json(R"({"access":"a","refresh":"r","id":"i","email":"e","expires":-5})")->expires, 0u);
    EXPECT_FALSE(Session::from_json("not json"));
    EXPECT_FALSE(Session::from_json(""));
    EXPECT_FALSE(Session::from_json("[]"));
}

} // namespace
