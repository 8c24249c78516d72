#pragma once

#include <stdexcept>
#include <string>

namespace framework {

// A fatal error of the main thread: the process ends with status 101 after writing the message as
// one line to standard error.
class Fatal : public std::runtime_error {
public:
    explicit Fatal(const std::string& message) : std::runtime_error(message) {}
};

inline constexpr int fatal_exit_status = 101;

// Runs the program's entry function and turns its ending into the process exit status: 0 after a
// normal return, 101 after a fatal error (or any other exception) escaping it. A process that a
// restart started first waits here, before anything runs, until the process it replaces has ended.
int start(int argc, const char* const* argv, void (*entry)());

// The message as it is written: one line, whatever the error text held.
std::string one_line(std::string message);

} // namespace framework
