// The hub with one change for a test of its window, named by the first argument:
//   thread   the start-up thread cannot be created
//   context  building the application context fails
//   build    the application cannot be built
//   setup    the setup step fails
//   setup-fatal the setup step ends in a fatal error (a thread it cannot start)
//   hidden   the normal setup, then "main" is hidden (as a user's hide would leave it)
//   any-page the normal setup, but the window may navigate anywhere (to show that the allow-list
//            itself refuses calls from pages that are not the application's own content)
// Used only by the end-to-end tests.
#include <cerrno>
#include <stdexcept>

#include "app/src/lib.hpp"
#include "framework/core/start.hpp"
#include "framework/qt/webview_window.hpp"

namespace {

orvane_hub::Startup startup = orvane_hub::default_startup();

class FailingPlugin final : public framework::qt::Plugin {
public:
    std::string name() const override { return "injected"; }
    std::expected<framework::qt::PluginStart, std::string> initialize(framework::qt::App&) override
    {
        return std::unexpected(std::string("injected build failure"));
    }
};

void entry()
{
    orvane_hub::run(startup);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string variant = argc > 1 ? argv[1] : "";
    if (variant == "thread") {
        startup.create_thread = [](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; };
    } else if (variant == "context") {
        startup.build_context = []() -> framework::Context { throw std::runtime_error("injected context failure"); };
    } else if (variant == "build") {
        startup.extend_builder = [](framework::qt::Builder& b) { b.plugin(std::make_unique<FailingPlugin>()); };
    } else if (variant == "setup") {
        startup.setup = [](framework::qt::App&) -> std::expected<void, std::string> {
            return std::unexpected(std::string("injected window failure"));
        };
    } else if (variant == "setup-fatal") {
        startup.setup = [](framework::qt::App&) -> std::expected<void, std::string> {
            throw framework::Fatal("failed to spawn thread: injected");
        };
    } else if (variant == "hidden") {
        startup.setup = [](framework::qt::App& app) {
            auto ready = orvane_hub::setup_app(app);
            if (ready)
                app.window("main")->hide();
            return ready;
        };
    } else if (variant == "any-page") {
        startup.setup = [](framework::qt::App& app) {
            return app.create_window(app.context().config.windows.front(), [](const QUrl&) { return true; });
        };
    } else {
        return 2;
    }
    return framework::start(argc, argv, &entry);
}
