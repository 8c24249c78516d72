#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace test_support {

// Sets "HOME" to `value` (or clears it for a null value) for the life of the guard, then puts the
// old value back.
class HomeVariable {
public:
    explicit HomeVariable(const char* value)
    {
        if (const char* old = std::getenv("HOME"))
            m_old = old;
        if (value)
            ::setenv("HOME", value, 1);
        else
            ::unsetenv("HOME");
    }
    ~HomeVariable()
    {
        if (m_old)
            ::setenv("HOME", m_old->c_str(), 1);
        else
            ::unsetenv("HOME");
    }
    HomeVariable(const HomeVariable&) = delete;
    HomeVariable& operator=(const HomeVariable&) = delete;

private:
    std::optional<std::string> m_old;
};

} // namespace test_support
