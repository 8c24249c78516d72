// Measures the package download of the install command against curl on the same address:
//   download_bench [MiB of the large package, default 512] [MiB of the small one, default 64] [runs, default 3]
// The store simulator serves each package over loopback TLS; the hub's `download_package` (with its
// per-chunk cancel test, cap, progress events and the flush to disk at the end) and `curl -o` fetch
// the same signed link into the same folder, alternately, in child processes. Prints the median wall
// time and the peak memory of each, and the ratio of the hub to curl; and, since the hub flushes the
// package to disk before handing it on, the ratio to curl followed by the same flush.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/src/moonbase_hub/client.hpp"
#include "app/src/moonbase_hub/package_download.hpp"
#include "customer/identity.hpp"
#include "tests/bench/bench_support.hpp"
#include "tests/support/store_sim.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace mb = orvane_hub::moonbase_hub;
using nlohmann::json;

namespace {

void make_file(const fs::path& path, std::size_t mib)
{
    std::ofstream out(path, std::ios::binary);
    std::string block(1024 * 1024, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (std::size_t i = 0; i < mib; ++i) {
        block[0] = static_cast<char>(i);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

json catalogue(const std::vector<std::string>& files)
{
    json products = json::array();
    for (const auto& file : files) {
        const std::string id = file.substr(0, file.find('.'));
        products.push_back({ { "id", id },
                             { "releases",
                               json::array({ { { "version", "1.0.0" },
                                               { "downloads", json::array({ { { "platform", "macOS" }, { "name", id + ".pkg" },
                                                                              { "file", file } } }) } } }) } });
    }
    json owned = json::array();
    for (const auto& p : products)
        owned.push_back(p["id"]);
    return { { "accounts", json::array({ { { "email", "bench@orvane.test" }, { "password", "pw" }, { "owns", owned } } }) },
             { "products", products } };
}

struct Side {
    std::vector<double> seconds;
    long peak_kib { 0 };
    bool ok { true };

    void add(const bench::Measure& m)
    {
        seconds.push_back(m.seconds);
        peak_kib = std::max(peak_kib, m.peak_kib);
        ok = ok && m.status == 0;
    }
    double median() const
    {
        auto sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

} // namespace

int main(int argc, char** argv)
{
    const std::size_t large = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 512;
    const std::size_t small = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 64;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;

    test_support::TempDir packages;
    test_support::TempDir out;
    std::printf("preparing packages of %zu and %zu MiB...\n", small, large);
    const std::vector<std::pair<std::string, std::size_t>> sizes { { "small.pkg", small }, { "large.pkg", large } };
    test_support::StoreSim sim(catalogue({ "small.pkg", "large.pkg" }));
    for (const auto& [file, mib] : sizes)
        make_file(sim.packages() / file, mib);

    mb::MoonbaseContext context;
    context.endpoint.origin = sim.origin();
    context.endpoint.roots_pem = test_support::read_file(sim.ca_file());
    const auto client = mb::client(context);
    const auto signed_in = customer::identity_post(context.endpoint, "/api/customer/identity/sign-in?email=bench%40orvane.test&scheme=JWT", "pw");
    if (!client || !signed_in || signed_in->status != 200) {
        std::fprintf(stderr, "cannot sign in at the simulator\n");
        return 1;
    }
    const std::string token = signed_in->answer.value("accessToken", "");
    // A process-wide handle for the events, which go nowhere here.
    framework::AppHandle app({ "Orvane Hub", "0.2.5", "com.orvane.hub" }, nullptr, 1, 1);

    std::printf("\n");
    int failures = 0;
    std::vector<long> hub_peaks;
    for (const auto& [file, mib] : sizes) {
        const std::string id = file.substr(0, file.find('.'));
        const auto record = mb::customer_get(*client, [] {}, token, "/api/customer/inventory/products/" + id + "?includeManifests=true");
        if (!record) {
            std::fprintf(stderr, "no record for %s\n", id.c_str());
            return 1;
        }
        const std::string path = (*record)["downloads"][0].value("path", "");
        const std::uint64_t size = (*record)["downloads"][0].value("size", std::uint64_t { 0 });
        Side hub;
        Side curl;
        Side curl_flushed;
        for (int run = 0; run < runs; ++run) {
            // A fresh link per run, as every install asks for one.
            const auto link = mb::download_location(*client, [] {}, token, path);
            if (!link) {
                std::fprintf(stderr, "no link for %s\n", id.c_str());
                return 1;
            }
            const fs::path target = out / file;
            fs::remove(target);
            hub.add(bench::measured([&] {
                const auto written = mb::download_package(app, *client, *link, target, id, size, [] { return false; });
                return written && *written == size ? 0 : 1;
            }));
            fs::remove(target);
            curl.add(bench::measured_program({ "curl", "-sS", "--fail", "--cacert", sim.ca_file().string(), "-o", target.string(), *link }));
            fs::remove(target);
            // The hub flushes the package to disk before it hands it on; curl does not.
            curl_flushed.add(bench::measured_program({ "sh", "-c", "curl -sS --fail --cacert \"$0\" -o \"$1\" \"$2\" && sync --data \"$1\"",
                                                       sim.ca_file().string(), target.string(), *link }));
            fs::remove(target);
        }
        failures += hub.ok && curl.ok && curl_flushed.ok ? 0 : 1;
        hub_peaks.push_back(hub.peak_kib);
        std::printf("%4zu MiB  hub download_package  %7.2f s  peak %6.1f MiB  %s\n", mib, hub.median(), hub.peak_kib / 1024.0,
                    hub.ok ? "ok" : "FAILED");
        std::printf("%4zu MiB  curl -o               %7.2f s  peak %6.1f MiB  %s\n", mib, curl.median(), curl.peak_kib / 1024.0,
                    curl.ok ? "ok" : "FAILED");
        std::printf("%4zu MiB  curl -o, sync --data   %7.2f s  peak %6.1f MiB  %s\n", mib, curl_flushed.median(),
                    curl_flushed.peak_kib / 1024.0, curl_flushed.ok ? "ok" : "FAILED");
        bench::table_row("download of " + std::to_string(mib) + " MiB", bench::figure(hub.median(), "s"), "curl -o",
                         bench::figure(curl.median(), "s"), hub.median() / curl.median());
        bench::table_row("peak memory, download of " + std::to_string(mib) + " MiB", bench::figure(hub.peak_kib / 1024.0, "MiB"),
                         "curl -o", bench::figure(curl.peak_kib / 1024.0, "MiB"),
                         static_cast<double>(hub.peak_kib) / static_cast<double>(curl.peak_kib));
        std::printf("%4zu MiB  hub / curl wall time  %7.2f  (median of %d runs each); hub / (curl + flush) %.2f\n\n", mib,
                    hub.median() / curl.median(), runs, hub.median() / curl_flushed.median());
    }
    std::printf("hub peak memory, %zu MiB package / %zu MiB package: %.2f\n", large, small,
                static_cast<double>(hub_peaks[1]) / static_cast<double>(hub_peaks[0]));
    return failures;
}
