#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "framework/core/app_handle.hpp"
#include "framework/core/command.hpp"
#include "framework/core/json.hpp"

namespace orvane_hub {

// How one argument of a command is read from the call's argument object.
enum class ArgType {
    Text,         // a JSON string; required
    OptionalText, // a JSON string, or null or absent (then treated as absent)
    TextList,     // a JSON array of strings; required
};

struct ArgSpec {
    std::string_view key;
    ArgType type;
};

// The decoded arguments of one call, in the order of the command's argument specs.
class DecodedArgs {
public:
    explicit DecodedArgs(std::vector<framework::Json> values) : m_values(std::move(values)) {}

    const std::string& text(std::size_t i) const { return m_values.at(i).get_ref<const std::string&>(); }
    std::optional<std::string> optional_text(std::size_t i) const;
    std::vector<std::string> text_list(std::size_t i) const;

private:
    std::vector<framework::Json> m_values;
};

// The arguments each of the eleven commands reads, in the order it reads them. Empty for a command
// without arguments and for a name that is not a command.
std::span<const ArgSpec> arguments_of(std::string_view command);

// Reads `args` against `specs` in order; the first argument that fails ends the reading with a
// plain-text rejection naming the key and the command. Keys not in the specs are ignored.
std::expected<DecodedArgs, std::string> decode_args(std::string_view command, std::span<const ArgSpec> specs,
                                                    const framework::Json& args);

// The command handler of the bridge: answers the instant commands on the calling (main) thread and
// starts every other command on the runtime (those that wait for CheckState on its blocking pool).
// False, with nothing answered, for a name that is not in the command table.
bool dispatch_command(const framework::AppHandle& app, framework::CommandCall call, framework::Responder responder);

} // namespace orvane_hub
