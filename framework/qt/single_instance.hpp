#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "framework/qt/app.hpp"

class QLocalServer;

namespace framework::qt {

// Called in the running instance when the application is launched again: its arguments and working
// folder. The second process ends with status 0 before it creates any window.
using SecondInstanceCallback
    = std::function<void(const AppHandle&, std::vector<std::string> arguments, std::string working_folder)>;

// One instance per user and application identifier, through a local socket that only this user
// can reach. The first instance listens; a later one hands its launch over and ends.
class SingleInstance final : public Plugin {
public:
    SingleInstance(SecondInstanceCallback callback, std::vector<std::string> arguments);
    ~SingleInstance() override;

    std::string name() const override { return "single-instance"; }
    std::expected<PluginStart, std::string> initialize(App& app) override;

    // The socket name for an identifier and a user id.
    static std::string server_name(const std::string& identifier, unsigned uid);

    // Listens on `name`, reachable by this user only. A socket that nobody answers on was left by
    // an instance that ended abnormally and is replaced; one that a live instance answers on is
    // never removed: the answer is then null. Fails when the name cannot be listened on.
    static std::expected<std::unique_ptr<QLocalServer>, std::string> claim(const QString& name);

private:
    void serve();

    SecondInstanceCallback m_callback;
    std::vector<std::string> m_arguments;
    std::optional<AppHandle> m_handle;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace framework::qt
