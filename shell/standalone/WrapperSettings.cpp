#include "shell/standalone/WrapperSettings.h"

#include "shell/Machines.h"
#include "shell/Settings.h"
#include "shell/StateCheck.h"
#include "shell/files/BoundedRead.h"
#include "shell/files/FolderWalk.h"
#include "shell/files/XmlCheck.h"

namespace tolvo::standalone
{
namespace
{
// The properties file's own shape: one element per key, a few nested for the audio set-up.
const XmlCheck kFileCheck { (size_t) kMaxSettingsBytes, 16, 1000, false };
// A value the framework reads as XML (the audio set-up), or tries to while saving.
const XmlCheck kValueCheck { 1 << 20, 16, 1000, false };

// The text of one stored value as the framework's reader gives it back.
juce::String valueText (const juce::XmlElement& e)
{
    if (e.hasAttribute ("val"))
        return e.getStringAttribute ("val");
    if (const auto* child = e.getFirstChildElement())
        return child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    return {};
}

bool looksLikeXml (const juce::String& text)
{
    return text.trimStart().startsWithChar ('<');
}

bool isSafeState (const juce::String& base64)
{
    if (base64.isEmpty())
        return true;
    juce::MemoryBlock state;
    return state.fromBase64Encoding (base64) && state.getSize() <= state::kMaxStateBytes
           && state::isSafeValueTree (state.getData(), state.getSize());
}
} // namespace

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options o;
    o.applicationName = kPluginName;
    o.filenameSuffix = ".settings";
    o.folderName = "~/.config";
    o.osxLibrarySubFolder = "Application Support";
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    return o;
}

bool isSafeSettingsFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! FolderWalk::isRegularFile (file) || ! bounded::readFile (file, kMaxSettingsBytes, bytes)
        || ! kFileCheck.accepts (bytes.getData(), bytes.getSize()))
        return false;
    const auto xml = juce::parseXML (juce::String::fromUTF8 ((const char*) bytes.getData(), (int) bytes.getSize()));
    if (xml == nullptr)
        return false;
    for (const auto* e : xml->getChildWithTagNameIterator ("VALUE"))
    {
        const auto text = valueText (*e);
        if (looksLikeXml (text) && ! kValueCheck.accepts (text.toRawUTF8(), text.getNumBytesAsUTF8()))
            return false;
        if (e->getStringAttribute ("name") == "filterState" && ! isSafeState (text))
            return false;
    }
    return true;
}

std::unique_ptr<juce::PropertiesFile> openSettings (const juce::File& file, juce::File* aside)
{
    const auto options = settingsOptions();
    if ((file.exists() || file.isSymbolicLink()) && ! isSafeSettingsFile (file))
    {
        const auto to = tolvo::asideName (file);
        if (to == juce::File() || ! file.moveFileTo (to))
            return std::make_unique<juce::PropertiesFile> (juce::File(), options);
        if (aside != nullptr)
            *aside = to;
    }
    return std::make_unique<juce::PropertiesFile> (file, options);
}
} // namespace tolvo::standalone
