#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/types.h>

#include "platform/unique_fd.hpp"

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

// The command line and descriptor of a process started by `start_held`: its only argument names
// the descriptor on which it finds the read end of the pipe that holds it.
inline constexpr int held_descriptor = 3;
inline constexpr std::string_view held_argument = "--held-on-descriptor=3";

// A process started by `start_held`, waiting for this one to let go. Only this process holds the
// pipe's write end (close-on-exec, so no child of ours inherits it), and the system closes it however
// this process ends, so the held process always runs in the end, and never before it is let go.
class HeldProcess {
public:
    HeldProcess(HeldProcess&&) noexcept = default;
    HeldProcess& operator=(HeldProcess&&) noexcept = default;
    ~HeldProcess() = default; // dropping it lets the process go

    pid_t pid() const noexcept { return m_pid; }
    // Lets the process run.
    void let_go() noexcept { m_hold.reset(); }

private:
    friend std::expected<HeldProcess, std::error_code> start_held(const std::filesystem::path&);
    HeldProcess(pid_t pid, UniqueFd hold) noexcept : m_pid(pid), m_hold(std::move(hold)) {}

    pid_t m_pid;
    UniqueFd m_hold;
};

// Starts `program` to outlive this process, with `held_argument` as its only argument: the caller's
// environment and standard streams, the hold at `held_descriptor` and no other descriptor, every
// signal at its default. The program must call `wait_until_let_go` before it does anything it
// shares with this process (ports, sockets, files). Fails, starting nothing, when the program cannot
// be executed: missing, not executable, or built for another machine.
std::expected<HeldProcess, std::error_code> start_held(const std::filesystem::path& program);

// First thing in a program that `start_held` may start: when its command line is the held one,
// waits until the process that started it let go or ended, then closes the hold. Any other command
// line, or a descriptor that is not a pipe, returns at once.
void wait_until_let_go(int argc, const char* const* argv) noexcept;

} // namespace platform
