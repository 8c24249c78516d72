#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace framework {

// Shared application state, one value per type, registered once and looked up by type from any
// thread. A value lives until the registry ends; nothing is ever replaced or removed, so a pointer
// handed out stays valid for the rest of the run.
class StateRegistry {
public:
    // Registers `value` for T. Returns false, keeping the first value, when T is already there.
    template <typename T>
    bool manage(std::shared_ptr<T> value)
    {
        std::unique_lock lock(m_mutex);
        return m_values.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
    }

    template <typename T, typename... Args>
    bool emplace(Args&&... args)
    {
        return manage<T>(std::make_shared<T>(std::forward<Args>(args)...));
    }

    // The value registered for T, or null when none is.
    template <typename T>
    T* try_get() const
    {
        std::shared_lock lock(m_mutex);
        auto it = m_values.find(std::type_index(typeid(T)));
        return it == m_values.end() ? nullptr : static_cast<T*>(it->second.get());
    }

private:
    mutable std::shared_mutex m_mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_values;
};

} // namespace framework
