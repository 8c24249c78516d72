#include "platform/process.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

std::error_code error_of(int number) { return { number, std::generic_category() }; }

struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;
};

std::expected<Pipe, std::error_code> make_pipe()
{
    // Close-on-exec on both ends, so that a child started on another thread meanwhile inherits
    // neither; the spawn's own dup2 clears the flag on the copy the child keeps.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::unexpected(error_of(errno));
    return Pipe { UniqueFd(fds[0]), UniqueFd(fds[1]) };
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
std::error_code drain(UniqueFd& out_fd, UniqueFd& err_fd, std::string& out, std::string& err)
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
        const std::array<std::pair<UniqueFd*, std::string*>, 2> streams { { { &out_fd, &out }, { &err_fd, &err } } };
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

std::expected<HeldProcess, std::error_code> start_held(const std::filesystem::path& program)
{
    auto hold = make_pipe();
    if (!hold)
        return std::unexpected(hold.error());
    // The spawn's dup2 onto the same number would keep close-on-exec on some systems: keep the
    // read end off the number the program finds it at.
    if (hold->read_end.get() == held_descriptor) {
        UniqueFd moved(::fcntl(held_descriptor, F_DUPFD_CLOEXEC, held_descriptor + 1));
        if (!moved)
            return std::unexpected(error_of(errno));
        hold->read_end = std::move(moved);
    }

    SpawnActions actions;
    if (actions.error() != 0)
        return std::unexpected(error_of(actions.error()));
    SpawnAttributes attributes;
    if (attributes.error() != 0)
        return std::unexpected(error_of(attributes.error()));
    int rc = ::posix_spawn_file_actions_adddup2(actions.get(), hold->read_end.get(), held_descriptor);
#if defined(__APPLE__)
    // Every descriptor is closed at the exec but the ones named here (and the dup2 target).
    for (int fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
        if (rc == 0)
            rc = ::posix_spawn_file_actions_addinherit_np(actions.get(), fd);
    if (rc == 0)
        rc = signals_at_default(attributes, POSIX_SPAWN_CLOEXEC_DEFAULT);
#else
    if (rc == 0)
        rc = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), held_descriptor + 1);
    if (rc == 0)
        rc = signals_at_default(attributes);
#endif
    if (rc != 0)
        return std::unexpected(error_of(rc));

    std::string path = program.string();
    std::string argument(held_argument);
    char* const argv[] = { path.data(), argument.data(), nullptr };
    pid_t pid = -1;
    // The spawn answers only once the program was executed, so a program that cannot run fails here.
    rc = ::posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv, environ);
    if (rc != 0)
        return std::unexpected(error_of(rc));
    return HeldProcess(pid, std::move(hold->write_end));
}

void wait_until_let_go(int argc, const char* const* argv) noexcept
{
    if (argc != 2 || argv[1] == nullptr || std::string_view(argv[1]) != held_argument)
        return;
    struct stat held {};
    if (::fstat(held_descriptor, &held) != 0 || !S_ISFIFO(held.st_mode))
        return;
    // Nothing is ever written: the read ends, with end-of-file, when the last write end closes.
    char ignored[64];
    for (;;) {
        const ssize_t n = ::read(held_descriptor, ignored, sizeof ignored);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
    }
    ::close(held_descriptor);
}

} // namespace platform
