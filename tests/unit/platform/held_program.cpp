// Started held by the tests of `start_held`. Once let go, writes to the file that
// HELD_PROGRAM_MARKER names which descriptors it has besides the standard streams.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <dirent.h>

#include "platform/process.hpp"

int main(int argc, char** argv)
{
    platform::wait_until_let_go(argc, argv);

    std::string others;
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr)
        return 2;
    while (const dirent* entry = ::readdir(fds)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || std::atoi(name.c_str()) <= 2 || std::atoi(name.c_str()) == ::dirfd(fds))
            continue;
        others += " " + name;
    }
    ::closedir(fds);

    const char* marker = std::getenv("HELD_PROGRAM_MARKER");
    std::FILE* out = marker != nullptr ? std::fopen(marker, "w") : nullptr;
    if (out == nullptr)
        return 3;
    std::fprintf(out, "%s\n", others.empty() ? "alone" : ("inherited:" + others).c_str());
    return std::fclose(out) == 0 ? 0 : 4;
}
