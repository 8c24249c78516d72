/*
 * Gives the copies of one `Responder` a shared `Channel` that delivers at most one answer. An
 * atomic `done` flag lets only the first `resolve` or `reject` through. When the last copy goes
 * and the flag is still clear, the channel's destructor rejects the call.
 */
#include "framework/core/command.hpp"

#include <atomic>

namespace framework {

struct Responder::Channel {
    explicit Channel(Deliver d) : deliver(std::move(d)) {}
    ~Channel()
    {
        // `exchange` sets the flag and reads it in one step, so a call already answered is never
        // answered twice.
        if (!done.exchange(true))
            deliver({ CommandAnswer::Kind::Rejected, Json("the command ended without an answer") });
    }

    void answer(CommandAnswer a)
    {
        if (!done.exchange(true))
            deliver(std::move(a));
    }

    Deliver deliver;
    std::atomic<bool> done { false };
};

Responder::Responder(Deliver deliver) : m_channel(std::make_shared<Channel>(std::move(deliver))) {}

void Responder::resolve(Json value) const
{
    m_channel->answer({ CommandAnswer::Kind::Resolved, std::move(value) });
}

void Responder::reject(Json value) const
{
    m_channel->answer({ CommandAnswer::Kind::Rejected, std::move(value) });
}

bool Responder::answered() const
{
    return m_channel->done.load();
}

std::string command_not_found(const std::string& command)
{
    return "Command " + command + " not found";
}

} // namespace framework
