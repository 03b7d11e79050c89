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
const XmlCheck kFileCheck { static_cast<size_t> (kMaxSettingsBytes), 16, 1000, false };
// A value the framework reads as XML (the audio set-up), or tries to while saving.
const XmlCheck kValueCheck { 1 << 20, 16, 1000, false };

// The text of one stored value as the framework's reader gives it back: its first child (text
// or element) when it has one, else its "val" attribute.
juce::String valueText (const juce::XmlElement& e)
{
    if (const auto* child = e.getFirstChildElement())
        return child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    return e.getStringAttribute ("val");
}

bool looksLikeXml (const juce::String& text)
{
    return text.trimStart().startsWithChar ('<');
}

// The saved state as the framework decodes it: refused when its decoder would be asked for more
// than the largest state, or the state fails the shell's check. Text without a '.' decodes to nothing.
bool isSafeState (const juce::String& text)
{
    const std::string_view bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
    if (bytes.find ('.') == std::string_view::npos)
        return true;
    std::vector<unsigned char> state;
    return state::decodeBlockText (bytes, state::kMaxStateBytes, state)
           && (state.empty() || state::isSafeValueTree (state.data(), state.size()));
}

// The window's stored place, when usable: a whole number the display lookup can add a size to.
bool isUsablePlace (const juce::String& text)
{
    const auto digits = text.startsWithChar ('-') ? text.substring (1) : text;
    return digits.isNotEmpty() && digits.length() <= 7 && digits.containsOnly ("0123456789")
           && std::abs (text.getIntValue()) <= kMaxWindowPlace;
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
    auto settings = std::make_unique<juce::PropertiesFile> (file, options);
    // A place no display can hold is forgotten: the window then opens centred.
    if (! isUsablePlace (settings->getValue ("windowX", "0")) || ! isUsablePlace (settings->getValue ("windowY", "0")))
    {
        settings->removeValue ("windowX");
        settings->removeValue ("windowY");
    }
    return settings;
}
} // namespace tolvo::standalone
