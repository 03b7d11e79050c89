/*
 * Makes a temporary folder, copies outside files into it and deletes it at the end. When mkdtemp
 * fails, folder stays empty, and ok() then keeps the destructor and copyIn from touching anything.
 */
#include "shell/files/PrivateFolder.h"

#include "shell/files/OutsideFile.h"

#include <stdlib.h>

namespace tolvo
{
PrivateFolder::PrivateFolder(const juce::String& stem, const juce::File& parent)
{
    auto pattern = parent.getChildFile(stem + "-XXXXXX").getFullPathName().toStdString();
    // mkdtemp makes the folder with mode 0700 under a name nobody held.
    if (mkdtemp(pattern.data()) != nullptr)
        folder = juce::File(juce::String::fromUTF8(pattern.c_str()));
}

PrivateFolder::~PrivateFolder()
{
    if (ok())
        folder.deleteRecursively(false);
}

bool PrivateFolder::copyIn(const juce::File& source, const juce::String& name) const
{
    // The name must be a single path part, or getChildFile could lead out of the folder.
    if (!ok() || name.isEmpty() || name.containsChar('/') || name == "." || name == "..")
        return false;
    return files::copyToNew(source, folder.getChildFile(name), 0600);
}
}
