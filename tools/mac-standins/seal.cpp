/*
 * Describes a bundle as the seal's file lines. It walks the bundle recursively and rejects links
 * that climb above it and entries that are neither file, folder nor link. Every regular file
 * except the seal is hashed with SHA-256 through OpenSSL, and the lines are joined in path order.
 * Both the codesign checker and seal-bundle use this text, so a change to its format changes what
 * both write and accept.
 */
#include "tools/mac-standins/seal.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

namespace mac_standins {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> sha256_hex(const fs::path& file)
{
    // O_NOFOLLOW makes open fail on a symbolic link. Any open, read or digest failure gives
    // nothing.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
    // The file is read in 1 MiB chunks, so large files are hashed without being loaded whole.
    std::vector<unsigned char> buffer(1 << 20);
    while (ok) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0) {
            // An interrupted read is retried, and any other read error stops the loop with ok
            // false.
            ok = errno == EINTR;
            continue;
        }
        ok = EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(n)) == 1;
    }
    ::close(fd);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
    unsigned int length = 0;
    if (!ok || EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1)
        return std::nullopt;
    std::string hex;
    // Each digest byte becomes two lower-case hex digits, so SHA-256's 32 bytes give 64
    // characters.
    for (unsigned int i = 0; i < length; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

// A relative link stays inside when, resolved from its own folder, it never climbs above the
// bundle; an absolute one always leads out.
bool link_stays_inside(const fs::path& relative_link, const fs::path& target)
{
    if (target.is_absolute())
        return false;
    // Depth counts folders below the bundle along the link's folder plus its target. From
    // Contents/MacOS/tool, "../Resources/x" goes 1,2,1,2,3 and stays inside. "../../../x" reaches
    // -1 and leads out.
    int depth = 0;
    for (const auto& part : relative_link.parent_path() / target) {
        if (part == "..")
            --depth;
        else if (part != "." && !part.empty())
            ++depth;
        if (depth < 0)
            return false;
    }
    return true;
}

} // namespace

std::optional<std::string> describe_bundle(const fs::path& bundle, std::string& problem)
{
    std::vector<std::pair<std::string, fs::path>> files;
    std::error_code error;
    fs::recursive_directory_iterator it(bundle, error);
    if (error) {
        problem = "cannot list the bundle";
        return std::nullopt;
    }
    // increment(error) reports a failure through error instead of throwing.
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) {
            problem = "cannot list the bundle";
            return std::nullopt;
        }
        const auto relative = it->path().lexically_relative(bundle);
        // symlink_status looks at the link itself, so a link is checked as a link and not as its
        // target.
        const auto status = it->symlink_status(error);
        if (error) {
            problem = "cannot read " + relative.string();
            return std::nullopt;
        }
        if (fs::is_symlink(status)) {
            // If reading the link fails, the error flag catches it, and both failures report the
            // same problem.
            if (!link_stays_inside(relative, fs::read_symlink(it->path(), error)) || error) {
                problem = "a symbolic link leads outside the bundle: " + relative.string();
                return std::nullopt;
            }
        } else if (fs::is_regular_file(status)) {
            // The seal itself is left out, so writing it does not change the description it must
            // match.
            if (relative != seal_relative_path)
                files.emplace_back(relative.string(), it->path());
        } else if (!fs::is_directory(status)) {
            problem = "not a file, folder or link: " + relative.string();
            return std::nullopt;
        }
    }
    // Sorting by relative path makes the text independent of the order in which entries are
    // listed.
    std::sort(files.begin(), files.end());
    std::string lines;
    for (const auto& [relative, path] : files) {
        const auto hash = sha256_hex(path);
        if (!hash) {
            problem = "cannot read " + relative;
            return std::nullopt;
        }
        lines += *hash + "  " + relative + "\n";
    }
    return lines;
}

} // namespace mac_standins
