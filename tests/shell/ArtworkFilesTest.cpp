/*
 * Checks how a machine's artwork is found in a ROM folder and what is then made of the find. The
 * search tests write files and zip archives into a temporary folder and compare what
 * findAllArtwork returns. That result, an ArtworkFound, is the input of addArtwork, artworkNote
 * and fingerprint, whose tests mostly fill one by hand so that they do not depend on the search.
 * The last test covers the removal of the blank template, which works on the folder directly. The
 * tests share no changing state: each starts from its own folder or its own copies.
 */
#include "shell/files/ArtworkFiles.h"
#include "shell/Machines.h"
#include "tr808/processor/TR808Description.h"

#include "ShellTestSupport.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace
{
using tolvo::romfolder::ArtworkFound;
using tolvo::test::TempFolder;
using tolvo::test::writeZip;
using tolvo::test::textBlock;

// A reference to the registered machine's own spec, so it may be held in a table; a test that
// needs a variant copies it first. The spec from tolvo::drivers::tr808() stands for the case
// without a prefix.
const tolvo::ArtworkSpec& spec808()
{
    return tolvo::findMachine("tr808")->artwork;   // with the plug-in name as prefix
}

// The least that counts as artwork with marks: one shape with an id. Search tests need it, since
// an SVG without marks is no candidate.
juce::MemoryBlock marked(const char* id = "roland")
{
    return textBlock(juce::String(R"(<svg xmlns="http://www.w3.org/2000/svg"><rect id=")") + id
                     + R"(" width="3" height="3"/></svg>)");
}

// A real encoded image, not just some bytes. Tests compare its data with a second call's, so the
// same image must encode to the same bytes each time.
juce::MemoryBlock pngBytes()
{
    juce::Image image(juce::Image::ARGB, 4, 4, true);
    image.clear(image.getBounds(), juce::Colours::red);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    return out.getMemoryBlock();
}

// Drops the data and path, so that one comparison covers which file won each place and the order
// of the places.
std::vector<std::pair<juce::String, juce::String>> placesOf(const ArtworkFound& f)
{
    std::vector<std::pair<juce::String, juce::String>> out;
    for (const auto& p : f.places)
        out.emplace_back(p.key, p.source);
    return out;
}

TEST(ArtworkMarksInSvg, WhatCountsAsAMark)
{
    struct Case
    {
        const char* what;
        juce::String text;
        bool marks;
    };
    // An id alone is not enough: it must sit on a shape, or on a group that holds a shape or text.
    // A group holding only a space stays unmarked. Depth, a namespace prefix and the case of the
    // root's name make no difference, but the root must be an svg element.
    const Case cases[] = {
        {"blank template", tolvo::drivers::kTR808BlankArtwork, false},
        {"a shape with an id", R"(<svg><rect id="roland" width="1" height="1"/></svg>)", true},
        {"an empty group with an id", R"(<svg><g id="roland"> </g></svg>)", false},
        {"a group with a shape", R"(<svg><g id="roland"><rect width="1" height="1"/></g></svg>)", true},
        {"a group with text", R"(<svg><g id="roland">TR</g></svg>)", true},
        {"an id deep down", R"(<svg><g><g><path id="p" d="M0 0"/></g></g></svg>)", true},
        {"an empty id", R"(<svg><rect id="" width="1" height="1"/></svg>)", false},
        {"prefixed root", R"(<x:SVG xmlns:x="a"><x:rect id="a"/></x:SVG>)", true},
        {"another root", R"(<html><rect id="a"/></html>)", false},
        {"not xml", "hello", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tolvo::romfolder::hasMarks(textBlock(c.text)), c.marks) << c.what;

    // An uncommented slot of the template is a mark.
    auto slot = juce::String(tolvo::drivers::kTR808BlankArtwork)
                    .replace("<!-- Slot \"roland\": x 330.80 to 411.20, y 31.50 to 43.70 (80.40 x 12.20)", "")
                    .replaceFirstOccurrenceOf("  </g>\n-->", "  </g>");
    // Both replacements must match the template's wording exactly. If neither does, the text is
    // still the blank template, which the table above expects to have no marks, and this fails.
    EXPECT_TRUE(tolvo::romfolder::hasMarks(textBlock(slot)));
}

TEST(ArtworkFolder, WholePanelSvgSearch)
{
    const auto blank = textBlock(tolvo::drivers::kTR808BlankArtwork);
    struct File
    {
        const char* path;
        juce::MemoryBlock data;
    };
    struct Case
    {
        const char* what;
        std::vector<File> files;
        const char* source;
    };
    // An empty source means nothing may be found. Where two files qualify, the first by source
    // path wins in plain character order, so "artwork/..." comes before "tr808.svg" and "B/"
    // before "b/", whatever order they were written in.
    const std::vector<Case> cases = {
        {"capitals in a subfolder", {{"sub/TR808.SVG", marked()}}, "sub/TR808.SVG"},
        {"blank template is no candidate", {{"tr808.svg", blank}}, ""},
        {"sorted by source", {{"tr808.svg", marked()}, {"artwork/tr808.svg", marked()}}, "artwork/tr808.svg"},
        {"capitals sort first", {{"b/tr808.svg", marked()}, {"B/tr808.svg", marked()}}, "B/tr808.svg"},
        {"inside the place folder", {{"artwork/tr808/tr808.svg", marked()}}, ""},
        {"other names", {{"tr808.svg.bak", marked()}, {"panel.svg", marked()}}, ""},
    };
    for (const auto& c : cases)
    {
        // A new folder for each case, or the files of an earlier row would be found again.
        TempFolder folder;
        for (const auto& f : c.files)
            folder.write(f.path, f.data);
        const auto found = tolvo::romfolder::findAllArtwork(folder(), spec808());
        EXPECT_EQ(found.svgSource, c.source) << c.what;
        // Source and data go together: a find has both, a miss has neither.
        EXPECT_EQ(found.svg.getSize() > 0, juce::String(c.source).isNotEmpty()) << c.what;
    }
}

TEST(ArtworkFolder, WholePanelSvgInZip)
{
    using tolvo::test::ZipEntry;
    struct Case
    {
        const char* what;
        const char* archive;
        std::vector<ZipEntry> entries;
        const char* source;
    };
    // The archive must bear the machine's name, in any case. Inside it an SVG of that name is
    // taken first, and without one a lone SVG under any name; two unnamed ones are ambiguous and
    // give nothing. A named SVG without marks ends the search of the archive: a.svg does not step
    // in. The source is the archive's path followed by the entry's.
    const std::vector<Case> cases = {
        {"only SVG under another name", "x/TR808.zip", {{"readme.txt", textBlock("hi")}, {"inner/logo.svg", marked()}},
         "x/TR808.zip/inner/logo.svg"},
        {"two SVGs, neither named", "tr808.zip", {{"a.svg", marked()}, {"b.svg", marked()}}, ""},
        {"the named one wins", "tr808.zip", {{"a.svg", marked()}, {"deep/TR808.svg", marked()}, {"b.svg", marked()}},
         "tr808.zip/deep/TR808.svg"},
        {"named one without marks", "tr808.zip", {{"tr808.svg", textBlock("<svg/>")}, {"a.svg", marked()}}, ""},
        {"another archive name", "other.zip", {{"tr808.svg", marked()}}, ""},
        {"the place archive", "artwork/tr808.zip", {{"tr808.svg", marked()}}, ""},
    };
    for (const auto& c : cases)
    {
        TempFolder folder;
        writeZip(folder().getChildFile(c.archive), c.entries);
        const auto found = tolvo::romfolder::findAllArtwork(folder(), spec808());
        EXPECT_EQ(found.svgSource, c.source) << c.what;
    }
}

// Each place takes its first usable file: from the place folder, then the place archive, then a
// prefixed name anywhere in the tree. So maker has an SVG and a PNG in the folder and takes the
// SVG, name falls through to the archive, and tagline reaches the prefixed file two folders down.
TEST(ArtworkFolder, PlaceFilesByStep)
{
    TempFolder folder;
    folder.write("artwork/tr808/maker.svg", marked());
    folder.write("artwork/tr808/maker.png", pngBytes());
    folder.write("artwork/tr808/MODEL.PNG", pngBytes());
    folder.write("artwork/tr808/name.svg", juce::MemoryBlock());           // empty: next step
    folder.write("artwork/tr808/sub/tagline.svg", marked());                // not directly in the folder
    writeZip(folder().getChildFile("artwork/tr808.zip"), {{"x/name.png", pngBytes()}});
    folder.write("deep/er/MV-BEATBOX-1-tagline.svg", marked());

    const auto found = tolvo::romfolder::findAllArtwork(folder(), spec808());
    // The order matters: name from the archive stands before model from the folder, so places are
    // not grouped by the step that found them.
    const std::vector<std::pair<juce::String, juce::String>> expected{
        {"maker", "artwork/tr808/maker.svg"},
        {"name", "artwork/tr808.zip/x/name.png"},
        {"model", "artwork/tr808/MODEL.PNG"},
        {"tagline", "deep/er/MV-BEATBOX-1-tagline.svg"},
    };
    EXPECT_EQ(placesOf(found), expected);
    ASSERT_EQ(found.places.size(), 4u);
    // A loose file keeps its path on disk; an archive entry has no path and is known by its source
    // and data only.
    EXPECT_EQ(found.places[0].path, folder().getChildFile("artwork/tr808/maker.svg"));
    EXPECT_EQ(found.places[1].path, juce::File());
    EXPECT_EQ(found.places[1].data, pngBytes());
    EXPECT_TRUE(found.svgSource.isEmpty());
}

// The same two files are searched twice. Without a prefix neither counts, as both lie outside the
// place folder; with it one place is found.
TEST(ArtworkFolder, WithoutPrefixOnlyThePlaceFolderAndArchive)
{
    TempFolder folder;
    folder.write("mv-beatbox-1-maker.svg", marked());
    folder.write("maker.svg", marked());
    EXPECT_TRUE(tolvo::romfolder::findAllArtwork(folder(), tolvo::drivers::tr808().artwork).places.empty());
    EXPECT_EQ(tolvo::romfolder::findAllArtwork(folder(), spec808()).places.size(), 1u);
}

TEST(ArtworkFolder, NoFolderFindsNothing)
{
    // First no folder at all, then a path to one that does not exist: both must give an empty
    // result rather than fail.
    for (const auto& where : {juce::File(), juce::File("/nonexistent/tolvo/folder")})
    {
        const auto found = tolvo::romfolder::findAllArtwork(where, spec808());
        EXPECT_TRUE(found.svg.isEmpty());
        EXPECT_TRUE(found.places.empty());
    }
}

TEST(ArtworkFolder, AddArtworkFilesBytesUnderTheirNames)
{
    ArtworkFound found;
    found.svg = marked();
    found.svgSource = "tr808.svg";
    found.places.push_back({"maker", pngBytes(), "artwork/tr808/maker.png", juce::File("/x/maker.png")});
    tolvo::RomSet set;
    // The SVG is filed under the spec's file name and a place under "artwork/" and its key,
    // without the extension. The place's path is given here, yet its source in the set must still
    // be an empty File. The path need not exist, because the bytes are already in the find.
    tolvo::romfolder::addArtwork(set, spec808(), found);
    EXPECT_EQ(set.files.at("tr808.svg"), marked());
    EXPECT_EQ(set.files.at("artwork/maker"), pngBytes());
    EXPECT_EQ(set.sources.at("tr808.svg"), juce::File());
    EXPECT_EQ(set.sources.at("artwork/maker"), juce::File());
    EXPECT_EQ(set.files.size(), 2u);
}

TEST(ArtworkNote, Sentences)
{
    // The spec variants and finds are named locals because the table below holds references to
    // them.
    auto noPlaces = spec808();
    noPlaces.places.clear();
    auto noFile = spec808();
    noFile.file = "";
    const auto noPrefix = tolvo::drivers::tr808().artwork;

    ArtworkFound nothing;
    ArtworkFound svgOnly;
    svgOnly.svg = marked();
    svgOnly.svgSource = "tr808.zip/tr808.svg";
    // The path is what tells the two kinds apart: with one, the note names the folder part of the
    // source, without one, the archive.
    auto loose = [](const char* key, const char* source) {
        return tolvo::PlaceFile{key, textBlock("x"), source, juce::File("/r/" + juce::String(source))};
    };
    auto zipped = [](const char* key, const char* source) {
        return tolvo::PlaceFile{key, textBlock("x"), source, juce::File()};
    };
    // Three places from two origins: maker and name share the ROM folder, which is named once, and
    // the archive keeps its own spelling. The fourth is left to the SVG.
    ArtworkFound example = svgOnly;
    example.svgSource = "tr808.svg";
    example.places = {loose("maker", "mv-beatbox-1-maker.svg"), loose("name", "mv-beatbox-1-name.svg"),
                      zipped("model", "artwork/TR808.ZIP/model.png")};
    ArtworkFound all;
    all.places = {loose("maker", "artwork/tr808/maker.svg"), loose("name", "artwork/tr808/name.png"),
                  zipped("model", "artwork/tr808.zip/m/model.svg"), loose("tagline", "a\\b\\mv-beatbox-1-tagline.png")};
    all.svg = marked();
    all.svgSource = "tr808.svg";

    struct Case
    {
        const tolvo::ArtworkSpec& spec;
        const ArtworkFound& found;
        juce::String sentence;
    };
    // A spec without a file name gives no note even when an SVG was found. Once all four places
    // have files, the SVG is not mentioned although it is there. Backslashes in a source count as
    // folder separators and are shown as they are.
    const Case cases[] = {
        {noFile, svgOnly, ""},
        {noPlaces, svgOnly, "Artwork: tr808.zip/tr808.svg."},
        {noPlaces, nothing, "No artwork pack: the panel's brand marks come from tr808.svg in your ROM folder."},
        {noPrefix, nothing,
         "No artwork: the panel's brand marks come from your own files, in artwork/tr808/ in your ROM folder (ROMs on "
         "the bar lists them)."},
        {spec808(), nothing,
         "No artwork: the panel's brand marks come from your own files, named like mv-beatbox-1-maker.svg, in your ROM "
         "folder (ROMs on the bar lists them)."},
        {spec808(), example,
         "Artwork: 3 of 4 places from your ROM folder and artwork/TR808.ZIP, the others from tr808.svg."},
        {spec808(), all,
         "Artwork: 4 of 4 places from artwork/tr808/ and artwork/tr808.zip and a\\b\\."},
        {spec808(), svgOnly, "Artwork: tr808.zip/tr808.svg."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tolvo::romfolder::artworkNote(c.spec, c.found), c.sentence);
}

TEST(ArtworkNote, FromAFolder)
{
    TempFolder folder;
    folder.write("mv-beatbox-1-maker.svg", marked());
    folder.write("mv-beatbox-1-name.png", pngBytes());
    writeZip(folder().getChildFile("artwork/tr808.zip"), {{"model.svg", marked()}});
    folder.write("tr808.svg", marked("tr808"));
    // The sentence from a real search: three places have files of their own, so only tagline is
    // left to tr808.svg.
    const auto found = tolvo::romfolder::findAllArtwork(folder(), spec808());
    EXPECT_EQ(tolvo::romfolder::artworkNote(spec808(), found),
              "Artwork: 3 of 4 places from your ROM folder and artwork/tr808.zip, the others from tr808.svg.");
}

TEST(ArtworkFingerprint, Lines)
{
    ArtworkFound nothing;
    // The SVG's line is there even when nothing was found: an empty source, a space and the hash
    // of no bytes.
    EXPECT_EQ(tolvo::romfolder::fingerprint(nothing), " da39a3ee5e6b4b0d3255bfef95601890afd80709");

    ArtworkFound found;
    found.svg = textBlock("abc");
    found.svgSource = "tr808.svg";
    found.places.push_back({"maker", textBlock("abc"), "artwork/tr808/maker.svg", juce::File()});
    const auto print = tolvo::romfolder::fingerprint(found);
    // One line for each file, source then hash, with no line break after the last. Both files hold
    // the same text, so only their sources differ.
    EXPECT_EQ(print, "tr808.svg a9993e364706816aba3e25717850c26c9cd0d89d\n"
                     "artwork/tr808/maker.svg a9993e364706816aba3e25717850c26c9cd0d89d");

    auto changed = found;
    changed.places[0].data = textBlock("abd");
    EXPECT_NE(tolvo::romfolder::fingerprint(changed), print);
    // Starts again from the original, so that the source is the only difference and must change
    // the fingerprint by itself.
    changed = found;
    changed.places[0].source = "artwork/tr808/maker.png";
    EXPECT_NE(tolvo::romfolder::fingerprint(changed), print);
}

TEST(BlankArtwork, OnlyAnUntouchedTopLevelCopyIsRemoved)
{
    const juce::String blank = tolvo::drivers::kTR808BlankArtwork;
    juce::MemoryBlock utf16;
    {
        // The inner scope ends the stream before the block is used, as the stream trims the block
        // to the written size only when flushed or destroyed.
        juce::MemoryOutputStream out(utf16, false);
        // The null line ending leaves the template's line breaks as they are; changed ones would
        // make the copy count as edited.
        out.writeText(blank, true, true, nullptr);
    }
    struct Case
    {
        const char* what;
        const char* path;
        juce::MemoryBlock data;
        bool removed;
    };
    // The text is compared, not the bytes, so a UTF-16 copy is still untouched. Any change to the
    // text keeps the file: one letter, an added line, or other line ends.
    const Case cases[] = {
        {"untouched", "tr808.svg", textBlock(blank), true},
        {"untouched, UTF-16", "tr808.svg", utf16, true},
        {"edited", "tr808.svg", textBlock(blank.replace("Slot \"roland\"", "Slot \"rolanD\"")), false},
        {"one more line", "tr808.svg", textBlock(blank + "\n"), false},
        {"CR LF line ends", "tr808.svg", textBlock(blank.replace("\n", "\r\n")), false},
        {"elsewhere in the tree", "sub/tr808.svg", textBlock(blank), false},
    };
    for (const auto& c : cases)
    {
        TempFolder folder;
        const auto file = folder.write(c.path, c.data);
        tolvo::romfolder::removeBlankArtwork(folder(), spec808());
        EXPECT_EQ(!file.exists(), c.removed) << c.what;
    }

    TempFolder folder;
    const auto file = folder.write("tr808.svg", textBlock(blank));
    auto noBlank = spec808();
    // With no template to compare against nothing may be removed, though the file is an exact copy
    // of one.
    noBlank.blank = nullptr;
    tolvo::romfolder::removeBlankArtwork(folder(), noBlank);
    EXPECT_TRUE(file.exists());
}
}
