#pragma once

#include <nlohmann/json.hpp>

namespace framework {

// Every JSON value that crosses the bridge keeps its keys in insertion order, so that answers and
// event payloads reach the page exactly in the order their producers wrote them.
using Json = nlohmann::ordered_json;

} // namespace framework
