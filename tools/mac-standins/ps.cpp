// Stand-in for /bin/ps, the process list only:
//   ps -axo comm=
// Prints, like macOS, the executable path of every process, one per line, no header. Linux's own
// ps prints short names and lists kernel threads (one is called "oom_reaper"), which macOS never
// shows; kernel threads have no executable and no command line and are left out here.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (argc != 3 || std::string_view(argv[1]) != "-axo" || std::string_view(argv[2]) != "comm=") {
        std::fprintf(stderr, "usage: ps -axo comm=\n");
        return 1;
    }
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string line = fs::read_symlink(entry.path() / "exe", error).string();
        if (!error) {
            constexpr std::string_view deleted = " (deleted)";
            if (line.ends_with(deleted))
                line.resize(line.size() - deleted.size());
        } else {
            // No executable to read: a kernel thread (empty command line), or another user's
            // process, of which only the short name can be seen.
            std::ifstream cmdline(entry.path() / "cmdline");
            if (cmdline.get() == std::ifstream::traits_type::eof())
                continue;
            std::ifstream comm(entry.path() / "comm");
            if (!std::getline(comm, line))
                continue;
        }
        std::printf("%s\n", line.c_str());
    }
    return 0;
}
