/*
 * Integration tests of the hub's update commands (check_hub_update and apply_hub_update) and of
 * native polling, run through the real dispatcher. FakeHost stands in for the window layer: it
 * records emitted events and counts restarts without ending the process. Fixture wires an
 * AppHandle to that host, to a store simulator that serves the signed feed and release archives,
 * to a signing key of its own and to a temporary application folder holding a 0.2.5 executable.
 * Most tests arrange an offer, run a check to get an id and then apply it. Others redirect the
 * feed to a local HTTPS server whose handler blocks or takes the OperationGate mid-request, to
 * exercise the races between checks, installs and the task pool.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/src/dispatch.hpp"
#include "app/src/updates/updates.hpp"
#include "framework/updater/updater.hpp"
#include "tests/support/https_server.hpp"
#include "tests/support/release_signing.hpp"
#include "tests/support/store_sim.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvane_hub::updates {
namespace {

namespace fs = std::filesystem;
using framework::CommandAnswer;
using framework::Json;
using test_support::read_file;
using test_support::write_file;

// One emitted event as FakeHost recorded it.
struct Event {
    std::string name;
    Json payload;
};

// The windowing layer as the update side sees it: events are recorded, the window "main" exists
// while `has_main` says so, and a restart is counted instead of ending the process (or fails, as
// when the new executable cannot be started, while `start_fails` says so).
class FakeHost final : public framework::AppHost {
public:
    // on_emit runs before the mutex is taken and before the event is stored. A hook can therefore
    // probe shared state at the moment of emission, and a responder that drains events already
    // sees this one.
    void emit(const std::string& event, Json payload) override
    {
        if (on_emit)
            on_emit(event);
        std::lock_guard lock(m_mutex);
        m_events.push_back({ event, std::move(payload) });
    }
    // Hands out a fresh NoWindow on each call, whose operations all succeed. It returns null for
    // any label but "main", and for "main" too once has_main is false, which is how polling learns
    // that the window closed.
    std::shared_ptr<framework::Window> window(std::string_view label) override
    {
        std::lock_guard lock(m_mutex);
        if (label != "main" || !has_main)
            return nullptr;
        return std::make_shared<NoWindow>();
    }
    // start_fails is checked before anything is counted, so a failed start leaves the restart
    // count at zero. A success wakes wait_for_restart.
    std::expected<void, std::string> restart() override
    {
        if (start_fails)
            return std::unexpected(std::string("cannot start: Exec format error"));
        std::lock_guard lock(m_mutex);
        ++m_restarts;
        m_changed.notify_all();
        return {};
    }

    // Drains the recorded events, so each later assertion sees only what was emitted since the
    // previous call.
    std::vector<Event> take_events()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_events, {});
    }
    // Waits at most 60 s for a first restart and returns the count, 0 on time-out, so that a test
    // expecting 1 fails instead of hanging.
    int wait_for_restart()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_restarts > 0; });
        return m_restarts;
    }
    int restarts()
    {
        std::lock_guard lock(m_mutex);
        return m_restarts;
    }
    // Atomic so that a check callback or a server thread can flip it while other threads read it.
    std::atomic<bool> has_main { true };
    std::atomic<bool> start_fails { false };
    std::function<void(const std::string& event)> on_emit; // set before the first event

private:
    // A window whose every operation succeeds and does nothing.
    struct NoWindow final : framework::Window {
        const std::string& label() const override { return m_label; }
        std::expected<void, std::string> unminimize() override { return {}; }
        std::expected<void, std::string> show() override { return {}; }
        std::expected<void, std::string> set_focus() override { return {}; }
        std::string m_label { "main" };
    };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
    int m_restarts { 0 };
};

const std::string feed_path = "/functions/v1/hub-updates/beta";

// The hub's update side on a fake window layer, with the simulator's feed, a signing key of its
// own and an application folder of its own.
struct Fixture {
    // A simulator with no accounts and no products; only its feed, package files and request log
    // are used.
    test_support::StoreSim sim { Json::parse(R"({"accounts": [], "products": []})") };
    test_support::ReleaseKey key;
    test_support::TempDir dir;
    fs::path app_folder { dir / "Orvane Hub" };
    std::shared_ptr<FakeHost> host { std::make_shared<FakeHost>() };
    // The later slow-feed test depends on this handle having a task pool of two threads.
    framework::AppHandle app { { "Orvane Hub", "0.2.5", "com.orvane.hub" }, host, 2, 4 };

    // Installs the running 0.2.5 executable with execute permission and registers the states that
    // the update commands look up. The Settings point at the simulator's feed and trust the
    // simulator's CA.
    Fixture()
    {
        write_file(app_folder / "orvane-hub", "hub 0.2.5");
        fs::permissions(app_folder / "orvane-hub", fs::perms(0755));
        app.emplace_state<OperationGate>();
        app.emplace_state<HubUpdateRegistry>();
        app.emplace_state<CheckState>();
        app.emplace_state<framework::updater::Settings>(settings(sim.origin() + feed_path, read_file(sim.ca_file())));
    }

    // Only the feed endpoint and the trusted roots vary between callers. The version, build
    // target, public key and folder always describe this fixture's 0.2.5 install.
    framework::updater::Settings settings(std::string endpoint, std::string roots) const
    {
        framework::updater::Settings s;
        s.endpoints = { std::move(endpoint) };
        s.pubkey = key.public_key_base64();
        s.current_version = "0.2.5";
        s.target = std::string(framework::updater::build_target());
        s.extra_roots_pem = std::move(roots);
        s.app_folder = app_folder;
        s.executable = "orvane-hub";
        return s;
    }

    // A release archive in the simulator's files: the application folder with the new executable
    // (or, for `Content::Broken`, without it).
    enum class Content { Whole, WithoutExecutable };
    // Builds the release folder under the temporary directory and packs it into the simulator's
    // packages. The "-broken" suffix keeps a WithoutExecutable archive from overwriting a whole
    // archive of the same version.
    std::string release(const std::string& version, Content content = Content::Whole)
    {
        const fs::path folder = dir / ("release-" + version);
        if (content == Content::Whole) {
            write_file(folder / "orvane-hub", "hub " + version);
            fs::permissions(folder / "orvane-hub", fs::perms(0755));
        }
        write_file(folder / "resources/notes.txt", "release " + version);
        const std::string file = "orvane-hub-" + version + (content == Content::Whole ? "" : "-broken") + ".tar.gz";
        test_support::make_tar_gz(folder, sim.packages() / file);
        return file;
    }

    // Signs the archive with a trusted comment that carries signed_version, defaulting to the
    // offered version. Keys in extra are merged last and replace any of the same name; notes,
    // platforms and tamper reach the simulator this way.
    void offer(const std::string& version, const std::string& file, std::optional<std::string> signed_version = {},
               Json extra = Json::object())
    {
        Json offer = { { "version", version },
                       { "file", file },
                       { "signature", key.sign(sim.packages() / file, "timestamp:1765880000\tversion:"
                                                                          + signed_version.value_or(version)) } };
        offer.update(extra);
        sim.offer_hub_update(offer);
    }

    // Dispatches as if from the main window and blocks until the responder delivers the answer, so
    // the command's events have been emitted by the time this returns.
    CommandAnswer call(const std::string& command, Json args)
    {
        std::promise<CommandAnswer> answer;
        framework::Responder responder([&answer](CommandAnswer a) { answer.set_value(std::move(a)); });
        EXPECT_TRUE(orvane_hub::dispatch_command(app, { command, std::move(args), "main" }, responder));
        return answer.get_future().get();
    }
    // A null reason is sent as null, not omitted; the first test shows it is treated as a manual
    // check.
    CommandAnswer check(Json reason = "manual") { return call("check_hub_update", { { "reason", std::move(reason) } }); }

    // Counts only requests to the feed path, so archive downloads and other simulator traffic do
    // not change the count.
    int feed_requests()
    {
        int count = 0;
        for (const auto& r : sim.requests())
            count += r.at("path") == feed_path;
        return count;
    }
};

Json error_json(const UpdateError& error)
{
    return error.to_json();
}

// Requires exactly one event since the last drain: a single hub:updates-checked event carrying
// both the candidate and the error.
void expect_checked(const std::vector<Event>& events, const Json& candidate, const Json& error)
{
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "hub:updates-checked");
    EXPECT_EQ(events[0].payload, (Json { { "candidate", candidate }, { "error", error } }));
}

TEST(CheckHubUpdate, OffersKeepsAndWithdrawsAReleaseThroughTheDispatcher)
{
    Fixture f;
    const auto none = f.check();
    EXPECT_EQ(none.kind, CommandAnswer::Kind::Resolved);
    EXPECT_TRUE(none.value.is_null());
    // With nothing offered, the check still resolves, with null, and still emits its event.
    expect_checked(f.host->take_events(), nullptr, nullptr);

    f.offer("0.2.6", f.release("0.2.6"), {}, { { "notes", "Faster installs." } });
    const auto found = f.check(nullptr); // no reason: a manual check
    ASSERT_EQ(found.kind, CommandAnswer::Kind::Resolved);
    // The empty first check was check 1, so the entry made by this second check is numbered 2.
    const Json offered = { { "id", "hub-update-2" }, { "version", "0.2.6" }, { "notes", "Faster installs." } };
    EXPECT_EQ(found.value, offered);
    expect_checked(f.host->take_events(), offered, nullptr);

    // An automatic check right after is answered from the memo, with its own event.
    EXPECT_EQ(f.check("automatic").value, offered);
    expect_checked(f.host->take_events(), offered, nullptr);
    // Three checks so far but two feed requests: the automatic check fetched nothing.
    EXPECT_EQ(f.feed_requests(), 2);

    // The same release found again keeps its id while the generation moves on.
    EXPECT_EQ(f.check("online").value, offered);
    // An online check fetches again (3 requests), yet the unchanged release keeps hub-update-2.
    EXPECT_EQ(f.feed_requests(), 3);
    f.host->take_events();

    // Once the feed offers nothing, a check clears the registry entry as well as answering null.
    f.sim.withdraw_hub_update();
    EXPECT_TRUE(f.check().value.is_null());
    EXPECT_FALSE((*f.app.try_state<HubUpdateRegistry>()->lock())->entry().has_value());
    f.host->take_events();

    // An unknown reason runs no check and sends nothing.
    for (const char* reason : { "Manual", "", "periodic" }) {
        const auto refused = f.check(reason);
        EXPECT_EQ(refused.kind, CommandAnswer::Kind::Rejected);
        EXPECT_EQ(refused.value, error_json(UpdateError::UNAVAILABLE)) << reason;
    }
    EXPECT_TRUE(f.host->take_events().empty());
    EXPECT_EQ(f.feed_requests(), 4);
}

TEST(CheckHubUpdate, AReleaseThatFailsAnyCheckIsNeverOffered)
{
    // Each case runs on a fresh Fixture, so no memo or registry entry carries over from the case
    // before.
    struct Case {
        const char* name;
        std::function<void(Fixture&)> arrange;
        // Cases that are not errors (older, same or other-platform releases) resolve with null and
        // are not checked for an event.
        bool fails; // UNAVAILABLE; otherwise simply nothing offered
    };
    const Case cases[] = {
        { "older version", [](Fixture& f) { f.offer("0.2.4", f.release("0.2.4")); }, false },
        { "same version", [](Fixture& f) { f.offer("0.2.5", f.release("0.2.5")); }, false },
        { "no entry for this platform",
          [](Fixture& f) { f.offer("0.2.6", f.release("0.2.6"), {}, { { "platforms", { "windows-x86_64" } } }); }, false },
        { "signed for another version", [](Fixture& f) { f.offer("0.2.6", f.release("0.2.6"), "0.2.7"); }, true },
        { "signed with another key",
          [](Fixture& f) {
              // A key that the fixture's Settings do not trust, signing an otherwise genuine
              // archive.
              test_support::ReleaseKey stranger;
              const std::string file = f.release("0.2.6");
              f.sim.offer_hub_update({ { "version", "0.2.6" }, { "file", file },
                                       { "signature", stranger.sign(f.sim.packages() / file, "version:0.2.6") } });
          },
          true },
        { "signature not readable",
          [](Fixture& f) { f.sim.offer_hub_update({ { "version", "0.2.6" }, { "file", f.release("0.2.6") }, { "signature", "bm9wZQ==" } }); },
          true },
        { "feed not JSON", [](Fixture& f) { f.sim.offer_hub_update({ { "rawFeed", "{\"version\": " } }); }, true },
        { "feed without platforms", [](Fixture& f) { f.sim.offer_hub_update({ { "rawFeed", R"({"version": "0.2.6"})" } }); }, true },
        { "version not semantic", [](Fixture& f) { f.offer("0.2.6.1", f.release("0.2.6.1")); }, true },
        { "endpoint fails", [](Fixture& f) { f.sim.add_fault({ { "path", feed_path }, { "status", 503 } }); }, true },
    };
    for (const Case& c : cases) {
        Fixture f;
        c.arrange(f);
        const auto answer = f.check();
        // Every failing case resolves the same way: rejected with UNAVAILABLE and one checked
        // event carrying that error and no candidate.
        if (c.fails) {
            EXPECT_EQ(answer.kind, CommandAnswer::Kind::Rejected) << c.name;
            EXPECT_EQ(answer.value, error_json(UpdateError::UNAVAILABLE)) << c.name;
            expect_checked(f.host->take_events(), nullptr, error_json(UpdateError::UNAVAILABLE));
        } else {
            EXPECT_EQ(answer.kind, CommandAnswer::Kind::Resolved) << c.name;
            EXPECT_TRUE(answer.value.is_null()) << c.name << ": " << answer.value.dump();
        }
        // Whether the check failed or found nothing, no entry may be left that a later apply could
        // use.
        EXPECT_FALSE((*f.app.try_state<HubUpdateRegistry>()->lock())->entry().has_value()) << c.name;
    }
}

TEST(CheckHubUpdate, BusyBeforeTheCheckAsksNothingAndSendsNothing)
{
    Fixture f;
    // Holding the gate stands for an install or other operation in progress for the whole test.
    auto guard = f.app.try_state<OperationGate>()->take();
    const auto busy = f.check();
    EXPECT_EQ(busy.kind, CommandAnswer::Kind::Rejected);
    EXPECT_EQ(busy.value, error_json(UpdateError::OPERATIONS_BUSY));
    EXPECT_TRUE(f.host->take_events().empty());
    // Busy is decided before the feed is asked and before the memo is started, so nothing is
    // fetched, remembered or emitted.
    EXPECT_EQ(f.feed_requests(), 0);
    EXPECT_FALSE(f.app.try_state<CheckState>()->memo.started_at.has_value());
}

TEST(CheckHubUpdate, AnInstallBegunDuringTheCheckEndsItBusyAndKeepsTheRegistry)
{
    Fixture f;
    const std::string file = f.release("0.2.6");
    const std::string signature = f.key.sign(f.sim.packages() / file, "version:0.2.6");
    const Json feed = { { "version", "0.2.6" },
                        { "notes", nullptr },
                        { "platforms",
                          { { std::string(framework::updater::build_target()),
                              { { "url", f.sim.origin() + "/hub-releases/" + file }, { "signature", signature } } } } } };
    // A feed whose second answer comes only after a plug-in install took the gate.
    test_support::HttpsServer server;
    // Filled by the feed handler on its second request; it holds the gate until the test resets
    // it.
    std::optional<OperationGate::Guard> install;
    int served = 0;
    server.routes().Get(feed_path, [&](const httplib::Request&, httplib::Response& response) {
        // take() yields nothing if the gate is already held; here it is free, so the second check
        // finds the gate taken while it is in flight.
        if (++served == 2)
            if (auto taken = f.app.try_state<OperationGate>()->take())
                install.emplace(std::move(*taken));
        // Both answers carry the same feed, so only the gate being taken makes the second check
        // differ.
        response.set_content(feed.dump(), "application/json");
    });
    server.start();
    auto& settings = *f.app.try_state<framework::updater::Settings>();
    // Points the updater at the local server, trusting only that server's CA.
    settings = f.settings(server.origin() + feed_path, server.ca_pem());

    const auto first = f.check();
    ASSERT_EQ(first.kind, CommandAnswer::Kind::Resolved) << first.value.dump();
    EXPECT_EQ(first.value.at("id"), "hub-update-1");
    f.host->take_events();

    // The feed answered, but the gate was taken in the meantime, so the check ends busy and emits
    // nothing.
    const auto busy = f.check();
    EXPECT_EQ(busy.value, error_json(UpdateError::OPERATIONS_BUSY));
    EXPECT_TRUE(f.host->take_events().empty());
    // The refused check leaves no memo behind for a later automatic check to reuse.
    EXPECT_FALSE(f.app.try_state<CheckState>()->memo.started_at.has_value());
    {
        auto registry = f.app.try_state<HubUpdateRegistry>()->lock();
        // The refused check still counts as a check (generation 2), but it neither replaced nor
        // removed the entry from check 1.
        EXPECT_EQ((*registry)->generation(), 2u);
        EXPECT_EQ((*registry)->entry()->id, "hub-update-1");
    }

    install.reset();
    // With the gate free again, an automatic check must fetch (served becomes 3) rather than trust
    // the refused check. The unchanged release keeps its first id.
    const auto fresh = f.check("automatic");
    EXPECT_EQ(served, 3) << "the check after a refused one is fresh";
    EXPECT_EQ(fresh.value.at("id"), "hub-update-1");
}

TEST(CheckHubUpdate, TheEventComesOnceCheckStateIsFreeAndBeforeTheAnswer)
{
    Fixture f;
    auto& state = *f.app.try_state<CheckState>();
    std::vector<bool> free_at_event;
    // Probes CheckState's mutex from inside emit: try_lock succeeding means the check has let go
    // of the state before sending its event.
    f.host->on_emit = [&](const std::string& event) {
        if (event != "hub:updates-checked")
            return;
        const bool free = state.mutex.try_lock();
        if (free)
            state.mutex.unlock();
        free_at_event.push_back(free);
    };
    std::vector<std::size_t> events_at_answer;
    const auto check = [&](const char* reason) {
        std::promise<CommandAnswer> answer;
        // Counts the events pending when the answer arrives. Exactly one means the event was
        // emitted before the responder ran, and only once.
        framework::Responder responder([&](CommandAnswer a) {
            events_at_answer.push_back(f.host->take_events().size());
            answer.set_value(std::move(a));
        });
        ASSERT_TRUE(orvane_hub::dispatch_command(f.app, { "check_hub_update", { { "reason", reason } }, "main" }, responder));
        answer.get_future().wait();
    };
    // Three paths through the check, each held to the same two rules: a fresh check with nothing
    // offered, an answer from the memo, and a fresh check that fails on a 503.
    check("manual");    // fresh, nothing offered
    check("automatic"); // from the memo
    f.sim.add_fault({ { "path", feed_path }, { "status", 503 } });
    check("online"); // fresh, failed
    EXPECT_EQ(free_at_event, std::vector<bool>(3, true));
    EXPECT_EQ(events_at_answer, std::vector<std::size_t>(3, 1u));
}

TEST(CheckHubUpdate, ChecksHeldOnASlowFeedLeaveTheTaskPoolToOtherCommands)
{
    Fixture f; // its task pool has two threads, the fewest the hub runs with
    // The first feed request is answered only once another command has answered (bounded, and
    // shorter than the check's own time-out, so that a hub that cannot answer fails the test).
    std::promise<void> feed_reached;
    std::promise<CommandAnswer> other;
    // Shared so the feed handler on the server thread can wait on it while the test later reads
    // the value.
    const std::shared_future<CommandAnswer> other_answer = other.get_future().share();
    std::atomic<int> served { 0 };
    std::atomic<bool> answered_while_held { false };
    test_support::HttpsServer server;
    server.routes().Get(feed_path, [&](const httplib::Request&, httplib::Response& response) {
        // Only the first feed request blocks, for at most 10 s while it waits for the other
        // command's answer. If the answer never comes, the request still ends and
        // answered_while_held stays false.
        if (++served == 1) {
            feed_reached.set_value();
            answered_while_held = other_answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        }
        // 204 with no body: the feed offers nothing, so both checks resolve with null.
        response.status = 204;
    });
    server.start();
    *f.app.try_state<framework::updater::Settings>() = f.settings(server.origin() + feed_path, server.ca_pem());

    const auto dispatch = [&](const std::string& command, Json args) {
        auto answer = std::make_shared<std::promise<CommandAnswer>>();
        framework::Responder responder([answer](CommandAnswer a) { answer->set_value(std::move(a)); });
        EXPECT_TRUE(orvane_hub::dispatch_command(f.app, { command, std::move(args), "main" }, responder));
        return answer->get_future();
    };
    auto running = dispatch("check_hub_update", { { "reason", "manual" } });
    EXPECT_EQ(feed_reached.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto queued = dispatch("check_hub_update", { { "reason", "manual" } });
    auto& state = *f.app.try_state<CheckState>();
    // Waits up to 60 s until the second check is blocked on CheckState's mutex behind the first,
    // which is still held on the feed.
    for (int i = 0; i < 60000 && state.mutex.waiting() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(state.mutex.waiting(), 1u);

    // A command the dispatcher runs as a task (here one refused on its arguments).
    framework::Responder responder([&other](CommandAnswer a) { other.set_value(std::move(a)); });
    // An empty productId is refused on its arguments. The test needs only that this command is run
    // as a task and answers at all.
    EXPECT_TRUE(orvane_hub::dispatch_command(
        f.app, { "moonbase_installation", { { "productId", "" }, { "bundles", Json::array() } }, "main" }, responder));

    const auto first = running.get();
    const auto second = queued.get();
    // The two checks were in flight at once, so this holds only if neither occupied one of the
    // pool's two threads while waiting.
    EXPECT_TRUE(answered_while_held) << "a command waited for a task thread that the checks held";
    EXPECT_EQ(other_answer.get().value, (Json { { "code", "MOONBASE_INVALID" } }));
    EXPECT_EQ(first.kind, CommandAnswer::Kind::Resolved);
    EXPECT_TRUE(first.value.is_null()) << first.value.dump();
    EXPECT_EQ(second.kind, CommandAnswer::Kind::Resolved);
    EXPECT_TRUE(second.value.is_null()) << second.value.dump();
    // Two feed requests: the queued manual check fetched on its own and did not reuse the first
    // check's result.
    EXPECT_EQ(served, 2) << "the queued manual check runs a fresh check of its own";
}

TEST(ApplyHubUpdate, AnApplyWhileACheckWaitsForTheFeedEndsItBusyAndUsesTheEarlierEntry)
{
    Fixture f;
    const std::string file = f.release("0.2.6");
    Json feed = { { "version", "0.2.6" },
                  { "notes", nullptr },
                  { "platforms",
                    { { std::string(framework::updater::build_target()),
                        { { "url", f.sim.origin() + "/hub-releases/" + file },
                          { "signature", f.key.sign(f.sim.packages() / file, "version:0.2.6") } } } } } };
    // The second check's feed answer comes only once an apply of the first check's id holds the gate.
    test_support::HttpsServer server;
    int served = 0;
    // The apply's answer is never awaited, since a successful apply restarts and does not answer.
    framework::Responder apply_responder([](CommandAnswer) {});
    server.routes().Get(feed_path, [&](const httplib::Request&, httplib::Response& response) {
        // On the second check's feed request, applies the id from the first check and waits up to
        // 60 s until that apply holds the gate. It then re-signs the offer with a different
        // trusted comment, so that this check sees a release different from the one the apply
        // uses.
        if (++served == 2) {
            EXPECT_TRUE(orvane_hub::dispatch_command(f.app, { "apply_hub_update", { { "updateId", "hub-update-1" } }, "main" },
                                                     apply_responder));
            for (int i = 0; i < 60000 && !f.app.try_state<OperationGate>()->busy(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // A different release by now: it must not replace the entry the apply is waiting for.
            feed["platforms"][std::string(framework::updater::build_target())]["signature"] =
                f.key.sign(f.sim.packages() / file, "version:0.2.6\tresigned:yes");
        }
        response.set_content(feed.dump(), "application/json");
    });
    server.start();
    *f.app.try_state<framework::updater::Settings>() =
        f.settings(server.origin() + feed_path, server.ca_pem() + "\n" + read_file(f.sim.ca_file()));

    ASSERT_EQ(f.check().value.at("id"), "hub-update-1");
    f.host->take_events();

    const auto busy = f.check();
    EXPECT_EQ(busy.value, error_json(UpdateError::OPERATIONS_BUSY));
    // The apply installed the release it was given, the first entry. The busy check did not
    // replace that entry with the re-signed one.
    EXPECT_EQ(f.host->wait_for_restart(), 1);
    const auto events = f.host->take_events();
    for (const auto& e : events)
        EXPECT_EQ(e.name, "hub:update") << "the refused check sends no event";
    EXPECT_EQ(read_file(f.app_folder / "orvane-hub"), "hub 0.2.6");
}

// Applies `id` and answers its rejection; fails the test when it restarted instead.
CommandAnswer apply(Fixture& f, const std::string& id)
{
    return f.call("apply_hub_update", { { "updateId", id } });
}

// Keeps only the progress events' payloads, in the order they were emitted.
std::vector<Json> progress_of(const std::vector<Event>& events)
{
    std::vector<Json> out;
    for (const auto& e : events)
        if (e.name == "hub:update")
            out.push_back(e.payload);
    return out;
}

// The executable's content in every hidden folder beside the application folder.
std::vector<std::string> hidden_beside(const Fixture& f)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(f.dir.path()))
        if (entry.path().filename().string().starts_with("."))
            found.push_back(read_file(entry.path() / "orvane-hub"));
    return found;
}

TEST(ApplyHubUpdate, InstallsTheOfferedReleaseAndRestartsOnce)
{
    Fixture f;
    f.offer("0.2.6", f.release("0.2.6"));
    const std::string id = f.check().value.at("id");
    f.host->take_events();

    std::promise<CommandAnswer> answered;
    framework::Responder responder([&](CommandAnswer a) { answered.set_value(std::move(a)); });
    ASSERT_TRUE(orvane_hub::dispatch_command(f.app, { "apply_hub_update", { { "updateId", id } }, "main" }, responder));
    EXPECT_EQ(f.host->wait_for_restart(), 1);
    EXPECT_EQ(read_file(f.app_folder / "orvane-hub"), "hub 0.2.6");
    EXPECT_EQ(read_file(f.app_folder / "resources/notes.txt"), "release 0.2.6");

    const auto progress = progress_of(f.host->take_events());
    // At least one downloading event and the final installing one.
    ASSERT_GE(progress.size(), 2u);
    const auto size = fs::file_size(f.sim.packages() / "orvane-hub-0.2.6.tar.gz");
    // Every event but the last is a downloading one that states the archive's full size as total;
    // the one before installing has downloaded all of it.
    for (std::size_t i = 0; i + 1 < progress.size(); ++i) {
        EXPECT_EQ(progress[i].at("phase"), "downloading");
        EXPECT_EQ(progress[i].at("total_bytes"), size);
    }
    EXPECT_EQ(progress.back(), (Json { { "phase", "installing" }, { "downloaded_bytes", size }, { "total_bytes", size } }));
    EXPECT_EQ(progress[progress.size() - 2].at("downloaded_bytes"), size);

    // Restarting: the call stays unanswered and the gate stays taken until the process ends.
    EXPECT_EQ(answered.get_future().wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    EXPECT_TRUE(f.app.try_state<OperationGate>()->busy());

    // The old folder stays beside the new one until the new hub's start removes it.
    EXPECT_EQ(hidden_beside(f), std::vector<std::string> { "hub 0.2.5" });
    // Does what the new hub does on start: finds and removes the leftovers of the previous
    // install, which leaves only the new version in place.
    framework::updater::remove_folders(framework::updater::find_leftovers(f.app_folder));
    EXPECT_TRUE(hidden_beside(f).empty());
    EXPECT_EQ(read_file(f.app_folder / "orvane-hub"), "hub 0.2.6");
}

TEST(ApplyHubUpdate, AHubInASharedFolderIsRefusedBeforeAnythingIsDownloadedOrChanged)
{
    Fixture f;
    const fs::path shared = f.dir / "bin";
    write_file(shared / "orvane-hub", "hub 0.2.5");
    fs::permissions(shared / "orvane-hub", fs::perms(0755));
    write_file(shared / "other-tool", "another program");
    // As the updater plug-in sets them for a hub started from this folder.
    auto& settings = *f.app.try_state<framework::updater::Settings>();
    // If no application folder is found for the shared location, both paths are left empty.
    const auto location = framework::updater::application_folder(shared / "orvane-hub", "Orvane Hub");
    settings.app_folder = location ? location->folder : fs::path();
    settings.executable = location ? location->executable : fs::path();

    f.offer("0.2.6", f.release("0.2.6"));
    const std::string id = f.check().value.at("id");
    f.host->take_events();
    EXPECT_EQ(apply(f, id).value, error_json(UpdateError::INSTALL_FAILED));
    // Unlike failures after a download, this refusal leaves the entry in place, so a second apply
    // of the same id is refused the same way rather than as stale.
    EXPECT_EQ(apply(f, id).value, error_json(UpdateError::INSTALL_FAILED)) << "the entry stays offered";

    EXPECT_TRUE(f.host->take_events().empty()) << "no progress: nothing was downloaded";
    for (const auto& r : f.sim.requests())
        EXPECT_FALSE(r.at("path").get<std::string>().starts_with("/hub-releases/")) << r.dump();
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(shared))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string> { "orvane-hub", "other-tool" }));
    EXPECT_EQ(read_file(shared / "orvane-hub"), "hub 0.2.5");
    EXPECT_EQ(read_file(shared / "other-tool"), "another program");
    EXPECT_TRUE(hidden_beside(f).empty());
    EXPECT_FALSE(f.app.try_state<OperationGate>()->busy());
    EXPECT_EQ(f.host->restarts(), 0);
}

TEST(ApplyHubUpdate, ADownloadWithoutAStatedLengthReportsNoTotal)
{
    Fixture f;
    f.offer("0.2.6", f.release("0.2.6"));
    // The archive is served chunked, so no length is known while downloading.
    f.sim.add_fault({ { "path", "/hub-releases/*" }, { "chunked", true } });
    const std::string id = f.check().value.at("id");
    f.host->take_events();

    framework::Responder responder([](CommandAnswer) {});
    ASSERT_TRUE(orvane_hub::dispatch_command(f.app, { "apply_hub_update", { { "updateId", id } }, "main" }, responder));
    EXPECT_EQ(f.host->wait_for_restart(), 1);
    const auto progress = progress_of(f.host->take_events());
    ASSERT_GE(progress.size(), 2u);
    // The total stays null while downloading. The final installing event still reports the size,
    // taken from the bytes actually received.
    for (std::size_t i = 0; i + 1 < progress.size(); ++i)
        EXPECT_TRUE(progress[i].at("total_bytes").is_null()) << progress[i].dump();
    const auto size = fs::file_size(f.sim.packages() / "orvane-hub-0.2.6.tar.gz");
    EXPECT_EQ(progress.back(), (Json { { "phase", "installing" }, { "downloaded_bytes", size }, { "total_bytes", size } }));
    EXPECT_EQ(read_file(f.app_folder / "orvane-hub"), "hub 0.2.6");
}

TEST(ApplyHubUpdate, RefusedWhileBusyOrForAnIdNoLongerOffered)
{
    Fixture f;
    f.offer("0.2.6", f.release("0.2.6"));
    const std::string id = f.check().value.at("id");
    {
        auto install = f.app.try_state<OperationGate>()->take();
        // The gate is held only inside this block; it is released before the next apply.
        EXPECT_EQ(apply(f, id).value, error_json(UpdateError::OPERATIONS_BUSY));
    }
    // An id that was never offered is stale and does not disturb the current entry.
    EXPECT_EQ(apply(f, "hub-update-0").value, error_json(UpdateError::STALE));
    EXPECT_TRUE((*f.app.try_state<HubUpdateRegistry>()->lock())->entry().has_value()) << "a stale id leaves the entry";

    // A newer release replaces the entry: the older id is stale, the newer one applies.
    f.offer("0.2.7", f.release("0.2.7"));
    const std::string newer = f.check().value.at("id");
    EXPECT_NE(newer, id);
    EXPECT_EQ(apply(f, id).value, error_json(UpdateError::STALE));
    EXPECT_FALSE(f.app.try_state<OperationGate>()->busy());
    // The two events are those of the two unconsumed checks; neither refused apply adds any.
    EXPECT_TRUE(f.host->take_events().size() == 2) << "applying sends no check events";
}

TEST(ApplyHubUpdate, FailedDownloadsAndInstallsLeaveTheRunningHubAndFreeTheGate)
{
    struct Case {
        const char* name;
        std::function<void(Fixture&)> arrange;
        // Bound to one of UpdateError's named values; the cases array lives only within this test.
        const UpdateError& error;
        // Whether the last progress event should be "installing", which happens only once the
        // download has been verified and the install has started.
        bool installing_event;
    };
    const Case cases[] = {
        { "download cut mid-way",
          [](Fixture& f) {
              f.offer("0.2.6", f.release("0.2.6"));
              // The download stops after 100 bytes.
              f.sim.add_fault({ { "path", "/hub-releases/*" }, { "cutAfter", 100 } });
          },
          UpdateError::DOWNLOAD_FAILED, false },
        { "tampered archive", [](Fixture& f) { f.offer("0.2.6", f.release("0.2.6"), {}, { { "tamper", true } }); },
          UpdateError::DOWNLOAD_FAILED, false },
        { "archive gone", [](Fixture& f) {
              f.offer("0.2.6", f.release("0.2.6"));
              f.sim.add_fault({ { "path", "/hub-releases/*" }, { "status", 404 } });
          },
          UpdateError::DOWNLOAD_FAILED, false },
        { "genuine signature relabelled as legacy, the archive's digest served as the archive",
          [](Fixture& f) {
              // Serves the archive's BLAKE2b-512 digest in place of the archive, under a genuine
              // signature whose label was changed by with_algorithm. This must be refused as a
              // failed download and never installed.
              const std::string file = f.release("0.2.6");
              const fs::path archive = f.sim.packages() / file;
              const std::string signature = f.key.sign(archive, "timestamp:1765880000\tversion:0.2.6");
              write_file(f.sim.packages() / "digest.tar.gz", test_support::blake2b_512(read_file(archive)));
              f.sim.offer_hub_update({ { "version", "0.2.6" },
                                       { "file", "digest.tar.gz" },
                                       { "signature", test_support::with_algorithm(signature, "Ed") } });
          },
          UpdateError::DOWNLOAD_FAILED, false },
        { "install fails half-way",
          [](Fixture& f) { f.offer("0.2.6", f.release("0.2.6", Fixture::Content::WithoutExecutable)); },
          UpdateError::INSTALL_FAILED, true },
        { "the new hub cannot start",
          [](Fixture& f) {
              f.offer("0.2.6", f.release("0.2.6"));
              // The install itself succeeds, but starting the new executable fails. The hub must
              // still be left as it was and report INSTALL_FAILED.
              f.host->start_fails = true;
          },
          UpdateError::INSTALL_FAILED, true },
    };
    for (const Case& c : cases) {
        Fixture f;
        c.arrange(f);
        const auto checked = f.check();
        ASSERT_EQ(checked.kind, CommandAnswer::Kind::Resolved) << c.name << checked.value.dump();
        const std::string id = checked.value.at("id");
        f.host->take_events();

        // Each failure has to be reported as an answer, since no restart happened.
        EXPECT_EQ(apply(f, id).value, error_json(c.error)) << c.name;
        const auto progress = progress_of(f.host->take_events());
        const bool installing = !progress.empty() && progress.back().at("phase") == "installing";
        EXPECT_EQ(installing, c.installing_event) << c.name;
        // Whatever failed, the running 0.2.5 executable is back in place, no hidden folder is left
        // beside it, the gate is free and nothing restarted.
        EXPECT_EQ(read_file(f.app_folder / "orvane-hub"), "hub 0.2.5") << c.name;
        for (const auto& entry : fs::directory_iterator(f.dir.path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << c.name << ": left " << entry.path();
        EXPECT_FALSE(f.app.try_state<OperationGate>()->busy()) << c.name;
        EXPECT_EQ(f.host->restarts(), 0) << c.name;

        // The entry was taken: the same id is stale now, and a check (CheckState is free) finds
        // the release again under a new id.
        EXPECT_EQ(apply(f, id).value, error_json(UpdateError::STALE)) << c.name;
        // A fresh check is possible at once and issues a new id for the same release.
        const auto again = f.check();
        EXPECT_EQ(again.kind, CommandAnswer::Kind::Resolved) << c.name;
        EXPECT_NE(again.value.at("id"), id) << c.name;
    }
}

TEST(NativePolling, ChecksWhileTheWindowExistsAndEndsWhenItIsGone)
{
    Fixture f;
    int checks = 0;
    std::vector<std::chrono::milliseconds> slept;
    // A 15-minute interval that is never actually slept: the sleep callback only records it, and
    // the call returns once polling has ended.
    start_native_polling(
        f.app, std::chrono::milliseconds(900000),
        [&] {
            if (++checks == 2)
                f.host->has_main = false; // the window closes during the second check
        },
        [&](std::chrono::milliseconds interval) { slept.push_back(interval); });
    // Two checks and three full-interval sleeps: once the window is gone, polling ends after the
    // next sleep without a third check.
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(slept, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(900000)));
}

TEST(UpdatesInitialize, RegistersCheckState)
{
    // A bare handle with nothing registered, so any CheckState present afterwards comes from
    // initialize.
    framework::AppHandle app { { "Orvane Hub", "0.2.5", "com.orvane.hub" }, std::make_shared<FakeHost>(), 1, 1 };
    EXPECT_EQ(app.try_state<CheckState>(), nullptr);
    initialize(app);
    EXPECT_NE(app.try_state<CheckState>(), nullptr);
}

} // namespace
} // namespace orvane_hub::updates
