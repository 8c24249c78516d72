#pragma once

#include "tools/store-sim/delivery.hpp"

namespace httplib {
struct Request;
}

namespace store_sim {

class Store;

// The control endpoint under "/__sim/", through which tests and the demo replace the catalogue,
// flip fault switches, read the request log and move the tenant's clock. Only the simulator
// serves it; it is described in README.md.
Answer control_answer(Store&, const httplib::Request&);

} // namespace store_sim
