/*
 * Tests Responder, a copyable handle whose callback receives exactly one CommandAnswer per call.
 * The first resolve or reject from any copy on any thread is delivered and later ones are dropped.
 * If every handle is destroyed unanswered, a rejection with a string value is sent.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "framework/core/command.hpp"

using framework::CommandAnswer;
using framework::Json;
using framework::Responder;

TEST(Responder, FirstAnswerWinsAcrossCopiesAndThreads)
{
    std::vector<CommandAnswer> answers;
    std::mutex mutex;
    {
        Responder responder([&](CommandAnswer a) {
            std::lock_guard lock(mutex);
            answers.push_back(std::move(a));
        });
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([copy = responder, i] {
                if (i % 2 == 0)
                    copy.resolve(i);
                else
                    copy.reject(Json("no"));
            });
        for (auto& t : threads)
            t.join();
        EXPECT_TRUE(responder.answered());
    }
    // Checked after the block, once every handle is gone, so destruction after an answer adds
    // nothing either.
    ASSERT_EQ(answers.size(), 1u);
}

TEST(Responder, ACallDroppedUnansweredIsRejected)
{
    std::vector<CommandAnswer> answers;
    {
        Responder responder([&](CommandAnswer a) { answers.push_back(std::move(a)); });
        // Two handles are destroyed unanswered, yet only one rejection arrives.
        Responder copy = responder;
    }
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].kind, CommandAnswer::Kind::Rejected);
    EXPECT_TRUE(answers[0].value.is_string());
}

TEST(Responder, ErrorObjectsPassUnchanged)
{
    std::vector<CommandAnswer> answers;
    Responder responder([&](CommandAnswer a) { answers.push_back(std::move(a)); });
    // An error object passes to the callback as it is, keys and all.
    responder.reject(Json { { "code", "HUB_UPDATE_BUSY" }, { "message", "text" } });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].value.dump(), R"({"code":"HUB_UPDATE_BUSY","message":"text"})");
    EXPECT_EQ(framework::command_not_found("get_Platform"), "Command get_Platform not found");
}
