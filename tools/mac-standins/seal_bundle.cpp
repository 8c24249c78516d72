// Fixture helper: seal-bundle BUNDLE TEAM
// Writes the stand-in signature seal of BUNDLE for TEAM, replacing an earlier seal.
#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>

#include "tools/mac-standins/seal.hpp"

namespace fs = std::filesystem;

// Seals BUNDLE for TEAM. It removes any old seal, describes the bundle, creates the signature
// folder if missing, and writes "team TEAM" followed by the file lines. Exit 2 means the argument
// count is wrong. Exit 1 means the bundle cannot be described or the seal cannot be written.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: seal-bundle BUNDLE TEAM\n");
        return 2;
    }
    const fs::path bundle = argv[1];
    const std::string team = argv[2];
    const fs::path seal = bundle / mac_standins::seal_relative_path;
    std::error_code error;
    fs::remove(seal, error);
    std::string problem;
    const auto lines = mac_standins::describe_bundle(bundle, problem);
    if (!lines) {
        std::fprintf(stderr, "seal-bundle: %s: %s\n", bundle.c_str(), problem.c_str());
        return 1;
    }
    fs::create_directories(seal.parent_path(), error);
    std::ofstream out(seal, std::ios::binary | std::ios::trunc);
    out << "team " << team << "\n" << *lines;
    out.close();
    if (!out) {
        std::fprintf(stderr, "seal-bundle: cannot write %s\n", seal.c_str());
        return 1;
    }
    return 0;
}
