#pragma once

#include <cerrno>

#include "platform/random_name.hpp"

namespace test_support {

// While it lives, every draw of random bytes in the process fails as a kernel without the call
// would answer (ENOSYS).
class FailingRandomSource {
public:
    FailingRandomSource() : m_replaced(platform::exchange_random_source(&fail)) {}
    ~FailingRandomSource() { platform::exchange_random_source(m_replaced); }
    FailingRandomSource(const FailingRandomSource&) = delete;
    FailingRandomSource& operator=(const FailingRandomSource&) = delete;

private:
    static ssize_t fail(void*, std::size_t, unsigned int)
    {
        errno = ENOSYS;
        return -1;
    }
    platform::RandomSource m_replaced;
};

} // namespace test_support
