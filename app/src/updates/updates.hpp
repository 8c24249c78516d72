#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/src/updates/check_state.hpp"
#include "app/src/updates/hub_update.hpp"
#include "app/src/updates/update_error.hpp"
#include "app/src/updates/update_registry.hpp"
#include "framework/core/app_handle.hpp"
#include "framework/updater/updater.hpp"

namespace orvane_hub::updates {

// The registry of the offered hub update, as registered by the setup step.
using HubUpdateRegistry = SharedRegistry<framework::updater::Update>;

inline constexpr std::chrono::seconds polling_interval { 900 };
inline constexpr std::chrono::seconds check_timeout { 15 };

// Registers CheckState and starts the polling thread. Called once by the setup step, after the
// operation gate and the update registry.
void initialize(const framework::AppHandle& app);

// Body of the polling thread: sleeps `interval`, ends when the window "main" is gone, else runs one
// automatic check, and again. `sleep` is the thread's sleep (a test's, to pass time at once).
void start_native_polling(const framework::AppHandle& app, std::chrono::milliseconds interval,
                          const std::function<void()>& check,
                          const std::function<void(std::chrono::milliseconds)>& sleep = {});

// The check of the given reason, through the memo; sends "hub:updates-checked" unless it ends in
// OPERATIONS_BUSY.
std::expected<std::optional<HubUpdate>, UpdateError> discover(const framework::AppHandle& app, CheckReason reason);

// The command: no reason (or null) is a manual check; an unknown reason text fails at once.
std::expected<std::optional<HubUpdate>, UpdateError> check_hub_update(const framework::AppHandle& app,
                                                                      const std::optional<std::string>& reason);

// The command: downloads, verifies and installs the update the registry holds under `update_id`,
// then has the framework restart. Succeeds only once the new hub was started; the gate and
// CheckState then stay taken until the process ends. A hub outside a folder of its own fails before
// the registry's entry is taken.
std::expected<void, UpdateError> apply_hub_update(const framework::AppHandle& app, const std::string& update_id);

// Keeps `held` alive until the process exits (what a restarting command must not give back).
void keep_until_exit(std::shared_ptr<void> held);

} // namespace orvane_hub::updates
