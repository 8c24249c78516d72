#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <csignal>
#include <sys/stat.h>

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
