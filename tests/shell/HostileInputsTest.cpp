// Hostile outside files: each case runs in a child process, so a crash or a hang is reported as
// a failure of that case; the readers must return the sound result (no picture, no marks, no
// artwork, default settings).

#include "shell/Artwork.h"
#include "shell/Machines.h"
#include "shell/Settings.h"
#include "shell/ShellState.h"
#include "shell/TolvoProcessor.h"
#include "shell/files/FolderWalk.h"
#include "shell/files/ArtworkFiles.h"
#include "shell/files/Picture.h"
#include "shell/files/Png.h"
#include "shell/files/RomFolder.h"
#include "shell/files/SafeSvg.h"
#include "shell/files/Sha1.h"
#include "tr808/processor/TR808Processor.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <sys/stat.h>

namespace
{
using tolvo::test::inChild;
using tolvo::test::TempFolder;
using tolvo::test::TempHome;

juce::MemoryBlock bytes(const std::string& s)
{
    return juce::MemoryBlock(s.data(), s.size());
}

juce::MemoryBlock pngOf(int w, int h)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    image.clear(image.getBounds(), juce::Colours::red);
    return tolvo::Png::encode(image);
}

juce::MemoryBlock jpegOf(int w, int h)
{
    juce::Image image(juce::Image::RGB, w, h, true);
    image.clear(image.getBounds(), juce::Colours::blue);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream(image, out);
    return out.getMemoryBlock();
}

juce::MemoryBlock cut(const juce::MemoryBlock& b, size_t n)
{
    return juce::MemoryBlock(b.getData(), std::min(n, b.getSize()));
}

juce::MemoryBlock flipped(juce::MemoryBlock b, size_t at)
{
    static_cast<juce::uint8*>(b.getData())[at] ^= 0x5a;
    return b;
}

std::string base64(const juce::MemoryBlock& b)
{
    return juce::Base64::toBase64(b.getData(), b.getSize()).toStdString();
}

std::string svg(const std::string& body)
{
    return R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="100" height="100">)"
           + body + "</svg>";
}

std::string repeated(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// A PNG libpng refuses: cut in its header, with a bad CRC, or with its image stream cut short.
juce::MemoryBlock truncatedHeader() { return cut(pngOf(64, 64), 30); }
juce::MemoryBlock badCrc() { return flipped(pngOf(64, 64), 30); }
juce::MemoryBlock cutStream()
{
    const auto png = pngOf(300, 300);
    return cut(png, png.getSize() - 40);
}

const char* const kMark = R"(<rect id="roland" x="10" y="10" width="30" height="20"/>)";

struct Row
{
    const char* what;
    juce::MemoryBlock data;
    bool pictureExpected;
    bool marksExpected;
};

std::vector<Row> svgRows()
{
    const auto embedded = [](const char* mime, const juce::MemoryBlock& b) {
        return svg(std::string(R"(<image width="40" height="40" xlink:href="data:)") + mime + ";base64,"
                   + base64(b) + "\"/>" + kMark);
    };
    return {
        {"processing instruction inside an element", bytes("<svg><??>1</svg>"), false, false},
        {"processing instruction after the declaration",
         bytes("<?xml version=\"1.0\"?><?x y?>" + svg(kMark)), false, false},
        {"processing instruction before the text", bytes(svg(std::string("<g><?pi?>text") + kMark + "</g>")), false,
         false},
        {"30000 tags named by a digit", bytes(svg(repeated("<1>", 30000))), false, false},
        {"30000 tags named by a dash", bytes(svg(repeated("<->", 30000))), false, false},
        {"30000 tags named by a dot", bytes(svg(repeated("<.>", 30000))), false, false},
        {"30000 tags after a blank", bytes(svg(repeated("< g>", 30000))), false, false},
        {"a single byte F4", bytes(svg(std::string(kMark) + "\xf4")), false, false},
        {"a trailing lead byte", bytes(svg(kMark) + "\xc3"), false, false},
        {"a NUL byte", bytes(svg(kMark) + std::string(1, '\0') + "<g>"), false, false},
        {"an entity of its own name's text", bytes(svg(std::string("&<g><g>;") + kMark)), false, false},
        {"an image scaled up and used 16 times",
         bytes(svg(R"(<defs><image id="i" width="4096" height="4096" xlink:href="data:image/png;base64,)"
                   + base64(pngOf(1, 1)) + "\"/></defs>" + repeated(R"(<use xlink:href="#i"/>)", 16) + kMark)),
         false, false},
        {"1000 rectangles over the whole picture",
         bytes(svg(repeated(R"(<rect width="100" height="100"/>)", 1000))), false, false},
        {"a path at 6.7e15", bytes(svg(R"(<path id="roland" d="M0 0 L6.7e15 0 L6.7e15 10 Z"/>)")), false, false},
        {"a group scaled far out", bytes(svg(R"x(<g id="roland" transform="scale(1e12)"><rect width="5" height="5"/></g>)x")),
         false, false},
        // Found by fuzzing: the SVG reader turned the shape's bounds into ints (undefined behaviour).
        {"a rectangle at 5.6e13",
         bytes(R"(<svg xmlns="httMingMediump:o/www.w.3ogr/2000/svg" width="100/2000/svg" width="" height="100">)"
               R"(<text x="10" y="10" font-size="%12">HelloRRRRRR="(0" y="20" fondddF:ddMllRRRRRRRRRRRRRSRRRRRR</text>)"
               R"(<rect id="roland" x="0" y="55555555555551" width="5" height="5"/></svg>)"),
         false, false},
        {"a rectangle scaled to 3e9",
         bytes(svg(R"x(<g transform="scale(1e9)"><rect id="roland" x="3" y="3" width="5" height="5"/></g>)x")), false,
         false},
        {"a thin arc grown past 1e9", bytes(svg(R"(<path id="roland" d="M0 0 A1000 1e-6 90 0 1 10 0"/>)")), false, false},
        // Found by fuzzing: the framework's number reader adds up an exponent's digits in an int.
        {"an exponent of 34 digits",
         bytes(R"(<svg xmlns="attp://www.w3.org/2000/svg" width="~00" height="000000000000000000000000000000e)"
               R"(000000000000000000000000000008198552921648689606"><text x="(0" y="20" font-size="12">Hello</text>)"
               R"(<rect id="roland" x="1" y="1" width="5" height="5"/></svg>)"),
         false, false},
        {"dashes of 0.001 along 100000 units",
         bytes(svg(R"(<path id="roland" d="M0 0 L100000 0" stroke="black" stroke-dasharray="0.001"/>)")), false, false},
        // Points and dash pieces are bounded over the whole drawing, and the renderer's edge tables
        // before anything is drawn.
        {"a polyline of 1,000,000 points", bytes(svg(R"(<polyline id="roland" points=")" + [] {
             std::string p;
             for (int i = 0; i < 1000000; ++i)
                 p += std::to_string(i % 90) + (i % 2 ? ",90 " : ",0 ");
             return p;
         }() + "\"/>")), false, false},
        {"1000 lines of 99000 dashes each", bytes(svg(repeated(
             R"(<path id="roland" d="M0 0 L99 0" stroke="black" stroke-dasharray="0.001"/>)", 1000))), false, false},
        {"a zigzag of 100,000 points across the whole height", bytes(svg(R"(<polygon id="roland" points=")" + [] {
             std::string p;
             for (int i = 0; i < 100000; ++i)
                 p += std::to_string(i * 0.0009) + (i % 2 ? ",90 " : ",0 ");
             return p;
         }() + "\"/>")), false, false},
        {"a gradient transform of 1e30",
         bytes(svg(R"x(<defs><linearGradient id="g" gradientTransform="scale(1e30)"><stop offset="0" stop-color="red"/>)x"
                   R"x(<stop offset="1" stop-color="blue"/></linearGradient></defs>)x"
                   R"x(<rect id="roland" x="1" y="1" width="50" height="50" fill="url(#g)"/>)x")),
         false, false},
        {"an element of 1000 attributes", bytes(svg(R"(<rect id="roland" x="1" y="1" width="5" height="5")" + [] {
             std::string a;
             for (int i = 0; i < 1000; ++i)
                 a += " a" + std::to_string(i) + "=\"1\"";
             return a;
         }() + "/>")), false, false},
        {"an attribute of 200,000 entity references",
         bytes(svg(std::string(R"(<rect id="roland" x="1" y="1" width="5" height="5" class=")") + repeated("&amp;", 200000) + "\"/>")),
         false, false},
        {"an embedded PNG cut in its header", bytes(embedded("image/png", truncatedHeader())), true, true},
        {"an embedded PNG with a bad CRC", bytes(embedded("image/png", badCrc())), true, true},
        {"an embedded PNG with its image stream cut", bytes(embedded("image/png", cutStream())), true, true},
        {"an embedded JPEG cut short", bytes(embedded("image/jpeg", cut(jpegOf(200, 200), 300))), true, true},
    };
}

// Every reader of SVG text returns promptly with the sound result.
TEST(HostileArtwork, SvgReaders)
{
    for (const auto& row : svgRows())
    {
        const auto result = inChild([&] {
            const auto picture = tolvo::Picture::load(row.data);
            const auto marks = tolvo::Artwork::parse(&row.data).marks;
            return (picture != nullptr) == row.pictureExpected && marks.empty() == !row.marksExpected;
        });
        EXPECT_EQ(result, "ok") << row.what;
    }
}

// The readers' results on rows where something stays: the shape is kept, the bad image is not.
// A good embedded PNG stays and is drawn.
TEST(HostileArtwork, BadEmbeddedImagesAreDroppedAndTheRestKept)
{
    const auto good = bytes(svg(R"(<image x="50" y="20" width="40" height="40" xlink:href="data:image/png;base64,)"
                                + base64(pngOf(4, 4)) + "\"/>"));
    const auto kept = tolvo::SafeSvg::parse(good);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(kept->getChildByName("image"), nullptr);
    const auto picture = tolvo::Picture::load(good);
    ASSERT_NE(picture, nullptr);
    EXPECT_NEAR(picture->visible.getX(), 50.0f, 0.5f);
    EXPECT_NEAR(picture->visible.getWidth(), 40.0f, 0.5f);

    // One use of a large image is fine; sixteen are over the pixel bound.
    const auto uses = [](int n) {
        return bytes(svg(R"(<defs><image id="i" width="4096" height="4096" xlink:href="data:image/png;base64,)"
                         + base64(pngOf(1, 1)) + "\"/></defs>" + repeated(R"(<use xlink:href="#i"/>)", n)));
    };
    EXPECT_NE(tolvo::SafeSvg::parse(uses(1)), nullptr);
    EXPECT_EQ(tolvo::SafeSvg::parse(uses(16)), nullptr);

    for (const auto& row : svgRows())
        if (row.pictureExpected)
        {
            const auto root = tolvo::SafeSvg::parse(row.data);
            ASSERT_NE(root, nullptr) << row.what;
            EXPECT_EQ(root->getChildByName("image"), nullptr) << row.what;
            EXPECT_NE(root->getChildByName("rect"), nullptr) << row.what;
        }
}

TEST(HostileArtwork, PngFiles)
{
    const std::pair<const char*, juce::MemoryBlock> rows[] = {
        {"cut in its header", truncatedHeader()},
        {"a bad CRC", badCrc()},
        {"its image stream cut", cutStream()},
    };
    for (const auto& row : rows)
        EXPECT_EQ(inChild([&] { return tolvo::Picture::load(row.second) == nullptr; }), "ok") << row.first;
}

// A ROM folder full of hostile files: the scan and the artwork search end with nothing taken.
TEST(HostileArtwork, RomFolderScan)
{
    TempFolder folder;
    const auto& spec = tolvo::findMachine("tr808")->artwork;
    const std::string marked = svg(kMark);
    folder.write("tr808.svg", bytes("<svg><??>1</svg>"));
    folder.write("deep/tr808.svg", bytes(svg(repeated("<1>", 30000))));
    folder.write("artwork/tr808/maker.png", truncatedHeader());
    folder.write("artwork/tr808/name.png", badCrc());
    folder.write("artwork/tr808/model.svg", bytes(svg(kMark) + "\xf4"));
    folder.write(spec.prefix + "-tagline.png", cutStream());
    tolvo::test::writeZip(folder().getChildFile("zips/tr808.zip"),
                          {{"\xff\xff\xff.svg", bytes(marked)}, {"a/\xc3.svg", bytes(marked)}});

    const auto result = inChild([&] {
        const auto found = tolvo::romfolder::findAllArtwork(folder(), spec);
        tolvo::RomSet set;
        tolvo::romfolder::addArtwork(set, spec, found);
        const auto art = tolvo::Artwork::load(set, spec);
        return found.svg.getSize() == 0 && art.marks.empty();
    });
    EXPECT_EQ(result, "ok");
}

// A 2048-byte dump of our own and the RomSpec that takes it, under the name "cpu".
std::pair<juce::MemoryBlock, tolvo::RomSpec> fakeRom(int mul, int add)
{
    juce::MemoryBlock rom(2048);
    for (size_t i = 0; i < rom.getSize(); ++i)
        static_cast<juce::uint8*>(rom.getData())[i] = juce::uint8(int(i) * mul + add);
    tolvo::RomSpec spec;
    spec.name = "cpu";
    spec.size = 2048;
    spec.sha1 = tolvo::sha1Hex(rom.getData(), rom.getSize());
    return {rom, spec};
}

// Zip entries whose names are not UTF-8 are skipped; the others are read.
TEST(HostileArtwork, ZipEntryNamesThatAreNotUtf8)
{
    TempFolder folder;
    const auto made = fakeRom(7, 3);
    const auto& rom = made.first;
    const auto& spec = made.second;

    struct Case
    {
        std::string name;
        bool found;
    };
    const Case cases[] = {{"\xff\xff\xff\xff", false}, {"rom\xf4", false}, {"r\xc3", false},
                          {"\xed\xa0\x80.bin", false}, {"ok/\xc3\xa9.bin", true}};
    for (const auto& c : cases)
    {
        const auto archive = folder().getChildFile("roms.zip");
        tolvo::test::writeZip(archive, {{c.name, rom, true}});
        const auto result = inChild([&] {
            std::vector<tolvo::RomSpec> missing;
            const auto set = tolvo::romfolder::load(folder(), {spec}, &missing);
            return (set.files.count("cpu") == 1) == c.found && missing.size() == (c.found ? 0u : 1u);
        });
        EXPECT_EQ(result, "ok") << juce::String::toHexString(c.name.data(), (int) c.name.size());
    }
}

juce::MemoryBlock binarySettings()
{
    juce::MemoryOutputStream out;
    out.write("CPRP", 4);
    {
        juce::GZIPCompressorOutputStream gz(out, 9);
        gz.writeInt(1 << 30);
        const juce::MemoryBlock zeros(1 << 20, true);
        for (int i = 0; i < 4; ++i)
            gz.write(zeros.getData(), zeros.getSize());
    }
    return out.getMemoryBlock();
}

std::string manyKeys(int n)
{
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n";
    for (int i = 0; i < n; ++i)
        s += "  <VALUE name=\"k" + std::to_string(i) + "\" val=\"1\"/>\n";
    return s + "</PROPERTIES>\n";
}

const char* const kGoodSettings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                                  "  <VALUE name=\"updateCheck\" val=\"0\"/>\n</PROPERTIES>\n";

// A corrupt settings file costs the settings, never the program: it reads as empty and the next
// write leaves a clean file.
TEST(HostileSettings, CorruptFilesReadAsEmpty)
{
    const std::pair<const char*, juce::MemoryBlock> rows[] = {
        {"an entity that refers to itself",
         bytes("<!DOCTYPE PROPERTIES [<!ENTITY a \"&a;\">]><PROPERTIES><VALUE name=\"updateCheck\" val=\"&a;\"/>"
               "</PROPERTIES>")},
        {"100000 nested elements",
         bytes("<PROPERTIES>" + repeated("<VALUE>", 100000) + repeated("</VALUE>", 100000) + "</PROPERTIES>")},
        {"a processing instruction before text", bytes("<PROPERTIES><??>1</PROPERTIES>")},
        {"a trailing lead byte", bytes(std::string(kGoodSettings) + "\xc3")},
        {"a compressed binary form", binarySettings()},
        {"the binary form", bytes(std::string("PROP") + std::string(4, '\0'))},
        {"over 1 MB", bytes(manyKeys(40000))},
        {"5000 keys", bytes(manyKeys(5000))},
        {"a comment", bytes("<PROPERTIES><!-- x --><VALUE name=\"updateCheck\" val=\"0\"/></PROPERTIES>")},
    };
    for (const auto& row : rows)
    {
        const auto& what = row.first;
        const auto& data = row.second;
        TempHome home;
        const auto file = tolvo::settingsFile();
        file.getParentDirectory().createDirectory();
        file.replaceWithData(data.getData(), data.getSize());
        const auto result = inChild([&] {
            {
                auto first = tolvo::settings();
                if (first->getAllProperties().size() != 0 || !first->getBoolValue("updateCheck", true))
                    return false;
            }
            tolvo::setRomPromptAnswered("tr808", true);
            juce::MemoryBlock written;
            file.loadFileAsData(written);
            auto s = tolvo::settings();
            return s->getAllProperties().size() == 1 && tolvo::romPromptAnswered("tr808")
                   && juce::String::createStringFromData(written.getData(), (int) written.getSize())
                          .contains("romPromptAnswered.tr808");
        });
        EXPECT_EQ(result, "ok") << what;
    }
}

TEST(HostileSettings, TheProgramsOwnFileIsRead)
{
    TempHome home;
    const auto file = tolvo::settingsFile();
    file.getParentDirectory().createDirectory();
    file.replaceWithText(kGoodSettings);
    EXPECT_FALSE(tolvo::settings()->getBoolValue("updateCheck", true));

    // Values with every character the writer escapes, and a byte-order mark.
    {
        auto s = tolvo::settings();
        s->setValue("stateFile", juce::String::fromUTF8("/a \"b\" <c> & 'd'\n\xc3\xa9\t/x.tolvo"));
        s->saveIfNeeded();
    }
    juce::MemoryBlock written;
    file.loadFileAsData(written);
    juce::MemoryBlock withMark("\xef\xbb\xbf", 3);
    withMark.append(written.getData(), written.getSize());
    file.replaceWithData(withMark.getData(), withMark.getSize());
    auto s = tolvo::settings();
    EXPECT_EQ(s->getValue("stateFile"), juce::String::fromUTF8("/a \"b\" <c> & 'd'\n\xc3\xa9\t/x.tolvo"));
    EXPECT_FALSE(s->getBoolValue("updateCheck", true));
}

// File and folder names that are not valid UTF-8, each followed by a long tail so that a string
// sized by decoding and filled by copying would overrun far.
std::vector<std::string> badNames()
{
    const std::string tail(200, 'x');
    return {"a\xc0\x80" + tail, "b\xe0\x80\x80" + tail, "c\xf0\x80\x80\x80" + tail, "d\xed\xa0\x80" + tail,
            "e\xff" + tail, "f\xc3", "\xc0\x80"};
}

// Writes bytes under a raw byte path (the framework's file functions would make text of it).
void writeRaw(const std::filesystem::path& path, const juce::MemoryBlock& data)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data.getData()), (std::streamsize) data.getSize());
}

// A ROM folder holding files and folders whose names are not UTF-8: every walk, scan and artwork
// search passes them over, and finds what has a usable name.
TEST(HostileRomFolder, NamesThatAreNotUtf8)
{
    TempFolder folder;
    const std::filesystem::path root = folder().getFullPathName().toStdString();
    const auto made = fakeRom(11, 5);
    const auto& rom = made.first;
    const auto& spec = made.second;
    const auto& artwork = tolvo::findMachine("tr808")->artwork;
    const auto places = tolvo::romfolder::placeFolder(folder(), artwork).getFullPathName().toStdString();

    for (const auto& name : badNames())
    {
        writeRaw(root / name, rom);
        writeRaw(root / (name + "-folder") / "inside.bin", rom);
        writeRaw(std::filesystem::path(places) / (name + ".svg"), bytes(svg(kMark)));
    }
    writeRaw(root / "zz" / "good.bin", rom);

    const auto result = inChild([&] {
        int visited = 0;
        tolvo::FolderWalk{}.run(folder(), [&](const juce::File&) { return ++visited > 0; });
        std::vector<tolvo::RomSpec> missing;
        const auto set = tolvo::romfolder::load(folder(), {spec}, &missing);
        const auto found = tolvo::romfolder::findAllArtwork(folder(), artwork);
        return visited == 1 && missing.empty() && set.sources.at("cpu") == folder().getChildFile("zz/good.bin")
               && found.places.empty();
    });
    EXPECT_EQ(result, "ok");
    std::filesystem::remove_all(root);
}

// One level of a folder, as the shell's file chooser lists it: names that are not UTF-8 (an
// overlong NUL, a byte FF) are left out, files and folders (links followed) are told apart, and a
// listing cut by its bounds says so.
TEST(HostileRomFolder, ListingWithNamesThatAreNotUtf8)
{
    TempFolder folder;
    const std::filesystem::path root = folder().getFullPathName().toStdString();
    writeRaw(root / "bad\xc0\x80name.bin", bytes("x"));
    writeRaw(root / "\xff-folder" / "inside.bin", bytes("x"));
    writeRaw(root / "good.bin", bytes("x"));
    writeRaw(root / "sub" / "inner.bin", bytes("x"));
    std::filesystem::create_directory_symlink(root / "sub", root / "link-to-sub");
    mkfifo((root / "pipe").c_str(), 0600);

    const auto result = inChild([&] {
        std::vector<tolvo::FolderWalk::Entry> entries;
        if (!tolvo::FolderWalk{}.list(folder(), entries))
            return false;
        std::map<juce::String, bool> seen;
        for (const auto& e : entries)
            seen[e.file.getFileName()] = e.folder;
        if (seen != std::map<juce::String, bool>{{"good.bin", false}, {"sub", true}, {"link-to-sub", true}})
            return false;
        tolvo::FolderWalk cut;
        cut.maxEntries = 2;
        return !cut.list(folder(), entries) && entries.size() <= 2;
    });
    EXPECT_EQ(result, "ok");
    std::filesystem::remove_all(root);
}

// The state texts of both processors: a processing instruction inside an element used to hang
// the framework's XML reader, and many distinct property names cost quadratic time. Each row
// is refused at once.
TEST(HostileState, RefusedWithoutHangOrCrash)
{
    TempHome home;
    const auto tr808 = [](const std::string& xml) {
        std::string b = "VC2!";
        const auto n = (juce::uint32) xml.size();
        for (int i = 0; i < 4; ++i)
            b += char((n >> (8 * i)) & 255);
        return b + xml;
    };
    std::string attributes = "<TR808";
    for (int i = 0; i < 400000; ++i)
        attributes += " a" + std::to_string(i) + "=\"1\"";
    attributes += "/>";
    std::string children = "<TR808>";
    for (int i = 0; i < 400000; ++i)
        children += "<P" + std::to_string(i) + "/>";
    children += "</TR808>";

    // The shell's binary tree form, written by hand: type, property count, properties (name and
    // an int value), child count.
    juce::MemoryOutputStream manyProperties;
    manyProperties.write("TOLVO", 6);
    manyProperties.writeCompressedInt(100000);
    for (int i = 0; i < 100000; ++i)
    {
        manyProperties.writeString("p" + juce::String(i));
        manyProperties.writeCompressedInt(5);
        manyProperties.writeByte(1);
        manyProperties.writeInt(i);
    }
    manyProperties.writeCompressedInt(0);

    const std::pair<const char*, juce::MemoryBlock> rows[] = {
        {"a processing instruction before text", bytes(tr808("<TR808><??>1</TR808>"))},
        {"a processing instruction after the declaration",
         bytes(tr808("<?xml version=\"1.0\"?><?x?><TR808/>"))},
        {"400000 attributes", bytes(tr808(attributes))},
        {"400000 children", bytes(tr808(children))},
        {"a shell state with 100000 properties", manyProperties.getMemoryBlock()},
    };
    for (const auto& row : rows)
    {
        const auto& what = row.first;
        const auto& data = row.second;
        const auto result = inChild(
            [&] {
                TolvoProcessor shell;
                shell.setStateInformation(data.getData(), (int) data.getSize());
                shell.machine()->setStateInformation(data.getData(), (int) data.getSize());
                return !TR808Processor::isStateBlob(data.getData(), data.getSize())
                       && !tolvo::state::readShellState(data.getData(), data.getSize()).isValid();
            },
            std::chrono::seconds(20));
        EXPECT_EQ(result, "ok") << what;
    }
}

// A corrupt settings file is set aside under a name of its own each time: earlier ones stay.
TEST(HostileSettings, EveryCorruptFileIsKept)
{
    TempHome home;
    const auto file = tolvo::settingsFile();
    file.getParentDirectory().createDirectory();
    const char* texts[] = {"<PROPERTIES><??>1</PROPERTIES>", "not XML", "<PROPERTIES>"};
    for (const char* text : texts)
    {
        file.replaceWithText(text);
        tolvo::settings();
    }
    const auto aside = [&](const char* suffix) { return file.getSiblingFile(file.getFileName() + suffix); };
    EXPECT_EQ(aside(".bad").loadFileAsString(), texts[0]);
    EXPECT_EQ(aside(".bad.2").loadFileAsString(), texts[1]);
    EXPECT_EQ(aside(".bad.3").loadFileAsString(), texts[2]);
}
}
