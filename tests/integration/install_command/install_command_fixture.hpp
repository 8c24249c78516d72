#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/src/moonbase_hub/context.hpp"
#include "app/src/moonbase_hub/moonbase_state.hpp"
#include "customer/session_store.hpp"
#include "framework/core/app_handle.hpp"
#include "framework/core/command.hpp"
#include "tests/support/home_variable.hpp"
#include "tests/support/plugin_fixtures.hpp"
#include "tests/support/store_sim.hpp"
#include "tests/support/temp_dir.hpp"

namespace install_command_test {

namespace fs = std::filesystem;
using framework::CommandAnswer;
using framework::Json;

struct Event {
    std::string name;
    Json payload;
};

// The windowing side as the commands see it: records every event, and lets a test act on one as it
// is sent (from the sending thread).
class RecordingHost final : public framework::AppHost {
public:
    std::function<void(const Event&)> on_event;

    void emit(const std::string& event, Json payload) override;
    std::shared_ptr<framework::Window> window(std::string_view) override { return nullptr; }
    std::expected<void, std::string> restart() override { return {}; }

    std::vector<Event> events() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
};

// A package of the product "echo" at `version`: "Echo.vst3" and "Echo.component".
struct EchoRelease {
    std::string version;
    std::string file;
};

// The catalogue: the customer ann owns "echo", whose releases are `releases` (the last is current)
// and whose macOS download carries `download_keys` on top of its file and link form.
Json catalogue(const std::vector<EchoRelease>& releases, const Json& download_keys = Json::object(),
               const std::string& link = "location");

// The hub's application handle on a private home, with the store simulator as its store, a
// keychain item of its own, the stand-in tools and the shared state the setup step registers.
class Fixture {
public:
    Fixture();
    ~Fixture();

    // Makes the package file `file` in the simulator's folder with the echo bundles at `version`.
    void make_echo_package(const std::string& file, const std::string& version);
    void sign_in();

    CommandAnswer call(const std::string& command, Json args);
    std::future<CommandAnswer> start(const std::string& command, Json args);
    CommandAnswer install(const std::string& product_id = "echo");

    // Waits until the running install has taken its cancel value (the counter has moved to `value`).
    void wait_for_counter(std::uint64_t value) const;
    std::uint64_t counter() const { return state().cancel_counter.load(); }
    orvane_hub::moonbase_hub::MoonbaseState& state() const;

    fs::path vst3_dir() const { return m_home / "Library/Audio/Plug-Ins/VST3"; }
    fs::path components_dir() const { return m_home / "Library/Audio/Plug-Ins/Components"; }
    fs::path data_dir() const { return m_home / "Library/Application Support/com.orvane.hub"; }
    fs::path backups_dir() const { return data_dir() / "plugin-install-backups"; }
    // Entries of the backups folder whose name begins "moonbase-download-".
    std::vector<std::string> download_folders() const;
    // Requests the simulator served whose path begins with `prefix`.
    int requests_to(const std::string& prefix);

    test_support::StoreSim sim;
    std::shared_ptr<RecordingHost> host { std::make_shared<RecordingHost>() };
    framework::AppHandle app;

private:
    test_support::TempDir m_home;
    test_support::HomeVariable m_home_variable;
    test_support::TempDir m_scratch;
    customer::SessionStore m_keychain;
};

// The installation state the command answers when both echo bundles are installed at `version`.
Json complete(const std::string& version);

// Checks the events of one install: "downloading" events with non-decreasing counts, then exactly
// one "installing" event as the last one when the install downloaded `installed_bytes` (0: none).
void expect_progress(const std::vector<Event>& events, std::uint64_t installed_bytes);

} // namespace install_command_test
