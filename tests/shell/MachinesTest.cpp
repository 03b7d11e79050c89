#include "shell/Machines.h"
#include "shell/TR808Description.h"

#include <gtest/gtest.h>

namespace
{
TEST(MachineRegistry, FindsMachinesByExactId)
{
    const auto* m = tolvo::findMachine("tr808");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m, &tolvo::machines().front());
    EXPECT_EQ(m->artwork.prefix, "mv-beatbox-1");
    EXPECT_EQ(tolvo::findMachine("tr808"), m);   // stable address

    for (const char* id : {"TR808", "", "tr808 ", "tr-808", "tr80"})
        EXPECT_EQ(tolvo::findMachine(id), nullptr) << id;
    EXPECT_EQ(tolvo::machines().size(), 1u);
}

TEST(MachineRegistry, PluginNameSetsOnlyThePrefix)
{
    const auto& own = tolvo::drivers::tr808();
    EXPECT_TRUE(own.artwork.prefix.isEmpty());
    const auto named = tolvo::withPluginName(own, "abc");
    EXPECT_EQ(named.artwork.prefix, "abc");
    EXPECT_EQ(named.id, own.id);
    EXPECT_EQ(named.artwork.places.size(), own.artwork.places.size());
    EXPECT_EQ(named.artwork.blank, own.artwork.blank);
}

TEST(TR808Description, NamesAndVoices)
{
    const auto& m = tolvo::drivers::tr808();
    EXPECT_EQ(m.id, "tr808");
    EXPECT_EQ(m.name, "Roland TR-808");
    EXPECT_EQ(m.description, "Rhythm Composer drum machine (1980)");
    const std::vector<juce::String> voices{"BD", "SD", "LT/LC", "MT/MC", "HT/HC", "RS/CL",
                                           "CP/MA", "CB", "CY", "OH", "CH"};
    EXPECT_EQ(m.voices, voices);
    EXPECT_FALSE(m.stereoVoices);
    EXPECT_TRUE(m.inputName.isEmpty());
    EXPECT_EQ(&tolvo::drivers::tr808(), &m);
}

TEST(TR808Description, CpuRom)
{
    const auto& roms = tolvo::drivers::tr808().roms;
    ASSERT_EQ(roms.size(), 1u);
    const auto& r = roms[0];
    EXPECT_EQ(r.name, "d650c-085.ic4");
    EXPECT_EQ(r.size, 2048);
    EXPECT_EQ(r.sha1, "eddac7af6396c3f220914d9cad2c9e398872b034");
    EXPECT_EQ(r.crc, "06f0c405");
    EXPECT_TRUE(r.optional);
    EXPECT_EQ(r.without, "voices only, played from MIDI, no sequencer");
    EXPECT_EQ(r.label, "CPU ROM");
    EXPECT_EQ(r.modeName, "Voice mode");
    EXPECT_EQ(r.about, "The sequencer program, in the uPD650C-085 CPU's 2 KB mask ROM (IC4). Roland's copyrighted "
                       "work, not included: Tolvo uses your own dump.");
    EXPECT_EQ(r.worksWithout, juce::StringArray({"Sound: the same as with the ROM",
                                                 "MIDI: notes; velocity 100 or more accents",
                                                 "Controls: every knob, with automation"}));
    EXPECT_EQ(r.lacksWithout,
              juce::StringArray({"Sequencer: none (pattern and track write and play, tap, the factory rhythms)",
                                 "Panel keys: no response", "Sync: none (host transport)"}));
}

TEST(TR808Description, ArtworkPlaces)
{
    const auto& a = tolvo::drivers::tr808().artwork;
    EXPECT_EQ(a.file, "tr808.svg");
    EXPECT_FLOAT_EQ(a.pixelsPerMm, 9.6f);
    struct Row
    {
        const char *key, *id, *label;
        float w, h;
    };
    const Row rows[] = {
        {"maker", "roland", "Roland logo", 80.4f, 12.2f},
        {"name", "rhythm_composer", "Rhythm Composer", 104.9f, 13.4f},
        {"model", "tr808", "TR-808", 30.7f, 7.0f},
        {"tagline", "computer_controlled", "Computer Controlled", 61.5f, 7.45f},
    };
    ASSERT_EQ(a.places.size(), std::size(rows));
    for (size_t i = 0; i < a.places.size(); ++i)
    {
        EXPECT_EQ(a.places[i].key, rows[i].key);
        EXPECT_EQ(a.places[i].id, rows[i].id);
        EXPECT_EQ(a.places[i].label, rows[i].label);
        EXPECT_FLOAT_EQ(a.places[i].width, rows[i].w);
        EXPECT_FLOAT_EQ(a.places[i].height, rows[i].h);
    }
}

// The blank template: 44 lines, one commented-out slot per place whose box matches the place.
TEST(TR808Description, BlankTemplateSlots)
{
    const auto& a = tolvo::drivers::tr808().artwork;
    ASSERT_NE(a.blank, nullptr);
    const auto text = juce::String::fromUTF8(a.blank);
    EXPECT_TRUE(text.endsWith("\n"));
    EXPECT_EQ(text.length() - text.removeCharacters("\n").length(), 44);
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
    EXPECT_TRUE(text.contains("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"508mm\" height=\"305mm\" "
                              "viewBox=\"0 0 508 305\">"));
    EXPECT_TRUE(text.endsWith("\n\n</svg>\n"));

    const struct
    {
        const char* id;
        float x, y;
    } origins[] = {{"roland", 330.8f, 31.5f},
                   {"rhythm_composer", 262.4f, 165.6f},
                   {"tr808", 381.5f, 168.8f},
                   {"computer_controlled", 350.6f, 179.9f}};
    int from = 0;
    for (size_t i = 0; i < a.places.size(); ++i)
    {
        const auto& p = a.places[i];
        ASSERT_EQ(p.id, origins[i].id);
        auto f2 = [](float v) { return juce::String(v, 2); };
        const auto x0 = origins[i].x, y0 = origins[i].y;
        const auto head = "<!-- Slot \"" + p.id + "\": x " + f2(x0) + " to " + f2(x0 + p.width) + ", y " + f2(y0)
                          + " to " + f2(y0 + p.height) + " (" + f2(p.width) + " x " + f2(p.height) + ")";
        const auto rect = "<rect x=\"" + f2(x0) + "\" y=\"" + f2(y0) + "\" width=\"" + f2(p.width) + "\" height=\""
                          + f2(p.height) + "\"/>";
        const int at = text.indexOf(from, "\n\n" + head + "\n");
        ASSERT_GE(at, 0) << head;
        const int group = text.indexOf(at, "<g id=\"" + p.id + "\">");
        const int r = text.indexOf(at, rect);
        const int close = text.indexOf(at, "\n-->\n");
        EXPECT_LT(at, group);
        EXPECT_LT(group, r) << rect;
        EXPECT_LT(r, close);
        from = close;
    }
}
}
