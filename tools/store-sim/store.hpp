#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/store-sim/catalogue.hpp"
#include "tools/store-sim/delivery.hpp"
#include "tools/store-sim/faults.hpp"
#include "tools/store-sim/hub_updates.hpp"
#include "tools/store-sim/records.hpp"
#include "tools/store-sim/tokens.hpp"

namespace httplib {
struct Request;
struct Response;
}

namespace store_sim {

// The simulated tenant: its identity API, its customer API, the package files, and the state that
// tests look at and change through the control endpoint. Every request of the server comes here.
class Store {
public:
    Store(Catalogue, std::string origin, std::filesystem::path packages, StopSignal&);

    void handle(const httplib::Request&, httplib::Response&);

    // Control operations.
    std::expected<void, std::string> replace_catalogue(const json& document);
    std::expected<int, std::string> add_fault(const json& rule);
    bool remove_fault(int id); // id 0 removes every rule
    json faults() const;
    json requests() const;
    void clear_requests();
    std::int64_t advance_clock(std::int64_t seconds);

private:
    struct Session {
        std::string account_id;
        std::string refresh;
        std::int64_t refresh_expires { 0 };
        bool revoked { false };
    };
    struct Caller {
        std::shared_ptr<const Catalogue> catalogue;
        const Account* account;
    };

    std::int64_t now() const;
    std::int64_t clock_locked() const; // the caller holds the lock
    Answer answer(const httplib::Request&);
    Answer identity(const httplib::Request&, std::string_view operation);
    Answer sign_in(const httplib::Request&);
    Answer refresh(const httplib::Request&);
    Answer revoke(const httplib::Request&);
    Answer customer(const httplib::Request&);
    Answer inventory(const httplib::Request&, const Caller&);
    Answer product(const httplib::Request&, const Caller&, std::string_view rest);
    Answer package(const httplib::Request&);
    std::expected<Caller, Answer> authorise(const httplib::Request&);
    // New tokens for a session; the caller holds the lock.
    json issue_tokens(const Account&, const std::string& session_id);
    std::optional<FaultRule> take_fault(const httplib::Request&, std::string_view query);
    void log_request(const httplib::Request&, std::string_view query, int status);

    const std::string m_origin;
    const std::filesystem::path m_packages;
    StopSignal& m_stop;
    const Records m_records;
    const TokenSigner m_signer;
    HubUpdateFeed m_hub_updates;

    mutable std::mutex m_mutex; // guards everything below
    std::shared_ptr<const Catalogue> m_catalogue;
    std::map<std::string, Session> m_sessions;        // by session id
    std::map<std::string, std::string> m_refresh_ids; // refresh token (current or spent) to session id
    std::vector<FaultRule> m_faults;
    int m_next_fault_id { 1 };
    std::deque<json> m_requests;
    std::int64_t m_clock_offset { 0 };
};

} // namespace store_sim
