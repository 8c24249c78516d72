#include "app/src/dispatch.hpp"

#include <array>

#include "app/src/commands.hpp"
#include "app/src/moonbase_hub/account.hpp"
#include "app/src/moonbase_hub/context.hpp"
#include "app/src/moonbase_hub/install_command.hpp"
#include "app/src/moonbase_hub/moonbase_state.hpp"
#include "app/src/updates/operation_gate.hpp"
#include "app/src/moonbase_hub/installation.hpp"
#include "app/src/moonbase_hub/library.hpp"
#include "app/src/moonbase_hub/store_pages.hpp"
#include "app/src/downloads/install/mac_checks.hpp"
#include "framework/core/opener.hpp"
#include "hub_settings.hpp"
#include "app/src/updates/updates.hpp"

namespace orvane_hub {

namespace {

using framework::Json;

// What a command body answers: its result, or its error object (sent to the page unchanged).
using Outcome = std::expected<Json, Json>;
using Body = Outcome (*)(const framework::AppHandle&, const DecodedArgs&);

// Instant: answered on the calling (main) thread. Task: on the runtime's task pool. Blocking: the
// whole body on the blocking pool, for the commands that wait for CheckState: a check may hold it
// for the feed's whole time-out and an installation for its whole download, so a waiter there would
// otherwise keep a task thread from every other command meanwhile.
enum class Run { Instant, Task, Blocking };

struct CommandRow {
    std::string_view name;
    Run run;
    Body body;
};

struct ArgumentRow {
    std::string_view command;
    std::span<const ArgSpec> args;
};

constexpr ArgSpec moonbase_open_args[] = { { "destination", ArgType::Text }, { "productId", ArgType::OptionalText } };
constexpr ArgSpec moonbase_sign_in_args[] = { { "email", ArgType::Text }, { "password", ArgType::Text } };
constexpr ArgSpec moonbase_installation_args[] = { { "productId", ArgType::Text }, { "bundles", ArgType::TextList } };
constexpr ArgSpec moonbase_install_args[] = { { "productId", ArgType::Text }, { "version", ArgType::OptionalText } };
constexpr ArgSpec check_hub_update_args[] = { { "reason", ArgType::OptionalText } };
constexpr ArgSpec apply_hub_update_args[] = { { "updateId", ArgType::Text } };

constexpr ArgumentRow argument_table[] = {
    { "get_platform", {} },
    { "moonbase_open", moonbase_open_args },
    { "moonbase_cancel", {} },
    { "moonbase_session", {} },
    { "moonbase_sign_in", moonbase_sign_in_args },
    { "moonbase_sign_out", {} },
    { "moonbase_library", {} },
    { "moonbase_installation", moonbase_installation_args },
    { "moonbase_install", moonbase_install_args },
    { "check_hub_update", check_hub_update_args },
    { "apply_hub_update", apply_hub_update_args },
};

Json error_object(HubError error)
{
    return Json { { "code", std::string(error.code()) } };
}

// Runs a command's blocking part on the runtime's blocking pool and waits for it. A part that
// ends abnormally (an exception escaping it) answers `abnormal`.
template <typename Part>
Outcome blocking(const framework::AppHandle& app, HubError abnormal, Part part)
{
    auto joined = app.runtime().spawn_blocking(std::move(part)).join();
    if (!joined)
        return std::unexpected(error_object(abnormal));
    if (!*joined)
        return std::unexpected(error_object(joined->error()));
    return Json(std::move(**joined));
}

// The store of this build, and the keychain item named after the application's identifier; a
// context registered as shared state takes their place (a test's loopback store and keychain item).
moonbase_hub::MoonbaseContext store(const framework::AppHandle& app)
{
    if (const auto* registered = app.try_state<moonbase_hub::MoonbaseContext>())
        return *registered;
    return moonbase_hub::MoonbaseContext::for_application(app.identity().identifier);
}

Outcome get_platform(const framework::AppHandle&, const DecodedArgs&)
{
    return commands::get_platform().to_json();
}

Outcome moonbase_session(const framework::AppHandle& app, const DecodedArgs&)
{
    return blocking(app, HubError::MOONBASE_UNAVAILABLE,
                    [store = store(app)] { return moonbase_hub::moonbase_session(store); });
}

Outcome moonbase_sign_in(const framework::AppHandle& app, const DecodedArgs& args)
{
    return blocking(app, HubError::MOONBASE_UNAVAILABLE,
                    [store = store(app), email = args.text(0), password = args.text(1)] {
                        return moonbase_hub::moonbase_sign_in(store, email, password);
                    });
}

Outcome moonbase_sign_out(const framework::AppHandle& app, const DecodedArgs&)
{
    return blocking(app, HubError::MOONBASE_UNAVAILABLE,
                    [store = store(app)] { return moonbase_hub::moonbase_sign_out(store); });
}

// One cancel request: the running install, if any, sees the counter move at its next check point.
Outcome moonbase_cancel(const framework::AppHandle& app, const DecodedArgs&)
{
    auto* state = app.try_state<moonbase_hub::MoonbaseState>();
    if (state == nullptr)
        return std::unexpected(Json("moonbase_cancel: the store state is not registered"));
    state->cancel();
    return Json(nullptr);
}

Outcome moonbase_install(const framework::AppHandle& app, const DecodedArgs& args)
{
    auto* state = app.try_state<moonbase_hub::MoonbaseState>();
    const auto* gate = app.try_state<updates::OperationGate>();
    if (state == nullptr || gate == nullptr)
        return std::unexpected(Json("moonbase_install: the operation state is not registered"));
    auto installed = moonbase_hub::moonbase_install(app, store(app), *state, *gate, args.text(0), args.optional_text(1));
    if (!installed)
        return std::unexpected(error_object(installed.error()));
    return Json::parse(downloads::install::moonbase::to_json_text(*installed));
}

Outcome moonbase_library(const framework::AppHandle& app, const DecodedArgs&)
{
    try {
        auto library = moonbase_hub::moonbase_library(app.runtime(), store(app));
        if (!library)
            return std::unexpected(error_object(library.error()));
        return std::move(*library);
    } catch (...) {
        return std::unexpected(error_object(HubError::MOONBASE_UNAVAILABLE));
    }
}

// Answered at once on the main thread: the opener only hands the address to the system.
Outcome moonbase_open(const framework::AppHandle& app, const DecodedArgs& args)
{
    auto* opener = app.try_state<framework::Opener>();
    if (opener == nullptr)
        return std::unexpected(error_object(HubError::MOONBASE_BROWSER));
    const moonbase_hub::MoonbaseContext context = store(app);
    const moonbase_hub::StorePages pages { context.endpoint.origin, hub_settings::community_invite_url };
    const auto opened = moonbase_hub::moonbase_open(*opener, pages, args.text(0), args.optional_text(1));
    if (!opened)
        return std::unexpected(error_object(opened.error()));
    return Json(nullptr);
}

// The checks of this build's macOS tools; checks registered as shared state take their place (a
// test's stand-in tools).
std::shared_ptr<const downloads::install::moonbase::PackageChecks> package_checks(const framework::AppHandle& app)
{
    if (const auto* registered = app.try_state<downloads::install::moonbase::PackageChecks>())
        return std::shared_ptr<const downloads::install::moonbase::PackageChecks>(registered, [](const auto*) {});
    return std::make_shared<const downloads::install::MacChecks>();
}

Outcome moonbase_installation(const framework::AppHandle& app, const DecodedArgs& args)
{
    const auto state = moonbase_hub::moonbase_installation(app, args.text(0), args.text_list(1), package_checks(app));
    if (!state)
        return std::unexpected(error_object(state.error()));
    return Json::parse(downloads::install::moonbase::to_json_text(*state));
}

Outcome check_hub_update(const framework::AppHandle& app, const DecodedArgs& args)
{
    auto checked = updates::check_hub_update(app, args.optional_text(0));
    if (!checked)
        return std::unexpected(checked.error().to_json());
    return *checked ? (*checked)->to_json() : Json(nullptr);
}

// What a body answers when it restarted the application: nothing, ever.
Json restarting()
{
    return Json(Json::value_t::discarded);
}

Outcome apply_hub_update(const framework::AppHandle& app, const DecodedArgs& args)
{
    if (auto applied = updates::apply_hub_update(app, args.text(0)); !applied)
        return std::unexpected(applied.error().to_json());
    return restarting();
}

// The commands whose bodies are built. A name of the argument table that is missing here is not
// handled: the bridge answers it as an unknown command.
constexpr CommandRow command_table[] = {
    { "get_platform", Run::Instant, &get_platform },
    { "moonbase_session", Run::Task, &moonbase_session },
    { "moonbase_sign_in", Run::Task, &moonbase_sign_in },
    { "moonbase_sign_out", Run::Task, &moonbase_sign_out },
    { "moonbase_cancel", Run::Instant, &moonbase_cancel },
    { "moonbase_install", Run::Task, &moonbase_install },
    { "moonbase_library", Run::Task, &moonbase_library },
    { "moonbase_open", Run::Instant, &moonbase_open },
    { "moonbase_installation", Run::Task, &moonbase_installation },
    { "check_hub_update", Run::Blocking, &check_hub_update },
    { "apply_hub_update", Run::Blocking, &apply_hub_update },
};

std::string rejection(std::string_view command, std::string_view key, std::string_view problem)
{
    return "command " + std::string(command) + ": argument " + std::string(key) + " " + std::string(problem);
}

void answer(const framework::Responder& responder, Outcome outcome)
{
    // The call stays open until the process ends, so the page sees no answer before the restart.
    if (outcome && outcome->is_discarded()) {
        updates::keep_until_exit(std::make_shared<framework::Responder>(responder));
        return;
    }
    if (outcome)
        responder.resolve(std::move(*outcome));
    else
        responder.reject(std::move(outcome.error()));
}

} // namespace

std::optional<std::string> DecodedArgs::optional_text(std::size_t i) const
{
    const Json& v = m_values.at(i);
    if (v.is_null())
        return std::nullopt;
    return v.get<std::string>();
}

std::vector<std::string> DecodedArgs::text_list(std::size_t i) const
{
    return m_values.at(i).get<std::vector<std::string>>();
}

std::span<const ArgSpec> arguments_of(std::string_view command)
{
    for (const ArgumentRow& row : argument_table)
        if (row.command == command)
            return row.args;
    return {};
}

std::expected<DecodedArgs, std::string> decode_args(std::string_view command, std::span<const ArgSpec> specs,
                                                    const Json& args)
{
    std::vector<Json> values;
    values.reserve(specs.size());
    for (const ArgSpec& spec : specs) {
        const Json* value = nullptr;
        if (args.is_object())
            if (auto it = args.find(spec.key); it != args.end())
                value = &*it;
        switch (spec.type) {
        case ArgType::Text:
            if (value == nullptr)
                return std::unexpected(rejection(command, spec.key, "is missing"));
            if (!value->is_string())
                return std::unexpected(rejection(command, spec.key, "must be a text"));
            values.push_back(*value);
            break;
        case ArgType::OptionalText:
            if (value == nullptr || value->is_null())
                values.emplace_back(nullptr);
            else if (!value->is_string())
                return std::unexpected(rejection(command, spec.key, "must be a text or null"));
            else
                values.push_back(*value);
            break;
        case ArgType::TextList:
            if (value == nullptr)
                return std::unexpected(rejection(command, spec.key, "is missing"));
            if (!value->is_array())
                return std::unexpected(rejection(command, spec.key, "must be a list of texts"));
            for (const Json& item : *value)
                if (!item.is_string())
                    return std::unexpected(rejection(command, spec.key, "must be a list of texts"));
            values.push_back(*value);
            break;
        }
    }
    return DecodedArgs(std::move(values));
}

bool dispatch_command(const framework::AppHandle& app, framework::CommandCall call, framework::Responder responder)
{
    const CommandRow* row = nullptr;
    for (const CommandRow& r : command_table)
        if (r.name == call.command)
            row = &r;
    if (row == nullptr)
        return false;

    const std::span<const ArgSpec> specs = arguments_of(row->name);
    if (row->run == Run::Instant) {
        auto args = decode_args(row->name, specs, call.args);
        if (!args)
            responder.reject(Json(args.error()));
        else
            answer(responder, row->body(app, *args));
        return true;
    }

    auto run = [app, row, specs, args = std::move(call.args), responder = std::move(responder)] {
        auto decoded = decode_args(row->name, specs, args);
        if (!decoded) {
            responder.reject(Json(decoded.error()));
            return;
        }
        answer(responder, row->body(app, *decoded));
    };
    if (row->run == Run::Task)
        app.runtime().spawn(std::move(run));
    else
        (void)app.runtime().spawn_blocking(std::move(run)); // answers the call itself: nobody joins it
    return true;
}

} // namespace orvane_hub
