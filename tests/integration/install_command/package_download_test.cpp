/*
 * Integration tests for two Moonbase steps, each run against a scripted HTTPS store. The first
 * step turns a product's download address into a package link. The second streams that package to
 * a file while sending progress events. `Store` pairs the scripted server with a client pinned to
 * its origin and CA. `serve_package` serves a body of `p` bytes, and `SteppingClock` gives the
 * download a fake time to throttle events. Each test checks the answer, what reached disk, which
 * events went out and which requests the store received.
 */
#include <atomic>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "app/src/moonbase_hub/client.hpp"
#include "app/src/moonbase_hub/package_download.hpp"
#include "tests/integration/install_command/install_command_fixture.hpp"
#include "tests/support/error_assertions.hpp"
#include "tests/support/scripted_store.hpp"
#include "tests/support/temp_dir.hpp"

namespace install_command_test {
namespace {

namespace mb = orvane_hub::moonbase_hub;
using orvane_hub::HubError;
using test_support::failed_with;
using test_support::ScriptedStore;

// Default target for `location()`. The store records it with `redirect=false` added to the query.
const std::string download_path = "/api/customer/inventory/products/echo/download/0";

// The link and download steps alone, against a scripted store.
struct Store {
    // Declared before `client` so the server exists when `make_client` reads its origin and
    // certificate in the member initializer.
    ScriptedStore store;
    mb::Client client = make_client();
    // Counts calls of the callback given to `download_location`. Only the unauthorised status is
    // expected to raise it.
    int forgotten = 0;

    mb::Client make_client()
    {
        mb::MoonbaseContext context;
        context.endpoint.origin = store.origin();
        context.endpoint.roots_pem = store.ca_pem();
        return *mb::client(context);
    }

    std::expected<std::string, HubError> location(const std::string& path = download_path)
    {
        // Every lookup uses the bearer token `token-1` and an absolute address on the scripted
        // store's origin.
        return mb::download_location(client, [this] { ++forgotten; }, "token-1", store.origin() + path);
    }
};

TEST(PackageLink, AnswerFormsAndTheirLimits)
{
    Store s;
    const std::string long_link = "https://cdn.example/" + std::string(2047 - 20, 'a');
    // Padded with spaces to exactly 65536 bytes for the accepted case and 65537 for the refused
    // one. The padding keeps the JSON valid, so only the size decides.
    const std::string url_json = R"({"url":"https://cdn.example/u.pkg"})";
    struct Case {
        const char* what;
        ScriptedStore::Answer answer;
        std::optional<std::string> link; // none: "MOONBASE_INVALID"
    };
    const Case cases[] = {
        { "302 location", { 302, "", "text/plain", { { "Location", "https://cdn.example/p.pkg" } } }, "https://cdn.example/p.pkg" },
        { "302 location of 2047 bytes", { 302, "", "text/plain", { { "Location", long_link } } }, long_link },
        { "302 location of 2048 bytes", { 302, "", "text/plain", { { "Location", long_link + "a" } } }, std::nullopt },
        { "302 location in upper case", { 302, "", "text/plain", { { "Location", "HTTPS://cdn.example/p.pkg" } } }, std::nullopt },
        { "302 location with a non-ASCII byte", { 302, "", "text/plain", { { "Location", "https://cdn.example/\xc3\xa9.pkg" } } }, std::nullopt },
        { "302 location with a control byte", { 302, "", "text/plain", { { "Location", "https://cdn.example/a\x01.pkg" } } }, std::nullopt },
        { "302 without location", { 302, "" }, std::nullopt },
        { "JSON location", { 200, R"({"location":"https://cdn.example/p.pkg"})" }, "https://cdn.example/p.pkg" },
        { "JSON empty location, url", { 200, R"({"location":"","url":"https://cdn.example/u.pkg"})" }, "https://cdn.example/u.pkg" },
        { "JSON location of another type, url", { 200, R"({"location":5,"url":"https://cdn.example/u.pkg"})" }, "https://cdn.example/u.pkg" },
        { "JSON plain HTTP only", { 200, R"({"url":"http://cdn.example/u.pkg"})" }, std::nullopt },
        { "JSON of 64 KiB", { 200, url_json + std::string(65536 - url_json.size(), ' ') }, "https://cdn.example/u.pkg" },
        { "JSON over 64 KiB", { 200, url_json + std::string(65537 - url_json.size(), ' ') }, std::nullopt },
        { "not JSON", { 200, "https://cdn.example/u.pkg" }, std::nullopt },
    };
    // The same client is reused. Each case scripts the store's answer for `download_path` before
    // asking.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s.store.answer(download_path, c.answer);
        const auto link = s.location();
        if (c.link)
            EXPECT_EQ(link, *c.link);
        else
            EXPECT_TRUE(failed_with(link, HubError::MOONBASE_INVALID));
    }
    // None of these answers, valid or not, is treated as a sign-out.
    EXPECT_EQ(s.forgotten, 0);
}

TEST(PackageLink, StatusesAndTheRequestItself)
{
    Store s;
    struct Case {
        int status;
        HubError code;
    };
    // 403 and 404 both mean the product is not owned, 500 means the store is unavailable, and 401
    // means signed out.
    for (const Case c : { Case { 403, HubError::MOONBASE_NOT_OWNED }, Case { 404, HubError::MOONBASE_NOT_OWNED },
                          Case { 500, HubError::MOONBASE_UNAVAILABLE }, Case { 401, HubError::MOONBASE_SIGNED_OUT } }) {
        s.store.answer(download_path, { c.status, "{}" });
        EXPECT_TRUE(failed_with(s.location(), c.code)) << c.status;
    }
    // Exactly one of the four statuses calls the callback.
    EXPECT_EQ(s.forgotten, 1);

    s.store.answer(download_path, { 200, R"({"url":"https://cdn.example/u.pkg"})" });
    // The store answers any query on the same path, so only the recorded targets show how the
    // query was built.
    ASSERT_TRUE(s.location(download_path + "?version=1.0.0"));
    ASSERT_TRUE(s.location());
    const auto received = s.store.received();
    // Guards the `size() - 2` index below.
    ASSERT_GE(received.size(), 2u);
    // An existing query gains `&redirect=false`. A bare path gains `?redirect=false`.
    EXPECT_EQ(received[received.size() - 2].target, download_path + "?version=1.0.0&redirect=false");
    EXPECT_EQ(received.back().target, download_path + "?redirect=false");
    EXPECT_EQ(received.back().headers.find("Authorization")->second, "Bearer token-1");
    EXPECT_EQ(received.back().headers.find("Accept")->second, "application/json");

    // An address that leaves the store's customer API is never sent.
    const auto before = s.store.received().size();
    EXPECT_TRUE(failed_with(mb::download_location(s.client, [] {}, "t", "https://elsewhere.example/api/customer/inventory/products/x"),
                            HubError::MOONBASE_INVALID));
    // The right origin alone is not enough: a path outside the products download prefix is refused
    // too.
    EXPECT_TRUE(failed_with(s.location("/api/customer/other/0"), HubError::MOONBASE_INVALID));
    // Neither refused address produced a request.
    EXPECT_EQ(s.store.received().size(), before);
}

// A package served in chunks of `chunk` bytes, with or without a content length.
void serve_package(ScriptedStore& store, std::size_t size, std::size_t chunk, bool with_length)
{
    // Registers a handler for `/package.pkg`. Each pull writes `min(chunk, size - offset)` bytes:
    // for 10000 bytes in 1000-byte chunks that is ten writes, and the pull at offset 10000 writes
    // nothing.
    store.handle("/package.pkg", [=](const httplib::Request&, httplib::Response& res) {
        auto provide = [=](size_t offset, httplib::DataSink& sink) {
            const std::string part(std::min(chunk, size - offset), 'p');
            if (!part.empty())
                sink.write(part.data(), part.size());
            // Without a content length the chunked stream needs an explicit end. For a size of 0,
            // the first pull has offset 0 and an empty part, so `done()` fires at once and the
            // body is empty. With a length, httplib stops at the stated size instead.
            if (!with_length && offset + part.size() == size)
                sink.done();
            return true;
        };
        if (with_length)
            res.set_content_provider(size, "application/octet-stream",
                                     [=](size_t offset, size_t, httplib::DataSink& sink) { return provide(offset, sink); });
        else
            res.set_chunked_content_provider("application/octet-stream", provide);
    });
}

// A clock that moves 100 ms every time it is read, and the fake time at which each event went out.
struct SteppingClock {
    // Holds the last time handed out, so reading `ms` elsewhere does not advance it.
    std::atomic<long long> ms { 0 };
    // Each call adds 100 ms and returns the new total as a steady-clock time point.
    std::chrono::steady_clock::time_point operator()() { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms += 100)); }
};

TEST(PackageDownload, ThrottledEventsAndTotals)
{
    Store s;
    // The same download runs twice: once with a content length and once chunked without one.
    for (const bool with_length : { true, false }) {
        SCOPED_TRACE(with_length ? "content length" : "no content length");
        serve_package(s.store, 200 * 1024, 4096, with_length);
        auto host = std::make_shared<RecordingHost>();
        framework::AppHandle app({ "Orvane Hub", "0.2.5", "com.orvane.hub" }, host, 1, 1);
        SteppingClock clock;
        std::vector<long long> sent_at;
        // Records the fake time at which each event left, to check the throttle gaps.
        host->on_event = [&](const Event&) { sent_at.push_back(clock.ms.load()); };
        test_support::TempDir folder;
        // `std::ref` passes this clock object in, so the test sees the advances the download
        // makes.
        const auto written = mb::download_package(app, s.client, s.store.origin() + "/package.pkg", folder / "package.pkg", "echo",
                                                  std::nullopt, [] { return false; }, std::ref(clock));
        ASSERT_EQ(written, 200u * 1024);
        EXPECT_EQ(std::filesystem::file_size(folder / "package.pkg"), 200u * 1024);
        const auto events = host->events();
        ASSERT_GE(events.size(), 3u);
        expect_progress(events, 200 * 1024);
        // The last event is left out of these checks.
        for (std::size_t i = 0; i + 1 < events.size(); ++i) {
            // `total_bytes` carries the content length when the server states one, and null when
            // it does not.
            EXPECT_EQ(events[i].payload.at("total_bytes"), with_length ? Json(200 * 1024) : Json(nullptr));
            // More than 150 ms after the previous one (the file's creation being the first mark).
            if (i > 0) {
                // Since each read adds 100 ms, a gap above 150 ms means the clock was read at
                // least twice between two events.
                EXPECT_GT(sent_at[i] - sent_at[i - 1], 150);
            }
        }
    }
}

TEST(PackageDownload, AQuickDownloadSendsOnlyTheInstallingEvent)
{
    Store s;
    serve_package(s.store, 10000, 1000, true);
    auto host = std::make_shared<RecordingHost>();
    framework::AppHandle app({ "Orvane Hub", "0.2.5", "com.orvane.hub" }, host, 1, 1);
    test_support::TempDir folder;
    // Time never moves, so no throttle interval elapses and no progress event is due before the
    // end.
    const auto still = [] { return std::chrono::steady_clock::time_point {}; };
    ASSERT_EQ(mb::download_package(app, s.client, s.store.origin() + "/package.pkg", folder / "package.pkg", "echo", 10000u,
                                   [] { return false; }, still),
              10000u);
    const auto events = host->events();
    ASSERT_EQ(events.size(), 1u);
    // The single event gives both counts at the full 10000 bytes, with the stated size as the
    // total.
    EXPECT_EQ(events[0].payload.dump(), R"({"product_id":"echo","phase":"installing","downloaded_bytes":10000,"total_bytes":10000})");
}

TEST(PackageDownload, TheCapAndTheStatedSizeHoldPerChunk)
{
    Store s;
    auto host = std::make_shared<RecordingHost>();
    framework::AppHandle app({ "Orvane Hub", "0.2.5", "com.orvane.hub" }, host, 1, 1);
    struct Case {
        const char* what;
        std::size_t body;
        std::optional<std::uint64_t> stated;
        HubError code;
        std::uint64_t on_disk; // at most this many bytes written before the failure
    };
    // A body over the stated size, one short of it, or an empty body with no stated size all fail
    // as invalid.
    const Case cases[] = {
        { "one byte over the stated size", 1001, 1000u, HubError::MOONBASE_INVALID, 1000 },
        { "one byte short of it", 999, 1000u, HubError::MOONBASE_INVALID, 999 },
        { "empty body", 0, std::nullopt, HubError::MOONBASE_INVALID, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Chunked with no length header, so only the stated size and the bytes counted per chunk
        // decide.
        serve_package(s.store, c.body, 100, false);
        // Clears the events from the previous case, so the check below sees only this one.
        host->clear();
        test_support::TempDir folder;
        const auto written = mb::download_package(app, s.client, s.store.origin() + "/package.pkg", folder / "package.pkg", "echo",
                                                  c.stated, [] { return false; });
        EXPECT_TRUE(failed_with(written, c.code));
        // The chunk that passes the size is not written (how the body is cut into chunks is the
        // transfer's affair).
        EXPECT_LE(std::filesystem::file_size(folder / "package.pkg"), c.on_disk);
        EXPECT_TRUE(host->events().empty());
    }

    // A cancel is tested before anything of a chunk is counted or written.
    // (A body larger than the transfer's buffer, so that it arrives in several chunks.)
    serve_package(s.store, 200 * 1024, 4096, true);
    test_support::TempDir folder;
    int chunks = 0;
    // The cancel callback answers true on its second call.
    const auto cancelled = mb::download_package(app, s.client, s.store.origin() + "/package.pkg", folder / "package.pkg", "echo",
                                                std::nullopt, [&] { return ++chunks > 1; });
    EXPECT_TRUE(failed_with(cancelled, HubError::DOWNLOAD_CANCELLED));
    EXPECT_LT(std::filesystem::file_size(folder / "package.pkg"), 200u * 1024);
    // It was asked once per chunk, and the download stopped at the first true answer.
    EXPECT_EQ(chunks, 2);

    // Statuses other than 2xx, redirects included, are an unavailable store; nothing is followed.
    s.store.answer("/moved.pkg", { 302, "", "text/plain", { { "Location", s.store.origin() + "/package.pkg" } } });
    s.store.answer("/gone.pkg", { 404, "" });
    for (const char* path : { "/moved.pkg", "/gone.pkg" }) {
        // A followed redirect would show up as a new request for `/package.pkg`.
        const int before = s.store.count("/package.pkg");
        EXPECT_TRUE(failed_with(mb::download_package(app, s.client, s.store.origin() + path, folder / "other.pkg", "echo", std::nullopt,
                                                     [] { return false; }),
                                HubError::MOONBASE_UNAVAILABLE))
            << path;
        EXPECT_EQ(s.store.count("/package.pkg"), before);
    }
}

} // namespace
} // namespace install_command_test
