#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace tr808::test
{

/** Sets (or, for null, unsets) an environment variable for the life of the object. */
class ScopedEnv
{
public:
    ScopedEnv (const char* name, const char* value) : name (name)
    {
        if (const char* old = std::getenv (name))
            previous = old;
        if (value != nullptr)
            setenv (name, value, 1);
        else
            unsetenv (name);
    }

    ~ScopedEnv()
    {
        if (previous)
            setenv (name, previous->c_str(), 1);
        else
            unsetenv (name);
    }

    ScopedEnv (const ScopedEnv&) = delete;
    ScopedEnv& operator= (const ScopedEnv&) = delete;

private:
    const char* name;
    std::optional<std::string> previous;
};

} // namespace tr808::test
