/*
 * Builds the answer of get_platform from the compile-time OS and processor names, the hub version
 * from the settings, and the running system's version, which is read anew on each call. The
 * version text comes from the SystemVersion property list under a root, else from running sw_vers
 * under that same root. os_version_from then turns it into three dotted numbers. A root other than
 * "/" points both sources at a prepared folder of system files and tools.
 */
#include "app/src/commands.hpp"

#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "hub_settings.hpp"
#include "platform/decimal.hpp"
#include "platform/process.hpp"

namespace orvane_hub::commands {

namespace {

constexpr char built_for_os[] = "macos";
#if defined(__x86_64__)
constexpr char built_for_arch[] = "x86_64";
#elif defined(__aarch64__)
constexpr char built_for_arch[] = "aarch64";
#else
#error "unknown processor architecture"
#endif

// Reading stops after 1,048,576 bytes (1 << 20), so a key lying past that point is not found.
constexpr std::size_t plist_limit = 1 << 20;

std::string trim(std::string_view text)
{
    std::size_t begin = 0, end = text.size();
    // The cast to unsigned char keeps std::isspace defined for bytes above 0x7F.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return std::string(text.substr(begin, end - begin));
}

std::optional<std::string> plist_product_version(const std::filesystem::path& plist)
{
    std::ifstream in(plist, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string xml;
    // The buffer is sized to the limit first and shrunk to gcount afterwards, so a short file
    // leaves only its real bytes.
    xml.resize(plist_limit);
    in.read(xml.data(), static_cast<std::streamsize>(xml.size()));
    xml.resize(static_cast<std::size_t>(in.gcount()));

    const std::string key = "<key>ProductVersion</key>";
    const std::size_t at = xml.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    std::size_t pos = at + key.size();
    // Only white space may stand between the key and its <string> element; any other element in
    // between gives no version.
    while (pos < xml.size() && std::isspace(static_cast<unsigned char>(xml[pos])))
        ++pos;
    const std::string open = "<string>";
    if (xml.compare(pos, open.size(), open) != 0)
        return std::nullopt;
    pos += open.size();
    const std::size_t close = xml.find("</string>", pos);
    if (close == std::string::npos)
        return std::nullopt;
    // A value made only of white space trims to empty and counts as none.
    std::string value = trim(std::string_view(xml).substr(pos, close - pos));
    if (value.empty())
        return std::nullopt;
    return value;
}

std::optional<std::string> sw_vers_product_version(const std::filesystem::path& sw_vers)
{
    // sw_vers runs with no arguments; failing to start it, or a non-zero exit, gives none.
    auto ran = platform::run_process(sw_vers, {});
    if (!ran || !ran->succeeded())
        return std::nullopt;
    const std::string* out = &ran->out;
    const std::string label = "ProductVersion:";
    const std::size_t at = out->find(label);
    if (at == std::string::npos)
        return std::nullopt;
    std::size_t begin = at + label.size();
    while (begin < out->size() && std::isspace(static_cast<unsigned char>((*out)[begin])))
        ++begin;
    std::size_t end = begin;
    // Only the first word after the label is taken, so "ProductVersion: 14.2.1\n" gives "14.2.1".
    while (end < out->size() && !std::isspace(static_cast<unsigned char>((*out)[end])))
        ++end;
    if (end == begin)
        return std::nullopt;
    return out->substr(begin, end - begin);
}

} // namespace

framework::Json Target::to_json() const
{
    return framework::Json {
        { "os", os },
        { "arch", arch },
        { "os_version", os_version },
        { "hub_version", hub_version },
    };
}

std::optional<std::string> product_version(const std::filesystem::path& root)
{
    // The property list wins whenever it yields a value; sw_vers is run only when it does not.
    if (auto version = plist_product_version(root / "System/Library/CoreServices/SystemVersion.plist"))
        return version;
    return sw_vers_product_version(root / "usr/bin/sw_vers");
}

std::string os_version_from(const std::optional<std::string>& product)
{
    if (!product)
        return "Unknown";
    const std::string text = trim(*product);
    std::vector<std::string_view> parts;
    std::string_view rest = text;
    // Splits on every dot: a text without dots gives one part, and two dots in a row give an empty
    // part between them.
    for (;;) {
        const std::size_t dot = rest.find('.');
        parts.push_back(rest.substr(0, dot));
        if (dot == std::string_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
    std::string joined;
    for (std::size_t i = 0; i < 3; ++i) {
        std::uint64_t number = 0;
        if (i < parts.size()) {
            auto value = platform::decimal(parts[i]);
            // A part among the first three that does not read as a decimal returns the trimmed
            // text as it is, so "14.x" stays "14.x".
            if (!value)
                return text;
            number = *value;
        }
        if (i > 0)
            joined += '.';
        joined += std::to_string(number);
    }
    return joined;
}

Target get_platform_under(const std::filesystem::path& root)
{
    return Target { built_for_os, built_for_arch, os_version_from(product_version(root)), hub_settings::hub_version };
}

Target get_platform()
{
    const std::string_view root = hub_settings::tool_root;
    // An empty tool root reads the running system from "/".
    return get_platform_under(std::filesystem::path(root.empty() ? std::string_view("/") : root));
}

} // namespace orvane_hub::commands
