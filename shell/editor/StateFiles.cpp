#include "shell/editor/StateFiles.h"

#include "shell/Machines.h"
#include "shell/files/FolderWalk.h"

namespace tolvo::stateFiles
{
juce::File proposed (const juce::String& lastUsed)
{
    const auto fresh = juce::String (kPluginName) + kExtension;
    if (lastUsed.startsWith ("/") || lastUsed.startsWith ("~/"))
    {
        const juce::File last (lastUsed);
        if (last.isDirectory())
            return last.getChildFile (fresh);
        if (last.getParentDirectory().isDirectory())
            return last.hasFileExtension (kExtension) && canSaveTo (last) ? last : last.getSiblingFile (fresh);
    }
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (fresh);
}

bool canSaveTo (const juce::File& f)
{
    return f != juce::File() && (FolderWalk::isRegularFile (f) || ! (f.exists() || f.isSymbolicLink()));
}
} // namespace tolvo::stateFiles
