#pragma once

#include <juce_core/juce_core.h>

namespace tolvo
{
// Opens a web page in the system's default browser. Takes only an https address without blanks,
// quotes or control characters; returns false for anything else or when nothing could be started
// (no opener on the PATH).
bool openExternally (const juce::String& url);

// Shows a folder, or the folder that holds a file, in the system's file browser. Returns false
// when it does not exist or nothing could be started.
bool openExternally (const juce::File& folderOrFile);

// Whether openExternally takes this address.
bool isOpenableUrl (const juce::String& url);

// One line saying that the system's opener (xdg-open) is not installed, when it is not on the
// PATH (openExternally then opens nothing); empty when it is.
juce::String missingOpener();
} // namespace tolvo
