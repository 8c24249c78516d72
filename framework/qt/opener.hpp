#pragma once

#include "framework/core/opener.hpp"
#include "framework/qt/app.hpp"

namespace framework::qt {

// Opens addresses in the user's default browser; registers a framework::Opener as shared state.
class OpenerPlugin final : public Plugin {
public:
    std::string name() const override { return "opener"; }
    std::expected<PluginStart, std::string> initialize(App& app) override;
};

} // namespace framework::qt
