// store-sim: a loopback HTTPS stand-in for the store tenant that the hub talks to. See README.md
// for the command line, the catalogue and the control endpoint.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <pthread.h>
#include <sys/socket.h>

#include <httplib.h>
#include <openssl/ssl.h>

#include "tools/store-sim/catalogue.hpp"
#include "tools/store-sim/delivery.hpp"
#include "tools/store-sim/store.hpp"
#include "tools/store-sim/tls_files.hpp"

namespace {

constexpr const char* usage =
    "usage: store-sim --catalogue FILE [--packages DIR] [--port N]\n"
    "                 (--state DIR | --cert PEM --key PEM) [--prepare-tls]\n";

struct Options {
    std::filesystem::path catalogue;
    std::optional<std::filesystem::path> packages;
    int port { 0 };
    std::optional<std::filesystem::path> state;
    std::optional<std::filesystem::path> certificate;
    std::optional<std::filesystem::path> key;
    bool prepare_only { false };
};

std::optional<Options> read_options(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--prepare-tls") {
            options.prepare_only = true;
            continue;
        }
        if (i + 1 >= argc)
            return std::nullopt;
        const std::string value = argv[++i];
        if (flag == "--catalogue")
            options.catalogue = value;
        else if (flag == "--packages")
            options.packages = value;
        else if (flag == "--state")
            options.state = value;
        else if (flag == "--cert")
            options.certificate = value;
        else if (flag == "--key")
            options.key = value;
        else if (flag == "--port") {
            char* end = nullptr;
            const long port = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || port < 0 || port > 65535)
                return std::nullopt;
            options.port = int(port);
        } else
            return std::nullopt;
    }
    const bool own_files = options.certificate && options.key;
    if (options.certificate.has_value() != options.key.has_value() || own_files == options.state.has_value())
        return std::nullopt;
    if (options.prepare_only ? !options.state : options.catalogue.empty())
        return std::nullopt;
    return options;
}

std::optional<store_sim::Catalogue> load_catalogue(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "store-sim: cannot read the catalogue " << path << "\n";
        return std::nullopt;
    }
    const auto document = store_sim::json::parse(in, nullptr, false);
    if (document.is_discarded()) {
        std::cerr << "store-sim: the catalogue " << path << " is not JSON\n";
        return std::nullopt;
    }
    auto catalogue = store_sim::parse_catalogue(document);
    if (!catalogue) {
        std::cerr << "store-sim: catalogue: " << catalogue.error() << "\n";
        return std::nullopt;
    }
    return std::move(*catalogue);
}

void warn_missing_packages(const store_sim::Catalogue& catalogue, const std::filesystem::path& packages)
{
    std::set<std::string> missing;
    for (const auto& product : catalogue.products)
        for (const auto& release : product.releases)
            for (const auto& download : release.downloads)
                if (download.file && !std::filesystem::is_regular_file(packages / *download.file))
                    missing.insert(*download.file);
    for (const auto& file : missing)
        std::cerr << "store-sim: package file missing (until it appears, its download answers 404): "
                  << (packages / file).string() << "\n";
}

// The accept queue that cpp-httplib asks for is short; a burst of parallel requests (the hub probes
// many versions at once) would otherwise wait for TCP retransmissions.
class Server : public httplib::SSLServer {
public:
    using SSLServer::SSLServer;
    void widen_accept_queue() { ::listen(svr_sock_, 128); }
};

} // namespace

int main(int argc, char** argv)
{
    const auto options = read_options(argc, argv);
    if (!options) {
        std::cerr << usage;
        return 2;
    }

    store_sim::TlsFiles tls;
    if (options->state) {
        auto prepared = store_sim::prepare_tls(*options->state);
        if (!prepared) {
            std::cerr << "store-sim: " << prepared.error() << "\n";
            return 1;
        }
        tls = *prepared;
    } else {
        tls = { *options->certificate, *options->key };
    }
    if (options->prepare_only) {
        std::cout << "ca " << (*options->state / "ca.pem").string() << std::endl;
        return 0;
    }

    auto catalogue = load_catalogue(options->catalogue);
    if (!catalogue)
        return 1;
    const auto packages = options->packages.value_or(options->catalogue.parent_path() / "packages");
    warn_missing_packages(*catalogue, packages);

    // Signals are taken by one waiting thread, so stopping never happens inside a handler.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    Server server([&](SSL_CTX& context) {
        return SSL_CTX_set_min_proto_version(&context, TLS1_2_VERSION) == 1
            && SSL_CTX_use_certificate_chain_file(&context, tls.certificate.c_str()) == 1
            && SSL_CTX_use_PrivateKey_file(&context, tls.key.c_str(), SSL_FILETYPE_PEM) == 1
            && SSL_CTX_check_private_key(&context) == 1;
    });
    if (!server.is_valid()) {
        std::cerr << "store-sim: the certificate or key cannot be used\n";
        return 1;
    }
    // Set before the socket is made: accepted connections take it over from the listening one.
    // Without it, a head and a body written apart wait for the client's delayed acknowledgement.
    server.set_tcp_nodelay(true);
    // The library's default also sets SO_REUSEPORT, which lets a second simulator (one left over
    // from an earlier run) share the port and answer half of the connections with its own
    // catalogue and certificate. One simulator a port: a taken port is a failed start.
    server.set_socket_options([](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    const int port = options->port == 0 ? server.bind_to_any_port("127.0.0.1") : options->port;
    if (port <= 0 || (options->port != 0 && !server.bind_to_port("127.0.0.1", port))) {
        std::cerr << "store-sim: cannot listen on 127.0.0.1:" << options->port << "\n";
        return 1;
    }
    server.widen_accept_queue();

    const std::string origin = "https://127.0.0.1:" + std::to_string(port);
    // The first line is the origin: whoever started the simulator reads the port from it. The demo
    // shows its account's credentials on purpose; no other password is ever printed.
    std::cout << origin << "\n";
    if (options->state)
        std::cout << "ca " << (*options->state / "ca.pem").string() << "\n";
    for (const auto& account : catalogue->accounts)
        if (account.demo)
            std::cout << "demo-account " << account.email << " " << account.password << "\n";
    std::cout << std::flush;

    store_sim::StopSignal stop;
    store_sim::Store store(std::move(*catalogue), origin, packages, stop);

    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    server.set_payload_max_length(64 * 1024 * 1024);
    server.set_read_timeout(10);
    // As a production front server does, keep a connection for many requests, not cpp-httplib's 5.
    server.set_keep_alive_max_count(1000);
    server.set_write_timeout(10);
    const auto handler = [&store](const httplib::Request& request, httplib::Response& response) {
        store.handle(request, response);
    };
    server.Get(".*", handler).Post(".*", handler).Put(".*", handler).Delete(".*", handler).Patch(".*", handler).Options(".*", handler);
    server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        std::cerr << "store-sim: a request failed inside the simulator\n";
        response.status = 500;
    });

    std::atomic<bool> asked_to_stop { false };
    std::thread signal_waiter([&] {
        int signal = 0;
        sigwait(&stop_signals, &signal);
        asked_to_stop = true;
        stop.stop();
        server.stop();
    });
    const bool listened = server.listen_after_bind();
    stop.stop();
    if (!asked_to_stop)
        pthread_kill(signal_waiter.native_handle(), SIGTERM);
    signal_waiter.join();
    return listened || asked_to_stop ? 0 : 1;
}
