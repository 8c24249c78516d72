/*
 * Chooses the trusted roots: the endpoint's own PEM, else the compiled-in set.
 */
#include "customer/store_endpoint.hpp"

#include "platform/public_roots.hpp"

namespace customer {

const std::string& StoreEndpoint::roots() const
{
    return roots_pem.empty() ? platform::public_roots_pem() : roots_pem;
}

} // namespace customer
