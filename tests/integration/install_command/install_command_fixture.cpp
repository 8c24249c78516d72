/*
 * Harness for the install-command tests. RecordingHost keeps every event a command emits and can
 * hand each one to a test callback on the emitting thread. catalogue() builds the store data the
 * simulator serves. Fixture joins an application handle to that simulator, a private home folder
 * and keychain item, the tool root and the shared state, and then runs commands through
 * dispatch_command, blocking on or polling their answers. complete() and expect_progress()
 * describe what a correct install answers and emits.
 */
#include "tests/integration/install_command/install_command_fixture.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/src/dispatch.hpp"
#include "app/src/moonbase_hub/install_command.hpp"
#include "app/src/updates/operation_gate.hpp"
#include "platform/random_name.hpp"
#include "tests/support/mac_standins.hpp"

namespace install_command_test {

namespace mb = orvane_hub::moonbase_hub;

void RecordingHost::emit(const std::string& event, Json payload)
{
    // The event is stored under the lock, but on_event is called after the lock is released. The
    // callback may call events() on the same non-recursive mutex, or block as one test does,
    // without deadlocking the recorder.
    Event recorded { event, std::move(payload) };
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(recorded);
    }
    if (on_event)
        on_event(recorded);
}

std::vector<Event> RecordingHost::events() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy, so callers can iterate it while other threads keep emitting.
    return m_events;
}

void RecordingHost::clear()
{
    std::lock_guard lock(m_mutex);
    m_events.clear();
}

Json catalogue(const std::vector<EchoRelease>& releases, const Json& download_keys, const std::string& link)
{
    Json release_list = Json::array();
    for (const auto& release : releases) {
        Json download = { { "platform", "macOS" }, { "arch", "universal" }, { "name", "Echo " + release.version + ".pkg" },
                          { "file", release.file }, { "link", link } };
        // Extra keys are applied after the defaults, so a key that is already set is overwritten.
        // For example, {"platform":"windows"} replaces "macOS", while {"size":0} is simply added.
        for (const auto& [key, value] : download_keys.items())
            download[key] = value;
        // Each release carries exactly one download entry, which is the universal macOS package.
        release_list.push_back({ { "version", release.version }, { "downloads", Json::array({ download }) } });
    }
    return {
        { "accounts", Json::array({ { { "id", "cus_ann" }, { "email", "ann@orvane.test" }, { "password", "pw-ann" },
                                      { "name", "Ann" }, { "owns", Json::array({ "echo" }) } } }) },
        { "products",
          Json::array({ { { "id", "echo" },
                          { "name", "Echo" },
                          { "manifest",
                            { { "platform", "macOS" },
                              { "files", Json::array({ { { "path", "Library/Audio/Plug-Ins/VST3/Echo.vst3" } },
                                                       { { "path", "Library/Audio/Plug-Ins/Components/Echo.component" } } }) } } },
                          { "releases", release_list } } }) },
    };
}

// Members are built in declaration order, so m_home already exists when m_home_variable reads its
// path. The keychain service name is random, so separate fixtures never share a stored session.
Fixture::Fixture()
    : sim(catalogue({ { "1.0.0", "echo-1.0.0.pkg" } })),
      app({ "Orvane Hub", "0.2.5", "com.orvane.hub" }, host, 2, 4),
      m_home_variable(m_home.path().c_str()),
      m_keychain(platform::random_name("com.orvane.hub.test-").value() + ".moonbase")
{
    // Points the hub at the simulator's origin and trusts the simulator's CA file, so the hub's
    // TLS requests to it can be verified.
    mb::MoonbaseContext context;
    context.endpoint.origin = sim.origin();
    context.endpoint.roots_pem = test_support::read_file(sim.ca_file());
    context.session_service = m_keychain.name();
    // The setup step's state, in its order, then the test's store and tools.
    app.emplace_state<orvane_hub::updates::OperationGate>();
    app.emplace_state<mb::MoonbaseState>();
    app.emplace_state<mb::MoonbaseContext>(std::move(context));
    app.emplace_state<mb::InstallTools>(mb::InstallTools { test_support::standin_tool_root().string() });
    // Creates the package that the default one-release catalogue built above refers to.
    make_echo_package("echo-1.0.0.pkg", "1.0.0");
}

// The result of removing the keychain item is ignored, so teardown never fails a test.
Fixture::~Fixture()
{
    (void)m_keychain.remove();
}

void Fixture::make_echo_package(const std::string& file, const std::string& version)
{
    const fs::path root = m_scratch / ("root-" + file);
    // Both bundles are placed in the payload at the same version, then packed into the simulator's
    // package folder under `file`.
    test_support::make_payload_root(root, { { "Echo.vst3", version }, { "Echo.component", version } });
    fs::create_directories(sim.packages());
    test_support::make_package(sim.packages() / file, { root });
}

void Fixture::sign_in()
{
    const auto answer = call("moonbase_sign_in", { { "email", "ann@orvane.test" }, { "password", "pw-ann" } });
    ASSERT_EQ(answer.kind, CommandAnswer::Kind::Resolved) << answer.value.dump();
}

std::future<CommandAnswer> Fixture::start(const std::string& command, Json args)
{
    // The promise is held by a shared_ptr that the responder's callback owns, so it lives as long
    // as the callback does, whichever thread answers.
    auto answer = std::make_shared<std::promise<CommandAnswer>>();
    auto future = answer->get_future();
    framework::Responder responder([answer](CommandAnswer a) { answer->set_value(std::move(a)); });
    EXPECT_TRUE(orvane_hub::dispatch_command(app, { command, std::move(args), "main" }, responder));
    return future;
}

CommandAnswer Fixture::call(const std::string& command, Json args)
{
    // Blocks until the command answers; tests that must act while a command runs use start()
    // instead.
    return start(command, std::move(args)).get();
}

CommandAnswer Fixture::install(const std::string& product_id)
{
    return call("moonbase_install", { { "productId", product_id } });
}

mb::MoonbaseState& Fixture::state() const
{
    // Dereferences without checking; this relies on the constructor having registered
    // MoonbaseState.
    return *app.try_state<mb::MoonbaseState>();
}

void Fixture::wait_for_counter(std::uint64_t value) const
{
    // Bounded: a run that never starts fails the test instead of hanging it.
    for (int i = 0; i < 2000 && counter() != value; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(counter(), value);
}

std::vector<std::string> Fixture::download_folders() const
{
    std::vector<std::string> found;
    std::error_code error;
    // With the error_code overload, a backups folder that does not exist yields an empty list
    // instead of throwing.
    for (const auto& entry : fs::directory_iterator(backups_dir(), error))
        if (entry.path().filename().string().starts_with("moonbase-download-"))
            found.push_back(entry.path().filename().string());
    return found;
}

int Fixture::requests_to(const std::string& prefix)
{
    int n = 0;
    for (const auto& request : sim.requests())
        n += request.value("path", "").starts_with(prefix) ? 1 : 0;
    return n;
}

Json complete(const std::string& version)
{
    return { { "installed", true }, { "incomplete", false }, { "version", version },
             { "formats", Json::array({ "vst3", "au" }) }, { "missing", Json::array() } };
}

void expect_progress(const std::vector<Event>& events, std::uint64_t installed_bytes)
{
    // `last` enforces non-decreasing counts across events. `installing` counts the final-phase
    // events.
    std::uint64_t last = 0;
    int installing = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto& event = events[i];
        ASSERT_EQ(event.name, "hub:moonbase-progress");
        const Json& p = event.payload;
        std::vector<std::string> keys;
        for (const auto& [key, value] : p.items())
            keys.push_back(key);
        // Keys are compared in iteration order, so the payload must hold exactly these four keys,
        // in this order, and nothing else.
        EXPECT_EQ(keys, (std::vector<std::string> { "product_id", "phase", "downloaded_bytes", "total_bytes" }));
        const auto count = p.at("downloaded_bytes").get<std::uint64_t>();
        EXPECT_GE(count, last);
        last = count;
        if (p.at("phase") == "installing") {
            ++installing;
            // The installing event must be the last event, report the full download as
            // `installed_bytes`, and have total_bytes equal to that count.
            EXPECT_EQ(i, events.size() - 1) << "installing comes last";
            EXPECT_EQ(count, installed_bytes);
            EXPECT_EQ(p.at("total_bytes"), Json(count));
        } else {
            EXPECT_EQ(p.at("phase"), "downloading");
        }
    }
    // With installed_bytes 0 (a cancelled or refused download), no installing event may appear.
    // With any other value, exactly one must appear.
    EXPECT_EQ(installing, installed_bytes > 0 ? 1 : 0);
}

} // namespace install_command_test
