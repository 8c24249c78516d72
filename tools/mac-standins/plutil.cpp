// Stand-in for /usr/bin/plutil, extraction of one top-level value of an XML property list:
//   plutil -extract KEY raw -o - FILE
// Prints the value (a string as it is, an integer or real as written, a boolean as true/false)
// followed by a newline and exits 0; a missing file, key or a value of another kind: exit 1.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Decodes the five named entities and numeric character references.
std::optional<std::string> decode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const auto end = text.find(';', i);
        if (end == std::string_view::npos)
            return std::nullopt;
        const auto name = text.substr(i + 1, end - i - 1);
        if (name == "amp") out += '&';
        else if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "quot") out += '"';
        else if (name == "apos") out += '\'';
        else if (name.starts_with("#")) {
            const bool hex = name.starts_with("#x");
            const std::string digits(name.substr(hex ? 2 : 1));
            char* stop = nullptr;
            const unsigned long code = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
            if (digits.empty() || *stop != '\0' || code == 0 || code > 0x10FFFF)
                return std::nullopt;
            if (code < 0x80) {
                out += static_cast<char>(code);
            } else if (code < 0x800) {
                out += static_cast<char>(0xC0 | (code >> 6));
                out += static_cast<char>(0x80 | (code & 0x3F));
            } else if (code < 0x10000) {
                out += static_cast<char>(0xE0 | (code >> 12));
                out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (code & 0x3F));
            } else {
                out += static_cast<char>(0xF0 | (code >> 18));
                out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
                out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (code & 0x3F));
            }
        } else {
            return std::nullopt;
        }
        i = end;
    }
    return out;
}

// A cursor over the XML text that yields tags and the text between them.
class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    // The next tag's inside ("key", "/key", "true/"), skipping text, comments, declarations and
    // processing instructions; nothing at the end.
    std::optional<std::string_view> next_tag()
    {
        for (;;) {
            const auto open = m_text.find('<', m_pos);
            if (open == std::string_view::npos)
                return std::nullopt;
            if (m_text.substr(open).starts_with("<!--")) {
                const auto close = m_text.find("-->", open);
                if (close == std::string_view::npos)
                    return std::nullopt;
                m_pos = close + 3;
                continue;
            }
            const auto close = m_text.find('>', open);
            if (close == std::string_view::npos)
                return std::nullopt;
            m_pos = close + 1;
            const auto inside = m_text.substr(open + 1, close - open - 1);
            if (inside.starts_with("?") || inside.starts_with("!"))
                continue;
            return inside;
        }
    }

    // The text up to the closing tag of `name`, which is consumed.
    std::optional<std::string_view> text_until_close(std::string_view name)
    {
        const std::string close = "</" + std::string(name) + ">";
        const auto end = m_text.find(close, m_pos);
        if (end == std::string_view::npos)
            return std::nullopt;
        const auto text = m_text.substr(m_pos, end - m_pos);
        m_pos = end + close.size();
        return text;
    }

    // Skips the rest of an open <dict> or <array>, nested ones included.
    bool skip_container()
    {
        int depth = 1;
        while (depth > 0) {
            const auto tag = next_tag();
            if (!tag)
                return false;
            if (*tag == "dict" || *tag == "array")
                ++depth;
            else if (*tag == "/dict" || *tag == "/array")
                --depth;
        }
        return true;
    }

private:
    std::string_view m_text;
    std::size_t m_pos { 0 };
};

std::string_view element_name(std::string_view tag)
{
    const auto end = tag.find_first_of(" \t\r\n/");
    return tag.substr(0, end);
}

int not_found(std::string_view key)
{
    std::fprintf(stderr, "Could not extract value, error: No value at that key path or invalid key path: %.*s\n",
                 static_cast<int>(key.size()), key.data());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 7 || std::string_view(argv[1]) != "-extract" || std::string_view(argv[3]) != "raw"
        || std::string_view(argv[4]) != "-o" || std::string_view(argv[5]) != "-") {
        std::fprintf(stderr, "usage: plutil -extract KEY raw -o - FILE\n");
        return 2;
    }
    const std::string_view wanted = argv[2];
    std::ifstream file(argv[6], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "%s: file does not exist or is not readable\n", argv[6]);
        return 1;
    }
    const std::string text { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
    Reader reader(text);

    // <plist version="1.0"> then the top-level <dict>.
    auto tag = reader.next_tag();
    if (!tag || element_name(*tag) != "plist" || reader.next_tag() != std::optional<std::string_view>("dict")) {
        std::fprintf(stderr, "%s: not an XML property list with a dictionary at its top\n", argv[6]);
        return 1;
    }
    for (;;) {
        tag = reader.next_tag();
        if (!tag || *tag == "/dict")
            return not_found(wanted);
        if (*tag != "key")
            return not_found(wanted);
        const auto raw_key = reader.text_until_close("key");
        const auto key = raw_key ? decode(*raw_key) : std::nullopt;
        const auto value_tag = reader.next_tag();
        if (!key || !value_tag)
            return not_found(wanted);
        const auto name = element_name(*value_tag);
        std::optional<std::string> value;
        if (*value_tag == "true/" || *value_tag == "false/") {
            value = std::string(name);
        } else if (value_tag->ends_with("/")) {
            value = std::string(); // an empty element, such as <string/>
            if (name != "string")
                value.reset();
        } else if (name == "dict" || name == "array") {
            if (!reader.skip_container())
                return not_found(wanted);
        } else {
            const auto raw = reader.text_until_close(name);
            if (!raw)
                return not_found(wanted);
            if (name == "string" || name == "integer" || name == "real")
                value = decode(*raw);
        }
        if (*key == wanted) {
            if (!value)
                return not_found(wanted);
            std::fwrite(value->data(), 1, value->size(), stdout);
            std::fputc('\n', stdout);
            return 0;
        }
    }
}
