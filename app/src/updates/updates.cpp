/*
 * Runs the hub's update checks and installs. A detached thread calls discover on a timer, and the
 * command check_hub_update calls it with a parsed reason. discover runs fresh_check through
 * serialized_check with CheckState's clock reading and the operation gate, then emits the outcome.
 * fresh_check takes a new registry generation before asking the self-updater, so a check that a
 * later one overtook stores nothing. apply_hub_update takes the gate, then CheckState's mutex,
 * removes the matching registry entry, downloads, installs and restarts, and on success keeps both
 * taken until exit.
 */
#include "app/src/updates/updates.hpp"

#include <limits>
#include <memory>
#include <mutex>
#include <vector>
#include <system_error>
#include <thread>

#include "framework/core/start.hpp"

namespace orvane_hub::updates {

namespace {

using framework::updater::Update;

// Two finds are one release when version, download URL and signature all match; save_preserving_id
// then keeps the stored id, so an id the front end holds stays valid across repeated checks.
bool same_release(const Update& stored, const Update& found)
{
    return stored.version == found.version && stored.download_url == found.download_url
        && stored.signature == found.signature;
}

// One fresh check: a new generation, the self-updater's check, the second gate test, the registry.
std::expected<std::optional<HubUpdate>, UpdateError> fresh_check(const framework::AppHandle& app,
                                                                 const OperationGate& gate)
{
    auto* registry = app.try_state<HubUpdateRegistry>();
    if (registry == nullptr)
        return std::unexpected(UpdateError::UNAVAILABLE);
    std::uint64_t generation = 0;
    {
        // The registry lock is held only to bump the generation and is released before the network
        // check, so another check can start and overtake this one meanwhile.
        auto held = registry->lock();
        if (!held)
            return std::unexpected(UpdateError::UNAVAILABLE);
        generation = (*held)->next_generation();
    }

    const auto* settings = app.try_state<framework::updater::Settings>();
    if (settings == nullptr)
        return std::unexpected(UpdateError::UNAVAILABLE);
    auto updater = framework::updater::Updater::build(*settings, check_timeout);
    if (!updater)
        return std::unexpected(UpdateError::UNAVAILABLE);
    // A failed check is UNAVAILABLE; a successful one holds either no update or one update.
    auto found = updater->check();
    if (!found)
        return std::unexpected(UpdateError::UNAVAILABLE);

    // A plug-in install may have begun while the check ran: offer nothing then.
    if (gate.busy())
        return std::unexpected(UpdateError::OPERATIONS_BUSY);

    auto held = registry->lock();
    if (!held)
        return std::unexpected(UpdateError::UNAVAILABLE);
    // Nothing found: the stored entry is cleared, but only when no newer check has started since,
    // because clear compares generations.
    if (!*found) {
        (*held)->clear(generation);
        return std::optional<HubUpdate> {};
    }
    // Version and notes are copied out before the update is moved into the registry.
    std::string version = (*found)->version;
    std::optional<std::string> notes = (*found)->notes;
    const auto id = (*held)->save_preserving_id(generation, std::move(**found), &same_release);
    // None means a newer generation began during this check; its finding stands and this check
    // reports UNAVAILABLE.
    if (!id)
        return std::unexpected(UpdateError::UNAVAILABLE);
    return std::optional<HubUpdate>(HubUpdate { *id, std::move(version), std::move(notes) });
}

} // namespace

void initialize(const framework::AppHandle& app)
{
    // CheckState must exist before the thread starts, since discover answers UNAVAILABLE without
    // it.
    app.emplace_state<CheckState>();
    try {
        // The lambda captures a copy of app, and the thread is detached; failing to create it is
        // fatal during setup.
        std::thread([app] {
            start_native_polling(app, polling_interval, [app] { (void)discover(app, CheckReason::Automatic); });
        }).detach();
    } catch (const std::system_error& e) {
        throw framework::Fatal(std::string("failed to spawn thread: ") + e.what());
    }
}

void start_native_polling(const framework::AppHandle& app, std::chrono::milliseconds interval,
                          const std::function<void()>& check,
                          const std::function<void(std::chrono::milliseconds)>& sleep)
{
    for (;;) {
        // The sleep comes first, so the first automatic check runs only after one full interval.
        if (sleep)
            sleep(interval);
        else
            std::this_thread::sleep_for(interval);
        // Polling stops for good once the main window is gone; the check's result is discarded by
        // the check function initialize passes.
        if (!app.get_window("main"))
            return;
        check();
    }
}

std::expected<std::optional<HubUpdate>, UpdateError> discover(const framework::AppHandle& app, CheckReason reason)
{
    auto* state = app.try_state<CheckState>();
    auto* gate = app.try_state<OperationGate>();
    if (state == nullptr || gate == nullptr)
        return std::unexpected(UpdateError::UNAVAILABLE);
    // The request time is read once, before the check runs, and handed to serialized_check
    // together with the reason.
    const Instant requested = state->clock();

    auto result = serialized_check(*state, requested, reason, *gate, [&] { return fresh_check(app, *gate); });

    // A check refused because the gate is busy sends no event.
    if (!result && result.error() == UpdateError::OPERATIONS_BUSY)
        return result;
    Checked checked;
    if (result)
        checked.candidate = *result;
    else
        checked.error = result.error();
    app.emit("hub:updates-checked", checked.to_json());
    return result;
}

std::expected<std::optional<HubUpdate>, UpdateError> check_hub_update(const framework::AppHandle& app,
                                                                      const std::optional<std::string>& reason)
{
    // Example: "online" parses to Online, while "Online" matches nothing and fails UNAVAILABLE
    // without any check; the match is exact and case-sensitive.
    CheckReason parsed = CheckReason::Manual;
    if (reason) {
        const auto known = parse_reason(*reason);
        if (!known)
            return std::unexpected(UpdateError::UNAVAILABLE);
        parsed = *known;
    }
    return discover(app, parsed);
}

std::optional<CheckReason> parse_reason(std::string_view text)
{
    if (text == "automatic")
        return CheckReason::Automatic;
    if (text == "online")
        return CheckReason::Online;
    if (text == "manual")
        return CheckReason::Manual;
    return std::nullopt;
}

std::expected<void, UpdateError> apply_hub_update(const framework::AppHandle& app, const std::string& update_id)
{
    auto* gate = app.try_state<OperationGate>();
    auto* state = app.try_state<CheckState>();
    auto* registry = app.try_state<HubUpdateRegistry>();
    if (gate == nullptr || state == nullptr || registry == nullptr)
        return std::unexpected(UpdateError::UNAVAILABLE);

    // The gate is taken first, so a busy gate answers OPERATIONS_BUSY at once instead of waiting
    // for CheckState's mutex.
    auto guard = gate->take();
    if (!guard)
        return std::unexpected(UpdateError::OPERATIONS_BUSY);
    // Declared after the gate's guard, so that every failure exit releases CheckState first.
    std::unique_lock check_lock(state->mutex);

    std::optional<Update> update;
    {
        auto held = registry->lock();
        if (!held)
            return std::unexpected(UpdateError::UNAVAILABLE);
        // The id must equal the current entry's; an older id, or no entry at all, is STALE.
        const auto& entry = (*held)->entry();
        if (!entry || entry->id != update_id)
            return std::unexpected(UpdateError::STALE);
        // A hub outside a folder of its own is never replaced: refused before anything changes.
        if (!entry->update.installable())
            return std::unexpected(UpdateError::INSTALL_FAILED);
        // take empties the registry, so a second apply with this id fails STALE even when this one
        // fails later in the download or install.
        update.emplace(std::move((*held)->take()->update));
    }

    std::uint64_t received = 0;
    auto data = update->download(
        [&](std::size_t length, std::optional<std::uint64_t> total) {
            // The running total saturates instead of wrapping: with received at the maximum minus
            // 10 and a chunk of 20, it stays at the maximum.
            received = length > std::numeric_limits<std::uint64_t>::max() - received
                ? std::numeric_limits<std::uint64_t>::max()
                : received + length;
            app.emit("hub:update", Progress { Progress::Phase::Downloading, received, total }.to_json());
        },
        [] {});
    if (!data)
        return std::unexpected(UpdateError::DOWNLOAD_FAILED);

    const std::uint64_t size = data->size();
    // The Installing event reports the whole download size as both done and total.
    app.emit("hub:update", Progress { Progress::Phase::Installing, size, size }.to_json());
    auto installed = update->install(*data);
    // Swapping with an empty vector frees the buffer's storage, which clear() would not.
    std::vector<unsigned char>().swap(*data); // released before the restart
    if (!installed)
        return std::unexpected(UpdateError::INSTALL_FAILED);
    // The new hub must start while this one can still answer; when it cannot, the old folder
    // goes back in place.
    if (!app.restart()) {
        (void)installed->swap_back();
        return std::unexpected(UpdateError::INSTALL_FAILED);
    }
    installed->keep(); // the new hub's start removes the old folder

    // The process ends with the restart: neither the gate nor CheckState is given back meanwhile.
    check_lock.release();
    // release() gives up ownership without unlocking, so CheckState's mutex stays locked; the
    // guard is moved into a shared pointer that keep_until_exit never lets go.
    keep_until_exit(std::make_shared<OperationGate::Guard>(std::move(*guard)));
    return {};
}

void keep_until_exit(std::shared_ptr<void> held)
{
    // Never destroyed, not even by the exit handlers: a guard or a call ended there would clear the
    // gate or answer the page while the process is being replaced.
    static std::mutex mutex;
    static auto* kept = new std::vector<std::shared_ptr<void>>();
    // The mutex serialises pushes from concurrent callers.
    std::lock_guard lock(mutex);
    kept->push_back(std::move(held));
}

} // namespace orvane_hub::updates
