/*
 * Tests the hub's command dispatcher. decode_args checks JSON arguments against each command's
 * argument table, and dispatch_command matches names exactly. Some commands are answered on the
 * calling thread before dispatch returns, and others on a runtime thread. Other tests cover the
 * cancel counter in MoonbaseState and check that every allow-listed command reaches a body.
 * Answers are caught with framework::Responder callbacks: Recorded stores answers given
 * synchronously, and Awaited passes one answer through a promise. MoonbaseState or MoonbaseContext
 * is added to the test app only by the tests that need it.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <unistd.h>

#include "app/src/dispatch.hpp"
#include "app/src/moonbase_hub/moonbase_state.hpp"
#include "app/src/moonbase_hub/context.hpp"

using framework::CommandAnswer;
using framework::Json;
using orvane_hub::arguments_of;
using orvane_hub::decode_args;

namespace {

// Decodes a call of `command` the way the dispatcher does.
std::expected<orvane_hub::DecodedArgs, std::string> decode(std::string_view command, const char* args)
{
    // Looks up the command's argument table with arguments_of and decodes the parsed JSON against
    // it. A rejection comes back as the error text.
    return decode_args(command, arguments_of(command), Json::parse(args));
}

// Holds every answer given and the thread that gave the last one.
struct Recorded {
    std::vector<CommandAnswer> answers;
    std::thread::id thread;
};

framework::Responder recorder(Recorded& r)
{
    // The callback captures r by reference, so r must outlive the responder and every answer it
    // gives.
    return framework::Responder([&r](CommandAnswer a) {
        r.thread = std::this_thread::get_id();
        r.answers.push_back(std::move(a));
    });
}

framework::AppHandle test_app()
{
    return framework::AppHandle({ "Test", "0.0.1", "com.example.test" }, nullptr, 1, 1);
}

} // namespace

TEST(DecodeArgs, RejectionsNameKeyAndCommand)
{
    struct Case {
        std::string_view command;
        const char* args;
        std::string_view rejection; // empty: decodes
    };
    // Each row is a command, its JSON arguments, and either an empty rejection or the exact text
    // "command <name>: argument <key> <problem>". A missing key and a wrong type give different
    // texts, and null passes only for optional texts. Extra keys are ignored. Commands without
    // arguments accept any value, even a string, while a non-object for a command with arguments
    // reads as missing.
    const Case cases[] = {
        { "moonbase_open", R"({"destination":"store"})", "" },
        { "moonbase_open", R"({"destination":"buy","productId":null})", "" },
        { "moonbase_open", R"({"productId":"a"})", "command moonbase_open: argument destination is missing" },
        { "moonbase_open", R"({"destination":null})", "command moonbase_open: argument destination must be a text" },
        { "moonbase_open", R"({"destination":"buy","productId":7})",
          "command moonbase_open: argument productId must be a text or null" },
        { "moonbase_install", R"({"productId":"p"})", "" },
        { "moonbase_install", R"({"productId":"p","version":null})", "" },
        { "moonbase_install", R"({"productId":"p","version":5})",
          "command moonbase_install: argument version must be a text or null" },
        // Table order: the first failing argument ends the call.
        { "moonbase_install", R"({"productId":1,"version":5})", "command moonbase_install: argument productId must be a text" },
        { "moonbase_installation", R"({"productId":"p","bundles":[]})", "" },
        { "moonbase_installation", R"({"productId":"p","bundles":null})",
          "command moonbase_installation: argument bundles must be a list of texts" },
        { "moonbase_installation", R"({"productId":"p","bundles":["a.vst3",3]})",
          "command moonbase_installation: argument bundles must be a list of texts" },
        { "moonbase_installation", R"({"productId":"p"})", "command moonbase_installation: argument bundles is missing" },
        { "moonbase_sign_in", R"({"email":"","password":""})", "" },
        { "moonbase_sign_in", R"({"password":"x"})", "command moonbase_sign_in: argument email is missing" },
        { "moonbase_sign_in", R"({"email":"a@b.c"})", "command moonbase_sign_in: argument password is missing" },
        { "check_hub_update", R"({})", "" },
        { "check_hub_update", R"({"reason":"manual","extra":[1,2]})", "" },
        { "check_hub_update", R"({"reason":false})", "command check_hub_update: argument reason must be a text or null" },
        { "apply_hub_update", R"({"updateId":"hub-update-3"})", "" },
        { "apply_hub_update", R"([])", "command apply_hub_update: argument updateId is missing" },
        { "moonbase_cancel", R"("anything")", "" },
        { "get_platform", R"({"extra":true})", "" },
    };
    for (const Case& c : cases) {
        auto result = decode(c.command, c.args);
        if (c.rejection.empty()) {
            EXPECT_TRUE(result.has_value()) << c.command << " " << c.args;
        } else {
            ASSERT_FALSE(result.has_value()) << c.command << " " << c.args;
            EXPECT_EQ(result.error(), c.rejection);
        }
    }
}

TEST(DecodeArgs, GivesTheValuesInTableOrder)
{
    // Values are indexed by table position, not JSON order. destination is 0 and productId is 1
    // although productId comes first in the text, and the unknown key x is ignored.
    auto open = decode("moonbase_open", R"({"productId":"quillet","destination":"buy","x":1})");
    ASSERT_TRUE(open.has_value());
    EXPECT_EQ(open->text(0), "buy");
    EXPECT_EQ(open->optional_text(1), "quillet");
    auto install = decode("moonbase_install", R"({"productId":"quillet"})");
    // An absent optional text reads as nullopt.
    EXPECT_EQ(install->optional_text(1), std::nullopt);
    auto installation = decode("moonbase_installation", R"({"productId":"p","bundles":["A.vst3","A.component"]})");
    EXPECT_EQ(installation->text_list(1), (std::vector<std::string> { "A.vst3", "A.component" }));
}

TEST(DispatchCommand, NamesMatchExactly)
{
    const auto app = test_app();
    // Case changes, surrounding spaces, a hyphen and the empty name must all be unknown.
    for (const char* name : { "Get_platform", "get_platform ", " get_platform", "get-platform", "GET_PLATFORM", "" }) {
        Recorded r;
        {
            auto responder = recorder(r);
            // false means not found, and the responder must then have given no answer.
            EXPECT_FALSE(orvane_hub::dispatch_command(app, { name, Json::object(), "main" }, responder)) << name;
            EXPECT_FALSE(responder.answered()) << name;
        }
    }
}

TEST(DispatchCommand, GetPlatformIsAnsweredAtOnceOnTheCallingThread)
{
    const auto app = test_app();
    Recorded r;
    // get_platform ignores its arguments; true means the name was found.
    EXPECT_TRUE(orvane_hub::dispatch_command(app, { "get_platform", Json { { "ignored", 1 } }, "main" }, recorder(r)));
    ASSERT_EQ(r.answers.size(), 1u);
    // The answer arrived before dispatch_command returned, on this thread, so nothing has to be
    // awaited.
    EXPECT_EQ(r.thread, std::this_thread::get_id());
    EXPECT_EQ(r.answers[0].kind, CommandAnswer::Kind::Resolved);
    std::vector<std::string> keys;
    for (const auto& [key, value] : r.answers[0].value.items()) {
        keys.push_back(key);
        EXPECT_TRUE(value.is_string()) << key;
    }
    // The keys must come in exactly this order, each with a string value.
    EXPECT_EQ(keys, (std::vector<std::string> { "os", "arch", "os_version", "hub_version" }));
}

namespace {

// Waits for the answer of a task command, which arrives from a runtime thread.
struct Awaited {
    // Fulfilled once by the responder. A second answer would make set_value throw
    // std::future_error.
    std::promise<CommandAnswer> answer;
    std::thread::id thread;

    framework::Responder responder()
    {
        // Captures this, so the Awaited must stay alive until its answer has been read.
        return framework::Responder([this](CommandAnswer a) {
            thread = std::this_thread::get_id();
            answer.set_value(std::move(a));
        });
    }
};

} // namespace

TEST(DispatchCommand, TaskCommandsDecodeAndAnswerOnTheRuntime)
{
    const auto app = test_app();
    Awaited rejected;
    EXPECT_TRUE(orvane_hub::dispatch_command(app, { "moonbase_sign_in", Json { { "email", "a@b.c" }, { "password", 5 } }, "main" },
                                             rejected.responder()));
    // get blocks until the runtime thread answers.
    const CommandAnswer a = rejected.answer.get_future().get();
    EXPECT_EQ(a.kind, CommandAnswer::Kind::Rejected);
    // A wrong-typed argument of a task command gets the same text decode_args gives, but it is
    // delivered from the runtime thread.
    EXPECT_EQ(a.value, "command moonbase_sign_in: argument password must be a text");
    EXPECT_NE(rejected.thread, std::this_thread::get_id());

    // Nothing is stored in the test keychain: no one is signed in, answered without the store.
    Awaited session;
    EXPECT_TRUE(orvane_hub::dispatch_command(app, { "moonbase_session", Json::array(), "main" }, session.responder()));
    const CommandAnswer s = session.answer.get_future().get();
    EXPECT_EQ(s.kind, CommandAnswer::Kind::Resolved);
    EXPECT_TRUE(s.value.is_null());
    EXPECT_NE(session.thread, std::this_thread::get_id());
}

TEST(DispatchCommand, CancelIsOneIncrementAnsweredOnTheCallingThread)
{
    const auto app = test_app();
    Recorded unregistered;
    // Without MoonbaseState on the app, cancel is rejected at once with a text.
    EXPECT_TRUE(orvane_hub::dispatch_command(app, { "moonbase_cancel", Json::object(), "main" }, recorder(unregistered)));
    ASSERT_EQ(unregistered.answers.size(), 1u);
    EXPECT_EQ(unregistered.answers[0].kind, CommandAnswer::Kind::Rejected);
    EXPECT_TRUE(unregistered.answers[0].value.is_string());

    app.emplace_state<orvane_hub::moonbase_hub::MoonbaseState>();
    auto& counter = app.try_state<orvane_hub::moonbase_hub::MoonbaseState>()->cancel_counter;
    // Starting at 2^64-1 makes the first cancel wrap to 0 and the second give 1.
    counter = ~std::uint64_t { 0 };
    for (const std::uint64_t expected : { std::uint64_t { 0 }, std::uint64_t { 1 } }) {
        Recorded r;
        EXPECT_TRUE(orvane_hub::dispatch_command(app, { "moonbase_cancel", Json::object(), "main" }, recorder(r)));
        ASSERT_EQ(r.answers.size(), 1u);
        EXPECT_EQ(r.thread, std::this_thread::get_id());
        EXPECT_EQ(r.answers[0].kind, CommandAnswer::Kind::Resolved);
        EXPECT_TRUE(r.answers[0].value.is_null());
        // Each cancel adds exactly one, read through load after the answer.
        EXPECT_EQ(counter.load(), expected) << "wraps at 2^64";
    }
}

// Every command of the allow-list reaches a body: none may fall through to the bridge's "not found"
// answer, which the page shows as a lost connection. Commands with arguments are called with an
// argument of the wrong type, so that only the dispatcher answers them and nothing leaves the
// machine; the others run their bodies against a store that is never reached (nobody is signed in).
TEST(DispatchCommand, EveryCommandIsFound)
{
    const auto app = test_app();
    orvane_hub::moonbase_hub::MoonbaseContext context;
    // A loopback origin keeps any request the bodies make on this machine.
    context.endpoint.origin = "https://127.0.0.1:9";
    // A service name unique to this process, so that no stored session is found and parallel runs
    // do not share an entry.
    context.session_service = "com.example.test.dispatch-" + std::to_string(::getpid()) + ".moonbase";
    app.emplace_state<orvane_hub::moonbase_hub::MoonbaseContext>(context);

    // A command left out of this list is not covered by the check.
    const std::pair<const char*, Json> calls[] = {
        { "get_platform", Json::object() },
        { "moonbase_open", Json { { "destination", 1 } } },
        { "moonbase_cancel", Json::object() },
        { "moonbase_session", Json::object() },
        { "moonbase_sign_in", Json { { "email", 1 } } },
        { "moonbase_sign_out", Json::object() },
        { "moonbase_library", Json::object() },
        { "moonbase_installation", Json { { "productId", 1 } } },
        { "moonbase_install", Json { { "productId", 1 } } },
        { "check_hub_update", Json { { "reason", 1 } } },
        { "apply_hub_update", Json { { "updateId", 1 } } },
    };
    for (const auto& [name, args] : calls) {
        Awaited awaited;
        // Awaited is used for every command because some answer on the runtime thread, and a
        // synchronous answer fulfils the promise just the same.
        const bool found = orvane_hub::dispatch_command(app, { name, args, "main" }, awaited.responder());
        EXPECT_TRUE(found) << name << " is not in the command table";
        if (found) {
            // Compares with the bridge's not-found answer for that name, so any other answer, even
            // a rejection, passes.
            EXPECT_NE(awaited.answer.get_future().get().value, Json(framework::command_not_found(name))) << name;
        }
    }
}
