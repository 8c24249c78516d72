/*
 * Drives the minisign and tar command-line tools, plus OpenSSL, for tests of release signatures. A
 * ReleaseKey creates a password-free key pair in its own temporary folder when constructed, then
 * signs files through minisign and hands results back as base64. with_algorithm and the base64
 * helpers let a test rewrite one field of such a signature. blake2b_512 gives the digest that a
 * prehashed signature covers.
 */
#include "tests/support/release_signing.hpp"

#include <stdexcept>

#include <openssl/evp.h>

#include "platform/process.hpp"

namespace test_support {

namespace {

void run(const std::filesystem::path& program, const std::vector<std::string>& arguments)
{
    const auto result = platform::run_process(program, arguments);
    // Throws both when the program could not be started, quoting the start error, and when it ran
    // but did not succeed, quoting its standard error.
    if (!result || !result->succeeded())
        throw std::runtime_error(program.string() + " failed: " + (result ? result->err : result.error().message()));
}

} // namespace

ReleaseKey::ReleaseKey()
{
    // -W leaves the secret key without a password, so signing later needs no prompt.
    run("/usr/bin/minisign", { "-G", "-W", "-p", (m_dir / "key.pub").string(), "-s", (m_dir / "key.sec").string() });
}

std::string ReleaseKey::public_key_base64() const
{
    return base64_encode(read_file(m_dir / "key.pub"));
}

std::string ReleaseKey::sign(const std::filesystem::path& file, const std::string& trusted_comment, Format format) const
{
    // Every call overwrites this one file and reads it back at once.
    const auto signature = m_dir / "last.minisig";
    std::vector<std::string> arguments { "-S", "-s", (m_dir / "key.sec").string(), "-m", file.string(), "-x",
                                         signature.string(), "-t", trusted_comment };
    // Placed right after -S, making minisign sign in its legacy format.
    if (format == Format::Legacy)
        arguments.insert(arguments.begin() + 1, "-l");
    run("/usr/bin/minisign", arguments);
    return base64_encode(read_file(signature));
}

void make_tar_gz(const std::filesystem::path& folder, const std::filesystem::path& archive)
{
    run("/usr/bin/tar", { "-czf", archive.string(), "-C", folder.string(), "." });
}

std::string base64_encode(const std::string& bytes)
{
    // EVP_EncodeBlock writes 4 characters per started 3-byte group plus a terminating NUL, hence
    // the extra byte. For example, 5 bytes need 4*2+1 = 9, and the string is cut to the 8
    // characters reported.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    out.resize(std::size_t(n));
    return out;
}

std::string base64_decode(const std::string& text)
{
    std::string out(3 * (text.size() / 4) + 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (n < 0)
        throw std::runtime_error("not base64");
    // A 4-character text ending in "==" is counted as 3 bytes here and cut to 1 below.
    std::size_t size = std::size_t(n);
    // EVP_DecodeBlock counts padding as zero bytes.
    if (text.ends_with("=="))
        size -= 2;
    else if (text.ends_with("="))
        size -= 1;
    out.resize(size);
    return out;
}

std::string with_algorithm(const std::string& signature_base64, const std::string& algorithm)
{
    const std::string file = base64_decode(signature_base64);
    // The signature line is the second line of the decoded file, running from just after the first
    // newline to the next one; it is itself base64.
    const std::size_t start = file.find('\n') + 1;
    const std::size_t end = file.find('\n', start);
    std::string line = base64_decode(file.substr(start, end - start));
    line.replace(0, 2, algorithm);
    return base64_encode(file.substr(0, start) + base64_encode(line) + file.substr(end));
}

std::string blake2b_512(const std::string& bytes)
{
    std::string digest(EVP_MAX_MD_SIZE, '\0');
    unsigned length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()), &length,
                   EVP_blake2b512(), nullptr)
        != 1)
        throw std::runtime_error("BLAKE2b-512 failed");
    digest.resize(length);
    return digest;
}

} // namespace test_support
