#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/core/json.hpp"

namespace framework {

class AppHandle;

// One call from a page that passed the allow-list.
struct CommandCall {
    std::string command;
    Json args;                // the page's argument value, as sent (normally an object)
    std::string window_label; // the window whose page made the call
};

// How a call ended: resolved with a value, or rejected with an error value (an error object, or a
// plain text for a call that never reached a command body).
struct CommandAnswer {
    enum class Kind { Resolved, Rejected };
    Kind kind;
    Json value;
};

// The one-shot answer channel of a call. Copies share one channel; the first answer wins and later
// ones are dropped, so a call is answered exactly once whichever thread answers it. A call whose
// every copy is dropped unanswered is rejected, so the page never waits forever.
class Responder {
public:
    using Deliver = std::function<void(CommandAnswer)>;

    explicit Responder(Deliver deliver);

    void resolve(Json value) const;
    void reject(Json value) const;
    bool answered() const;

private:
    struct Channel;
    std::shared_ptr<Channel> m_channel;
};

// The program's command handler: returns true when it took the call (answered it, or started work
// that will answer it), false when it does not know the command and has answered nothing.
using CommandHandler = std::function<bool(const AppHandle&, CommandCall, Responder)>;

// The rejection text for a command no handler took.
std::string command_not_found(const std::string& command);

} // namespace framework
