#pragma once

#include <expected>
#include <string>

namespace framework {

// A web-view window as the program sees it, found by its label. Requests may be made from any
// thread; the windowing layer carries them out on its own thread, so their result only says whether
// the request could be handed over.
class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    virtual std::expected<void, std::string> unminimize() = 0;
    virtual std::expected<void, std::string> show() = 0;
    virtual std::expected<void, std::string> set_focus() = 0;
};

} // namespace framework
