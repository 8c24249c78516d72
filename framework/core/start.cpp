/*
 * Wraps the program's entry function. A normal return gives status 0, and any escaping exception
 * gives one line on standard error and the fatal status.
 */
#include "framework/core/start.hpp"

#include <cstdio>

#include "platform/process.hpp"

namespace framework {

std::string one_line(std::string message)
{
    // "a\r\nb" becomes "a  b": each break becomes one space, so the length stays the same.
    for (char& c : message)
        if (c == '\n' || c == '\r')
            c = ' ';
    return message;
}

int start(int argc, const char* const* argv, void (*entry)())
{
    platform::wait_until_let_go(argc, argv);
    try {
        entry();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", one_line(e.what()).c_str());
    } catch (...) {
        std::fprintf(stderr, "the program ended with an unknown error\n");
    }
    std::fflush(stderr);
    return fatal_exit_status;
}

} // namespace framework
