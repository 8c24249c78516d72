// Drives the store simulator over real TLS with libcurl and checks what later tests rely on:
// sign-in outcomes per account kind, token expiry, refresh and revoke, paging, records, the
// download link forms, package files and the fault switches.

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <openssl/evp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/store_sim.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using nlohmann::json;
using test_support::StoreSim;

// The outcome of one fetch: code is curl's transfer result, and status stays 0 when no response
// arrived. Body and headers hold whatever was received, even when the transfer failed part-way.
struct Reply {
    CURLcode code { CURLE_OK };
    long status { 0 };
    std::string body;
    // A repeated header keeps its last value.
    std::map<std::string, std::string> headers; // names in lower case

    // json::parse throws on a body that is not JSON, so a test that calls this on such a body
    // fails with an exception.
    json document() const { return json::parse(body); }
    // An absent header answers an empty string, which the chunked check relies on for
    // content-length.
    std::string header(const std::string& lower_case_name) const
    {
        const auto found = headers.find(lower_case_name);
        return found == headers.end() ? std::string() : found->second;
    }
};

// Builds the options for fetch; by default it is a GET with no extra headers, a ten-second limit
// and the simulator's CA trusted.
struct Request {
    std::string method = "GET";
    std::vector<std::string> headers;
    std::string body;
    long timeout_ms { 10000 };
    bool trust_ca { true };

    // Each header is a whole "Name: value" line, the form curl takes.
    Request& header(std::string line) { headers.push_back(std::move(line)); return *this; }
    Request& timeout(long ms) { timeout_ms = ms; return *this; }
    // Leaves out the simulator's CA file, so curl falls back to its default trust, which the test
    // expects to refuse the simulator.
    Request& untrusted() { trust_ca = false; return *this; }
    Request& post(std::string text) { method = "POST"; body = std::move(text); return *this; }
};

// One request with libcurl, verifying the simulator's certificate against its CA file. A `target`
// that begins with "/" is a path on the simulator.
Reply fetch(const StoreSim& sim, const std::string& target, const Request& request = {})
{
    Reply reply;
    CURL* curl = curl_easy_init();
    // Any other target, such as a package link, is used as a full URL.
    const std::string url = target.starts_with("/") ? sim.origin() + target : target;
    const std::string ca = sim.ca_file().string();
    curl_slist* headers = nullptr;
    for (const auto& header : request.headers)
        headers = curl_slist_append(headers, header.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The method is set as a string, and only POST gets a body below.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
        // The size is given explicitly, so curl does not measure the body with strlen.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(request.body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Without CAINFO curl keeps its default verification, which still checks the peer.
    if (request.trust_ca)
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    // Covers the whole transfer, head and body, which is why the pause faults end in a time-out
    // with part of the body kept.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.timeout_ms);
    // The unary + turns the captureless lambda into a plain function pointer, as curl's variadic
    // setopt needs; returning less than size * count would make curl abort the transfer.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
    });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    // Called once per header line, including the status line and the closing blank line, which
    // have no colon and are skipped. curl is not told to follow redirects, so a 302 and its
    // location header come back as they are.
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
        const std::string line(data, size * count);
        if (const auto colon = line.find(':'); colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (auto& c : name)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            // For "Content-Length: 1000\r\n" the name becomes content-length and the value 1000,
            // without the leading space or the CR LF.
            const auto start = line.find_first_not_of(' ', colon + 1);
            // For "X:\r\n", start finds the CR at index 2 while end is 1, the colon, so the value
            // is empty.
            const auto end = line.find_last_not_of("\r\n");
            (*static_cast<std::map<std::string, std::string>*>(out))[name] =
                start == std::string::npos || end < start ? "" : line.substr(start, end - start + 1);
        }
        return size * count;
    });
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    reply.code = curl_easy_perform(curl);
    // Left at 0 when the connection or the TLS handshake failed.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
}

// Identity calls POST their secret in a text/plain body: the password for sign-in, the access
// token for refresh and revoke.
Reply identity(const StoreSim& sim, const std::string& path_and_query, const std::string& body,
               const std::string& content_type = "text/plain")
{
    return fetch(sim, "/api/customer/identity/" + path_and_query,
                 Request().post(body).header("Accept: application/json").header("Content-Type: " + content_type));
}

Reply customer(const StoreSim& sim, const std::string& path, const std::string& access)
{
    return fetch(sim, path, Request().header("Authorization: Bearer " + access).header("Accept: application/json"));
}

json sign_in(const StoreSim& sim, const std::string& email = "ada@example.test", const std::string& password = "correct horse")
{
    // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that returns
    // a value; after a failed sign-in the caller gets whatever the error body parses to.
    const Reply reply = identity(sim, "sign-in?email=" + email + "&scheme=JWT", password);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.document();
}

// One macOS universal download whose name and file are both the package file name.
json release(const std::string& version, const std::string& file, bool prerelease = false)
{
    return { { "version", version },
             { "prerelease", prerelease },
             { "downloads", json::array({ { { "platform", "macOS" }, { "arch", "universal" }, { "name", file }, { "file", file } } }) } };
}

// Five owned products for paging, a product with a prerelease and three link forms, one offer.
json catalogue()
{
    // The four plain products come first, so products[4] is aurora, the index the catalogue
    // breakages use.
    json products = json::array();
    for (const char* id : { "alpha", "bravo", "charlie", "delta" })
        products.push_back({ { "id", id }, { "name", id }, { "releases", json::array({ release("1.0.0", std::string(id) + ".pkg") }) } });
    json aurora = {
        { "id", "aurora" },
        { "name", "Aurora" },
        { "price", 49 },
        { "manifest", { { "platform", "macOS" }, { "files", json::array({ { { "path", "VST3/Aurora.vst3" } } }) } } },
        { "releases", json::array({ release("1.2.3", "aurora.pkg"), release("1.3.0", "aurora-beta.pkg", true) }) },
    };
    // Release 1.2.3 of aurora gets entries 1 and 2, with link forms url and redirect, next to
    // entry 0, which has none; the link-form test reads all three by index.
    auto& downloads = aurora["releases"][0]["downloads"];
    downloads.push_back({ { "platform", "macOS" }, { "file", "aurora.pkg" }, { "link", "url" } });
    downloads.push_back({ { "platform", "macOS" }, { "file", "aurora.pkg" }, { "link", "redirect" } });
    products.push_back(aurora);
    // ember is offered but owned by no account, and it has a fractional price.
    products.push_back({ { "id", "ember" }, { "name", "Ember" }, { "price", 19.9 }, { "releases", json::array({ release("2.0.0", "ember.pkg") }) } });

    // The first account owns five products, in the order the inventory pages list them; the other
    // three give the unconfirmed, locked and rate-limited answers. maxPageSize 2 splits five items
    // into three pages, and accessLifetime 120 sets exp minus iat.
    return {
        { "accounts",
          json::array({
              { { "id", "cus_ada" }, { "email", "ada@example.test" }, { "password", "correct horse" }, { "name", "Ada" },
                { "owns", { "alpha", "bravo", "aurora", "charlie", "delta" } } },
              { { "email", "new@example.test" }, { "password", "pw-new" }, { "status", "unconfirmed" } },
              { { "email", "shut@example.test" }, { "password", "pw-shut" }, { "status", "locked" } },
              { { "email", "busy@example.test" }, { "password", "pw-busy" }, { "status", "rate-limited" } },
          }) },
        { "products", products },
        { "storefront", { "aurora", "ember" } },
        { "paging", { { "maxPageSize", 2 } } },
        { "tokens", { { "accessLifetime", 120 } } },
    };
}

// Decodes a JWT's payload, the part between its first two dots. The base64url text is turned into
// standard base64 and padded to a multiple of four.
json claims_of(const std::string& token)
{
    const auto first = token.find('.');
    const auto second = token.find('.', first + 1);
    std::string part = token.substr(first + 1, second - first - 1);
    for (auto& c : part)
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (part.size() % 4 != 0)
        part += '=';
    std::string decoded(part.size(), '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                       reinterpret_cast<const unsigned char*>(part.data()), int(part.size()));
    // EVP_DecodeBlock returns a multiple of three and keeps zero bytes for the padding. A
    // 10-character part padded to 12 gives 9 bytes, of which 7 are real, so cutting after the last
    // } drops the rest.
    decoded.resize(std::size_t(length));
    return json::parse(decoded.substr(0, decoded.find_last_of('}') + 1));
}

} // namespace

TEST(StoreSim, ServesVerifiedTlsAndStopsCleanly)
{
    StoreSim sim(catalogue());
    // With only curl's default trust, verifying the simulator's certificate fails.
    const Reply untrusted = fetch(sim, "/api/customer/storefront", Request().untrusted());
    EXPECT_EQ(untrusted.code, CURLE_PEER_FAILED_VERIFICATION);
    const Reply trusted = fetch(sim, "/api/customer/storefront");
    EXPECT_EQ(trusted.code, CURLE_OK);
    // TLS works; the 401 only shows that a request without a token is refused.
    EXPECT_EQ(trusted.status, 401);
    // stop answers 0 when the simulator ends cleanly.
    EXPECT_EQ(sim.stop(), 0);
}

TEST(StoreSim, SignInAnswersByAccountKind)
{
    StoreSim sim(catalogue());
    struct Case {
        std::string query;
        std::string password;
        long status;
        std::string detail_word;
    };
    // Addresses match regardless of case, a wrong password is reported as such even for an
    // unconfirmed account, and a missing scheme or an empty password is a 400.
    const Case cases[] = {
        { "email=ada%40example.test&scheme=JWT", "wrong", 401, "incorrect" },
        { "email=ADA%40example.test&scheme=JWT", "wrong", 401, "incorrect" },
        { "email=nobody%40example.test&scheme=JWT", "pw", 404, "no customer account" },
        { "email=new%40example.test&scheme=JWT", "pw-new", 403, "confirm" },
        { "email=new%40example.test&scheme=JWT", "wrong", 401, "incorrect" },
        { "email=shut%40example.test&scheme=JWT", "pw-shut", 403, "lock" },
        { "email=busy%40example.test&scheme=JWT", "pw-busy", 429, "too many" },
        { "email=ada%40example.test", "correct horse", 400, "scheme" },
        { "email=ada%40example.test&scheme=JWT", "", 400, "password" },
    };
    for (const auto& c : cases) {
        const Reply reply = identity(sim, "sign-in?" + c.query, c.password);
        EXPECT_EQ(reply.status, c.status) << c.query;
        // The detail is lower-cased so the expected word matches at any position and in any case.
        std::string detail = reply.document().at("detail");
        for (auto& ch : detail)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_NE(detail.find(c.detail_word), std::string::npos) << reply.body;
        EXPECT_EQ(reply.header("content-type"), "application/problem+json");
    }
    // The password is sent as text/plain; a JSON content type is refused with 415.
    EXPECT_EQ(identity(sim, "sign-in?email=ada%40example.test&scheme=JWT", "correct horse", "application/json").status, 415);

    // Signing in with the upper-case address answers the stored lower-case one.
    const json answer = sign_in(sim, "ADA%40example.test");
    EXPECT_EQ(answer.at("id"), "cus_ada");
    EXPECT_EQ(answer.at("email"), "ada@example.test");
    EXPECT_EQ(answer.at("name"), "Ada");
    EXPECT_FALSE(answer.at("refreshToken").get<std::string>().empty());
    const json claims = claims_of(answer.at("accessToken"));
    // The 120 comes from the catalogue's accessLifetime.
    EXPECT_EQ(claims.at("exp").get<std::int64_t>(), claims.at("iat").get<std::int64_t>() + 120);
    EXPECT_EQ(claims.at("sub"), "cus_ada");
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The simulator clock has not been moved yet, so iat is close to the real time.
    EXPECT_NEAR(double(claims.at("iat").get<std::int64_t>()), double(now), 5.0);
    // An account without a name answers without "name".
    identity(sim, "sign-in?email=new%40example.test&scheme=JWT", "pw-new");
    json no_name = catalogue();
    no_name["accounts"][0].erase("name");
    sim.replace_catalogue(no_name);
    EXPECT_FALSE(sign_in(sim).contains("name"));
}

TEST(StoreSim, TokensExpireRefreshRotatesAndRevokeEnds)
{
    StoreSim sim(catalogue());
    const json first = sign_in(sim);
    const std::string access = first.at("accessToken");
    const std::string refresh = first.at("refreshToken");
    EXPECT_EQ(customer(sim, "/api/customer/storefront", access).status, 200);

    // A token with a changed signature is refused like an expired one, also when only the unused
    // low bits of its last character differ (the bytes it decodes to are the same).
    // The last of the 43 characters of a 32-byte signature carries 4 bits and 2 unused ones, so
    // its value is a multiple of 4 and the next character of the alphabet decodes the same.
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    // The second-to-last character changes first, then the last; each change moves one step on in
    // the base64url alphabet, wrapping at 64.
    for (std::size_t from_end : { 2u, 1u }) {
        std::string forged = access;
        char& changed = forged[forged.size() - from_end];
        changed = alphabet[(alphabet.find(changed) + 1) % 64];
        const Reply refused = customer(sim, "/api/customer/storefront", forged);
        EXPECT_EQ(refused.status, 401) << forged;
        EXPECT_EQ(refused.header("www-authenticate"), "Bearer error=\"invalid_token\"");
    }

    // One second past the 120-second lifetime.
    sim.advance_clock(121);
    EXPECT_EQ(customer(sim, "/api/customer/storefront", access).status, 401);
    // Refresh takes the current access token as its body; any other text is refused.
    EXPECT_EQ(identity(sim, "refresh?token=" + refresh, "not the access token").status, 401);
    const Reply renewed = identity(sim, "refresh?token=" + refresh, access);
    ASSERT_EQ(renewed.status, 200) << renewed.body;
    const std::string access2 = renewed.document().at("accessToken");
    const std::string refresh2 = renewed.document().at("refreshToken");
    // Refresh hands out a new refresh token.
    EXPECT_NE(refresh2, refresh);
    EXPECT_EQ(renewed.document().at("id"), "cus_ada");
    EXPECT_EQ(customer(sim, "/api/customer/storefront", access2).status, 200);

    // A spent refresh token used again ends the whole session.
    EXPECT_EQ(identity(sim, "refresh?token=" + refresh, access).status, 401);
    // Reusing the spent token also ended access2 and refresh2, which the refresh above had issued.
    EXPECT_EQ(customer(sim, "/api/customer/storefront", access2).status, 401);
    EXPECT_EQ(identity(sim, "refresh?token=" + refresh2, access2).status, 401);

    // Revoke ends a session; unknown tokens are confirmed as well.
    const json second = sign_in(sim);
    EXPECT_EQ(identity(sim, "revoke?token=" + second.at("refreshToken").get<std::string>(), second.at("accessToken")).status, 204);
    EXPECT_EQ(customer(sim, "/api/customer/storefront", second.at("accessToken")).status, 401);
    EXPECT_EQ(identity(sim, "refresh?token=" + second.at("refreshToken").get<std::string>(), second.at("accessToken")).status, 401);
    EXPECT_EQ(identity(sim, "revoke?token=unknown", "x").status, 204);
}

TEST(StoreSim, RefreshIsRefusedForLockedUnconfirmedAndRemovedAccounts)
{
    StoreSim sim(catalogue());
    struct Case {
        std::string status; // "" removes the account
        long answer;
        std::string detail_word;
    };
    // Each case starts from a fresh catalogue and a new sign-in, then changes or removes the first
    // account before refreshing.
    for (const Case& c : { Case { "locked", 403, "lock" }, Case { "unconfirmed", 403, "confirm" }, Case { "", 404, "no longer" } }) {
        sim.replace_catalogue(catalogue());
        const json session = sign_in(sim);
        json changed = catalogue();
        if (c.status.empty())
            changed["accounts"].erase(0);
        else
            changed["accounts"][0]["status"] = c.status;
        sim.replace_catalogue(changed);
        const Reply reply = identity(sim, "refresh?token=" + session.at("refreshToken").get<std::string>(), session.at("accessToken"));
        EXPECT_EQ(reply.status, c.answer) << c.status;
        EXPECT_NE(reply.document().at("detail").get<std::string>().find(c.detail_word), std::string::npos) << reply.body;
    }
}

TEST(StoreSim, InventoryPagesFollowNext)
{
    StoreSim sim(catalogue());
    const std::string access = sign_in(sim).at("accessToken");
    // The next link comes either as a path or as an absolute URL on the simulator's origin; both
    // forms must reach every page.
    for (const std::string form : { "path", "absolute" }) {
        json changed = catalogue();
        changed["paging"]["next"] = form;
        sim.replace_catalogue(changed);
        std::vector<std::string> ids;
        // A pageSize of 50 is capped by maxPageSize 2, so the five owned items arrive as 2, 2 and
        // 1 over three pages.
        std::string next = "/api/customer/inventory/products?includeManifests=true&pageSize=50";
        int pages = 0;
        for (;;) {
            const Reply reply = customer(sim, next, access);
            ASSERT_EQ(reply.status, 200) << reply.body;
            const json page = reply.document();
            ++pages;
            for (const auto& item : page.at("items")) {
                ids.push_back(item.at("id"));
                EXPECT_TRUE(item.at("downloadsAllowed").get<bool>());
            }
            if (!page.at("hasMore").get<bool>()) {
                EXPECT_TRUE(page.at("next").is_null());
                break;
            }
            next = page.at("next");
            if (form == "absolute") {
                ASSERT_TRUE(next.starts_with(sim.origin() + "/api/customer/inventory/products?")) << next;
            } else {
                ASSERT_TRUE(next.starts_with("/api/customer/inventory/products?includeManifests=true&pageSize=50&page=")) << next;
            }
        }
        EXPECT_EQ(pages, 3);
        EXPECT_EQ(ids, (std::vector<std::string> { "alpha", "bravo", "aurora", "charlie", "delta" }));
    }
    // page=2 is the second page, which starts with aurora; its current version is 1.2.3, not the
    // 1.3.0 prerelease.
    const json aurora = customer(sim, "/api/customer/inventory/products?includeManifests=true&pageSize=50&page=2", access).document().at("items")[0];
    EXPECT_EQ(aurora.at("currentVersion"), "1.2.3");
    EXPECT_TRUE(aurora.contains("manifest"));
    // Without includeManifests the manifest is left out.
    const json bare = customer(sim, "/api/customer/inventory/products?pageSize=50&page=2", access).document().at("items")[0];
    EXPECT_FALSE(bare.contains("manifest"));
    EXPECT_EQ(customer(sim, "/api/customer/inventory/products?pageSize=0", access).status, 400);
}

TEST(StoreSim, StorefrontAndProductRecords)
{
    StoreSim sim(catalogue());
    // A 1000-byte package file, so the record can state its size.
    test_support::write_file(sim.packages() / "aurora.pkg", std::string(1000, 'p'));
    const std::string access = sign_in(sim).at("accessToken");

    const json storefront = customer(sim, "/api/customer/storefront", access).document().at("products");
    ASSERT_EQ(storefront.size(), 2u);
    EXPECT_EQ(storefront[0].at("id"), "aurora");
    EXPECT_TRUE(storefront[0].at("owned").get<bool>());
    // Prices are stated per currency under defaultVariation; the catalogue's bare number appears
    // under EUR.
    EXPECT_EQ(storefront[0].at("defaultVariation").at("price").at("EUR"), 49);
    EXPECT_FALSE(storefront[1].at("owned").get<bool>());
    EXPECT_EQ(storefront[1].at("defaultVariation").at("price").at("EUR"), 19.9);

    const json current = customer(sim, "/api/customer/inventory/products/aurora?includeManifests=true", access).document();
    EXPECT_EQ(current.at("id"), "aurora");
    EXPECT_EQ(current.at("currentVersion"), "1.2.3");
    EXPECT_EQ(current.at("downloads")[0].at("path"), sim.origin() + "/api/customer/inventory/products/aurora/download/0?version=1.2.3");
    EXPECT_EQ(current.at("downloads")[0].at("size"), 1000);

    // version picks a release, here the prerelease, which can still be downloaded.
    const json beta = customer(sim, "/api/customer/inventory/products/aurora?includeManifests=true&version=1.3.0", access).document();
    EXPECT_EQ(beta.at("version"), "1.3.0");
    EXPECT_TRUE(beta.at("prerelease").get<bool>());
    EXPECT_TRUE(beta.at("downloadsAllowed").get<bool>());
    EXPECT_EQ(beta.at("downloads")[0].at("name"), "aurora-beta.pkg");
    EXPECT_FALSE(beta.at("downloads")[0].contains("size")) << "aurora-beta.pkg is missing, so no size is stated";

    // An unknown version or product is 404, a product not owned is 403, and an Accept that is not
    // JSON is 406.
    EXPECT_EQ(customer(sim, "/api/customer/inventory/products/aurora?version=1.2.4", access).status, 404);
    EXPECT_EQ(customer(sim, "/api/customer/inventory/products/ember", access).status, 403);
    EXPECT_EQ(customer(sim, "/api/customer/inventory/products/nothing", access).status, 404);
    EXPECT_EQ(fetch(sim, "/api/customer/storefront", Request().header("Authorization: Bearer " + access).header("Accept: text/html")).status, 406);
}

TEST(StoreSim, DownloadLinkFormsLeadToThePackage)
{
    StoreSim sim(catalogue());
    const std::string package(200000, 'k');
    test_support::write_file(sim.packages() / "aurora.pkg", package);
    const std::string access = sign_in(sim).at("accessToken");
    const std::string base = "/api/customer/inventory/products/aurora/download/";

    struct Case {
        std::string entry;
        bool redirect_false;
        std::string form; // "302", "location" or "url"
    };
    // Entry 0 has no link form, so it redirects with 302 unless redirect=false asks for a JSON
    // location. Entry 1 answers a JSON url even so. Entry 2 redirects although redirect=false was
    // asked.
    const Case cases[] = {
        { "0", false, "302" }, { "0", true, "location" }, { "1", true, "url" }, { "2", true, "302" },
    };
    for (const auto& c : cases) {
        const Reply reply = customer(sim, base + c.entry + "?version=1.2.3" + (c.redirect_false ? "&redirect=false" : ""), access);
        std::string link;
        if (c.form == "302") {
            EXPECT_EQ(reply.status, 302) << c.entry;
            link = reply.header("location");
        } else {
            EXPECT_EQ(reply.status, 200) << c.entry;
            link = reply.document().at(c.form);
        }
        // Every form leads to a package link on the simulator, which is fetched below without a
        // token.
        ASSERT_TRUE(link.starts_with(sim.origin() + "/packages/aurora.pkg?")) << link;
        const Reply file = fetch(sim, link);
        EXPECT_EQ(file.status, 200);
        EXPECT_EQ(file.header("content-length"), std::to_string(package.size()));
        EXPECT_TRUE(file.body == package);
    }

    const std::string link = customer(sim, base + "0?version=1.2.3&redirect=false", access).document().at("location");
    std::string tampered = link;
    // The last character is switched between 0 and 1, so it always differs from the original.
    tampered.back() = tampered.back() == '0' ? '1' : '0';
    EXPECT_EQ(fetch(sim, tampered).status, 403);
    sim.advance_clock(3600);
    EXPECT_EQ(fetch(sim, link).status, 403) << "package links expire";
    // The clock goes back, so later requests are judged at the earlier time.
    sim.advance_clock(-3600);
    // A download entry is answered for the prerelease even though its package file was never
    // written.
    EXPECT_EQ(customer(sim, base + "0?version=1.3.0&redirect=false", access).status, 200);
    EXPECT_EQ(customer(sim, base + "7?version=1.2.3", access).status, 404);
    // Without a bearer token there is no download link.
    EXPECT_EQ(fetch(sim, base + "0?version=1.2.3").status, 401);

    // The package fetch carries no token; the log shows it without revealing tokens anywhere.
    identity(sim, "refresh?token=secret-value", "x");
    // The refresh just sent carries a token in its query, which gives the log something to redact.
    const json log = sim.requests();
    bool saw_package = false;
    for (const auto& entry : log) {
        EXPECT_EQ(entry.dump().find("secret-value"), std::string::npos);
        if (entry.at("path") == "/packages/aurora.pkg") {
            saw_package = true;
            EXPECT_FALSE(entry.at("bearer").get<bool>());
        }
    }
    EXPECT_TRUE(saw_package);
    // The last logged request is that refresh, with its token replaced.
    EXPECT_EQ(log.back().at("query"), "token=[redacted]");
}

TEST(StoreSim, SwitchesChangeAnswers)
{
    StoreSim sim(catalogue());
    const std::string package(300000, 'z');
    test_support::write_file(sim.packages() / "aurora.pkg", package);
    const std::string access = sign_in(sim).at("accessToken");
    const std::string link = customer(sim, "/api/customer/inventory/products/aurora/download/0?version=1.2.3&redirect=false", access)
                                 .document()
                                 .at("location");
    const std::string storefront = "/api/customer/storefront";

    // A canned status for one request, then the real answer again.
    sim.add_fault({ { "path", storefront }, { "status", 503 }, { "body", { { "title", "down" } } }, { "times", 1 } });
    const Reply canned = customer(sim, storefront, access);
    EXPECT_EQ(canned.status, 503);
    EXPECT_EQ(canned.document().at("title"), "down");
    EXPECT_EQ(customer(sim, storefront, access).status, 200);

    // A prefix rule that redirects, limited to one query.
    sim.add_fault({ { "path", "/api/customer/inventory/*" }, { "query", "version=1.3.0" }, { "redirect", "https://elsewhere.example/x" } });
    // The trailing * makes the rule's path a prefix.
    const Reply moved = customer(sim, "/api/customer/inventory/products/aurora?version=1.3.0", access);
    EXPECT_EQ(moved.status, 302);
    EXPECT_EQ(moved.header("location"), "https://elsewhere.example/x");
    EXPECT_EQ(customer(sim, "/api/customer/inventory/products/aurora", access).status, 200);
    sim.clear_faults();

    // A body padded to an exact size stays the same JSON document.
    sim.add_fault({ { "path", storefront }, { "padTo", 4194305 } });
    const Reply padded = customer(sim, storefront, access);
    EXPECT_EQ(padded.body.size(), 4194305u);
    EXPECT_EQ(padded.header("content-length"), "4194305");
    EXPECT_EQ(padded.document().at("products").size(), 2u);
    sim.clear_faults();

    // Chunked transfer: no content length, the same bytes.
    sim.add_fault({ { "path", "/packages/*" }, { "chunked", true } });
    const Reply chunked = fetch(sim, link);
    // A chunked answer has no content-length header, so header answers an empty string.
    EXPECT_EQ(chunked.header("content-length"), "");
    EXPECT_EQ(chunked.header("transfer-encoding"), "chunked");
    EXPECT_TRUE(chunked.body == package);
    sim.clear_faults();

    // A cut body: the stated length is the whole file, but the connection drops after 1000 bytes.
    for (bool chunks : { false, true }) {
        sim.add_fault({ { "path", "/packages/aurora.pkg" }, { "cutAfter", 1000 }, { "chunked", chunks } });
        const Reply cut = fetch(sim, link);
        EXPECT_EQ(cut.code, CURLE_PARTIAL_FILE) << chunks;
        EXPECT_EQ(cut.body.size(), 1000u) << chunks;
        sim.clear_faults();
    }

    // A slow head and a paused body both run into a client's short time-out.
    sim.add_fault({ { "path", storefront }, { "delayMs", 5000 } });
    const Reply slow = fetch(sim, storefront, Request().header("Authorization: Bearer " + access).timeout(300));
    EXPECT_EQ(slow.code, CURLE_OPERATION_TIMEDOUT);
    sim.clear_faults();
    // The pause outlasts the client by far; stopping the simulator ends it.
    sim.add_fault({ { "path", "/packages/*" }, { "pauseAfter", 5000 }, { "pauseMs", 60000 } });
    const Reply paused = fetch(sim, link, Request().timeout(2000));
    EXPECT_EQ(paused.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(paused.body.size(), 5000u);
    sim.clear_faults();
    // A repeated pause: after the first pause the next one comes 100000 bytes later, so a client
    // that outlasts one pause but not two has received exactly twice that.
    sim.add_fault({ { "path", "/packages/*" }, { "pauseAfter", 100000 }, { "pauseMs", 1000 }, { "pauseRepeat", true } });
    const Reply steady = fetch(sim, link, Request().timeout(1500));
    EXPECT_EQ(steady.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(steady.body.size(), 200000u);
    sim.clear_faults();
    // pauseRepeat without pauseAfter is refused.
    EXPECT_THROW(sim.add_fault({ { "path", "/packages/*" }, { "pauseRepeat", true } }), std::runtime_error);

    // Rules are listed with their hits; a malformed rule is refused.
    EXPECT_THROW(sim.add_fault({ { "path", storefront }, { "stauts", 500 } }), std::runtime_error);
    EXPECT_THROW(sim.add_fault({ { "path", "/__sim/requests" }, { "status", 500 } }), std::runtime_error);
}

TEST(StoreSim, RefusesMalformedCataloguesAndKeepsTheOldOne)
{
    StoreSim sim(catalogue());
    // Each breakage is one fault: a misspelt key, an unknown status, an owned or offered product
    // that does not exist, an address that differs from another only in case, a duplicate product,
    // a file name climbing out with .., an unknown link form, a current version with no such
    // release and a zero token lifetime.
    const std::vector<std::function<void(json&)>> breakages = {
        [](json& c) { c["acounts"] = json::array(); },
        [](json& c) { c["accounts"][0]["status"] = "banned"; },
        [](json& c) { c["accounts"][0]["owns"].push_back("nothing"); },
        [](json& c) { c["accounts"][1]["email"] = "ADA@example.test"; },
        [](json& c) { c["products"].push_back(c["products"][0]); },
        [](json& c) { c["products"][4]["releases"][0]["downloads"][0]["file"] = "../aurora.pkg"; },
        [](json& c) { c["products"][4]["releases"][0]["downloads"][0]["link"] = "ftp"; },
        [](json& c) { c["products"][4]["current"] = "9.9.9"; },
        [](json& c) { c["storefront"].push_back("nothing"); },
        [](json& c) { c["tokens"]["accessLifetime"] = 0; },
    };
    for (std::size_t i = 0; i < breakages.size(); ++i) {
        json broken = catalogue();
        // A marked password, so the refusal message can be checked for leaking it.
        broken["accounts"][0]["password"] = "hunter2-secret";
        breakages[i](broken);
        try {
            sim.replace_catalogue(broken);
            // Reached only if replace_catalogue accepted the broken catalogue.
            ADD_FAILURE() << "breakage " << i << " was accepted";
        } catch (const std::runtime_error& refused) {
            EXPECT_EQ(std::string(refused.what()).find("hunter2"), std::string::npos) << refused.what();
        }
    }
    // After every refusal, the original catalogue still signs in.
    EXPECT_EQ(sign_in(sim).at("id"), "cus_ada");
}

TEST(StoreSim, KeepsItsCertificateAuthorityAcrossRuns)
{
    test_support::TempDir dir;
    // Runs the simulator binary to prepare its TLS files in a fresh state folder, discarding its
    // output; std::system answers 0 for a zero exit status.
    const std::string command = std::string(HUB_STORE_SIM_PATH) + " --prepare-tls --state " + (dir / "state").string() + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string ca = test_support::read_file(dir / "state" / "ca.pem");
    const std::string server = test_support::read_file(dir / "state" / "server.pem");
    // A second run over the same state leaves both files as they were.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(test_support::read_file(dir / "state" / "ca.pem"), ca);
    EXPECT_EQ(test_support::read_file(dir / "state" / "server.pem"), server);
    // A server certificate that no longer matches is made anew under the same authority.
    test_support::write_file(dir / "state" / "server.pem", "broken");
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(test_support::read_file(dir / "state" / "ca.pem"), ca);
    EXPECT_NE(test_support::read_file(dir / "state" / "server.pem"), server);
}
