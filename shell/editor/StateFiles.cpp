/*
 * Saves the shell's state to a file, loads one back and proposes where to save. save and load
 * return an empty string on success and otherwise a sentence for the user. load checks the file's
 * size, type, machine and state in turn before it hands anything to the shell, so a file turned
 * down by those checks leaves the running machine alone.
 */
#include "shell/editor/StateFiles.h"

#include "shell/Machines.h"
#include "shell/ShellControl.h"
#include "shell/ShellState.h"
#include "shell/files/BoundedRead.h"
#include "shell/files/FolderWalk.h"
#include "shell/files/WholeWrite.h"

#include <cstring>

namespace tolvo::stateFiles
{
namespace
{
// The folder user-dirs.dirs names for XDG_DOCUMENTS_DIR ("$HOME/..." or an absolute path).
juce::File xdgDocuments (const juce::File& home)
{
    const auto* configHome = std::getenv ("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory specification asks.
    const auto config = configHome != nullptr && juce::File::isAbsolutePath (configHome) ? juce::File (configHome)
                                                                                         : home.getChildFile (".config");
    juce::MemoryBlock bytes;
    if (! bounded::readFile (config.getChildFile ("user-dirs.dirs"), 65536, bytes))
        return {};
    for (const auto& line : juce::StringArray::fromLines (bytes.toString()))
    {
        const auto l = line.trim();
        if (! l.startsWith ("XDG_DOCUMENTS_DIR="))
            continue;
        auto value = l.fromFirstOccurrenceOf ("=", false, false).trim().unquoted();
        // "$HOME/" is six characters, so "$HOME/Papers" gives Papers in the home folder.
        if (value.startsWith ("$HOME/"))
            return home.getChildFile (value.substring (6));
        if (value.startsWithChar ('/'))
            return juce::File (value);
    }
    return {};
}
} // namespace

juce::File documentsFolder()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // The user's configured folder comes first, then the usual name; one that doesn't exist is
    // passed over, down to home itself.
    for (const auto& folder : { xdgDocuments (home), home.getChildFile ("Documents") })
        if (folder != juce::File() && folder.isDirectory())
            return folder;
    return home;
}

juce::File proposed (const juce::String& lastUsed)
{
    const auto fresh = juce::String (kPluginName) + kExtension;
    // juce::File needs an absolute path and expands the "~" itself; anything else falls through to
    // the documents folder.
    if (lastUsed.startsWith ("/") || lastUsed.startsWith ("~/"))
    {
        const juce::File last (lastUsed);
        if (last.isDirectory())
            return last.getChildFile (fresh);
        if (last.getParentDirectory().isDirectory())
        {
            const auto named = last.hasFileExtension (kExtension) ? last : last.getSiblingFile (last.getFileName() + kExtension);
            // With the extension added, the name may belong to a folder; the default name beside
            // it is proposed then.
            return canSaveTo (named) ? named : last.getSiblingFile (fresh);
        }
    }
    return documentsFolder().getChildFile (fresh);
}

bool canSaveTo (const juce::File& f)
{
    // exists() follows links and so misses one whose target is gone; the link test keeps such a
    // name from counting as free.
    return f != juce::File() && (FolderWalk::isRegularFile (f) || ! (f.exists() || f.isSymbolicLink()));
}

juce::String save (tolvo::ShellControl& shell, const juce::File& f)
{
    if (! canSaveTo (f))
        return "Couldn't write " + f.getFullPathName() + ": it isn't a file.";
    juce::MemoryBlock bytes;
    shell.saveState (bytes);
    const auto why = files::writeWhole (f, bytes.getData(), bytes.getSize());
    return why.isEmpty() ? juce::String() : "Couldn't save " + f.getFullPathName() + ": " + why + ".";
}

juce::String load (tolvo::ShellControl& shell, const juce::File& f)
{
    const auto notOurs = f.getFileName() + " isn't a saved " + kPluginName + " state.";
    if (f.existsAsFile() && f.getSize() > kMaxFileBytes)
        return notOurs;
    juce::MemoryBlock bytes;
    // The size is checked again because the file may have grown since the first test.
    if (! bounded::readFile (f, kMaxFileBytes, bytes))
        return f.existsAsFile() && f.getSize() > kMaxFileBytes ? notOurs : "Couldn't read " + f.getFullPathName() + ".";

    const auto type = tolvo::state::kStateType.toString();
    const auto typeBytes = static_cast<size_t> (type.getNumBytesAsUTF8());
    // The data starts with the type's name and its terminating zero. Comparing typeBytes + 1 bytes
    // includes that zero, so a longer name with the same beginning fails, and the size test
    // ensures that many bytes are there. Other files are turned away before being parsed.
    if (bytes.getSize() <= typeBytes || std::memcmp (bytes.getData(), type.toRawUTF8(), typeBytes + 1) != 0)
        return notOurs;
    const auto tree = tolvo::state::readShellState (bytes.getData(), bytes.getSize());
    const auto id = tree.getProperty (tolvo::state::kMachine).toString();
    if (! tree.isValid() || id.isEmpty())
        return notOurs;

    const auto* info = findMachine (id);
    if (info == nullptr)
        return f.getFileName() + " is a state of another machine (" + id + "), which " + kPluginName + " doesn't have.";
    juce::MemoryBlock state;
    if (const auto* block = tree.getProperty (tolvo::state::kMachineState).getBinaryData())
        state = *block;

    // An empty state, or a machine without a check of its own, skips this test.
    if (! state.isEmpty() && info->isState && ! info->isState (state.getData(), state.getSize()))
        return f.getFileName() + " holds a damaged " + info->name + " state. Nothing was loaded.";
    if (! shell.loadMachineState (*info, state))
        return f.getFileName() + " is a state of the " + info->name + ", whose ROMs aren't in your ROM folder.";
    return {};
}
} // namespace tolvo::stateFiles
