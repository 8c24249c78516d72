/*
 * Provides unpadded base64url, random tokens, and an HS256 signer whose key is drawn once per
 * process. sign joins the base64url header and claims and appends their HMAC. verify requires
 * exactly three segments and compares the signature as text in constant time; only then does it
 * decode the claims and accept them if they form a JSON object.
 */
#include "tools/store-sim/tokens.hpp"

#include <stdexcept>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace store_sim {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string hmac_sha256(const std::array<unsigned char, 32>& key, std::string_view data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
              data.size(), out, &length))
        throw std::runtime_error("HMAC failed");
    return { reinterpret_cast<const char*>(out), length };
}

} // namespace

// Each 3 bytes become 4 characters. A tail of 1 byte gives 2 characters and a tail of 2 bytes
// gives 3, with no '=' padding; for example, 5 bytes become 7 characters.
std::string base64url(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += alphabet[v & 63];
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        unsigned v = (unsigned char)bytes[i] << 16;
        if (rest == 2)
            v |= (unsigned char)bytes[i + 1] << 8;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        if (rest == 2)
            out += alphabet[v >> 6 & 63];
    }
    return out;
}

// Adds 6 bits per character and emits a byte whenever 8 are pending, dropping leftover bits at the
// end. For example, "QQ" carries 12 bits and yields 1 byte. Any character outside the alphabet,
// including '=', fails the decode.
std::optional<std::string> base64url_decode(std::string_view text)
{
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        const auto value = alphabet.find(c);
        if (value == std::string_view::npos)
            return std::nullopt;
        buffer = buffer << 6 | unsigned(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char(buffer >> bits & 0xFF);
        }
    }
    return out;
}

std::string random_text(std::size_t count)
{
    std::vector<unsigned char> bytes(count);
    if (RAND_bytes(bytes.data(), int(count)) != 1)
        throw std::runtime_error("no random bytes");
    // Each byte adds about 4/3 characters, so 32 bytes give 43 characters.
    return base64url({ reinterpret_cast<const char*>(bytes.data()), bytes.size() });
}

TokenSigner::TokenSigner()
{
    if (RAND_bytes(m_key.data(), int(m_key.size())) != 1)
        throw std::runtime_error("no random bytes");
}

std::string TokenSigner::sign(const json& claims) const
{
    const std::string signed_part = base64url(R"({"alg":"HS256","typ":"JWT"})") + "." + base64url(claims.dump());
    return signed_part + "." + base64url(hmac_sha256(m_key, signed_part));
}

std::optional<json> TokenSigner::verify(std::string_view token) const
{
    const auto first = token.find('.');
    // The token must have exactly two dots, so a missing or extra segment is rejected before any
    // hashing.
    const auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos)
        return std::nullopt;
    // Compared as text: a signature whose unused trailing bits differ decodes to the same bytes
    // but is not the signature this signer wrote.
    const std::string_view signature = token.substr(second + 1);
    const std::string expected = base64url(hmac_sha256(m_key, token.substr(0, second)));
    if (signature.size() != expected.size() || CRYPTO_memcmp(signature.data(), expected.data(), expected.size()) != 0)
        return std::nullopt;
    // Only the middle segment is decoded; the header is covered by the signature but never
    // inspected.
    const auto claims = base64url_decode(token.substr(first + 1, second - first - 1));
    if (!claims)
        return std::nullopt;
    // Parsing without exceptions yields a discarded value on bad JSON, which the object check then
    // rejects.
    json parsed = json::parse(*claims, nullptr, false);
    if (!parsed.is_object())
        return std::nullopt;
    return parsed;
}

std::string TokenSigner::mac_hex(std::string_view text) const
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    // Each of the 32 MAC bytes becomes two lowercase hex digits, 64 characters in all.
    for (unsigned char c : hmac_sha256(m_key, text)) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

} // namespace store_sim
