/*
 * Runs the ROM scan and the directory walk under it on real temporary folders, links and zip
 * archives. romfolder::load takes a folder and a list of specs, recognises dumps by size and SHA-1
 * whatever they are called, and returns their bytes and origins keyed by spec name. Specs without
 * a match go to an optional list, and an optional flag tells whether a bound cut the search short.
 * The FolderWalk tests pin the layer below: which files a visitor sees, what its return value
 * does, and how limits on depth, entries, time and the thread end a walk.
 */
#include "shell/files/FolderWalk.h"
#include "shell/files/RomFolder.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
using tolvo::test::TempFolder;
using tolvo::test::writeZip;
using tolvo::test::ZipEntry;

// Byte i is (i * mul + add) modulo 256, so the same arguments give the same bytes on each run.
// With 37 and 11 the block starts 11, 48, 85, and byte 7 is 270 - 256 = 14.
juce::MemoryBlock pattern(size_t n, int mul, int add)
{
    juce::MemoryBlock b(n);
    for (size_t i = 0; i < n; ++i)
        static_cast<juce::uint8*>(b.getData())[i] = juce::uint8((int(i) * mul + add) & 255);
    return b;
}

// Our own fixture dumps, with digests worked out independently.
juce::MemoryBlock cpuBytes() { return pattern(2048, 37, 11); }
juce::MemoryBlock smallBytes() { return pattern(300, 13, 5); }

tolvo::RomSpec spec(const char* name, juce::int64 size, const char* sha1)
{
    tolvo::RomSpec s;
    s.name = name;
    s.size = size;
    s.sha1 = sha1;
    return s;
}

// Size and digest belong to the arguments in cpuBytes and smallBytes. Changing a length, factor or
// offset there calls for a new digest here, or the tests that expect a match fail.
const tolvo::RomSpec kCpu = spec("cpu.ic4", 2048, "10eea56a305102f59623054b1d4ea22f59df4ebe");
const tolvo::RomSpec kSmall = spec("small.ic9", 300, "ff64d91813acbaefe831a5eb381e81ee702c06a6");

juce::MemoryBlock slice(const juce::MemoryBlock& b, size_t n)
{
    // Clamped, so asking for more than the block holds copies the whole block instead of reading
    // past its end.
    return juce::MemoryBlock(b.getData(), std::min(n, b.getSize()));
}

TEST(RomFolderScan, LooseDumpFoundUnderAnyNameAtAnyDepth)
{
    // One of these is a raw dump called dump.zip in a hidden folder: its size makes it a candidate
    // before its extension makes it an archive. The noise file is one byte short of the wanted
    // size.
    for (const char* rel : {"cpu.ic4", "random.bin", "a/b/c/d/e/NO_EXTENSION", ".hidden/dump.zip", "x/IC4.ROM"})
    {
        TempFolder folder;
        folder.write("noise/other.bin", pattern(2047, 3, 1));
        const auto file = folder.write(rel, cpuBytes());
        std::vector<tolvo::RomSpec> missing;
        const auto set = tolvo::romfolder::load(folder(), {kCpu}, &missing);
        ASSERT_EQ(set.files.count("cpu.ic4"), 1u) << rel;
        EXPECT_EQ(set.files.at("cpu.ic4"), cpuBytes());
        EXPECT_EQ(set.sources.at("cpu.ic4"), file);
        EXPECT_TRUE(missing.empty());
    }
}

TEST(RomFolderScan, RightSizeWrongDigestIsNotTaken)
{
    TempFolder folder;
    auto bad = cpuBytes();
    // Flips a single bit and leaves the size at 2048, so only the digest can tell this dump from
    // the right one. It is offered both loose and zipped.
    static_cast<char*>(bad.getData())[1000] ^= 1;
    folder.write("cpu.ic4", bad);
    writeZip(folder().getChildFile("pack.zip"), {{"cpu.ic4", bad, true, {}}});
    std::vector<tolvo::RomSpec> missing;
    const auto set = tolvo::romfolder::load(folder(), {kCpu}, &missing);
    EXPECT_TRUE(set.files.empty());
    EXPECT_TRUE(set.sources.empty());
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].name, "cpu.ic4");
}

TEST(RomFolderScan, DumpInsideZipDeepDown)
{
    // Stored and deflated entries must give the same bytes. The upper-case extension also checks
    // that archives are recognised regardless of case.
    for (bool deflate : {false, true})
    {
        TempFolder folder;
        const auto archive = folder().getChildFile("x/y/z/Pack.ZIP");
        writeZip(archive, {{"readme.txt", tolvo::test::bytesOf("hello"), deflate, {}},
                           {"dumps/any-name.bin", cpuBytes(), deflate, {}}});
        std::vector<tolvo::RomSpec> missing;
        const auto set = tolvo::romfolder::load(folder(), {kCpu}, &missing);
        ASSERT_EQ(set.files.count("cpu.ic4"), 1u) << "deflate " << deflate;
        EXPECT_EQ(set.files.at("cpu.ic4"), cpuBytes());
        // The origin of a zipped dump is the archive's path with the entry's path appended. It
        // says where the bytes came from and is not a file that could be opened.
        EXPECT_EQ(set.sources.at("cpu.ic4").getFullPathName(), archive.getFullPathName() + "/dumps/any-name.bin");
        EXPECT_TRUE(missing.empty());
    }
}

// An entry that inflates to more, or less, than its headers declare is not read past the
// declared size plus one byte, and is not taken; honest entries after it still are.
TEST(RomFolderScan, EntriesThatLieAboutTheirSizeAreCut)
{
    // The first 2048 bytes are the genuine dump, so a reader that stopped at the declared size
    // would hash them and accept the entry. Reading one byte further is what reveals the surplus;
    // the same holds for the 8 MiB entry.
    auto longer = cpuBytes();
    longer.append(pattern(1000, 1, 0).getData(), 1000);
    auto huge = cpuBytes();
    huge.setSize(8 << 20, true);   // inflates to 8 MiB, declared 2048

    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
    };
    const Case cases[] = {
        {"inflates past its size", longer},
        {"inflates far past its size", huge},
        {"inflates short of its size", slice(cpuBytes(), 1500)},
    };
    for (const auto& c : cases)
    {
        TempFolder folder;
        // The last value sets the size that the headers declare, whatever the data inflates to; {}
        // in other entries leaves the honest size.
        writeZip(folder().getChildFile("liar.zip"), {{"cpu.bin", c.data, true, 2048u}});
        std::vector<tolvo::RomSpec> missing;
        auto set = tolvo::romfolder::load(folder(), {kCpu}, &missing);
        EXPECT_TRUE(set.files.empty()) << c.what;
        EXPECT_EQ(missing.size(), 1u) << c.what;

        // The dishonest entry comes first, so refusing it must not end the reading of the archive.
        writeZip(folder().getChildFile("liar.zip"),
                 {{"cpu.bin", c.data, true, 2048u}, {"honest.bin", cpuBytes(), true, {}}});
        set = tolvo::romfolder::load(folder(), {kCpu}, nullptr);
        ASSERT_EQ(set.files.count("cpu.ic4"), 1u) << c.what;
        EXPECT_TRUE(set.sources.at("cpu.ic4").getFullPathName().endsWith("liar.zip/honest.bin"));
    }
}

TEST(RomFolderScan, ArchivesOf256MiBOrMoreAreNotOpened)
{
    struct Case
    {
        juce::int64 size;
        bool opened;
    };
    // The bound is exclusive: exactly kMaxArchiveSize bytes stay closed, one byte fewer is opened.
    // Without the size assertion below, an archive that was not padded would make the second case
    // pass for the wrong reason.
    for (const auto c : {Case{tolvo::romfolder::kMaxArchiveSize, false}, Case{tolvo::romfolder::kMaxArchiveSize - 1, true}})
    {
        TempFolder folder;
        const auto archive = folder().getChildFile("big.zip");
        writeZip(archive, {{"cpu.bin", cpuBytes(), false, {}}}, c.size);
        ASSERT_EQ(archive.getSize(), c.size);
        const auto set = tolvo::romfolder::load(folder(), {kCpu}, nullptr);
        EXPECT_EQ(set.files.count("cpu.ic4"), c.opened ? 1u : 0u) << c.size;
    }
}

TEST(RomFolderScan, ZipAsLargeAsAMissingRomIsACandidateNotAnArchive)
{
    TempFolder folder;
    // A 2048-byte archive holding the small dump: while a 2048-byte ROM is missing it is hashed as
    // a dump and not opened; without that ROM it is opened.
    writeZip(folder().getChildFile("pack.zip"), {{"s.bin", smallBytes(), false, {}}}, 2048);
    ASSERT_EQ(folder().getChildFile("pack.zip").getSize(), 2048);
    std::vector<tolvo::RomSpec> missing;
    tolvo::romfolder::load(folder(), {kCpu, kSmall}, &missing);
    // The archive fails the CPU digest, and the small dump inside goes unseen, so both specs are
    // missing.
    EXPECT_EQ(missing.size(), 2u);
    EXPECT_EQ(tolvo::romfolder::load(folder(), {kSmall}, nullptr).files.size(), 1u);
}

TEST(RomFolderScan, MissingListKeepsSpecOrder)
{
    TempFolder folder;
    folder.write("deep/small", smallBytes());
    const auto other = spec("other.rom", 4096, "0000000000000000000000000000000000000000");
    std::vector<tolvo::RomSpec> missing;
    const auto set = tolvo::romfolder::load(folder(), {kCpu, kSmall, other}, &missing);
    EXPECT_EQ(set.files.size(), 1u);
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_EQ(missing[0].name, "cpu.ic4");
    EXPECT_EQ(missing[1].name, "other.rom");
}

TEST(RomFolderScan, NoFolderMeansEverythingMissing)
{
    TempFolder folder;
    const auto plainFile = folder.write("file.txt", juce::String("x"));
    // A null File, a path that does not exist and a plain file in place of a folder are handled
    // alike: an empty set and all specs missing, still in spec order.
    for (const auto& where : {juce::File(), folder().getChildFile("absent"), plainFile})
    {
        std::vector<tolvo::RomSpec> missing;
        const auto set = tolvo::romfolder::load(where, {kCpu, kSmall}, &missing);
        EXPECT_TRUE(set.files.empty());
        ASSERT_EQ(missing.size(), 2u);
        EXPECT_EQ(missing[0].name, "cpu.ic4");
        EXPECT_EQ(missing[1].name, "small.ic9");
    }
}

TEST(RomFolderScan, OneDumpFillsEverySpecWithItsDigest)
{
    TempFolder folder;
    folder.write("a.bin", cpuBytes());
    // Same size and digest under a second name. Results are keyed by spec name, so one file has to
    // give two entries, and the scan may not stop at the first spec that matches.
    auto twin = kCpu;
    twin.name = "cpu-alias.ic4";
    std::vector<tolvo::RomSpec> missing;
    const auto set = tolvo::romfolder::load(folder(), {kCpu, twin}, &missing);
    EXPECT_EQ(set.files.size(), 2u);
    EXPECT_TRUE(missing.empty());
}

TEST(RomFolderScan, DigestsAreComparedExactly)
{
    TempFolder folder;
    folder.write("a.bin", cpuBytes());
    auto upper = kCpu;
    // The digest is the same number in other letters. The comparison is on text, so specs have to
    // carry lower-case hex digits.
    upper.sha1 = upper.sha1.toUpperCase();
    EXPECT_TRUE(tolvo::romfolder::load(folder(), {upper}, nullptr).files.empty());
}

TEST(RomFolderScan, SymlinkLoopEnds)
{
    TempFolder folder;
    folder().getChildFile("a/b").createDirectory();
    // Both links lead to a folder that contains them, so following them blindly would never end.
    // The first scan has nothing to find and must therefore exhaust the tree; the second shows
    // that the links do not hide a real dump.
    ASSERT_EQ(symlink(folder().getFullPathName().toRawUTF8(),
                      folder().getChildFile("a/b/up").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ(symlink(folder().getChildFile("a").getFullPathName().toRawUTF8(),
                      folder().getChildFile("a/b/self").getFullPathName().toRawUTF8()), 0);

    std::vector<tolvo::RomSpec> missing;
    EXPECT_TRUE(tolvo::romfolder::load(folder(), {kCpu}, &missing).files.empty());
    EXPECT_EQ(missing.size(), 1u);

    folder.write("z/dump", cpuBytes());
    EXPECT_EQ(tolvo::romfolder::load(folder(), {kCpu}, nullptr).files.size(), 1u);
}

TEST(RomFolderScan, ZipEntryNamesStayInsideTheArchivePath)
{
    // Leading dots and slashes go, backslashes turn into slashes and empty parts vanish. Without
    // this, "../../../cpu.bin" joined to the archive's path would name a place outside the
    // archive.
    const struct
    {
        const char* name;
        const char* safe;
    } cases[] = {{"../../etc/passwd", "etc/passwd"}, {"/abs/x.bin", "abs/x.bin"}, {"a\\b.bin", "a/b.bin"},
                 {"./a//b", "a/b"}, {"dir/file.bin", "dir/file.bin"}};
    for (const auto& c : cases)
        EXPECT_EQ(tolvo::romfolder::safeEntryPath(c.name), c.safe) << c.name;

    TempFolder folder;
    const auto archive = folder().getChildFile("p.zip");
    writeZip(archive, {{"../../../cpu.bin", cpuBytes(), false, {}}});
    const auto set = tolvo::romfolder::load(folder(), {kCpu}, nullptr);
    ASSERT_EQ(set.sources.count("cpu.ic4"), 1u);
    EXPECT_TRUE(set.sources.at("cpu.ic4").isAChildOf(archive));
}

// The walk under the scans: every real folder once, link cycles end, depth and size bounded.
TEST(FolderWalk, VisitsEachRealFileOnceThroughLinks)
{
    TempFolder folder;
    folder.write("a/one", juce::String("1"));
    folder.write("b/two", juce::String("2"));
    folder.write("three", juce::String("3"));
    // Folder b can now be reached directly and through a, and b/root leads back to the start. A
    // walk that went by path instead of by real folder would count files twice.
    symlink(folder().getChildFile("b").getFullPathName().toRawUTF8(),
            folder().getChildFile("a/link-to-b").getFullPathName().toRawUTF8());
    symlink(folder().getFullPathName().toRawUTF8(), folder().getChildFile("b/root").getFullPathName().toRawUTF8());

    std::map<juce::String, int> seen;
    EXPECT_TRUE(tolvo::FolderWalk{}.run(folder(), [&](const juce::File& f) {
        ++seen[f.getFileName()];
        return true;
    }));
    EXPECT_EQ(seen, (std::map<juce::String, int>{{"one", 1}, {"two", 1}, {"three", 1}}));
}

TEST(FolderWalk, DepthAndEntryCountAreBounded)
{
    TempFolder folder;
    juce::String deep;
    for (int i = 0; i < 40; ++i)
        deep << "d" << i << "/";
    folder.write(deep + "bottom", juce::String("x"));
    folder.write("top", juce::String("x"));
    for (int i = 0; i < 50; ++i)
        folder.write("many/f" + juce::String(i), juce::String("x"));

    int files = 0;
    auto count = [&](const juce::File& f) {
        // The file 40 folders down weighs 1000, so reaching it could not be mistaken for a small
        // miscount. The expected 51 is "top" plus the 50 files in "many".
        files += f.getFileName() == "bottom" ? 1000 : 1;
        return true;
    };
    tolvo::FolderWalk{}.run(folder(), count);
    EXPECT_EQ(files, 51);   // the bottom file lies deeper than the walk goes

    files = 0;
    // The second value bounds the entries. Fewer than 20 files are allowed for, because the tree
    // holds folders as well.
    EXPECT_FALSE((tolvo::FolderWalk{32, 20}.run(folder(), count)));
    EXPECT_LE(files, 20);
}

TEST(FolderWalk, StopsWhenAsked)
{
    TempFolder folder;
    for (int i = 0; i < 10; ++i)
        folder.write("f" + juce::String(i), juce::String("x"));
    int files = 0;
    // The visitor returns true for files one and two and false for the third, which must be the
    // last one it is shown.
    EXPECT_FALSE(tolvo::FolderWalk{}.run(folder(), [&](const juce::File&) { return ++files < 3; }));
    EXPECT_EQ(files, 3);
}

// Twenty small files in four folders; a visitor that takes every file.
void writeTwentyFiles(TempFolder& folder)
{
    for (int i = 0; i < 20; ++i)
        folder.write("d" + juce::String(i % 4) + "/f" + juce::String(i), juce::String("x"));
}

bool all(const juce::File&)
{
    return true;
}

// Walks, the ROM scan and the artwork search say when a bound (here a time of zero) cut them
// short, so the ROMs call-out can tell the user; a whole walk says it was not.
TEST(FolderWalk, ReportsAWalkCutByItsBounds)
{
    TempFolder folder;
    writeTwentyFiles(folder);

    // Starts as true so that a whole walk has to clear the flag, not just leave it alone. The
    // result of run cannot stand in for it: a visitor's stop and a bound both return false.
    bool cut = true;
    EXPECT_TRUE(tolvo::FolderWalk{}.run(folder(), all, &cut));
    EXPECT_FALSE(cut);
    EXPECT_FALSE(tolvo::FolderWalk{}.run(folder(), [](const juce::File&) { return false; }, &cut));
    EXPECT_FALSE(cut);   // stopped by the visitor, not by a bound
    EXPECT_FALSE((tolvo::FolderWalk{32, 200000, 0}.run(folder(), all, &cut)));
    EXPECT_TRUE(cut);
    EXPECT_FALSE((tolvo::FolderWalk{32, 10}.run(folder(), all, &cut)));
    EXPECT_TRUE(cut);

    bool scanCut = true;
    std::vector<tolvo::RomSpec> missing;
    tolvo::romfolder::load(folder(), {kCpu}, &missing, &scanCut);
    EXPECT_FALSE(scanCut);
    EXPECT_EQ(missing.size(), 1u);
}

// A shared bound cuts every walk of a search made on its thread, the ROM scan's and the artwork
// search's included, while it lives; a later bound inside it cannot lengthen it. A walk on a thread
// asked to exit stops too.
TEST(FolderWalk, ASharedBoundCutsEveryWalkOfASearch)
{
    TempFolder folder;
    writeTwentyFiles(folder);
    bool cut = false;
    {
        // A negative time is already over when the bound is made. The longer one nested in it must
        // not reopen the search, and when that one goes the outer bound still cuts the ROM scan
        // below.
        const tolvo::FolderWalk::SharedBound none(-1);
        {
            const tolvo::FolderWalk::SharedBound longer(60000);
            EXPECT_TRUE(tolvo::FolderWalk::pastBound());
            EXPECT_FALSE(tolvo::FolderWalk{}.run(folder(), all, &cut));
            EXPECT_TRUE(cut);
        }
        bool scanCut = false;
        tolvo::romfolder::load(folder(), {kCpu}, nullptr, &scanCut);
        EXPECT_TRUE(scanCut);
    }
    EXPECT_FALSE(tolvo::FolderWalk::pastBound());
    EXPECT_TRUE(tolvo::FolderWalk{}.run(folder(), all, &cut));
    EXPECT_FALSE(cut);

    struct Asked : juce::Thread
    {
        Asked() : juce::Thread("asked") {}
        void run() override
        {
            // The thread asks itself to exit before it walks, so the outcome does not depend on
            // timing. The fields start with the opposite of the expected values and are read only
            // after the thread has ended.
            signalThreadShouldExit();
            whole = tolvo::FolderWalk{}.run(root, [](const juce::File&) { return true; }, &cut);
        }
        juce::File root;
        bool whole = true, cut = false;
    } asked;
    asked.root = folder();
    asked.startThread();
    ASSERT_TRUE(asked.waitForThreadToExit(10000));
    EXPECT_FALSE(asked.whole);
    EXPECT_TRUE(asked.cut);
}

TEST(FolderWalk, UsableNames)
{
    // Accepted names are non-empty, well-formed UTF-8. Refused are overlong forms (c0 80, e0 80
    // 80, f0 80 80 80), a surrogate (ed a0 80), a byte that UTF-8 never uses (ff), a sequence cut
    // short (c3) and a value above U+10FFFF (f4 90 80 80).
    const std::pair<std::string, bool> names[] = {
        {"cpu.bin", true},         {"\xc3\xa9t\xc3\xa9.zip", true}, {"\xf0\x9f\x8e\xb9", true},
        {"", false},               {"a\xc0\x80", false},            {"\xe0\x80\x80", false},
        {"\xf0\x80\x80\x80", false}, {"\xed\xa0\x80", false},       {"\xff", false},
        {"\xc3", false},           {"\xf4\x90\x80\x80", false},
    };
    for (const auto& [name, usable] : names)
        EXPECT_EQ(tolvo::FolderWalk::isUsableName(name.data(), name.size()), usable)
            << juce::String::toHexString(name.data(), (int) name.size());
}
}
