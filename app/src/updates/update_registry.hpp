#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace orvane_hub::updates {

// The update that the last check found, under the id the front end passes back to install it. The
// id stays the same while the same release is offered; `generation` counts fresh checks, so a check
// that another one overtook cannot store its older finding.
template <typename Update>
class UpdateRegistry {
public:
    struct Entry {
        std::string id;
        Update update;
    };
    using SameRelease = std::function<bool(const Update& stored, const Update& found)>;

    // None (and nothing stored) when `generation` is no longer the current one.
    std::optional<std::string> save_preserving_id(std::uint64_t generation, Update update, const SameRelease& same)
    {
        if (generation != m_generation)
            return std::nullopt;
        std::string id = m_entry && same(m_entry->update, update) ? m_entry->id
                                                                 : "hub-update-" + std::to_string(generation);
        m_entry.emplace(Entry { id, std::move(update) });
        return id;
    }

    void clear(std::uint64_t generation)
    {
        if (generation == m_generation)
            m_entry.reset();
    }

    std::uint64_t next_generation() { return ++m_generation; }
    std::uint64_t generation() const noexcept { return m_generation; }
    const std::optional<Entry>& entry() const noexcept { return m_entry; }

    // Takes the entry out; the registry then holds no update.
    std::optional<Entry> take()
    {
        std::optional<Entry> taken = std::move(m_entry);
        m_entry.reset();
        return taken;
    }

private:
    std::optional<Entry> m_entry;
    std::uint64_t m_generation { 0 };
};

// The registry behind an ordinary mutex, held only for short updates. A holder that ends by an
// exception marks it unusable for the rest of the run, since it may have left it half changed.
template <typename Update>
class SharedRegistry {
public:
    class Held {
    public:
        Held(Held&&) noexcept = default;
        ~Held()
        {
            if (m_lock.owns_lock() && std::uncaught_exceptions() > m_exceptions)
                m_owner->m_broken = true;
        }
        UpdateRegistry<Update>* operator->() const noexcept { return &m_owner->m_registry; }
        UpdateRegistry<Update>& operator*() const noexcept { return m_owner->m_registry; }

    private:
        friend class SharedRegistry;
        explicit Held(SharedRegistry& owner) : m_owner(&owner), m_lock(owner.m_mutex) {}
        SharedRegistry* m_owner;
        std::unique_lock<std::mutex> m_lock;
        int m_exceptions { std::uncaught_exceptions() };
    };

    // None when an earlier holder failed while holding it.
    std::optional<Held> lock()
    {
        Held held(*this);
        if (m_broken)
            return std::nullopt;
        return std::optional<Held>(std::move(held));
    }

private:
    std::mutex m_mutex;
    bool m_broken { false };
    UpdateRegistry<Update> m_registry;
};

} // namespace orvane_hub::updates
