#include "shell/Platform.h"
#include "shell/RomLocation.h"
#include "shell/Settings.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using tolvo::test::TempHome;

TEST(SettingsStore, FirstRunReadsDefaults)
{
    TempHome home;
    EXPECT_FALSE(tolvo::romPromptAnswered("tr808"));
    EXPECT_TRUE(tolvo::settings()->getAllProperties().size() == 0);
}

TEST(SettingsStore, FileLivesInTheConfigFolder)
{
    TempHome home;
    EXPECT_EQ(tolvo::settingsFile(), home.config().getChildFile("Tolvo/Tolvo.settings"));
    tolvo::setRomPromptAnswered("tr808", true);
    EXPECT_TRUE(home.config().getChildFile("Tolvo/Tolvo.settings").existsAsFile());

    // Without XDG_CONFIG_HOME (or with a relative one) the folder is ~/.config/Tolvo.
    for (const char* xdg : {(const char*) nullptr, "relative/config", ""})
    {
        if (xdg == nullptr)
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", xdg, 1);
        EXPECT_EQ(tolvo::platform::supportFolder(), home.home().getChildFile(".config/Tolvo"));
        EXPECT_EQ(tolvo::romfolder::defaultLocation(), home.home().getChildFile(".config/Tolvo/ROMs"));
    }
}

TEST(SettingsStore, PromptFlagRoundTripsUnderItsKey)
{
    TempHome home;
    tolvo::setRomPromptAnswered("tr808", true);
    EXPECT_TRUE(tolvo::romPromptAnswered("tr808"));
    EXPECT_FALSE(tolvo::romPromptAnswered("TR808"));
    EXPECT_TRUE(tolvo::settings()->getBoolValue("romPromptAnswered.tr808", false));

    tolvo::setRomPromptAnswered("tr808", false);
    EXPECT_FALSE(tolvo::romPromptAnswered("tr808"));
    EXPECT_TRUE(tolvo::settings()->containsKey("romPromptAnswered.tr808"));
}

TEST(SettingsStore, KeysAreCaseSensitive)
{
    TempHome home;
    {
        auto s = tolvo::settings();
        s->setValue("romFolder.tr808", "/a");
        s->setValue("romFolder.TR808", "/b");
        s->saveIfNeeded();
    }
    auto s = tolvo::settings();
    EXPECT_EQ(s->getValue("romFolder.tr808"), "/a");
    EXPECT_EQ(s->getValue("romFolder.TR808"), "/b");
}

TEST(SettingsStore, ReleaseSavesWhatWasNotSaved)
{
    TempHome home;
    tolvo::settings()->setValue("stateFile", "/tmp/x.tolvo");
    EXPECT_EQ(tolvo::settings()->getValue("stateFile"), "/tmp/x.tolvo");
}

TEST(SettingsStore, UnreadableFileReadsAsEmpty)
{
    TempHome home;
    auto f = tolvo::settingsFile();
    f.getParentDirectory().createDirectory();
    f.replaceWithText("<<< not a settings file");
    EXPECT_FALSE(tolvo::romPromptAnswered("tr808"));
    EXPECT_TRUE(tolvo::settings()->getBoolValue("updateCheck", true));
}

TEST(SettingsStore, WritesFromTwoThreadsAreAllKept)
{
    TempHome home;
    constexpr int kPerThread = 40;
    auto writer = [](const char* prefix) {
        for (int i = 0; i < kPerThread; ++i)
        {
            auto s = tolvo::settings();
            s->setValue(juce::String(prefix) + juce::String(i), i);
            s->saveIfNeeded();
        }
    };
    std::thread a(writer, "a.");
    std::thread b(writer, "b.");
    a.join();
    b.join();

    auto s = tolvo::settings();
    for (const char* prefix : {"a.", "b."})
        for (int i = 0; i < kPerThread; ++i)
            EXPECT_EQ(s->getIntValue(juce::String(prefix) + juce::String(i), -1), i) << prefix << i;
}

// Which folder a machine's ROMs come from, given what the settings hold.
TEST(RomFolderLocation, StoredValuesAndFallBacks)
{
    TempHome home;
    const auto dflt = tolvo::romfolder::defaultLocation();
    const auto homeDir = home.home();
    struct Case
    {
        const char* own;   // "romFolder.tr808", null: absent
        const char* last;  // "romFolder", null: absent
        juce::File expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, dflt},
        {"/music/roms", "/other", juce::File("/music/roms")},
        {"", "~/roms", homeDir.getChildFile("roms")},
        {nullptr, "/last/chosen", juce::File("/last/chosen")},
        {"relative/folder", "bare", dflt},
        {"~", nullptr, homeDir},
        {"\xc3\xa9/x", nullptr, dflt},
    };
    for (const auto& c : cases)
    {
        {
            auto s = tolvo::settings();
            s->clear();
            if (c.own != nullptr)
                s->setValue("romFolder.tr808", juce::String::fromUTF8(c.own));
            if (c.last != nullptr)
                s->setValue("romFolder", juce::String::fromUTF8(c.last));
            s->saveIfNeeded();
        }
        EXPECT_EQ(tolvo::romfolder::location("tr808"), c.expected)
            << (c.own ? c.own : "(none)") << " / " << (c.last ? c.last : "(none)");
    }
}

TEST(RomFolderLocation, SetLocationStoresBothKeys)
{
    TempHome home;
    tolvo::romfolder::setLocation("tr808", juce::File("/data/roms"));
    auto s = tolvo::settings();
    EXPECT_EQ(s->getValue("romFolder"), "/data/roms");
    EXPECT_EQ(s->getValue("romFolder.tr808"), "/data/roms");
}

TEST(RomFolderLocation, KeepLocationOnlyFillsAnAbsentKey)
{
    TempHome home;
    tolvo::romfolder::keepLocation("tr808", juce::File("/first"));
    tolvo::romfolder::keepLocation("tr808", juce::File("/second"));
    {
        auto s = tolvo::settings();
        EXPECT_EQ(s->getValue("romFolder.tr808"), "/first");
        EXPECT_FALSE(s->containsKey("romFolder"));
        s->setValue("romFolder.tr808", "");
        s->saveIfNeeded();
    }
    tolvo::romfolder::keepLocation("tr808", juce::File("/third"));
    auto s = tolvo::settings();
    EXPECT_TRUE(s->containsKey("romFolder.tr808"));
    EXPECT_EQ(s->getValue("romFolder.tr808"), "");
}
}
