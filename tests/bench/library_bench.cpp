// Measures one library load of N owned products against the store simulator with D ms added to
// every request:
//   library_bench [owned products, default 50] [delay ms, default 20] [loads, default 5]
// Beside it, the floor: the same inventory pages and storefront one after the other, then one
// request per product (a probe round can end no sooner than one request), made with bare libcurl
// over one kept-alive connection. Prints wall times, request counts and the ratios to the floor and
// to its pure delay part (requests in sequence x D).
//
// Then the merge of a large answer on its own: build_library over 1,000 owned items (20 pages of 50)
// and a storefront of 100,000 offers with the 1,000 owned products at its end (under 4 MiB), beside the
// floor of parsing the same JSON texts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "app/src/moonbase_hub/account.hpp"
#include "app/src/moonbase_hub/library.hpp"
#include "platform/random_name.hpp"
#include "tests/support/store_sim.hpp"
#include "tests/support/temp_dir.hpp"

namespace mb = orvane_hub::moonbase_hub;
using nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

json catalogue(int products)
{
    json list = json::array();
    json owns = json::array();
    for (int i = 0; i < products; ++i) {
        const std::string id = "product-" + std::to_string(i);
        list.push_back({ { "id", id },
                         { "name", "Product " + std::to_string(i) },
                         { "price", 29 },
                         { "manifest", { { "platform", "macOS" }, { "files", json::array({ { { "path", "P" + std::to_string(i) + ".vst3" } } }) } } },
                         { "releases", json::array({ { { "version", "1.4.2" },
                                                       { "downloads", json::array({ { { "platform", "macOS" }, { "name", "p.pkg" } } }) } } }) } });
        owns.push_back(id);
    }
    return { { "accounts", json::array({ { { "email", "bench@orvane.test" }, { "password", "bench" }, { "owns", owns } } }) },
             { "products", list } };
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// The floor's requests, each waited for before the next, on one reused connection.
double bare_floor(const test_support::StoreSim& sim, const std::string& token, int products, long& requests)
{
    CURL* curl = curl_easy_init();
    const std::string ca = sim.ca_file().string();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
    headers = curl_slist_append(headers, "Accept: application/json");
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
    std::vector<std::string> paths = { std::string(mb::inventory_first_page), std::string(mb::storefront_path) };
    for (int i = 0; i < products; ++i)
        paths.push_back("/api/customer/inventory/products/product-" + std::to_string(i) + "?includeManifests=true&version=1.4.3");
    const auto start = Clock::now();
    for (const auto& path : paths) {
        curl_easy_setopt(curl, CURLOPT_URL, (sim.origin() + path).c_str());
        if (curl_easy_perform(curl) != CURLE_OK)
            std::fprintf(stderr, "floor request failed: %s\n", path.c_str());
    }
    const double elapsed = seconds_since(start);
    requests = static_cast<long>(paths.size());
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return elapsed;
}

double median(std::vector<double> times)
{
    std::ranges::sort(times);
    return times[times.size() / 2];
}

// The texts of a large store answer, each within the 4 MiB the hub reads of one: `owned` inventory
// items on pages of 50, each with a manifest and a macOS download, and a storefront of `offers`
// short entries followed by the owned products with their prices, so that every owned item's
// entry is found last.
std::vector<std::string> large_answer(int owned, int offers)
{
    std::vector<std::string> texts;
    json items = json::array();
    for (int i = 0; i < owned; ++i) {
        items.push_back({ { "id", "owned-" + std::to_string(i) },
                          { "name", "Owned " + std::to_string(i) },
                          { "currentVersion", "1.4.2" },
                          { "downloads", json::array({ { { "platform", "macOS" }, { "name", "p.pkg" }, { "size", 123456 } } }) },
                          { "manifest", { { "platform", "macOS" }, { "files", json::array({ { { "path", "O" + std::to_string(i) + ".vst3" } } }) } } } });
        if (items.size() == 50 || i + 1 == owned) {
            texts.push_back(json { { "items", std::move(items) }, { "hasMore", i + 1 < owned } }.dump());
            items = json::array();
        }
    }
    json products = json::array();
    for (int i = 0; i < offers; ++i)
        products.push_back({ { "id", "offer-" + std::to_string(i) }, { "name", "Offer" } });
    for (int i = 0; i < owned; ++i)
        products.push_back({ { "id", "owned-" + std::to_string(i) }, { "owned", true }, { "defaultVariation", { { "price", { { "EUR", 49 } } } } } });
    texts.push_back(json { { "products", std::move(products) } }.dump());
    return texts;
}

// build_library over the parsed answer beside parsing its texts, each the median of `rounds`.
bool merge_row(int owned, int offers, int rounds)
{
    const std::vector<std::string> texts = large_answer(owned, offers);
    std::size_t bytes = 0;
    for (const auto& text : texts)
        bytes += text.size();

    std::vector<double> parse_times;
    std::vector<json> pages;
    json storefront;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        std::vector<json> parsed;
        for (const auto& text : texts)
            parsed.push_back(json::parse(text));
        parse_times.push_back(seconds_since(start));
        storefront = std::move(parsed.back());
        parsed.pop_back();
        pages = std::move(parsed);
    }

    std::vector<double> build_times;
    bool ok = true;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        const mb::HubLibrary library = mb::build_library(pages, storefront);
        build_times.push_back(seconds_since(start));
        ok = ok && library.products.size() == static_cast<std::size_t>(owned) && library.offers.size() == static_cast<std::size_t>(offers)
            && library.products.front().price == "\u20ac49";
    }
    const double build = median(build_times);
    const double parse = median(parse_times);
    std::printf("library merge: %d owned items on %zu pages, %d offers, %.1f MiB of JSON, median of %d rounds\n", owned,
                pages.size(), offers, bytes / 1048576.0, rounds);
    std::printf("  build_library  %9.1f ms  %s\n", build * 1000, ok ? "ok" : "FAILED");
    std::printf("  floor, parse   %9.1f ms\n", parse * 1000);
    std::printf("  ratio build / parse  %.3f\n", build / parse);
    std::printf("row\tlibrary merge, %d owned, %d offers\t%.1f ms\tparsing the same JSON\t%.1f ms\t%.2f\n", owned, offers,
                build * 1000, parse * 1000, build / parse);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    const int products = argc > 1 ? std::atoi(argv[1]) : 50;
    const int delay_ms = argc > 2 ? std::atoi(argv[2]) : 20;
    const int loads = argc > 3 ? std::atoi(argv[3]) : 5;

    test_support::StoreSim sim(catalogue(products));
    mb::MoonbaseContext context;
    context.endpoint.origin = sim.origin();
    context.endpoint.roots_pem = test_support::read_file(sim.ca_file());
    customer::SessionStore keychain(platform::random_name("com.orvane.hub.bench-").value() + ".moonbase");
    context.session_service = keychain.name();
    if (!mb::moonbase_sign_in(context, "bench@orvane.test", "bench")) {
        std::fprintf(stderr, "sign-in failed (is a keychain running? try scripts/with-keyring)\n");
        return 1;
    }
    // The size the application gives its runtime: a task thread per core, 64 blocking threads.
    framework::Runtime runtime(std::max(2u, std::thread::hardware_concurrency()), 64);
    const std::string token = mb::signed_in(runtime, context).value().access_token;
    if (delay_ms > 0)
        sim.add_fault({ { "path", "/*" }, { "delayMs", delay_ms } });

    std::vector<double> hub_times;
    std::size_t hub_requests = 0;
    bool ok = true;
    for (int i = 0; i < loads; ++i) {
        sim.clear_requests();
        const auto start = Clock::now();
        const auto library = mb::moonbase_library(runtime, context);
        hub_times.push_back(seconds_since(start));
        hub_requests = sim.requests().size();
        ok = ok && library && (*library)["products"].size() == static_cast<std::size_t>(products);
    }
    long floor_requests = 0;
    std::vector<double> floor_times;
    for (int i = 0; i < loads; ++i)
        floor_times.push_back(bare_floor(sim, token, products, floor_requests));
    (void)keychain.remove();

    std::ranges::sort(hub_times);
    std::ranges::sort(floor_times);
    const double hub = median(hub_times);
    const double floor = median(floor_times);
    const double delay_floor = floor_requests * delay_ms / 1000.0;
    std::printf("library load: %d owned products, %d ms added to every request, median of %d loads\n", products, delay_ms, loads);
    std::printf("  hub            %7.3f s  (best %.3f s)  %5zu requests  %s\n", hub, hub_times.front(), hub_requests, ok ? "ok" : "FAILED");
    std::printf("  floor, curl    %7.3f s  (best %.3f s)  %5ld requests in sequence\n", floor, floor_times.front(), floor_requests);
    std::printf("  floor, delays  %7.3f s  (%ld x %d ms)\n", delay_floor, floor_requests, delay_ms);
    std::printf("  ratio hub / curl floor   %.3f\n", hub / floor);
    std::printf("  ratio hub / delay floor  %.3f\n", hub / delay_floor);
    std::printf("row\tlibrary load, %d products, %d ms a request\t%.2f s\tthe same rounds with bare libcurl\t%.2f s\t%.2f\n",
                products, delay_ms, hub, floor, hub / floor);

    ok = merge_row(1000, 100000, 3) && ok;
    return ok ? 0 : 1;
}
