#pragma once

// The JACK library prints its complaints (no server, no shared memory) on standard error each time
// the framework looks for a server. These route them through a switch: silent unless diagnostics
// were asked for or a JACK server is in use.
namespace tolvo::standalone::jack
{
// Installs the library's error and info handlers, when the library is present; call before the
// audio devices are scanned.
void quiet (bool diagnostics);

// Whether a JACK device is open: its messages then reach standard error again.
void setServerInUse (bool inUse);

// Whether the handlers currently pass messages on.
bool loud();
} // namespace tolvo::standalone::jack
