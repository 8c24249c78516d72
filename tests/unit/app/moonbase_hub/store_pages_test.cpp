/*
 * Tests how moonbase_open turns a destination word and an optional product id into one address
 * built from a StorePages value, then hands that address to an Opener. Anything it cannot map is
 * refused with MOONBASE_INVALID before the opener is called. The opener keeps every address it
 * receives, so each case can check exactly what was opened. It can also be made to fail, which
 * must come back as MOONBASE_BROWSER.
 */
#include <gtest/gtest.h>

#include "app/src/moonbase_hub/store_pages.hpp"

using namespace orvane_hub::moonbase_hub;
using orvane_hub::HubError;

namespace {

// Records the addresses it is asked to open instead of starting a browser.
class RecordingOpener final : public framework::Opener {
public:
    // Each successful open appends one address, so comparing the whole vector checks both which
    // address was opened and that it was opened only once.
    std::vector<std::string> opened;
    // When set, open_url returns an error without recording anything.
    bool fail { false };

    std::expected<void, std::string> open_url(const std::string& url) override
    {
        if (fail)
            return std::unexpected(std::string("no browser"));
        opened.push_back(url);
        return {};
    }
};

// The store base has no trailing slash, so the expected addresses show the code adding "/" for
// account and "/buy/<id>" for buy, while the invite address is used unchanged.
const StorePages pages { "https://store.example.test", "https://chat.example/invite/abc" };

} // namespace

TEST(MoonbaseOpen, OpensTheDestinationsAddress)
{
    struct Case {
        const char* destination;
        std::optional<std::string> product_id;
        std::string opened; // empty: refused with MOONBASE_INVALID
    };
    // Destination words match exactly, case and underscores included. Only buy reads and checks
    // the product id, so an invalid id is ignored for account and forgot_password. Buy is refused
    // for the well-formed "orvane-hub", an upper-case id, an empty id, a path-like id, or no id at
    // all.
    const Case cases[] = {
        { "account", std::nullopt, "https://store.example.test/" },
        { "account", "NOT valid!", "https://store.example.test/" },
        { "sign_up", std::nullopt, "https://store.example.test/sign-up" },
        { "forgot_password", "x", "https://store.example.test/forgot-password" },
        { "buy", "aurora-reverb", "https://store.example.test/buy/aurora-reverb" },
        { "buy", "trailing-", "https://store.example.test/buy/trailing-" },
        { "discord", "aurora", "https://chat.example/invite/abc" },
        { "buy", "orvane-hub", "" },
        { "buy", "Aurora", "" },
        { "buy", "", "" },
        { "buy", "../account", "" },
        { "buy", std::nullopt, "" },
        { "Account", std::nullopt, "" },
        { "sign-up", std::nullopt, "" },
        { "forgot-password", std::nullopt, "" },
        { "store", std::nullopt, "" },
        { "", std::nullopt, "" },
    };
    for (const auto& c : cases) {
        // A fresh opener per case keeps one case's recorded addresses out of the next.
        RecordingOpener opener;
        const auto result = moonbase_open(opener, pages, c.destination, c.product_id);
        if (c.opened.empty()) {
            ASSERT_FALSE(result) << c.destination;
            EXPECT_EQ(result.error(), HubError::MOONBASE_INVALID) << c.destination;
            // A refusal must come before the opener is called.
            EXPECT_TRUE(opener.opened.empty()) << c.destination;
        } else {
            EXPECT_TRUE(result) << c.destination;
            EXPECT_EQ(opener.opened, std::vector<std::string> { c.opened }) << c.destination;
        }
    }
}

TEST(MoonbaseOpen, AFailingBrowserAnswersBrowser)
{
    RecordingOpener opener;
    // The browser failure must surface as its own error, not as MOONBASE_INVALID.
    opener.fail = true;
    const auto result = moonbase_open(opener, pages, "account", std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), HubError::MOONBASE_BROWSER);
}
