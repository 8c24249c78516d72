#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tools/store-sim/catalogue.hpp"

namespace store_sim {

std::string base64url(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

// `count` bytes from OpenSSL's random generator, written in base64url: opaque refresh tokens,
// token ids, signing keys.
std::string random_text(std::size_t count);

// Signs and checks access tokens in the compact JWT form (HS256): base64url header, claims and
// HMAC-SHA256 signature joined by ".". The key is drawn at start, so tokens of an earlier run of
// the simulator are refused like any forged token.
class TokenSigner {
public:
    TokenSigner();

    std::string sign(const json& claims) const;

    // The claims of a token whose form and signature are right; expiry is the caller's check.
    std::optional<json> verify(std::string_view token) const;

    // A keyed hash of `text` in hexadecimal, for signed package addresses.
    std::string mac_hex(std::string_view text) const;

private:
    std::array<unsigned char, 32> m_key {};
};

} // namespace store_sim
