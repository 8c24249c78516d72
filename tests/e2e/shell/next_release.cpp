// The hub as a later release of itself: the test page build with the version 0.2.6 in its
// configuration record, so that its self-updater and the framework report the newer version. The
// end-to-end test of the hub update packs it as the release the running hub installs.
#include "app/src/lib.hpp"
#include "framework/core/start.hpp"

namespace {

framework::Context next_release_context()
{
    framework::Context context = orvane_hub::build_app_context();
    context.config.version = "0.2.6";
    context.package.version = "0.2.6";
    return context;
}

void entry()
{
    orvane_hub::Startup startup = orvane_hub::default_startup();
    startup.build_context = &next_release_context;
    orvane_hub::run(startup);
}

} // namespace

int main(int argc, char** argv)
{
    return framework::start(argc, argv, &entry);
}
