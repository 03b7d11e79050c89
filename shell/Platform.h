#pragma once

#include <juce_core/juce_core.h>

namespace tolvo::platform
{
// The per-user folder that holds Tolvo's settings file and default ROM folder: on macOS
// "~/Library/Application Support/Tolvo"; elsewhere "$XDG_CONFIG_HOME/Tolvo" when that variable
// holds an absolute path, else "~/.config/Tolvo". Read afresh on every call; never created here.
juce::File supportFolder();
}
