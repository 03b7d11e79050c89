// The framework asks a bare virtual display for window-manager properties it lacks; the application
// ignores those errors, and so do these tests (Xlib's default handler would end the run).

#include <X11/Xlib.h>

namespace
{
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

[[maybe_unused]] const auto kPrevious = XSetErrorHandler (ignoreXError);
} // namespace
