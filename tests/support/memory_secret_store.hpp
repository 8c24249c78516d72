#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "customer/secret_store.hpp"

namespace test_support {

// A session store in memory for unit tests. Copies share one item, as two stores over the same
// keychain item do; switches make each operation fail (or throw) to show what callers do then.
class MemorySecretStore {
public:
    struct Item {
        std::mutex mutex;
        std::optional<std::string> text;
        bool fail_load { false };
        bool fail_save { false };
        bool fail_remove { false };
        bool throw_on_save { false };
    };

    MemorySecretStore() : m_item(std::make_shared<Item>()) {}

    std::expected<std::optional<std::string>, customer::StoreFailure> load()
    {
        std::lock_guard lock(m_item->mutex);
        if (m_item->fail_load)
            return std::unexpected(customer::StoreFailure {});
        return m_item->text;
    }

    std::expected<void, customer::StoreFailure> save(const std::string& text)
    {
        std::lock_guard lock(m_item->mutex);
        if (m_item->throw_on_save)
            throw std::runtime_error("store fault");
        if (m_item->fail_save)
            return std::unexpected(customer::StoreFailure {});
        m_item->text = text;
        return {};
    }

    std::expected<void, customer::StoreFailure> remove()
    {
        std::lock_guard lock(m_item->mutex);
        if (m_item->fail_remove)
            return std::unexpected(customer::StoreFailure {});
        m_item->text.reset();
        return {};
    }

    // The stored text, read directly (for assertions).
    std::optional<std::string> text() const
    {
        std::lock_guard lock(m_item->mutex);
        return m_item->text;
    }
    void put(std::optional<std::string> text)
    {
        std::lock_guard lock(m_item->mutex);
        m_item->text = std::move(text);
    }
    Item& item() noexcept { return *m_item; }

private:
    std::shared_ptr<Item> m_item;
};

static_assert(customer::SecretStore<MemorySecretStore>);

} // namespace test_support
