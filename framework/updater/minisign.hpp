#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace framework::updater {

// Why a release's signature was not accepted. Callers report all of these alike; the kinds exist so
// that each refusal can be told apart where it is checked.
enum class SignatureError {
    MalformedKey,       // the configured public key is not a minisign public-key file
    MalformedSignature, // the signature is not a minisign signature file
    KeyMismatch,        // signed with another key than the configured one
    BadSignature,       // the data does not match the signature
    BadTrustedComment,  // the trusted comment is not covered by the global signature
    VersionNotSigned,   // the trusted comment does not name the release's version
};

// A minisign public key: the key id and the Ed25519 key of its key line.
struct PublicKey {
    std::array<unsigned char, 8> key_id {};
    std::array<unsigned char, 32> key {};

    // From the standard base64 of the whole public-key file: an untrusted-comment line, then the
    // key line.
    static std::expected<PublicKey, SignatureError> from_base64_file(std::string_view encoded);
};

// A minisign signature file, read but not yet checked.
struct Signature {
    // "Ed": over the data itself, read but never accepted; "ED": over the data's BLAKE2b-512.
    enum class Algorithm { Legacy, Prehashed };
    Algorithm algorithm {};
    std::array<unsigned char, 8> key_id {};
    std::array<unsigned char, 64> signature {};
    std::string trusted_comment;
    std::array<unsigned char, 64> global_signature {};

    // From the standard base64 of the whole signature file.
    static std::expected<Signature, SignatureError> from_base64_file(std::string_view encoded);
};

enum class RequireVersion { No, Yes };

// Checks `data` against the signature and the key: a prehashed signature (a legacy one is
// malformed), same key id, the data's signature, the global signature over signature and trusted
// comment, and (when required) that the trusted comment holds the field "version:" + `version`
// among its tab- or space-separated fields.
std::expected<void, SignatureError> verify(std::span<const unsigned char> data, const Signature&, const PublicKey&,
                                           RequireVersion, std::string_view version);

// Only what needs no data: same key id, the global signature over signature and trusted comment,
// and (when required) the version in the trusted comment.
std::expected<void, SignatureError> verify_comment(const Signature&, const PublicKey&, RequireVersion,
                                                   std::string_view version);

// The same, from the configured key and the signature as the feed gives them.
std::expected<void, SignatureError> verify(std::span<const unsigned char> data, std::string_view signature_base64,
                                           std::string_view public_key_base64, RequireVersion, std::string_view version);

} // namespace framework::updater
