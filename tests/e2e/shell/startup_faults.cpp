// The hub with one start-up failure injected, named by the first argument: "thread" (the start-up
// thread cannot be created), "context" (building the context fails), "build" (the application
// cannot be built), "setup" (the setup step fails). Used only by the end-to-end tests.
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "app/src/lib.hpp"
#include "framework/core/start.hpp"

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
    const std::string fault = argc > 1 ? argv[1] : "";
    if (fault == "thread")
        startup.create_thread = [](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; };
    else if (fault == "context")
        startup.build_context = []() -> framework::Context { throw std::runtime_error("injected context failure"); };
    else if (fault == "build")
        startup.extend_builder = [](framework::qt::Builder& b) { b.plugin(std::make_unique<FailingPlugin>()); };
    else if (fault == "setup")
        startup.setup = [](framework::qt::App&) -> std::expected<void, std::string> {
            return std::unexpected(std::string("injected window failure"));
        };
    else
        return 2;
    return framework::start(&entry);
}
