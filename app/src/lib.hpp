#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include <pthread.h>

#include <QUrl>

#include "framework/core/app_handle.hpp"
#include "framework/core/context.hpp"
#include "framework/qt/app.hpp"

namespace orvane_hub {

// The program's entry: calls run.
void main();

// Assembles the application and runs its event loop on the main thread until it exits. A start-up
// failure ends in framework::Fatal, which the process entry turns into exit status 101.
void run();

// The steps of start-up that a test build replaces to provoke each start-up failure; run() uses
// the real ones.
struct Startup {
    using CreateThread = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    CreateThread create_thread;
    framework::Context (*build_context)();
    framework::qt::SetupStep setup;
    // Called last on the builder, after every registration of the hub's own.
    std::function<void(framework::qt::Builder&)> extend_builder;
};
Startup default_startup();
void run(const Startup& startup);

// The configuration record, allow-list and embedded front end; built on the start-up thread.
framework::Context build_app_context();

// Registers the shared state and creates the window "main" from the configuration.
std::expected<void, std::string> setup_app(framework::qt::App& app);

// Only the application's own origin for its embedded files, in either of its two forms.
bool allow_navigation(const QUrl& url);

// A second launch: bring "main" back (unminimised, shown, focused); its arguments are not used.
void on_second_instance(const framework::AppHandle& app, std::vector<std::string> arguments, std::string working_folder);

namespace generated {
// Produced at build time from app/config/ and from the built front end.
framework::Context app_context(framework::AssetTable assets);
framework::AssetTable front_end();
} // namespace generated

} // namespace orvane_hub
