#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.hpp"

namespace test_support {

// The store simulator (tools/store-sim) running as a child process on a free loopback port with
// the given catalogue. Its certificate authority is made in a private folder; clients trust
// `ca_file()`. Package files are served from `packages()`. The process is stopped when the
// object ends; create it on the test's own thread (the child also ends when that thread does).
// Control calls throw std::runtime_error when the simulator refuses them.
class StoreSim {
public:
    explicit StoreSim(const nlohmann::json& catalogue);
    ~StoreSim();
    StoreSim(const StoreSim&) = delete;
    StoreSim& operator=(const StoreSim&) = delete;

    const std::string& origin() const noexcept { return m_origin; } // "https://127.0.0.1:PORT"
    int port() const noexcept { return m_port; }
    std::filesystem::path ca_file() const { return m_dir / "state" / "ca.pem"; }
    std::filesystem::path packages() const { return m_dir / "packages"; }

    // Fault switches (README.md of the simulator describes the rule form); answers the rule's id.
    int add_fault(const nlohmann::json& rule);
    void clear_faults();
    void replace_catalogue(const nlohmann::json& catalogue);
    // The requests served so far, oldest first, without the control endpoint's own.
    nlohmann::json requests();
    void clear_requests();
    // Moves the tenant's clock, which decides token expiry, by `seconds`.
    void advance_clock(std::int64_t seconds);

    // The hub-update feed: offers a release (its README describes the offer), or withdraws it.
    void offer_hub_update(const nlohmann::json& offer);
    void withdraw_hub_update();

    // Stops the simulator with SIGTERM and answers its exit status (-1: it had to be killed).
    int stop();

private:
    nlohmann::json control(const std::string& method, const std::string& path, const nlohmann::json* body);

    TempDir m_dir;
    pid_t m_pid { -1 };
    int m_output { -1 };
    std::string m_origin;
    int m_port { 0 };
};

} // namespace test_support
