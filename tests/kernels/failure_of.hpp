#pragma once
// The error text a provisioning operation fails with.

#include "../env_discovery/fixture.hpp"
#include "kernels/types.hpp"

#include <string>

namespace provision_test {

/// Runs `op` to its end: the text of the `KernelsError` it threw, or "" when it succeeded.
template <class T>
std::string failure_of(boost::asio::awaitable<T> op) {
    try {
        discovery_test::run(std::move(op));
    } catch (const zarvo::kernels::KernelsError& e) {
        return e.what();
    }
    return "";
}

}  // namespace provision_test
