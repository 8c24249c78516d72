#pragma once

#include <string>

#include "framework/core/json.hpp"

namespace framework {

// Where events to the front end go. The windowing layer delivers them to every listening page on
// its own thread; callers may emit from any thread and never wait for the delivery.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(const std::string& event, Json payload) = 0;
};

} // namespace framework
