// Measures one library load of N owned products against the store simulator with D ms added to
// every request:
//   library_bench [owned products, default 50] [delay ms, default 20] [loads, default 5]
// Beside it, the floor: the same inventory pages and storefront one after the other, then one
// request per product (a probe round can end no sooner than one request), made with bare libcurl
// over one kept-alive connection. Prints wall times, request counts and the ratios to the floor and
// to its pure delay part (requests in sequence x D).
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
    const double hub = hub_times[hub_times.size() / 2];
    const double floor = floor_times[floor_times.size() / 2];
    const double delay_floor = floor_requests * delay_ms / 1000.0;
    std::printf("library load: %d owned products, %d ms added to every request, median of %d loads\n", products, delay_ms, loads);
    std::printf("  hub            %7.3f s  (best %.3f s)  %5zu requests  %s\n", hub, hub_times.front(), hub_requests, ok ? "ok" : "FAILED");
    std::printf("  floor, curl    %7.3f s  (best %.3f s)  %5ld requests in sequence\n", floor, floor_times.front(), floor_requests);
    std::printf("  floor, delays  %7.3f s  (%ld x %d ms)\n", delay_floor, floor_requests, delay_ms);
    std::printf("  ratio hub / curl floor   %.3f\n", hub / floor);
    std::printf("  ratio hub / delay floor  %.3f\n", hub / delay_floor);
    std::printf("row\tlibrary load, %d products, %d ms a request\t%.2f s\tthe same rounds with bare libcurl\t%.2f s\t%.2f\n",
                products, delay_ms, hub, floor, hub / floor);
    return ok ? 0 : 1;
}
