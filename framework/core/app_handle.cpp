/*
 * Every `AppHandle` copy shares one `Shared` block through a `shared_ptr`. Calls that need the
 * windowing layer are forwarded to the attached host. Without a host, `emit` drops the event,
 * `get_window` gives null and `restart` answers why.
 */
#include "framework/core/app_handle.hpp"

namespace framework {

AppHandle::Shared::Shared(AppIdentity id, std::shared_ptr<AppHost> h, std::size_t tasks, std::size_t blocking)
    : identity(std::move(id)), paths(identity.identifier), host(std::move(h)), runtime(tasks, blocking)
{
}

AppHandle::AppHandle(AppIdentity identity, std::shared_ptr<AppHost> host, std::size_t task_threads,
                     std::size_t blocking_threads)
    : m_shared(std::make_shared<Shared>(std::move(identity), std::move(host), task_threads, blocking_threads))
{
}

void AppHandle::attach_host(std::shared_ptr<AppHost> host) const
{
    m_shared->host = std::move(host);
}

void AppHandle::emit(const std::string& event, Json payload) const
{
    if (m_shared->host)
        m_shared->host->emit(event, std::move(payload));
}

std::shared_ptr<Window> AppHandle::get_window(std::string_view label) const
{
    return m_shared->host ? m_shared->host->window(label) : nullptr;
}

std::expected<void, std::string> AppHandle::restart() const
{
    if (!m_shared->host)
        return std::unexpected(std::string("no windowing layer to restart"));
    return m_shared->host->restart();
}

} // namespace framework
