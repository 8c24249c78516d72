/*
 * Tests the install receipt of a product: receipt_to_json writes a compact JSON object with
 * product_id, version and bundles in that order, parse_receipt reads it back, and receipt_path
 * names its file inside a receipts folder. The reading cases accept either the object form or a
 * three-element array form. They reject duplicate keys, missing or null fields, wrong shapes,
 * trailing content, a byte order mark and empty input.
 */
#include <gtest/gtest.h>

#include "app/src/downloads/install/moonbase/receipt.hpp"

using namespace orvane_hub::downloads::install::moonbase;

TEST(Receipt, WritesCompactJsonInFieldOrder)
{
    const MoonbaseReceipt receipt { "echo", "1.2.3", { { "vst3", "Echo.vst3" }, { "au", "Echo.component" } } };
    const auto text = receipt_to_json(receipt);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({"product_id":"echo","version":"1.2.3","bundles":[{"format":"vst3","bundle_name":"Echo.vst3"},{"format":"au","bundle_name":"Echo.component"}]})");
    // Round trip: the written text parses back to an equal receipt.
    EXPECT_EQ(parse_receipt(*text), receipt);
    // A version that is not valid UTF-8 makes writing fail with DOWNLOAD_INVALID instead of
    // producing bad JSON.
    EXPECT_EQ(receipt_to_json({ "echo", "\xff", {} }), std::unexpected(orvane_hub::HubError::DOWNLOAD_INVALID));
    // The file name joins a fixed prefix, the product id and ".json", directly under the given
    // folder.
    EXPECT_EQ(receipt_path("/r", "echo"), std::filesystem::path("/r/moonbase-echo.json"));
}

TEST(Receipt, ReadsTheObjectOrTheArrayForm)
{
    const MoonbaseReceipt one { "echo", "1", { { "vst3", "E.vst3" } } };
    struct Case {
        std::string text;
        bool ok;
    };
    // Unknown keys are ignored and key order is free; each bundle may be an object or a
    // two-element array, and whitespace around the document is allowed.
    const Case cases[] {
        { R"({"version":"1","bundles":[["vst3","E.vst3"]],"product_id":"echo"})", true },
        { " \n{\"product_id\":\"echo\",\"x\":[{\"y\":null}],\"version\":\"1\",\"bundles\":[{\"bundle_name\":\"E.vst3\",\"format\":\"vst3\"}]}\t", true },
        { R"(["echo","1",[["vst3","E.vst3"]]])", true },
        { R"(["echo","1"])", false },
        { R"(["echo","1",[],"x"])", false },
        { R"({"product_id":"echo","version":"1","version":"1","bundles":[["vst3","E.vst3"]]})", false },
        { R"({"product_id":"echo","version":"1","bundles":[{"format":"vst3","format":"vst3","bundle_name":"E.vst3"}]})", false },
        { R"({"product_id":"echo","bundles":[["vst3","E.vst3"]]})", false },
        { R"({"product_id":"echo","version":null,"bundles":[["vst3","E.vst3"]]})", false },
        { R"({"product_id":"echo","version":"1","bundles":{}})", false },
        { R"({"product_id":"echo","version":"1","bundles":[["vst3"]]})", false },
        { R"({"product_id":"echo","version":"1","bundles":[["vst3","E.vst3"]]} {})", false },
        { R"("echo")", false },
        { "\xEF\xBB\xBF" R"({"product_id":"echo","version":"1","bundles":[["vst3","E.vst3"]]})", false },
        { "", false },
    };
    for (const auto& c : cases) {
        const auto read = parse_receipt(c.text);
        EXPECT_EQ(read.has_value(), c.ok) << c.text;
        // Only accepted texts are compared, and each must equal the one receipt above.
        if (read && c.ok) {
            EXPECT_EQ(*read, one) << c.text;
        }
    }
}
