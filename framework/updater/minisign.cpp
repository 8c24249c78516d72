/*
 * Reads minisign public-key and signature files, each given as the base64 of the whole file, and
 * checks signatures with libsodium's Ed25519. Each file is decoded twice: the outer base64 yields
 * the text, and its lines hold inner base64 key or signature lines that are split at fixed
 * offsets. verify_comment checks only the key id, the global signature over signature plus trusted
 * comment, and the version field, so it can run before the data is fetched. verify runs it first
 * and then checks the BLAKE2b-512 digest of the data.
 */
#include "framework/updater/minisign.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <sodium.h>

#include "platform/text_lines.hpp"

namespace framework::updater {

namespace {

std::optional<std::string> decode_base64(std::string_view text)
{
    // The buffer is sized for the largest possible result plus slack: 8 characters give 9 bytes,
    // of which at most 6 are filled; the string is then cut to the decoded length.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // No characters are ignored and all input must be consumed, so whitespace or a trailing
    // newline in the text makes decoding fail.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, &end, sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != text.data() + text.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

using platform::lines_of;

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

bool ready()
{
    // sodium_init returns 0 on first success and 1 when libsodium is already initialised, so both
    // count as ready; the static runs it once per process.
    static const bool initialised = sodium_init() >= 0;
    return initialised;
}

bool names_version(std::string_view comment, std::string_view version)
{
    const std::string wanted = "version:" + std::string(version);
    while (!comment.empty()) {
        const std::size_t start = comment.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            break;
        comment.remove_prefix(start);
        const std::size_t end = comment.find_first_of(" \t");
        if (comment.substr(0, end) == wanted)
            return true;
        if (end == std::string_view::npos)
            break;
        comment.remove_prefix(end);
    }
    return false;
}

} // namespace

std::expected<PublicKey, SignatureError> PublicKey::from_base64_file(std::string_view encoded)
{
    const auto file = decode_base64(encoded);
    if (!file)
        return std::unexpected(SignatureError::MalformedKey);
    const auto lines = lines_of(*file);
    // The file must have exactly two lines, the first an untrusted comment whose text is never
    // checked.
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix))
        return std::unexpected(SignatureError::MalformedKey);
    const auto key_line = decode_base64(lines[1]);
    // The key line decodes to 42 bytes: two algorithm bytes, the 8-byte key id at offset 2 and the
    // 32-byte Ed25519 key at offset 10.
    if (!key_line || key_line->size() != 42 || key_line->substr(0, 2) != "Ed")
        return std::unexpected(SignatureError::MalformedKey);
    PublicKey key;
    std::copy_n(key_line->begin() + 2, 8, key.key_id.begin());
    std::copy_n(key_line->begin() + 10, 32, key.key.begin());
    return key;
}

std::expected<Signature, SignatureError> Signature::from_base64_file(std::string_view encoded)
{
    const auto file = decode_base64(encoded);
    if (!file)
        return std::unexpected(SignatureError::MalformedSignature);
    const auto lines = lines_of(*file);
    // The lines must be, in order: untrusted comment, signature line, trusted comment, global
    // signature.
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return std::unexpected(SignatureError::MalformedSignature);
    const auto signature_line = decode_base64(lines[1]);
    const auto global = decode_base64(lines[3]);
    // 74 bytes are 2 algorithm bytes, the 8-byte key id at offset 2 and the 64-byte signature at
    // offset 10; the global signature is a bare 64 bytes.
    if (!signature_line || signature_line->size() != 74 || !global || global->size() != 64)
        return std::unexpected(SignatureError::MalformedSignature);
    Signature signature;
    const std::string_view algorithm = std::string_view(*signature_line).substr(0, 2);
    if (algorithm == "Ed")
        signature.algorithm = Algorithm::Legacy;
    else if (algorithm == "ED")
        signature.algorithm = Algorithm::Prehashed;
    else
        return std::unexpected(SignatureError::MalformedSignature);
    std::copy_n(signature_line->begin() + 2, 8, signature.key_id.begin());
    std::copy_n(signature_line->begin() + 10, 64, signature.signature.begin());
    // The comment is kept without its prefix, exactly as signed, since the global signature covers
    // these bytes.
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    std::copy_n(global->begin(), 64, signature.global_signature.begin());
    return signature;
}

std::expected<void, SignatureError> verify_comment(const Signature& signature, const PublicKey& key,
                                                   RequireVersion require_version, std::string_view version)
{
    // If libsodium failed to start, nothing is accepted.
    if (!ready())
        return std::unexpected(SignatureError::BadSignature);
    // The key ids are compared before any cryptography, so a release signed with another key
    // reports KeyMismatch rather than a bad signature.
    if (signature.key_id != key.key_id)
        return std::unexpected(SignatureError::KeyMismatch);
    // The global signature binds the trusted comment to this signature.
    std::vector<unsigned char> global_message(signature.signature.begin(), signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(),
                                    key.key.data())
        != 0)
        return std::unexpected(SignatureError::BadTrustedComment);
    // This is reached only after the global signature has passed, so the version is read from a
    // comment the key vouches for.
    if (require_version == RequireVersion::Yes && !names_version(signature.trusted_comment, version))
        return std::unexpected(SignatureError::VersionNotSigned);
    return {};
}

std::expected<void, SignatureError> verify(std::span<const unsigned char> data, const Signature& signature,
                                           const PublicKey& key, RequireVersion require_version, std::string_view version)
{
    // The two algorithm bytes are outside the global signature: a prehashed signature relabelled as
    // legacy would verify over the BLAKE2b-512 digest it signs, served in place of the data.
    if (signature.algorithm != Signature::Algorithm::Prehashed)
        return std::unexpected(SignatureError::MalformedSignature);
    // The comment and key checks run first, so their error kinds take precedence over
    // BadSignature.
    if (auto comment = verify_comment(signature, key, require_version, version); !comment)
        return comment;
    // crypto_generichash_BYTES_MAX is 64 bytes, so this unkeyed hash is the BLAKE2b-512 digest
    // that a prehashed signature covers.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest {};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data()) != 0)
        return std::unexpected(SignatureError::BadSignature);
    return {};
}

std::expected<void, SignatureError> verify(std::span<const unsigned char> data, std::string_view signature_base64,
                                           std::string_view public_key_base64, RequireVersion require_version,
                                           std::string_view version)
{
    // Key errors are reported before signature errors, and each keeps its own kind.
    const auto key = PublicKey::from_base64_file(public_key_base64);
    if (!key)
        return std::unexpected(key.error());
    const auto signature = Signature::from_base64_file(signature_base64);
    if (!signature)
        return std::unexpected(signature.error());
    return verify(data, *signature, *key, require_version, version);
}

} // namespace framework::updater
