/*
 * Tests tenant_url and same_tenant_path, which decide whether an address may be requested. It must
 * begin with the store origin byte for byte, continue with the given path prefix, and hold no dot
 * segment, fragment, backslash or control byte. same_tenant_path also accepts a bare path that
 * starts with the prefix. Overloads that take the origin explicitly apply the same rules to a
 * local origin with a port.
 */
#include <string>

#include <gtest/gtest.h>

#include "customer/store_endpoint.hpp"
#include "customer/url_guard.hpp"

namespace {

TEST(UrlGuard, KeepsAddressesOnTheStoreAndUnderThePrefix)
{
    const std::string o(customer::STORE_ORIGIN);
    const std::string p = "/api/customer/";
    struct Case {
        std::string url;
        bool tenant;
    };
    // "..b" and ".." inside a query value are not dot segments and pass; a segment that is exactly
    // "." or "..", or percent-encoded as %2e%2e, is refused wherever it ends.
    const Case cases[] = {
        { o + "/api/customer/", true },
        { o + "/api/customer/inventory/products?includeManifests=true&pageSize=50", true },
        { o + "/api/customer/inventory/products/", true },
        { o + "/api/customer/a/..b", true },
        { o + "/api/customer/a/..b?x=1", true },
        { o + "/api/customer/a?x=..", true },
        // The client squashes a dot segment that ends where the query begins.
        { o + "/api/customer/..?x=1", false },
        { o + "/api/customer/a/..?x=1", false },
        { o + "/api/customer/a/.?x=1", false },
        { o + "/api/customer/..?x=/b", false },
        { o + "/api/customer/inventory/products/x/download/..?redirect=false", false },
        { o + "/api/customer//double", true },
        { o + "/api/customer/with space", true },
        { o + "/api/customer/./x", false },
        { o + "/api/customer/../admin", false },
        { o + "/api/customer/a/..", false },
        { o + "/api/customer/a/.", false },
        { o + "/api/customer/%2e%2e/admin", false },
        { o + "/api/customer/a#frag", false },
        { o + "/api/customer/a\\b", false },
        { o + "/api/customer/a\rb", false },
        { o + "/api/customer/a\nb", false },
        // Every control byte: a NUL would cut the address where the HTTP layer reads a C string, so
        // that a segment ".." followed by it would go out as "..".
        { o + std::string("/api/customer/a/..\0tail", 23), false },
        { o + std::string("/api/customer/a\0", 16), false },
        { o + "/api/customer/a\x01", false },
        { o + "/api/customer/a\tb", false },
        { o + "/api/customer/a\x1f", false },
        { o + "/api/customer/a\x7f", false },
        { o + "/api/customer/a?x=\x1b", false },
        // Bytes of a UTF-8 character are not control bytes.
        { o + "/api/customer/caf\xc3\xa9", true },
        { o + "/api/other/", false },
        { o + "/api/customer", false },
        { o + ":8443/api/customer/", false },
        { o + ".evil.example/api/customer/", false },
        { o + "@evil.example/api/customer/", false },
        { "/api/customer/", false },
        { "", false },
        { o.substr(0, o.size() - 1), false },
        { "http://" + o.substr(8) + "/api/customer/", false },
    };
    // The prefix check needs the trailing slash: "/api/customer" alone and "/api/other/" fail.
    for (const auto& c : cases)
        EXPECT_EQ(customer::tenant_url(c.url, p), c.tenant) << c.url;

    // An upper-case letter in the host makes the origin differ.
    std::string shouted = o + "/api/customer/";
    shouted[8] = static_cast<char>(std::toupper(static_cast<unsigned char>(shouted[8])));
    EXPECT_FALSE(customer::tenant_url(shouted, p));
}

TEST(UrlGuard, SameTenantPathAcceptsABarePath)
{
    const std::string o(customer::STORE_ORIGIN);
    // A bare path is accepted when it starts with the prefix and stays below it; a different
    // product segment or a trailing dot segment is refused.
    EXPECT_TRUE(customer::same_tenant_path("/api/customer/inventory/products/x/download/mac", "/api/customer/inventory/products/x/download/"));
    EXPECT_TRUE(customer::same_tenant_path(o + "/api/customer/storefront", "/api/customer/"));
    EXPECT_FALSE(customer::same_tenant_path("/api/customer/inventory/products/y/download/mac", "/api/customer/inventory/products/x/download/"));
    EXPECT_FALSE(customer::same_tenant_path("/api/customer/../x", "/api/customer/"));
    EXPECT_FALSE(customer::same_tenant_path("/api/customer/inventory/products/x/download/..", "/api/customer/inventory/products/x/download/"));
    EXPECT_FALSE(customer::same_tenant_path("/api/customer/inventory/products/x/download/..?redirect=false",
                                            "/api/customer/inventory/products/x/download/"));
    // tenant_url, unlike same_tenant_path, requires the full origin.
    EXPECT_FALSE(customer::tenant_url("/api/customer/storefront", "/api/customer/"));
}

TEST(UrlGuard, WorksAgainstAnOriginWithAPort)
{
    // Test and demo stores are "https://127.0.0.1:PORT", longer or shorter than the release origin.
    const std::string o = "https://127.0.0.1:41234";
    EXPECT_TRUE(customer::tenant_url(o, o + "/api/customer/storefront", "/api/customer/"));
    // The origin must be followed straight by the path, so an extra digit or a shorter port both
    // fail instead of matching as a prefix.
    EXPECT_FALSE(customer::tenant_url(o, o + "5/api/customer/storefront", "/api/customer/"));
    EXPECT_FALSE(customer::tenant_url(o, "https://127.0.0.1:4123/api/customer/storefront", "/api/customer/"));
    EXPECT_FALSE(customer::tenant_url(o, o + "/api/customer/../storefront", "/api/customer/"));
    EXPECT_TRUE(customer::same_tenant_path(o, o + "/api/customer/x", "/api/customer/"));
}

} // namespace
