#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include <sys/types.h>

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

// Starts `program` (no arguments) to outlive this process: the caller's environment and standard
// streams, no other descriptor, every signal at its default. The new process is held stopped from
// its start until `let_go`, so that it runs only once this one has given up what the two would
// share (ports, sockets). Fails, starting nothing, when the program cannot be executed: missing, not
// executable, or built for another machine. (macOS: posix_spawn with POSIX_SPAWN_START_SUSPENDED
// and POSIX_SPAWN_CLOEXEC_DEFAULT; Linux: posix_spawn with a closefrom action, then SIGSTOP.)
std::expected<pid_t, std::error_code> start_held(const std::filesystem::path& program);

// Lets a process held by `start_held` run.
std::expected<void, std::error_code> let_go(pid_t process) noexcept;

} // namespace platform
