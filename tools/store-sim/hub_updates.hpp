#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "tools/store-sim/delivery.hpp"

namespace httplib {
struct Request;
}

namespace store_sim {

// The maker's hub-update service: the feed the hub's self-updater reads and the release archives it
// downloads. Nothing is offered until the control endpoint offers a release.
class HubUpdateFeed {
public:
    static constexpr std::string_view feed_prefix = "/functions/v1/hub-updates/";
    static constexpr std::string_view archive_prefix = "/hub-releases/";
    static constexpr std::string_view control_path = "/__sim/hub-update";

    HubUpdateFeed(std::string origin, std::filesystem::path packages);

    Answer feed(const httplib::Request&) const;
    Answer archive(const httplib::Request&) const;
    // PUT offers a release (replacing the one offered), DELETE withdraws it.
    Answer control(const httplib::Request&);

private:
    struct Offer {
        nlohmann::ordered_json document; // the feed as served
        std::string file;
        bool tamper { false };
        std::optional<std::string> raw_feed;
    };

    const std::string m_origin;
    const std::filesystem::path m_packages;
    mutable std::mutex m_mutex;
    std::optional<Offer> m_offer;
};

} // namespace store_sim
