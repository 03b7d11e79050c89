/*
 * Sends the JACK library's error and info messages through relay(), which prints them only while
 * one of two process-wide flags is set. quiet() sets the first flag and installs the relay;
 * setServerInUse() changes the second at any later time, and the next message follows it without a
 * new installation.
 */
#include "shell/standalone/QuietJack.h"

#include <atomic>
#include <cstdio>
#include <dlfcn.h>

namespace tolvo::standalone::jack
{
namespace
{
// Atomic because the library may call relay() from a thread of its own.
std::atomic<bool> diagnosticsAsked { false }, serverInUse { false };

void relay (const char* message)
{
    if (loud() && message != nullptr)
        std::fprintf (stderr, "%s\n", message);
}

using SetHandler = void (*) (void (*) (const char*));
} // namespace

void quiet (bool diagnostics)
{
    diagnosticsAsked = diagnostics;
    // The same library the framework opens later; it stays loaded for the process.
    void* library = dlopen ("libjack.so.0", RTLD_LAZY);
    if (library == nullptr)
        library = dlopen ("libjack.so", RTLD_LAZY);
    if (library == nullptr)
        return;
    for (const char* name : { "jack_set_error_function", "jack_set_info_function" })
        if (auto set = reinterpret_cast<SetHandler> (dlsym (library, name)))
            set (relay);
}

void setServerInUse (bool inUse)
{
    serverInUse = inUse;
}

bool loud()
{
    return diagnosticsAsked || serverInUse;
}
} // namespace tolvo::standalone::jack
