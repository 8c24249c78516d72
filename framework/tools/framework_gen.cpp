// Build-time generator of the framework: turns a configuration folder into the compiled-in
// configuration record with its resolved allow-list, and a built front end into the embedded,
// Brotli-compressed asset table. The application reads neither folder at run time.
//
//   framework_gen context <config.json> <capabilities dir> <permission dirs...> --out <file.cpp>
//                 --function <qualified name> --icon <png>
//   framework_gen assets [<front-end dir>] --out <file.cpp> --function <qualified name>
//                 --bridge-script <file>
//   framework_gen text <file> --out <file.cpp> --function <qualified name>   (a file as a string)

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <nlohmann/json.hpp>

#include <QCryptographicHash>
#include <QImage>

#include "framework/core/assets.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

[[noreturn]] void fail(const std::string& message)
{
    std::cerr << "framework_gen: " << message << '\n';
    std::exit(1);
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read " + path.string());
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

Json read_json(const fs::path& path)
{
    try {
        return Json::parse(read_file(path));
    } catch (const std::exception& e) {
        fail(path.string() + ": " + e.what());
    }
}

// Writes only when the content changed, so an unchanged configuration rebuilds nothing.
void write_if_changed(const fs::path& path, const std::string& content)
{
    std::error_code ec;
    if (fs::exists(path, ec) && read_file(path) == content)
        return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        fail("cannot write " + path.string());
}

std::string literal(std::string_view text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string bytes_array(const std::string& name, std::string_view bytes)
{
    std::string out = "alignas(16) constexpr unsigned char " + name + "[] = {";
    if (bytes.empty())
        out += "0";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 24 == 0)
            out += "\n";
        out += std::to_string(static_cast<unsigned char>(bytes[i]));
        out += ',';
    }
    return out + "\n};\n";
}

std::string strings_array(const std::string& name, const std::vector<std::string>& items)
{
    std::string out = "constexpr std::string_view " + name + "[] = {";
    for (const auto& s : items)
        out += literal(s) + ", ";
    if (items.empty())
        out += "{}";
    return out + "};\n";
}

// "main" -> `namespace a::b { ... }` pieces of a qualified function name.
std::pair<std::string, std::string> split_qualified(const std::string& name)
{
    auto pos = name.rfind("::");
    if (pos == std::string::npos)
        return { "", name };
    return { name.substr(0, pos), name.substr(pos + 2) };
}

struct Options {
    std::vector<std::string> positional;
    std::map<std::string, std::string> named;
};

Options parse_options(int argc, char** argv, int first)
{
    Options o;
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
        if (a.starts_with("--")) {
            if (i + 1 >= argc)
                fail("missing value for " + a);
            o.named[a.substr(2)] = argv[++i];
        } else {
            o.positional.push_back(a);
        }
    }
    return o;
}

std::string need(const Options& o, const std::string& key)
{
    auto it = o.named.find(key);
    if (it == o.named.end())
        fail("missing --" + key);
    return it->second;
}

// ---- configuration record and allow-list ----

struct Manifest {
    std::string name;
    std::vector<std::string> default_set;
    std::vector<std::pair<std::string, std::vector<std::string>>> permissions;
};

std::vector<std::string> string_list(const Json& value, const std::string& where)
{
    std::vector<std::string> out;
    if (value.is_null())
        return out;
    if (!value.is_array())
        fail(where + " must be a list of texts");
    for (const auto& v : value) {
        if (!v.is_string())
            fail(where + " must be a list of texts");
        out.push_back(v.get<std::string>());
    }
    return out;
}

Manifest read_manifest(const fs::path& path)
{
    Json j = read_json(path);
    Manifest m;
    m.name = j.at("name").get<std::string>();
    m.default_set = string_list(j.value("default", Json()), path.string() + " default");
    for (const auto& p : j.at("permissions")) {
        m.permissions.emplace_back(p.at("identifier").get<std::string>(),
                                   string_list(p.at("commands"), path.string() + " commands"));
    }
    return m;
}

// Resolves a permission reference ("core:default", "core:window:default", "allow-x") to commands.
void resolve_permission(const std::map<std::string, Manifest>& manifests, const std::string& reference,
                        std::vector<std::string>& commands, std::set<std::string>& seen)
{
    if (!seen.insert(reference).second)
        return;
    std::string manifest_name = "__app-acl__";
    std::string identifier = reference;
    if (auto pos = reference.rfind(':'); pos != std::string::npos) {
        manifest_name = reference.substr(0, pos);
        identifier = reference.substr(pos + 1);
    }
    auto m = manifests.find(manifest_name);
    if (m == manifests.end())
        fail("permission " + reference + " names an unknown manifest");
    if (identifier == "default") {
        for (const auto& inner : m->second.default_set) {
            // A default set refers either to another manifest's set or to a permission of its own.
            std::string ref = inner.find(':') != std::string::npos || manifest_name == "__app-acl__"
                ? inner
                : manifest_name + ":" + inner;
            resolve_permission(manifests, ref, commands, seen);
        }
        return;
    }
    for (const auto& [id, cmds] : m->second.permissions) {
        if (id == identifier) {
            commands.insert(commands.end(), cmds.begin(), cmds.end());
            return;
        }
    }
    fail("permission " + reference + " is not defined");
}

std::string icon_rgba(const fs::path& png)
{
    QImage image;
    if (!image.load(QString::fromStdString(png.string())))
        fail("cannot decode the icon " + png.string());
    image = image.convertToFormat(QImage::Format_RGBA8888);
    std::string out;
    for (int y = 0; y < image.height(); ++y)
        out.append(reinterpret_cast<const char*>(image.constScanLine(y)), static_cast<std::size_t>(image.width()) * 4);
    return out;
}

int generate_context(const Options& o)
{
    if (o.positional.size() < 3)
        fail("context needs a configuration file, a capabilities folder and permission folders");
    const Json config = read_json(o.positional[0]);
    const fs::path capabilities_dir = o.positional[1];

    std::map<std::string, Manifest> manifests;
    for (std::size_t i = 2; i < o.positional.size(); ++i) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(o.positional[i]))
            if (entry.path().extension() == ".json")
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            Manifest m = read_manifest(f);
            if (!manifests.emplace(m.name, m).second)
                fail("manifest " + m.name + " is defined twice");
        }
    }

    // Resolved allow-list: command -> grants, in the order the capabilities name them.
    std::map<std::string, std::vector<std::pair<std::string, bool>>> grants;
    std::vector<fs::path> capability_files;
    for (const auto& entry : fs::directory_iterator(capabilities_dir))
        if (entry.path().extension() == ".json")
            capability_files.push_back(entry.path());
    std::sort(capability_files.begin(), capability_files.end());
    for (const auto& f : capability_files) {
        Json cap = read_json(f);
        const bool local = cap.value("local", true);
        if (cap.contains("remote"))
            fail(f.string() + ": remote content is never granted commands");
        const auto windows = string_list(cap.at("windows"), f.string() + " windows");
        for (const auto& reference : string_list(cap.at("permissions"), f.string() + " permissions")) {
            std::vector<std::string> commands;
            std::set<std::string> seen;
            resolve_permission(manifests, reference, commands, seen);
            for (const auto& c : commands)
                for (const auto& w : windows) {
                    auto& list = grants[c];
                    std::pair<std::string, bool> grant { w, local };
                    if (std::find(list.begin(), list.end(), grant) == list.end())
                        list.push_back(grant);
                }
        }
    }

    const auto [ns, fn] = split_qualified(need(o, "function"));
    const Json& app = config.at("app");
    const Json& security = app.at("security");
    std::ostringstream out;
    out << "// Generated by framework_gen from the configuration folder; do not edit.\n"
        << "#include \"framework/core/context.hpp\"\n\n"
        << "namespace " << ns << " {\nnamespace {\n\n";

    std::vector<std::string> csp, dev_csp;
    for (const auto& d : security.at("csp"))
        csp.push_back(d.get<std::string>());
    for (const auto& d : security.at("devCsp"))
        dev_csp.push_back(d.get<std::string>());
    out << strings_array("csp", csp) << strings_array("dev_csp", dev_csp)
        << strings_array("bundle_icons", string_list(config.at("bundle").at("icon"), "bundle icons"));

    out << "constexpr framework::WindowConfig windows[] = {\n";
    for (const auto& w : app.at("windows")) {
        const auto& bg = w.at("backgroundColor");
        out << "    { " << literal(w.at("label").get<std::string>()) << ", " << literal(w.at("url").get<std::string>())
            << ", " << literal(w.at("title").get<std::string>()) << ", " << w.at("width").get<int>() << ", "
            << w.at("height").get<int>() << ", " << w.value("minWidth", 0) << ", " << w.value("minHeight", 0) << ", "
            << w.value("maxWidth", 0) << ", " << w.value("maxHeight", 0) << ", "
            << (w.value("center", false) ? "true" : "false") << ", "
            << (w.value("resizable", true) ? "true" : "false") << ", "
            << (w.value("create", true) ? "true" : "false") << ", { " << bg.at(0).get<int>() << ", "
            << bg.at(1).get<int>() << ", " << bg.at(2).get<int>() << ", " << bg.at(3).get<int>() << " } },\n";
    }
    out << "};\n\n";

    std::size_t p = 0;
    std::size_t manifest_count = 0;
    std::string manifest_rows;
    for (const auto& [name, m] : manifests) {
        std::string perm_rows;
        for (std::size_t i = 0; i < m.permissions.size(); ++i, ++p) {
            out << strings_array("commands_" + std::to_string(p), m.permissions[i].second);
            perm_rows += "    { " + literal(m.permissions[i].first) + ", std::span(commands_" + std::to_string(p) + ", "
                + std::to_string(m.permissions[i].second.size()) + ") },\n";
        }
        const std::string id = std::to_string(manifest_count++);
        out << "constexpr framework::Permission permissions_" << id << "[] = {\n"
            << (perm_rows.empty() ? "    {},\n" : perm_rows) << "};\n"
            << strings_array("default_" + id, m.default_set);
        manifest_rows += "    { " + literal(name) + ", std::span(default_" + id + ", " + std::to_string(m.default_set.size())
            + "), std::span(permissions_" + id + ", " + std::to_string(m.permissions.size()) + ") },\n";
    }
    out << "constexpr framework::PermissionManifest manifests[] = {\n" << manifest_rows << "};\n\n";

    out << "constexpr framework::Grant grants[] = {\n";
    for (const auto& [command, list] : grants)
        for (const auto& [window, local] : list)
            out << "    { " << literal(command) << ", " << literal(window) << ", framework::ContentOrigin::"
                << (local ? "Local" : "Remote") << " },\n";
    out << "};\n\n";

    const std::string rgba = icon_rgba(need(o, "icon"));
    out << bytes_array("icon_rgba", rgba);
    const Json& build = config.at("build");
    const Json& pkg = config.at("package");
    out << "\n} // namespace\n\n"
        << "framework::Context " << fn << "(framework::AssetTable assets)\n{\n"
        << "    framework::Config config {\n"
        << "        " << literal(config.at("productName").get<std::string>()) << ",\n"
        << "        " << literal(config.at("version").get<std::string>()) << ",\n"
        << "        " << literal(config.at("identifier").get<std::string>()) << ",\n"
        << "        windows, csp, dev_csp,\n"
        << "        " << literal(build.at("frontendDist").get<std::string>()) << ",\n"
        << "        " << literal(build.at("devUrl").get<std::string>()) << ",\n"
        << "        " << (security.at("assetProtocol").at("enable").get<bool>() ? "true" : "false") << ",\n"
        << "        " << (security.value("freezePrototype", false) ? "true" : "false") << ",\n"
        << "        " << (app.value("withGlobalBridge", false) ? "true" : "false") << ",\n"
        << "        bundle_icons,\n"
        << "        " << literal(Json { { "updater", config.at("plugins").at("updater") } }.dump()) << ",\n"
        << "    };\n"
        << "    framework::PackageInfo package { " << literal(config.at("productName").get<std::string>()) << ", "
        << literal(config.at("version").get<std::string>()) << ", "
        << literal(pkg.at("description").get<std::string>()) << ", " << literal(pkg.at("name").get<std::string>())
        << " };\n"
        << "    return framework::Context { config, package, manifests, framework::AllowList(grants),\n"
        << "        framework::Icon { 128, 128, icon_rgba }, assets };\n"
        << "}\n\n"
        << "} // namespace " << ns << "\n";
    write_if_changed(need(o, "out"), out.str());
    std::cout << "framework_gen: " << grants.size() << " commands granted\n";
    return 0;
}

// ---- asset table ----

std::string mime_type(const fs::path& file)
{
    static const std::map<std::string, std::string> types = {
        { ".html", "text/html" }, { ".js", "text/javascript" }, { ".mjs", "text/javascript" },
        { ".css", "text/css" }, { ".json", "application/json" }, { ".svg", "image/svg+xml" },
        { ".png", "image/png" }, { ".webp", "image/webp" }, { ".jpg", "image/jpeg" }, { ".jpeg", "image/jpeg" },
        { ".gif", "image/gif" }, { ".ico", "image/x-icon" }, { ".woff2", "font/woff2" }, { ".woff", "font/woff" },
        { ".ttf", "font/ttf" }, { ".otf", "font/otf" }, { ".txt", "text/plain" }, { ".wasm", "application/wasm" },
        { ".map", "application/json" }, { ".webmanifest", "application/manifest+json" },
    };
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    auto it = types.find(ext);
    return it == types.end() ? "application/octet-stream" : it->second;
}

std::string brotli(const std::string& bytes)
{
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        fail("Brotli compression failed");
    out.resize(size);
    return out;
}

std::string sha256_source(std::string_view text)
{
    QByteArray digest = QCryptographicHash::hash(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                                 QCryptographicHash::Sha256);
    return "'sha256-" + digest.toBase64().toStdString() + "'";
}

// The hashes of a page's inline scripts (no "src") and inline styles, in document order.
void inline_hashes(const std::string& html, std::vector<std::string>& scripts, std::vector<std::string>& styles)
{
    std::string lower = html;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [tag, into] : { std::pair<std::string, std::vector<std::string>*> { "script", &scripts },
                                     { "style", &styles } }) {
        std::size_t pos = 0;
        while ((pos = lower.find("<" + tag, pos)) != std::string::npos) {
            const std::size_t open_end = lower.find('>', pos);
            if (open_end == std::string::npos)
                break;
            const std::string open = lower.substr(pos, open_end - pos);
            const std::size_t close = lower.find("</" + tag, open_end);
            if (close == std::string::npos)
                break;
            if (tag != "script" || open.find(" src") == std::string::npos)
                into->push_back(sha256_source(std::string_view(html).substr(open_end + 1, close - open_end - 1)));
            pos = close;
        }
    }
}

int generate_assets(const Options& o)
{
    std::vector<fs::path> files;
    fs::path root;
    if (!o.positional.empty()) {
        root = o.positional[0];
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    if (files.size() >= 0x8000)
        fail("too many front-end files");

    const auto [ns, fn] = split_qualified(need(o, "function"));
    std::ostringstream out;
    out << "// Generated by framework_gen from the built front end; do not edit.\n"
        << "#include \"framework/core/assets.hpp\"\n\n"
        << "namespace " << ns << " {\nnamespace {\n\n";
    std::vector<std::string> paths;
    std::string rows;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string bytes = read_file(files[i]);
        const std::string path = "/" + fs::relative(files[i], root).generic_string();
        const std::string mime = mime_type(files[i]);
        std::vector<std::string> scripts, styles;
        if (mime == "text/html")
            inline_hashes(bytes, scripts, styles);
        const std::string id = std::to_string(i);
        out << bytes_array("file_" + id, brotli(bytes)) << strings_array("scripts_" + id, scripts)
            << strings_array("styles_" + id, styles);
        rows += "    { " + literal(path) + ", " + literal(mime) + ", file_" + id + ", " + "std::span(scripts_" + id
            + ", " + std::to_string(scripts.size()) + "), std::span(styles_" + id + ", "
            + std::to_string(styles.size()) + ") },\n";
        paths.push_back(path);
    }

    std::size_t slot_count = 2;
    while (slot_count < files.size() * 2)
        slot_count *= 2;
    std::vector<std::uint16_t> slot_table(slot_count, 0);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::size_t s = framework::asset_path_hash(paths[i]) & (slot_count - 1);
        while (slot_table[s] != 0)
            s = (s + 1) & (slot_count - 1);
        slot_table[s] = static_cast<std::uint16_t>(i + 1);
    }

    out << "constexpr framework::Asset assets[] = {\n" << (rows.empty() ? "    {},\n" : rows) << "};\n";
    out << "constexpr std::uint16_t slot_table[] = {";
    for (auto s : slot_table)
        out << s << ',';
    out << "};\n\n} // namespace\n\n"
        << "framework::AssetTable " << fn << "()\n{\n"
        << "    return { std::span(assets, " << files.size() << "), slot_table, "
        << literal(sha256_source(read_file(need(o, "bridge-script")))) << " };\n}\n\n"
        << "} // namespace " << ns << "\n";
    write_if_changed(need(o, "out"), out.str());
    return 0;
}

int generate_text(const Options& o)
{
    if (o.positional.size() != 1)
        fail("text needs one file");
    const auto [ns, fn] = split_qualified(need(o, "function"));
    std::ostringstream out;
    out << "// Generated by framework_gen from " << fs::path(o.positional[0]).filename().string() << "; do not edit.\n"
        << "#include <string_view>\n\nnamespace " << ns << " {\n\nstd::string_view " << fn << "()\n{\n"
        << "    return " << literal(read_file(o.positional[0])) << ";\n}\n\n} // namespace " << ns << "\n";
    write_if_changed(need(o, "out"), out.str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        fail("usage: framework_gen context|assets ...");
    const std::string mode = argv[1];
    const Options o = parse_options(argc, argv, 2);
    if (mode == "context")
        return generate_context(o);
    if (mode == "assets")
        return generate_assets(o);
    if (mode == "text")
        return generate_text(o);
    fail("unknown mode " + mode);
}
