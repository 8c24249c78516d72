#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process.hpp"
#include "tests/support/temp_dir.hpp"

using platform::ProcessResult;
using platform::run_process;

namespace {

ProcessResult run_ok(const std::string& program, std::vector<std::string> arguments)
{
    auto result = run_process(program, arguments);
    EXPECT_TRUE(result.has_value()) << program << ": " << (result ? "" : result.error().message());
    return result ? *result : ProcessResult {};
}

ProcessResult shell(const std::string& script, std::vector<std::string> arguments = {})
{
    std::vector<std::string> all { "-c", script, "sh" };
    all.insert(all.end(), arguments.begin(), arguments.end());
    return run_ok("/bin/sh", all);
}

} // namespace

TEST(RunProcess, PassesArgumentsAsTheyAreWithoutAShell)
{
    const std::vector<std::string> arguments { "a b", "$HOME", "'quoted'", "semi;colon", "`id`", "" };
    const auto result = shell(R"(for a in "$@"; do printf '<%s>\n' "$a"; done)", arguments);
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.out, "<a b>\n<$HOME>\n<'quoted'>\n<semi;colon>\n<`id`>\n<>\n");
    EXPECT_EQ(result.err, "");
}

TEST(RunProcess, ReportsExitCodesAndSignals)
{
    struct Case {
        std::string script;
        ProcessResult::Ending ending;
        int status;
    };
    const Case cases[] {
        { "exit 0", ProcessResult::Ending::Exited, 0 },
        { "exit 1", ProcessResult::Ending::Exited, 1 },
        { "exit 3", ProcessResult::Ending::Exited, 3 },
        { "kill -TERM $$", ProcessResult::Ending::Signalled, SIGTERM },
        { "kill -KILL $$", ProcessResult::Ending::Signalled, SIGKILL },
    };
    for (const auto& c : cases) {
        const auto result = shell(c.script);
        EXPECT_EQ(result.ending, c.ending) << c.script;
        EXPECT_EQ(result.status, c.status) << c.script;
        EXPECT_EQ(result.succeeded(), c.ending == ProcessResult::Ending::Exited && c.status == 0) << c.script;
    }
}

TEST(RunProcess, GivesAnEmptyStandardInput)
{
    // cat would wait for ever on an inherited terminal or pipe; /dev/null ends it at once.
    const auto result = run_ok("/bin/cat", {});
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.out, "");
}

TEST(RunProcess, CapturesLargeOutputOnBothStreamsWithoutDeadlock)
{
    // Far more than a pipe holds, on standard error first: reading standard output to its end
    // before standard error would hang here.
    const auto result = shell("head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 2000000 /dev/zero | tr '\\0' o; echo tail >&2");
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.out.size(), 2000000u);
    EXPECT_EQ(result.out.find_first_not_of('o'), std::string::npos);
    EXPECT_EQ(result.err.size(), 3000005u);
    EXPECT_TRUE(result.err.ends_with("eeetail\n"));
}

TEST(RunProcess, InheritsTheEnvironment)
{
    ::setenv("HUB_PROCESS_TEST_VALUE", "inherited value", 1);
    const auto result = shell("printf %s \"$HUB_PROCESS_TEST_VALUE\"");
    ::unsetenv("HUB_PROCESS_TEST_VALUE");
    EXPECT_EQ(result.out, "inherited value");
}

TEST(RunProcess, StartsChildrenWithDefaultSignalHandling)
{
    // Ignored here, but the child must see the default disposition (a tool writing into a closed
    // pipe then ends, as it would from a shell).
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    const auto result = shell("grep SigIgn /proc/self/status");
    std::signal(SIGPIPE, previous);
    ASSERT_TRUE(result.out.starts_with("SigIgn:\t")) << result.out;
    const auto ignored = std::stoull(result.out.substr(8), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << result.out;
}

TEST(RunProcess, FailsWhenTheProgramCannotStart)
{
    test_support::TempDir dir;
    test_support::write_file(dir / "not-executable", "#!/bin/sh\nexit 0\n");
    ::chmod((dir / "not-executable").c_str(), 0644);
    for (const auto& program : { dir / "missing", dir / "not-executable", dir.path() }) {
        const auto result = run_process(program, std::vector<std::string> {});
        EXPECT_FALSE(result.has_value()) << program;
    }
}

TEST(RunProcess, DoesNotSearchThePath)
{
    const auto result = run_process("sh", std::vector<std::string> { "-c", "exit 0" });
    EXPECT_FALSE(result.has_value());
}

// Until the process is in its read of the hold, the only thing it has done since the exec.
bool waits_on_its_hold(pid_t process)
{
    const std::string in_read_of_the_hold = "0 0x" + std::to_string(platform::held_descriptor) + " ";
    for (int i = 0; i < 10000; ++i) {
        if (test_support::read_file("/proc/" + std::to_string(process) + "/syscall").starts_with(in_read_of_the_hold))
            return true;
        ::usleep(1000);
    }
    return false;
}

class StartHeld : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("HELD_PROGRAM_MARKER", marker.c_str(), 1); }
    void TearDown() override { ::unsetenv("HELD_PROGRAM_MARKER"); }

    test_support::TempDir dir;
    const std::filesystem::path marker = dir / "marker";
};

TEST_F(StartHeld, RunsOnlyOnceLetGoWithOnlyTheStandardStreams)
{
    // A descriptor this process leaves open across exec: the new process must not inherit it.
    const int kept = ::dup2(STDERR_FILENO, 47);
    ASSERT_EQ(kept, 47);
    auto started = platform::start_held(HELD_PROGRAM);
    ::close(kept);
    ASSERT_TRUE(started.has_value()) << started.error().message();

    ASSERT_TRUE(waits_on_its_hold(started->pid()));
    int status = 0;
    EXPECT_EQ(::waitpid(started->pid(), &status, WNOHANG), 0) << "held until let go";
    EXPECT_FALSE(std::filesystem::exists(marker));

    started->let_go();
    ASSERT_EQ(::waitpid(started->pid(), &status, 0), started->pid());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(test_support::read_file(marker), "alone\n");
}

// The process that started it ends without letting go (killed, crashed): the held one runs all the
// same. This process adopts it, to see it end.
TEST_F(StartHeld, RunsWhenTheProcessHoldingItDies)
{
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int pid_pipe[2];
    ASSERT_EQ(::pipe(pid_pipe), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        auto started = platform::start_held(HELD_PROGRAM);
        const pid_t held = started ? started->pid() : -1;
        (void)!::write(pid_pipe[1], &held, sizeof held);
        if (started && waits_on_its_hold(held))
            ::raise(SIGKILL);
        ::_exit(1);
    }
    ::close(pid_pipe[1]);
    pid_t held = -1;
    ASSERT_EQ(::read(pid_pipe[0], &held, sizeof held), ssize_t(sizeof held));
    ::close(pid_pipe[0]);
    ASSERT_GT(held, 0);

    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the holder was killed while it held";
    ASSERT_EQ(::waitpid(held, &status, 0), held);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(test_support::read_file(marker), "alone\n");
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// A file at the descriptor, as a launch by hand may leave one there, is neither read nor closed.
// In a child, which may take that descriptor for itself.
TEST(WaitUntilLetGo, AnyOtherCommandLineOrDescriptorIsLeftAlone)
{
    test_support::TempDir dir;
    test_support::write_file(dir / "file", "content");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int file = ::open((dir / "file").c_str(), O_RDONLY);
        if (file < 0 || ::dup2(file, platform::held_descriptor) != platform::held_descriptor)
            ::_exit(2);
        const std::string held(platform::held_argument);
        const char* const lines[][3] = {
            { "hub", held.c_str(), nullptr }, // the hold is not a pipe
            { "hub", nullptr, nullptr },
            { "hub", "--held-on-descriptor=4", nullptr },
            { "hub", "--ignored", nullptr },
        };
        for (const auto& line : lines)
            platform::wait_until_let_go(line[1] == nullptr ? 1 : 2, line);
        char first = 0;
        ::_exit(::pread(platform::held_descriptor, &first, 1, 0) == 1 && ::lseek(platform::held_descriptor, 0, SEEK_CUR) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(StartHeld, AProgramThatCannotRunStartsNothing)
{
    test_support::write_file(dir / "readable", "#!/bin/sh\n");
    ::chmod((dir / "readable").c_str(), 0644);
    // An executable built for another machine: no format this system runs.
    test_support::write_file(dir / "foreign", std::string("\xca\xfe\xba\xbe\0\0\0\x02 not for this machine", 30));
    ::chmod((dir / "foreign").c_str(), 0755);
    struct Case {
        const char* name;
        int error;
    };
    for (const Case& c : { Case { "missing", ENOENT }, Case { "readable", EACCES }, Case { "foreign", ENOEXEC } }) {
        const auto started = platform::start_held(dir / c.name);
        ASSERT_FALSE(started.has_value()) << c.name;
        EXPECT_EQ(started.error().value(), c.error) << c.name;
    }
}
