#include "app/src/lib.hpp"

#include <cstring>
#include <exception>
#include <optional>

#include "app/src/dispatch.hpp"
#include "app/src/moonbase_hub/moonbase_state.hpp"
#include "app/src/updates/operation_gate.hpp"
#include "app/src/updates/updates.hpp"
#include "framework/core/start.hpp"
#include "framework/qt/opener.hpp"
#include "framework/qt/origin.hpp"
#include "framework/qt/single_instance.hpp"
#include "framework/qt/updater_plugin.hpp"
#include "hub_settings.hpp"

namespace orvane_hub {

namespace {

constexpr std::size_t startup_stack_size = 8 * 1024 * 1024;

struct ContextJob {
    framework::Context (*build)();
    std::optional<framework::Context> context;
    std::string failure;
};

void* build_context_on_thread(void* raw)
{
    auto* job = static_cast<ContextJob*>(raw);
    pthread_setname_np(pthread_self(), "app-context");
    try {
        job->context.emplace(job->build());
    } catch (const std::exception& e) {
        job->failure = e.what();
    } catch (...) {
        job->failure = "unknown error";
    }
    return nullptr;
}

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
framework::Context build_context_on_startup_thread(const Startup& startup)
{
    ContextJob job { startup.build_context, std::nullopt, {} };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, startup_stack_size);
    pthread_t thread;
    const int created = startup.create_thread(&thread, &attributes, &build_context_on_thread, &job);
    pthread_attr_destroy(&attributes);
    if (created != 0)
        throw framework::Fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(created));
    pthread_join(thread, nullptr);
    if (!job.context)
        throw framework::Fatal("creating the generated application context failed: " + job.failure);
    return std::move(*job.context);
}

} // namespace

void main()
{
    run();
}

void run()
{
    run(default_startup());
}

Startup default_startup()
{
    return Startup { &pthread_create, &build_app_context, &setup_app, nullptr };
}

void run(const Startup& startup)
{
    framework::qt::Builder builder;
    builder.plugin(std::make_unique<framework::qt::SingleInstance>(&on_second_instance, std::vector<std::string> {}))
        .plugin(std::make_unique<framework::qt::OpenerPlugin>())
        .plugin(std::make_unique<framework::qt::UpdaterPlugin>(hub_settings::extra_root_ca_path));
    builder.setup(startup.setup).invoke_handler(&dispatch_command);
    if (startup.extend_builder)
        startup.extend_builder(builder);

    framework::Context context = build_context_on_startup_thread(startup);

    auto app = std::move(builder).build(std::move(context));
    if (!app)
        throw framework::Fatal("Orvane Hub could not start: " + app.error());
    (*app)->run();
}

framework::Context build_app_context()
{
    return generated::app_context(generated::front_end());
}

std::expected<void, std::string> setup_app(framework::qt::App& app)
{
    // Shared state of the store and update sides is registered here, in this order, before the
    // window exists, so that no command can reach a body before its state: the operation gate, the
    // update registry, the update subsystem's own state (with its polling), the store state. Each
    // joins this step with the module that defines it.
    app.handle().emplace_state<updates::OperationGate>();
    app.handle().emplace_state<updates::HubUpdateRegistry>();
    updates::initialize(app.handle());
    app.handle().emplace_state<moonbase_hub::MoonbaseState>();

    const auto& windows = app.context().config.windows;
    if (windows.empty())
        return std::unexpected(std::string("the configuration holds no window"));
    return app.create_window(windows.front(), &allow_navigation);
}

bool allow_navigation(const QUrl& url)
{
    return framework::qt::content_origin(url) == framework::ContentOrigin::Local;
}

void on_second_instance(const framework::AppHandle& app, std::vector<std::string>, std::string)
{
    auto window = app.get_window("main");
    if (!window)
        return;
    // Each request may fail (the window may be closing); the running hub carries on regardless.
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
}

} // namespace orvane_hub
