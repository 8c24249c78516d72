#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

// Child processes started directly from an argument vector: no shell ever sees the arguments, so a
// path holding spaces, quotes or dollar signs reaches the program exactly as given.
namespace platform {

// How a child ended and what it wrote.
struct ProcessResult {
    enum class Ending { Exited, Signalled };

    Ending ending { Ending::Exited };
    int status { 0 }; // the exit code, or the number of the signal that ended it
    std::string out;  // standard output, whole
    std::string err;  // standard error, whole

    bool exited_with(int code) const noexcept { return ending == Ending::Exited && status == code; }
    bool succeeded() const noexcept { return exited_with(0); }
};

// Runs `program` (an absolute path, not searched in PATH) with `arguments` (argv[1] onwards; argv[0]
// is the program path), the caller's environment, /dev/null as standard input, and both output
// streams captured. Waits for the child to end, however long that takes. Fails only when the child
// cannot be started (the program is missing or not executable, no pipes, no process).
std::expected<ProcessResult, std::error_code>
run_process(const std::filesystem::path& program, std::span<const std::string> arguments);

} // namespace platform
