#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <cerrno>
#include <csignal>
#include <filesystem>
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

TEST(StartHeld, RunsOnlyOnceLetGoWithOnlyTheStandardStreams)
{
    test_support::TempDir dir;
    const auto script = dir / "hub";
    // A descriptor this process leaves open across exec: the new process must not inherit it.
    const int kept = ::dup2(STDERR_FILENO, 47);
    ASSERT_EQ(kept, 47);
    test_support::write_file(script, "#!/bin/sh\nif [ -e /proc/$$/fd/47 ]; then echo inherited; else echo alone; fi >'"
                                         + (dir / "marker").string() + "'\n");
    ::chmod(script.c_str(), 0755);

    const auto started = platform::start_held(script);
    ::close(kept);
    ASSERT_TRUE(started.has_value()) << started.error().message();
    int status = 0;
    ASSERT_EQ(::waitpid(*started, &status, WUNTRACED), *started);
    EXPECT_TRUE(WIFSTOPPED(status)) << "held until let go";
    EXPECT_FALSE(std::filesystem::exists(dir / "marker"));

    ASSERT_TRUE(platform::let_go(*started).has_value());
    ASSERT_EQ(::waitpid(*started, &status, 0), *started);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(test_support::read_file(dir / "marker"), "alone\n");
}

TEST(StartHeld, AProgramThatCannotRunStartsNothing)
{
    test_support::TempDir dir;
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
