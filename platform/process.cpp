#include "platform/process.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

std::error_code error_of(int number) { return { number, std::generic_category() }; }

// Closes on every way out.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) noexcept : m_fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~Descriptor() { reset(); }
    int get() const noexcept { return m_fd; }
    void reset() noexcept
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd { -1 };
};

struct Pipe {
    Descriptor read_end;
    Descriptor write_end;
};

std::expected<Pipe, std::error_code> make_pipe()
{
    // Close-on-exec on both ends, so that a child started on another thread meanwhile inherits
    // neither; the spawn's own dup2 clears the flag on the copy the child keeps.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::unexpected(error_of(errno));
    return Pipe { Descriptor(fds[0]), Descriptor(fds[1]) };
}

class SpawnActions {
public:
    SpawnActions() { m_error = ::posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions()
    {
        if (m_error == 0)
            ::posix_spawn_file_actions_destroy(&m_actions);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() noexcept { return &m_actions; }
    int error() const noexcept { return m_error; }

private:
    posix_spawn_file_actions_t m_actions;
    int m_error;
};

class SpawnAttributes {
public:
    SpawnAttributes() { m_error = ::posix_spawnattr_init(&m_attributes); }
    ~SpawnAttributes()
    {
        if (m_error == 0)
            ::posix_spawnattr_destroy(&m_attributes);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() noexcept { return &m_attributes; }
    int error() const noexcept { return m_error; }

private:
    posix_spawnattr_t m_attributes;
    int m_error;
};

// The child starts with every signal at its default and none blocked, whatever this process
// ignores or blocks (a GUI process commonly ignores SIGPIPE, which a tool writing into a closed
// pipe would otherwise survive). `flags`: further spawn flags.
int signals_at_default(SpawnAttributes& attributes, short flags = 0)
{
    sigset_t all_signals;
    sigset_t no_signals;
    sigfillset(&all_signals);
    sigemptyset(&no_signals);
    int rc = ::posix_spawnattr_setsigdefault(attributes.get(), &all_signals);
    if (rc == 0)
        rc = ::posix_spawnattr_setsigmask(attributes.get(), &no_signals);
    if (rc == 0)
        rc = ::posix_spawnattr_setflags(attributes.get(),
                                        static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | flags));
    return rc;
}

// Reads both streams as they come. Reading one to its end before the other would deadlock as soon
// as the child fills the pipe of the stream not being read.
std::error_code drain(Descriptor& out_fd, Descriptor& err_fd, std::string& out, std::string& err)
{
    std::array<char, 65536> buffer;
    while (out_fd.get() >= 0 || err_fd.get() >= 0) {
        std::array<pollfd, 2> watched {
            pollfd { out_fd.get(), POLLIN, 0 },
            pollfd { err_fd.get(), POLLIN, 0 },
        };
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            const auto error = error_of(errno);
            // Closing the read ends lets a child that still writes end (SIGPIPE) instead of
            // blocking the wait that follows.
            out_fd.reset();
            err_fd.reset();
            return error;
        }
        const std::array<std::pair<Descriptor*, std::string*>, 2> streams { { { &out_fd, &out }, { &err_fd, &err } } };
        for (std::size_t i = 0; i < streams.size(); ++i) {
            if (watched[i].fd < 0 || watched[i].revents == 0)
                continue;
            const ssize_t n = ::read(watched[i].fd, buffer.data(), buffer.size());
            if (n > 0)
                streams[i].second->append(buffer.data(), static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                streams[i].first->reset(); // end of stream, or a broken one: stop watching it
        }
    }
    return {};
}

} // namespace

std::expected<ProcessResult, std::error_code>
run_process(const std::filesystem::path& program, std::span<const std::string> arguments)
{
    auto out_pipe = make_pipe();
    if (!out_pipe)
        return std::unexpected(out_pipe.error());
    auto err_pipe = make_pipe();
    if (!err_pipe)
        return std::unexpected(err_pipe.error());

    SpawnActions actions;
    if (actions.error() != 0)
        return std::unexpected(error_of(actions.error()));
    int rc = ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (rc == 0)
        rc = ::posix_spawn_file_actions_adddup2(actions.get(), out_pipe->write_end.get(), STDOUT_FILENO);
    if (rc == 0)
        rc = ::posix_spawn_file_actions_adddup2(actions.get(), err_pipe->write_end.get(), STDERR_FILENO);
    if (rc != 0)
        return std::unexpected(error_of(rc));

    SpawnAttributes attributes;
    if (attributes.error() != 0)
        return std::unexpected(error_of(attributes.error()));
    if (rc = signals_at_default(attributes); rc != 0)
        return std::unexpected(error_of(rc));

    std::vector<std::string> owned;
    owned.reserve(arguments.size() + 1);
    owned.push_back(program.string());
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(owned.size() + 1);
    for (auto& argument : owned)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    rc = ::posix_spawn(&pid, owned.front().c_str(), actions.get(), attributes.get(), argv.data(), environ);
    if (rc != 0)
        return std::unexpected(error_of(rc));

    // Only the child holds the write ends now, so the reads end when it (and anything it started
    // that kept them) closes them.
    out_pipe->write_end.reset();
    err_pipe->write_end.reset();

    ProcessResult result;
    const std::error_code read_error = drain(out_pipe->read_end, err_pipe->read_end, result.out, result.err);

    int wait_status = 0;
    while (::waitpid(pid, &wait_status, 0) < 0) {
        if (errno != EINTR)
            return std::unexpected(error_of(errno));
    }
    if (read_error)
        return std::unexpected(read_error);
    if (WIFSIGNALED(wait_status)) {
        result.ending = ProcessResult::Ending::Signalled;
        result.status = WTERMSIG(wait_status);
    } else {
        result.ending = ProcessResult::Ending::Exited;
        result.status = WEXITSTATUS(wait_status);
    }
    return result;
}

std::expected<pid_t, std::error_code> start_held(const std::filesystem::path& program)
{
    SpawnActions actions;
    if (actions.error() != 0)
        return std::unexpected(error_of(actions.error()));
    SpawnAttributes attributes;
    if (attributes.error() != 0)
        return std::unexpected(error_of(attributes.error()));
#if defined(__APPLE__)
    int rc = 0;
    for (int fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
        if (rc == 0)
            rc = ::posix_spawn_file_actions_addinherit_np(actions.get(), fd);
    if (rc == 0)
        rc = signals_at_default(attributes, POSIX_SPAWN_START_SUSPENDED | POSIX_SPAWN_CLOEXEC_DEFAULT);
#else
    int rc = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
    if (rc == 0)
        rc = signals_at_default(attributes);
#endif
    if (rc != 0)
        return std::unexpected(error_of(rc));

    std::string path = program.string();
    char* const argv[] = { path.data(), nullptr };
    pid_t pid = -1;
    // The spawn answers only once the program was executed, so a program that cannot run fails here.
    rc = ::posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv, environ);
    if (rc != 0)
        return std::unexpected(error_of(rc));
#if !defined(__APPLE__)
    // Stopped within the first instants of its start, long before it could open anything it shares
    // with this process.
    if (::kill(pid, SIGSTOP) != 0) {
        const auto error = error_of(errno);
        (void)::kill(pid, SIGKILL); // never left running unheld
        return std::unexpected(error);
    }
#endif
    return pid;
}

std::expected<void, std::error_code> let_go(pid_t process) noexcept
{
    if (::kill(process, SIGCONT) != 0)
        return std::unexpected(error_of(errno));
    return {};
}

} // namespace platform
