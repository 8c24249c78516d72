#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace test_support {

// A minisign key pair made with the real minisign tool for one test, in a private folder that goes
// with the object. No private key is ever kept beyond it.
class ReleaseKey {
public:
    enum class Format { Prehashed, Legacy };

    ReleaseKey();

    // The standard base64 of the whole public-key file: the form of the hub's "pubkey" setting.
    std::string public_key_base64() const;
    // Signs `file` with this trusted comment; answers the standard base64 of the signature file.
    std::string sign(const std::filesystem::path& file, const std::string& trusted_comment,
                     Format format = Format::Prehashed) const;

private:
    TempDir m_dir;
};

// A tar.gz of the content of `folder` (entries "./name"), written to `archive`.
void make_tar_gz(const std::filesystem::path& folder, const std::filesystem::path& archive);

// Standard base64 of `bytes` and back; for tests that change one field of a signature file.
std::string base64_encode(const std::string& bytes);
std::string base64_decode(const std::string& text);

// The signature file with the two algorithm bytes of its signature line replaced by `algorithm`
// (e.g. "Ed" for a prehashed "ED" signature). The global signature does not cover those bytes.
std::string with_algorithm(const std::string& signature_base64, const std::string& algorithm);

// The BLAKE2b-512 digest of `bytes` (64 bytes): what a prehashed signature signs.
std::string blake2b_512(const std::string& bytes);

} // namespace test_support
