/*
 * Implements the macOS checks of a plug-in installation by running system tools and reading what
 * they print. ps and lsof tell whether an audio host is running or holds the destination. codesign
 * checks a bundle's signature, and pkgutil with spctl check a package's signature and assessment.
 * pkgutil also expands a package, and plutil reads a bundle's version. Every tool path is the tool
 * root prefixed to a fixed absolute path, so one root redirects all of them. Output whose line
 * text matters is checked for strict UTF-8 and trimmed by Unicode white space.
 */
#include "app/src/downloads/install/mac_checks.hpp"

#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "app/src/downloads/install/signing.hpp"
#include "hub_settings.hpp"
#include "platform/process.hpp"
#include "platform/text_lines.hpp"

namespace orvane_hub::downloads::install {

namespace {

constexpr std::string_view pkgutil = "/usr/sbin/pkgutil";
constexpr std::string_view spctl = "/usr/sbin/spctl";
constexpr std::string_view codesign = "/usr/bin/codesign";
constexpr std::string_view plutil = "/usr/bin/plutil";
constexpr std::string_view ps = "/bin/ps";
constexpr std::string_view lsof = "/usr/sbin/lsof";

constexpr std::array<std::string_view, 2> distribution_statuses {
    "Status: signed by a developer certificate issued by Apple for distribution",
    "Status: signed by a certificate trusted by macOS",
};
constexpr std::string_view installer_certificate = "Developer ID Installer:";
constexpr std::string_view certificate_one = "1. ";
constexpr std::string_view app_executable_marker = "/contents/macos/";
constexpr std::array<std::string_view, 2> exact_host_names { "osxfl", "live" };
// Longest bundle version accepted, in bytes.
constexpr std::size_t max_version_length = 32;

// The Unicode scalar value that `text` (not empty) begins with, and its length in bytes; length 0
// when the text does not begin with a well-formed UTF-8 sequence (a stray or missing continuation
// byte, a cut-off sequence, an overlong form, a surrogate, a value above U+10FFFF). Nothing past
// the end of `text` is read, whatever its bytes.
std::pair<char32_t, std::size_t> decode_front(std::string_view text)
{
    // Reads text[0] without a size check, so every caller must pass non-empty text.
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80)
        return { lead, 1 };
    std::size_t length;
    char32_t value;
    char32_t minimum;
    // Leads C0 and C1 are never accepted, since they could only begin overlong two-byte forms;
    // 0x80 to 0xBF are continuation bytes, and F5 and above would exceed U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, value = lead & 0x1F, minimum = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, value = lead & 0x0F, minimum = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, value = lead & 0x07, minimum = 0x10000;
    else
        return { 0, 0 };
    // A sequence cut off by the end of the text fails here, before any continuation byte is read.
    if (text.size() < length)
        return { 0, 0 };
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80)
            return { 0, 0 };
        // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = U+00E9, with
        // length 2.
        value = (value << 6) | (next & 0x3F);
    }
    // The minimum rejects overlong forms such as E0 80 80 (value 0, below 0x800); the upper bound
    // catches F4 90 and above.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return { 0, 0 };
    return { value, length };
}

// Strict UTF-8, as `decode_front` reads it.
bool valid_utf8(std::string_view text)
{
    while (!text.empty()) {
        const std::size_t length = decode_front(text).second;
        if (length == 0)
            return false;
        text.remove_prefix(length);
    }
    return true;
}

// Unicode's White_Space property.
bool white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

// Trims white space at both ends. Bytes that are not well-formed UTF-8 are not white space, so
// they end the trimming where they stand.
std::string_view trim(std::string_view text)
{
    while (!text.empty()) {
        const auto [c, length] = decode_front(text);
        if (length == 0 || !white_space(c))
            break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        // A character is at most 4 bytes: step back over at most 3 continuation bytes.
        std::size_t start = text.size() - 1;
        // Stepping back stops at a byte that is not a continuation byte, at the start of the text,
        // or after three continuation bytes, so the candidate tail is at most four bytes.
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        const auto [c, length] = decode_front(text.substr(start));
        // The tail must decode to exactly its own length. For U+3000 (E3 80 80), start lands three
        // bytes back and the decode takes all three; a stray continuation byte gives a mismatch
        // and ends the trimming.
        if (length != text.size() - start || !white_space(c))
            break;
        text.remove_suffix(length);
    }
    return text;
}

std::string ascii_lower(std::string_view text)
{
    // Only A to Z change; the bytes of non-ASCII characters pass through unchanged.
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool names_a_host(std::string_view name)
{
    // Each listed name matches as a substring of the given name, not only as the whole name.
    for (const auto host : AUDIO_HOST_NAMES) {
        if (name.find(host) != std::string_view::npos)
            return true;
    }
    return false;
}

std::string_view after_last_slash(std::string_view text)
{
    const auto slash = text.rfind('/');
    return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

using platform::lines_of;

bool version_character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '.'
        || c == '_' || c == '-';
}

std::expected<platform::ProcessResult, std::error_code> run(const std::filesystem::path& program,
                                                            std::vector<std::string> arguments)
{
    return platform::run_process(program, arguments);
}

} // namespace

bool host_process(std::string_view raw_line)
{
    // Matching runs on the trimmed, ASCII-lowered line, first against its last path component.
    const std::string line = ascii_lower(trim(raw_line));
    const std::string_view base = after_last_slash(line);
    if (names_a_host(base))
        return true;
    for (const auto exact : exact_host_names) {
        if (base == exact)
            return true;
    }
    // Helpers inside a host's application bundle (Name.app/Contents/MacOS/helper) count as the host.
    const auto marker = std::string_view(line).rfind(app_executable_marker);
    // The four bytes before the marker must be ".app", and then the bundle's own name is tested:
    // /applications/name.app/contents/macos/helper tests "name.app". This works for
    // "Contents/MacOS" because the line is already lowered.
    if (marker != std::string_view::npos && marker >= 4 && std::string_view(line).substr(marker - 4, 4) == ".app")
        return names_a_host(after_last_slash(std::string_view(line).substr(0, marker)));
    return false;
}

bool package_signature_ok(std::string_view report)
{
    // A report with neither distribution status fails before any certificate line is looked at.
    bool distribution = false;
    for (const auto status : distribution_statuses)
        distribution = distribution || report.find(status) != std::string_view::npos;
    if (!distribution)
        return false;
    // Only the first certificate line counts: a matching line further down is not certificate 1.
    for (const auto line : lines_of(report)) {
        const auto start = line.find_first_not_of(" \t\v\f\r");
        if (start == std::string_view::npos || !line.substr(start).starts_with(certificate_one))
            continue;
        // The team must appear in parentheses on that same first-certificate line, together with
        // the installer certificate text.
        const std::string team = "(" + std::string(team_identifier) + ")";
        return line.find(installer_certificate) != std::string_view::npos && line.find(team) != std::string_view::npos;
    }
    return false;
}

MacChecks::MacChecks() : m_tool_root(hub_settings::tool_root) {}

MacChecks::MacChecks(std::filesystem::path tool_root) : m_tool_root(tool_root.string()) {}

std::filesystem::path MacChecks::tool(std::string_view tool) const
{
    // The root is prefixed as plain text with no separator added, so an empty root leaves the
    // tool's absolute path unchanged.
    return m_tool_root + std::string(tool);
}

std::expected<void, HubError> MacChecks::idle(const std::filesystem::path& dest) const
{
    // comm= prints each process's command with no header line. A failure to run, a non-zero exit
    // or output that is not UTF-8 counts as a failed check, not as idle.
    const auto processes = run(tool(ps), { "-axo", "comm=" });
    if (!processes || !processes->succeeded() || !valid_utf8(processes->out))
        return std::unexpected(HubError::INSTALL_HOST_CHECK);
    for (const auto line : lines_of(processes->out)) {
        if (host_process(line))
            return std::unexpected(HubError::INSTALL_HOST_RUNNING);
    }

    // Any stat failure, not only a missing path, ends the check as idle.
    struct stat info;
    if (::stat(dest.c_str(), &info) != 0)
        return {}; // nothing there yet, so nothing can hold it

    // -t prints only process IDs and +D searches the folder recursively, so any output means some
    // process has a file open under it.
    const auto holders = run(tool(lsof), { "-nP", "-t", "+D", dest.string() });
    if (!holders)
        return std::unexpected(HubError::INSTALL_HOST_CHECK);
    // Output is judged before the exit status, so a listed process counts as running whatever lsof
    // exits with.
    if (!holders->out.empty())
        return std::unexpected(HubError::INSTALL_HOST_RUNNING);
    // lsof answers 1 when it finds nothing.
    if (holders->exited_with(0) || holders->exited_with(1))
        return {};
    return std::unexpected(HubError::INSTALL_HOST_CHECK);
}

std::expected<void, HubError> MacChecks::signature(const std::filesystem::path& bundle) const
{
    const auto verified = run(tool(codesign),
                              { "--verify", "--deep", "--strict", "-R", "=" + std::string(bundle_requirement), bundle.string() });
    if (!verified || !verified->succeeded())
        return std::unexpected(HubError::INSTALL_SIGNATURE);
    return {};
}

std::expected<void, HubError> MacChecks::package(const std::filesystem::path& pkg) const
{
    const auto report = run(tool(pkgutil), { "--check-signature", pkg.string() });
    // The report is searched for ASCII texts only, so bytes that are not UTF-8 cannot change the
    // outcome and need no replacing.
    if (!report || !report->succeeded() || !package_signature_ok(report->out))
        return std::unexpected(HubError::INSTALL_SIGNATURE);
    // The assessment runs only once the signature report has passed. A tool that could not start
    // counts as a signature failure, while a refusal gives INSTALL_NOT_NOTARIZED.
    const auto assessment = run(tool(spctl), { "--assess", "--type", "install", pkg.string() });
    if (!assessment)
        return std::unexpected(HubError::INSTALL_SIGNATURE);
    if (!assessment->succeeded())
        return std::unexpected(HubError::INSTALL_NOT_NOTARIZED);
    return {};
}

std::expected<void, HubError> MacChecks::expand(const std::filesystem::path& pkg, const std::filesystem::path& dest) const
{
    // --expand-full unpacks the package's payloads into dest; any failure gives INSTALL_PACKAGE.
    const auto expanded = run(tool(pkgutil), { "--expand-full", pkg.string(), dest.string() });
    if (!expanded || !expanded->succeeded())
        return std::unexpected(HubError::INSTALL_PACKAGE);
    return {};
}

std::optional<std::string> MacChecks::version(const std::filesystem::path& bundle) const
{
    // -o - writes the raw value to standard output, which is read below.
    const auto extracted = run(tool(plutil), { "-extract", "CFBundleShortVersionString", "raw", "-o", "-",
                                               (bundle / "Contents/Info.plist").string() });
    if (!extracted || !extracted->succeeded() || !valid_utf8(extracted->out))
        return std::nullopt;
    const std::string_view text = trim(extracted->out);
    if (text.empty() || text.size() > max_version_length)
        return std::nullopt;
    // "1.2.3\n" trims to "1.2.3" and passes; "1.2 beta" fails on its space.
    for (const char c : text) {
        if (!version_character(c))
            return std::nullopt;
    }
    return std::string(text);
}

} // namespace orvane_hub::downloads::install
