#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace store_sim {

struct TlsFiles {
    std::filesystem::path certificate; // PEM, the server certificate (and any chain after it)
    std::filesystem::path key;         // PEM private key
};

// Keeps a private certificate authority and a server certificate for 127.0.0.1 (and localhost) in
// the state folder: "ca.pem" (what a client trusts), "ca-key.pem", "server.pem", "server-key.pem".
// Files from an earlier run are used again while they are sound, so a build that trusts the CA
// keeps working across runs; missing or stale ones are made anew.
std::expected<TlsFiles, std::string> prepare_tls(const std::filesystem::path& state);

} // namespace store_sim
