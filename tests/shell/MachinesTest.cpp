/*
 * Pins the machine registry and the TR-808's description to literal values, so a change to an id,
 * a hash, a voice or an artwork size has to be made here too. Lookups hand out pointers and
 * references to shared descriptions, which is why some checks compare addresses instead of
 * contents. The artwork tests build on one another: one fixes the order and sizes of the places,
 * and the template test uses those sizes to work out the slot text it expects, then parses the
 * template with one slot opened.
 */
#include "shell/Artwork.h"
#include "shell/Machines.h"
#include "tr808/processor/TR808Description.h"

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

    // Near misses in case, emptiness, a trailing space, punctuation and a cut-off end show that
    // the lookup neither folds case, trims nor matches prefixes.
    for (const char* id : {"TR808", "", "tr808 ", "tr-808", "tr80"})
        EXPECT_EQ(tolvo::findMachine(id), nullptr) << id;
    EXPECT_EQ(tolvo::machines().size(), 1u);
}

TEST(MachineRegistry, PluginNameSetsOnlyThePrefix)
{
    const auto& own = tolvo::drivers::tr808();
    // The driver's own description has an empty prefix while the registry's entry has one, so the
    // two are separate objects and the plugin name must not leak back into the shared description.
    EXPECT_TRUE(own.artwork.prefix.isEmpty());
    const auto named = tolvo::withPluginName(own, "abc");
    EXPECT_EQ(named.artwork.prefix, "abc");
    EXPECT_EQ(named.id, own.id);
    EXPECT_EQ(named.artwork.places.size(), own.artwork.places.size());
    // Both sides are character pointers, so this asks that the copy refers to the same template
    // text, not to an equal one.
    EXPECT_EQ(named.artwork.blank, own.artwork.blank);
}

TEST(TR808Description, NamesAndVoices)
{
    const auto& m = tolvo::drivers::tr808();
    EXPECT_EQ(m.id, "tr808");
    const std::vector<juce::String> voices{"BD", "SD", "LT/LC", "MT/MC", "HT/HC", "RS/CL",
                                           "CP/MA", "CB", "CY", "OH", "CH"};
    EXPECT_EQ(m.voices, voices);
    EXPECT_FALSE(m.stereoVoices);
    EXPECT_TRUE(m.inputName.isEmpty());
    EXPECT_EQ(&tolvo::drivers::tr808(), &m);
}

// What the shell shows of a text: one non-empty line, no stray spaces at its ends.
bool oneLine(const juce::String& text)
{
    // Each condition covers a gap in the others: an empty text equals its own trim, and trim
    // leaves a line break or tab in the middle of a text alone.
    return text.isNotEmpty() && text == text.trim() && !text.containsAnyOf("\r\n\t");
}

TEST(TR808Description, CpuRom)
{
    const auto& m = tolvo::drivers::tr808();
    const auto& roms = m.roms;
    ASSERT_EQ(roms.size(), 1u);
    const auto& r = roms[0];
    EXPECT_EQ(r.name, "d650c-085.ic4");
    EXPECT_EQ(r.size, 2048);
    EXPECT_EQ(r.sha1, "eddac7af6396c3f220914d9cad2c9e398872b034");
    EXPECT_EQ(r.crc, "06f0c405");
    EXPECT_TRUE(r.optional);

    // The texts the shell shows: single lines, and the lists as "Topic: what" lines.
    for (const juce::String* text : {&m.name, &m.description, &r.without, &r.label, &r.modeName, &r.about})
        EXPECT_TRUE(oneLine(*text)) << text->quoted();
    for (const juce::StringArray* list : {&r.worksWithout, &r.lacksWithout})
    {
        EXPECT_FALSE(list->isEmpty());
        for (const auto& line : *list)
        {
            EXPECT_TRUE(oneLine(line)) << line.quoted();
            // A result of -1 means no separator and 0 means nothing before it, so anything above 0
            // proves there is a topic.
            EXPECT_GT(line.indexOf(": "), 0) << line.quoted();
        }
    }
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
    // This has to stop the test on a mismatch, because the loop below uses the index of a place to
    // read rows.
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

// The blank template draws nothing as it stands; each place has a commented-out slot which, once
// the user uncomments it, makes that place's mark in the place's box.
TEST(TR808Description, BlankTemplateSlots)
{
    const auto& a = tolvo::drivers::tr808().artwork;
    ASSERT_NE(a.blank, nullptr);
    const auto text = juce::String::fromUTF8(a.blank);
    const auto marksOf = [](const juce::String& svg) {
        // The byte count leaves out the terminating zero, so the parser gets just the SVG text.
        const juce::MemoryBlock bytes(svg.toRawUTF8(), svg.getNumBytesAsUTF8());
        return tolvo::Artwork::parse(&bytes).marks;
    };
    EXPECT_TRUE(marksOf(text).empty()) << "every slot is commented out";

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
        // The origins are matched to the places by index, so a different order stops the test
        // before wrong coordinates are compared.
        ASSERT_EQ(p.id, origins[i].id);
        auto f2 = [](float v) { return juce::String(v, 2); };
        const auto x0 = origins[i].x, y0 = origins[i].y;
        // The comment's heading is rebuilt with two decimals; for roland it reads x 330.80 to
        // 411.20, since 330.8 + 80.4 = 411.2, and y 31.50 to 43.70.
        const auto head = "<!-- Slot \"" + p.id + "\": x " + f2(x0) + " to " + f2(x0 + p.width) + ", y " + f2(y0)
                          + " to " + f2(y0 + p.height) + " (" + f2(p.width) + " x " + f2(p.height) + ")";
        const auto rect = "<rect x=\"" + f2(x0) + "\" y=\"" + f2(y0) + "\" width=\"" + f2(p.width) + "\" height=\""
                          + f2(p.height) + "\"/>";
        // The search starts at the end of the previous slot, so the slots must stand in the order
        // of the places, each heading after an empty line.
        const int at = text.indexOf(from, "\n\n" + head + "\n");
        ASSERT_GE(at, 0) << head;
        const int group = text.indexOf(at, "<g id=\"" + p.id + "\">");
        const int r = text.indexOf(at, rect);
        const int close = text.indexOf(at, "\n-->\n");
        // A missing piece gives -1, which breaks one of these comparisons, so they check presence
        // as well as order: heading, group, rectangle, end of comment.
        EXPECT_LT(at, group);
        EXPECT_LT(group, r) << rect;
        EXPECT_LT(r, close);

        // Uncomments one slot by cutting two pieces: the heading line after the two newlines at
        // the match, and the five characters that end the comment. It starts from the untouched
        // text each time, so the other slots stay commented out and exactly one mark is expected.
        const auto opened = text.substring(0, at + 2) + text.substring(at + 2 + head.length() + 1, close)
                            + text.substring(close + 5);
        const auto marks = marksOf(opened);
        ASSERT_EQ(marks.size(), 1u) << p.id;
        EXPECT_EQ(marks[0].id, p.id);
        const auto b = marks[0].outline.getBounds();
        EXPECT_NEAR(b.getX(), x0, 1e-3);
        EXPECT_NEAR(b.getY(), y0, 1e-3);
        EXPECT_NEAR(b.getWidth(), p.width, 1e-3);
        EXPECT_NEAR(b.getHeight(), p.height, 1e-3);
        from = close;
    }
}
}
