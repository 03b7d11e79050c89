/*
 * Puts settings files into a temporary home, some as raw bytes and some through the framework,
 * then opens them with openSettings and checks what comes back. A file that can't be read safely
 * must give empty settings and be moved aside unchanged, while a sound file keeps its values and
 * its place. Tests that touch the file make a TempHome before they first ask for its path. One
 * test leaves files alone and compares the state decoder with the framework's on the same text.
 */
#include "shell/StateCheck.h"
#include "shell/standalone/WrapperSettings.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using tolvo::test::bytesOf;
using tolvo::test::inChild;
using tolvo::test::TempHome;

// The path is worked out anew on each call, so it follows the home in force at that moment.
juce::File settingsFile()
{
    return tolvo::standalone::settingsOptions().getDefaultFile();
}

// Goes past PropertiesFile, which could not be made to write malformed bytes. The folder comes
// first because a fresh home may not have it yet.
void write (const juce::MemoryBlock& bytes)
{
    settingsFile().getParentDirectory().createDirectory();
    settingsFile().replaceWithData (bytes.getData(), bytes.getSize());
}

// A settings file holding one value, as the framework writes it.
juce::MemoryBlock fileWith (const juce::String& name, const juce::String& value)
{
    juce::XmlElement root ("PROPERTIES");
    auto* e = root.createNewChildElement ("VALUE");
    e->setAttribute ("name", name);
    // toString escapes the value, so markup in it lands in the file as text: the outer document
    // stays well formed and only the value is bad. A value of 100,000 ampersands thus becomes
    // 100,000 entity references.
    e->setAttribute ("val", value);
    return bytesOf (root.toString().toStdString());
}

// The framework's own format: the size in bytes, a dot, then the characters. The rows with a false
// size write that prefix by hand.
juce::String base64 (const juce::MemoryBlock& b)
{
    return b.toBase64Encoding();
}

TEST (WrapperSettings, HostileFilesAreSetAsideAndTheDefaultsUsed)
{
    const std::pair<const char*, juce::MemoryBlock> rows[] = {
        { "processing instructions (a hang)", bytesOf ("<?\?><PROPERTIES><?\?>1") },
        { "recursive entities (a crash)",
          bytesOf ("<!DOCTYPE P [<!ENTITY a \"&b;&b;\"><!ENTITY b \"&a;&a;\">]>\n"
                   "<PROPERTIES><VALUE name=\"windowX\" val=\"&a;\"/></PROPERTIES>\n") },
        { "a state of 400,000 properties (a stall)",
          fileWith ("filterState", base64 (tolvo::test::stateWithProperties (400000))) },
        { "a state whose counts lie",
          fileWith ("filterState", base64 (bytesOf (std::string ("TOLVO\0\x04\x7f\xff\xff\xff", 10)))) },
        { "an audio set-up with a processing instruction",
          fileWith ("audioSetup", "<DEVICESETUP><?\?>1</DEVICESETUP>") },
        { "a value with an entity declaration",
          fileWith ("lastStateFile", "<!DOCTYPE x [<!ENTITY a \"b\">]><x>&a;</x>") },
        { "not UTF-8", bytesOf ("<PROPERTIES><VALUE name=\"windowX\" val=\"\xff\"/></PROPERTIES>") },
        // The framework's base64 reader allocates the size before the dot.
        { "a state of size -1 (an abort)", fileWith ("filterState", "-1.A") },
        { "a state of size 4294967295 (an abort)", fileWith ("filterState", "4294967295.A") },
        { "a state of 17 MB", fileWith ("filterState", "17000000.AAAA") },
        // The framework's reader takes a value's first child before its val attribute.
        { "a state as the text after an empty val",
          bytesOf ("<PROPERTIES><VALUE name=\"filterState\" val=\"\">-1.A</VALUE></PROPERTIES>") },
        { "an element with 1000 attributes", bytesOf ([]
          {
              std::string x = "<PROPERTIES><VALUE name=\"windowX\" val=\"1\"";
              // The names a0 to a999 all differ, so the element stays well formed and its number
              // of attributes, 1002 with name and val, is the only thing wrong with it.
              for (int i = 0; i < 1000; ++i)
                  x += " a" + std::to_string (i) + "=\"\"";
              return x + "/></PROPERTIES>";
          }()) },
        { "a value of 100,000 entity references", fileWith ("lastStateFile", juce::String::repeatedString ("&", 100000)) },
    };
    for (const auto& [what, bytes] : rows)
    {
        // A new home for each row, since the name expected below is the first one. A file left by
        // an earlier row would push it to .bad.2.
        TempHome home;
        write (bytes);
        // Run in a child with a limit of 20 seconds, so that a hang or an abort fails this row
        // alone and the others still run.
        const auto result = inChild (
            [&]
            {
                juce::File aside;
                const auto settings = tolvo::standalone::openSettings (settingsFile(), &aside);
                juce::MemoryBlock kept;
                aside.loadFileAsData (kept);
                // Opening must not write a new file in the old one's place, and the bytes set
                // aside must be exactly those written.
                return settings->getAllProperties().size() == 0 && ! settingsFile().exists()
                       && aside == settingsFile().getSiblingFile ("mv-beatbox-1.settings.bad") && kept == bytes;
            },
            std::chrono::seconds (20));
        EXPECT_EQ (result, "ok") << what;
    }
}

TEST (WrapperSettings, TheWrappersOwnFileIsReadAndKept)
{
    TempHome home;
    juce::MemoryBlock state;
    {
        // The inner block ends the stream before state is used: the stream grows the MemoryBlock
        // ahead of need and trims it to the bytes written when it is destroyed.
        juce::MemoryOutputStream out (state, false);
        juce::ValueTree tree ("TOLVO");
        tree.setProperty ("machine", "tr808", nullptr);
        tree.writeToStream (out);
    }
    {
        // PropertiesFile saves pending changes in its destructor, so the end of this block puts
        // the file on disk for the checks that follow.
        auto settings = tolvo::standalone::openSettings (settingsFile());
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "ALSA");
        // A value that parses as XML is saved as a child element of VALUE, not in val, so this
        // file holds both forms.
        settings->setValue ("audioSetup", &setup);
        settings->setValue ("filterState", state.toBase64Encoding());
        // The markup characters are saved as entity references, which the safety check has to
        // accept.
        settings->setValue ("lastStateFile", "/home/someone/a <b> & \"c\".tolvo");
        settings->setValue ("windowX", 12);
    }
    EXPECT_TRUE (tolvo::standalone::isSafeSettingsFile (settingsFile()));
    juce::File aside;
    auto settings = tolvo::standalone::openSettings (settingsFile(), &aside);
    EXPECT_EQ (aside, juce::File());
    EXPECT_EQ (settings->getXmlValue ("audioSetup")->getStringAttribute ("deviceType"), "ALSA");
    EXPECT_EQ (settings->getValue ("filterState"), state.toBase64Encoding());
    EXPECT_EQ (settings->getIntValue ("windowX"), 12);
}

TEST (WrapperSettings, TheStateIsDecodedAsTheFrameworkDecodesIt)
{
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    juce::Random random (52);
    // The sizes cover each remainder after division by 3, where the last character carries a
    // different number of spare bits: 1 byte takes 2 characters, 2 take 3 and 3 take 4.
    for (int size : { 1, 2, 3, 4, 5, 17, 100, 4096 })
    {
        juce::MemoryBlock block (static_cast<size_t> (size));
        random.fillBitsRandomly (block.getData(), block.getSize());
        auto text = block.toBase64Encoding();
        // The cut falls after the dot even at size 1, where the text has 4 characters and is split
        // at 2, so the size prefix stays whole.
        text = text.substring (0, text.length() / 2) + " \n*" + text.substring (text.length() / 2); // characters passed over
        std::vector<unsigned char> ours;
        ASSERT_TRUE (tolvo::state::decodeBlockText (text.toStdString(), 1 << 20, ours)) << size;
        juce::MemoryBlock theirs;
        ASSERT_TRUE (theirs.fromBase64Encoding (text));
        EXPECT_EQ (juce::MemoryBlock (ours.data(), ours.size()), theirs) << size;
    }
}

TEST (WrapperSettings, AWindowPlaceNoDisplayHoldsIsForgotten)
{
    // The two ends of the int range, a number beyond it, and two texts that are not plain whole
    // numbers, though a lenient reader would take 12 from the last.
    for (const char* x : { "2147483647", "-2147483648", "99999999999", "1e9", "12px" })
    {
        TempHome home;
        {
            auto settings = tolvo::standalone::openSettings (settingsFile());
            settings->setValue ("windowX", x);
            settings->setValue ("windowY", 40);
            settings->setValue ("lastStateFile", "/home/someone/beat.tolvo");
        }
        juce::File aside;
        auto settings = tolvo::standalone::openSettings (settingsFile(), &aside);
        EXPECT_EQ (aside, juce::File()) << x;
        // The two coordinates go together: 40 is a usable windowY, but is dropped with its bad
        // partner. The rest of the file stays, and nothing is set aside.
        EXPECT_FALSE (settings->containsKey ("windowX")) << x;
        EXPECT_FALSE (settings->containsKey ("windowY")) << x;
        EXPECT_EQ (settings->getValue ("lastStateFile"), "/home/someone/beat.tolvo");
    }
    TempHome home;
    {
        auto settings = tolvo::standalone::openSettings (settingsFile());
        // A second display can lie left of or below the main one, so a negative or large
        // coordinate within reason has to survive.
        settings->setValue ("windowX", -300);
        settings->setValue ("windowY", 2000);
    }
    auto settings = tolvo::standalone::openSettings (settingsFile());
    EXPECT_EQ (settings->getIntValue ("windowX"), -300);
    EXPECT_EQ (settings->getIntValue ("windowY"), 2000);
}

TEST (WrapperSettings, EachBadFileKeepsItsOwnNumberedName)
{
    TempHome home;
    const auto folder = settingsFile().getParentDirectory();
    // The numbering starts at 2: the three files become .bad, .bad.2 and .bad.3. The digit at the
    // end of each file's text tells them apart afterwards.
    for (int i = 0; i < 3; ++i)
    {
        write (bytesOf ("<?\?><PROPERTIES><?\?>" + std::to_string (i)));
        juce::File aside;
        tolvo::standalone::openSettings (settingsFile(), &aside);
        EXPECT_EQ (aside.getFileName(), i == 0 ? juce::String ("mv-beatbox-1.settings.bad")
                                               : "mv-beatbox-1.settings.bad." + juce::String (i + 1));
    }
    // Still the first file's text, so the later ones did not overwrite it.
    EXPECT_TRUE (folder.getChildFile ("mv-beatbox-1.settings.bad").loadFileAsString().endsWith ("0"));
    EXPECT_TRUE (folder.getChildFile ("mv-beatbox-1.settings.bad.3").loadFileAsString().endsWith ("2"));

    // A folder in the file's place is moved aside as well.
    ASSERT_TRUE (settingsFile().createDirectory().wasOk());
    juce::File aside;
    auto settings = tolvo::standalone::openSettings (settingsFile(), &aside);
    EXPECT_TRUE (aside.isDirectory());
    // Without a changed value saveIfNeeded would return true and write nothing. The change makes
    // it write, which works only if the folder has left the path.
    settings->setValue ("windowX", 1);
    EXPECT_TRUE (settings->saveIfNeeded());
    EXPECT_TRUE (settingsFile().existsAsFile());
}
} // namespace
