#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "framework/core/events.hpp"
#include "framework/core/json.hpp"
#include "framework/core/paths.hpp"
#include "framework/core/runtime.hpp"
#include "framework/core/state.hpp"
#include "framework/core/window.hpp"

namespace framework {

struct AppIdentity {
    std::string product_name;
    std::string version;
    std::string identifier;
};

// What the windowing layer provides to the rest of the application.
class AppHost : public EventSink {
public:
    // The window with this label, or null when there is none (any more).
    virtual std::shared_ptr<Window> window(std::string_view label) = 0;
    // Starts the application anew and, once the new process is started, ends this one. Waits for
    // that start from any thread; answers why when the new process could not be started, and this
    // one then runs on.
    virtual std::expected<void, std::string> restart() = 0;
};

// The application as command bodies and plug-ins see it: shared state by type, the runtime, the
// path resolver, events to the front end, windows by label and restart. Cheap to copy; every copy
// refers to the one application, and any thread may use it.
class AppHandle {
public:
    AppHandle(AppIdentity identity, std::shared_ptr<AppHost> host, std::size_t task_threads,
              std::size_t blocking_threads);
    // For hosts that need their handle before they exist themselves.
    void attach_host(std::shared_ptr<AppHost> host) const;

    const AppIdentity& identity() const noexcept { return m_shared->identity; }

    template <typename T>
    bool manage(std::shared_ptr<T> value) const
    {
        return m_shared->state.manage<T>(std::move(value));
    }
    template <typename T, typename... Args>
    bool emplace_state(Args&&... args) const
    {
        return m_shared->state.emplace<T>(std::forward<Args>(args)...);
    }
    template <typename T>
    T* try_state() const
    {
        return m_shared->state.try_get<T>();
    }

    Runtime& runtime() const noexcept { return m_shared->runtime; }
    const PathResolver& path() const noexcept { return m_shared->paths; }

    void emit(const std::string& event, Json payload) const;
    std::shared_ptr<Window> get_window(std::string_view label) const;
    std::expected<void, std::string> restart() const;

private:
    struct Shared {
        Shared(AppIdentity id, std::shared_ptr<AppHost> h, std::size_t tasks, std::size_t blocking);
        AppIdentity identity;
        StateRegistry state;
        PathResolver paths;
        std::shared_ptr<AppHost> host;
        Runtime runtime; // last, so that tasks end before the state they use
    };
    std::shared_ptr<Shared> m_shared;
};

} // namespace framework
