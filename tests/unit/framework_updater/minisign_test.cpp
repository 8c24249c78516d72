/*
 * Tests verify, which checks minisign signatures of release data against a base64-encoded public
 * key file, and PublicKey::from_base64_file. ReleaseKey from the test support code makes the keys
 * and signs either prehashed or in the legacy format; the helpers here decode a base64 signature
 * file, replace text or pick out a line, and encode it again to build malformed or forged
 * variants. Each case gives data, signature, key, whether a version must be signed and the
 * version, with the expected error or none.
 */
#include "framework/updater/minisign.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/release_signing.hpp"
#include "tests/support/error_assertions.hpp"
#include "tests/support/temp_dir.hpp"

namespace framework::updater {
namespace {

using test_support::base64_decode;
using test_support::base64_encode;
using test_support::ReleaseKey;

std::span<const unsigned char> bytes_of(const std::string& text)
{
    // A view of the string's own bytes in the unsigned form verify takes, valid only while the
    // string lives.
    return { reinterpret_cast<const unsigned char*>(text.data()), text.size() };
}

// Replaces `from` by `to` in the decoded signature file and encodes it again.
std::string edit_file(const std::string& signature, const std::string& from, const std::string& to)
{
    std::string file = base64_decode(signature);
    const auto at = file.find(from);
    // Missing text throws, so a case built on a wrong edit fails loudly instead of testing the
    // unchanged file.
    if (at == std::string::npos)
        throw std::runtime_error("nothing to edit");
    // Only the first occurrence is replaced.
    file.replace(at, from.size(), to);
    return base64_encode(file);
}

// One line of the decoded file (0-based).
std::string line_of(const std::string& signature, int index)
{
    const std::string file = base64_decode(signature);
    std::size_t start = 0;
    // Each pass moves start past the next newline, so index 1 starts right after the first one.
    for (int i = 0; i < index; ++i)
        start = file.find('\n', start) + 1;
    // For a last line without a newline, find returns npos and substr takes the rest of the file.
    return file.substr(start, file.find('\n', start) - start);
}

// Two unrelated keys, and a release file in a temporary folder holding exactly data, so signing
// the file and verifying data concern the same bytes.
struct Keys {
    ReleaseKey maker;
    ReleaseKey stranger;
    test_support::TempDir dir;
    std::string data { "the release archive's bytes" };
    std::filesystem::path file { dir / "release.tar.gz" };
    Keys() { test_support::write_file(file, data); }
};

TEST(Minisign, EverySignatureFailureIsRefused)
{
    Keys k;
    const std::string key = k.maker.public_key_base64();
    const std::string good = k.maker.sign(k.file, "timestamp:1765880000\tfile:release.tar.gz\tversion:0.2.6");
    const std::string legacy = k.maker.sign(k.file, "version:0.2.6", ReleaseKey::Format::Legacy);
    const std::string foreign = k.stranger.sign(k.file, "version:0.2.6");

    // The stranger's signature carrying the maker's key id: only the signature itself can tell.
    const std::string foreign_line = base64_decode(line_of(foreign, 1));
    std::string disguised_line = foreign_line;
    // The eight bytes at offset 2 of the stranger's decoded signature line, which this case treats
    // as the key id, are overwritten with the maker's.
    disguised_line.replace(2, 8, base64_decode(line_of(good, 1)).substr(2, 8));
    const std::string disguised = edit_file(foreign, line_of(foreign, 1), base64_encode(disguised_line));

    struct Case {
        const char* name;
        std::string data, signature, key;
        RequireVersion require;
        std::string version;
        std::optional<SignatureError> error;
    };
    const std::string tampered_data = k.data + " ";
    // Whoever serves the feed can relabel a genuine prehashed signature as legacy and serve the
    // digest it signs as the data: only refusing legacy signatures tells.
    const std::string relabelled = test_support::with_algorithm(good, "Ed");
    // The BLAKE2b-512 digest of the data, which a prehashed signature covers, served here in place
    // of the data itself.
    const std::string digest = test_support::blake2b_512(k.data);
    // Every legacy or unknown-format signature is MalformedSignature, even over untouched data; a
    // forged key id passes the id check and is caught as BadTrustedComment; the required version
    // must equal the signed one in full, so "0.2" is not "0.2.6". The case without its global line
    // cuts the decoded file at the last newline before its final character.
    const Case cases[] = {
        { "prehashed signature", k.data, good, key, RequireVersion::Yes, "0.2.6", std::nullopt },
        { "legacy signature", k.data, legacy, key, RequireVersion::Yes, "0.2.6", SignatureError::MalformedSignature },
        { "prehashed signature relabelled as legacy, over the digest", digest, relabelled, key, RequireVersion::Yes,
          "0.2.6", SignatureError::MalformedSignature },
        { "another key's id", k.data, foreign, key, RequireVersion::Yes, "0.2.6", SignatureError::KeyMismatch },
        { "another key behind our key id", k.data, disguised, key, RequireVersion::Yes, "0.2.6", SignatureError::BadTrustedComment },
        { "tampered data", tampered_data, good, key, RequireVersion::Yes, "0.2.6", SignatureError::BadSignature },
        { "tampered data, legacy", tampered_data, legacy, key, RequireVersion::Yes, "0.2.6", SignatureError::MalformedSignature },
        { "tampered trusted comment", k.data, edit_file(good, "version:0.2.6", "version:0.2.7"), key, RequireVersion::Yes,
          "0.2.7", SignatureError::BadTrustedComment },
        { "signed for another version", k.data, good, key, RequireVersion::Yes, "0.2.7", SignatureError::VersionNotSigned },
        { "a version that only begins alike", k.data, good, key, RequireVersion::Yes, "0.2", SignatureError::VersionNotSigned },
        { "version not required", k.data, good, key, RequireVersion::No, "0.2.7", std::nullopt },
        { "signature not base64", k.data, "not base64!", key, RequireVersion::Yes, "0.2.6", SignatureError::MalformedSignature },
        { "signature without its global line", k.data, base64_encode(base64_decode(good).substr(0, base64_decode(good).rfind('\n', base64_decode(good).size() - 2))),
          key, RequireVersion::Yes, "0.2.6", SignatureError::MalformedSignature },
        { "unknown algorithm", k.data, test_support::with_algorithm(good, "Ex"), key, RequireVersion::Yes, "0.2.6",
          SignatureError::MalformedSignature },
        { "bare key line instead of the key file", k.data, good, line_of(key, 1), RequireVersion::Yes, "0.2.6",
          SignatureError::MalformedKey },
        { "key not base64", k.data, good, "%%%", RequireVersion::Yes, "0.2.6", SignatureError::MalformedKey },
        { "key file without its comment line", k.data, good, base64_encode(line_of(key, 1) + "\n"), RequireVersion::Yes,
          "0.2.6", SignatureError::MalformedKey },
    };
    for (const Case& c : cases) {
        // Arguments: the data bytes, the signature file's text, the key file's text, whether a
        // signed version is required, and that version.
        const auto result = verify(bytes_of(c.data), c.signature, c.key, c.require, c.version);
        if (c.error)
            EXPECT_EQ(test_support::error_of(result), *c.error) << c.name << (result ? ": accepted" : "");
        else
            EXPECT_TRUE(result.has_value()) << c.name;
    }
}

TEST(Minisign, TheConfiguredKeyIsTheWholePublicKeyFileIn152Characters)
{
    ReleaseKey key;
    // The base64 of the whole public key file, comment line included, is 152 characters, and
    // from_base64_file must accept it.
    const std::string encoded = key.public_key_base64();
    EXPECT_EQ(encoded.size(), 152u);
    EXPECT_TRUE(PublicKey::from_base64_file(encoded).has_value());
}

} // namespace
} // namespace framework::updater
