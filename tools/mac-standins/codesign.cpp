// Stand-in for /usr/bin/codesign, verification only:
//   codesign --verify --deep --strict -R =REQUIREMENT BUNDLE
// Exit 0 when the bundle's seal matches its files exactly and the requirement names the seal's team
// as the leaf certificate's organisational unit; 1 when the seal does not hold; 3 when only the
// requirement fails; 2 for a command line it does not know.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "tools/mac-standins/seal.hpp"

namespace fs = std::filesystem;

namespace {

int fail(int status, const std::string& bundle, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", bundle.c_str(), message.c_str());
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string_view> args(argv + 1, argv + argc);
    // "-R" and its value may come as two arguments or joined as "-R=VALUE".
    std::string requirement;
    std::vector<std::string_view> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-R" && i + 1 < args.size())
            requirement = args[++i];
        else if (args[i].starts_with("-R="))
            requirement = args[i].substr(3);
        else
            rest.push_back(args[i]);
    }
    if (rest.size() != 4 || rest[0] != "--verify" || rest[1] != "--deep" || rest[2] != "--strict"
        || !requirement.starts_with("=")) {
        std::fprintf(stderr, "usage: codesign --verify --deep --strict -R =REQUIREMENT BUNDLE\n");
        return 2;
    }
    const std::string bundle(rest[3]);

    struct stat info;
    if (::stat(bundle.c_str(), &info) != 0)
        return fail(1, bundle, "No such file or directory");
    if (!S_ISDIR(info.st_mode))
        return fail(1, bundle, "code object is not signed at all");

    std::ifstream seal_file(fs::path(bundle) / mac_standins::seal_relative_path, std::ios::binary);
    if (!seal_file)
        return fail(1, bundle, "code object is not signed at all");
    const std::string seal { std::istreambuf_iterator<char>(seal_file), std::istreambuf_iterator<char>() };
    const auto first_line_end = seal.find('\n');
    if (!seal.starts_with("team ") || first_line_end == std::string::npos)
        return fail(1, bundle, "invalid signature (code or signature have been modified)");
    const std::string team = seal.substr(5, first_line_end - 5);

    std::string problem;
    const auto lines = mac_standins::describe_bundle(bundle, problem);
    if (!lines)
        return fail(1, bundle, problem);
    if (seal.substr(first_line_end + 1) != *lines)
        return fail(1, bundle, "a sealed resource is missing or invalid");

    const std::string wanted = "certificate leaf[subject.OU] = \"" + team + "\"";
    if (team.empty() || requirement.find(wanted) == std::string::npos)
        return fail(3, bundle, "test-requirement: code failed to satisfy specified code requirement(s)");
    return 0;
}
