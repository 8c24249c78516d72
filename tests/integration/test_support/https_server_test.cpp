/*
 * Runs a real HttpsServer on loopback and talks to it with libcurl, which trusts only a given CA
 * in PEM form. The first test checks that the server answers at its origin over a verified
 * certificate. It also checks that the same request fails verification when addressed as
 * "localhost" or checked against an unrelated authority. The second test shows that destroying the
 * server releases a handler parked in hold_until_stopped, which then still completes its reply.
 */
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "tests/support/https_server.hpp"

namespace {

struct Outcome {
    CURLcode code;
    long status;
    std::string body;
};

// A plain libcurl GET that trusts only `ca_pem`, so the test shows what any verifying client sees.
Outcome fetch(const std::string& url, const std::string& ca_pem)
{
    Outcome out { CURLE_OK, 0, {} };
    CURL* curl = curl_easy_init();
    curl_blob blob { const_cast<char*>(ca_pem.data()), ca_pem.size(), CURL_BLOB_COPY };
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Clearing the default CA file and path leaves the blob as the only trust anchor.
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    // The unary plus turns the captureless lambda into a plain function pointer, which the
    // variadic setopt needs; returning the full count accepts the chunk.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* user) {
        static_cast<std::string*>(user)->append(data, n);
        return n;
    });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.body);
    out.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
    curl_easy_cleanup(curl);
    return out;
}

TEST(HttpsServer, AnswersOverVerifiedTlsOnTheLoopbackAddress)
{
    test_support::HttpsServer server;
    server.routes().Get("/ping", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("pong", "text/plain");
    });
    server.start();

    EXPECT_EQ(server.origin(), "https://127.0.0.1:" + std::to_string(server.port()));
    const Outcome trusted = fetch(server.origin() + "/ping", server.ca_pem());
    EXPECT_EQ(trusted.code, CURLE_OK);
    EXPECT_EQ(trusted.status, 200);
    EXPECT_EQ(trusted.body, "pong");

    // Host-name verification: the certificate names 127.0.0.1, not "localhost".
    const Outcome by_name = fetch("https://localhost:" + std::to_string(server.port()) + "/ping", server.ca_pem());
    EXPECT_EQ(by_name.code, CURLE_PEER_FAILED_VERIFICATION);

    const Outcome untrusted = fetch(server.origin() + "/ping", test_support::TestCertificates::unrelated_ca_pem());
    EXPECT_EQ(untrusted.code, CURLE_PEER_FAILED_VERIFICATION);
}

TEST(HttpsServer, ReleasesAHoldingHandlerWhenDestroyed)
{
    auto server = std::make_unique<test_support::HttpsServer>();
    std::promise<void> entered;
    test_support::HttpsServer* raw = server.get();
    server->routes().Get("/hold", [&entered, raw](const httplib::Request&, httplib::Response& res) {
        entered.set_value();
        raw->hold_until_stopped();
        res.set_content("late", "text/plain");
    });
    server->start();
    Outcome outcome { CURLE_OK, 0, {} };
    // The origin and CA are copied into the thread, so the client never reads the server after the
    // reset.
    std::thread client([&, origin = server->origin(), ca = server->ca_pem()] { outcome = fetch(origin + "/hold", ca); });
    entered.get_future().wait();
    // The destructor wakes the parked handler before stopping, so "late" is still sent.
    server.reset();
    client.join();
    EXPECT_EQ(outcome.code, CURLE_OK);
    EXPECT_EQ(outcome.body, "late");
}

} // namespace
