// The switch table against the README's list of switches and the sources: one table, one reader.

#include "tr808/switches/SwitchTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace tr808::switches
{
namespace
{

std::string fileText (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/** White space runs as one space: the README wraps its lines. */
std::string oneLine (const std::string& text)
{
    return std::regex_replace (text, std::regex ("\\s+"), " ");
}

std::string sourceDir()
{
    return TOLVO_SOURCE_DIR;
}

TEST (SwitchTable, NamesAreUniqueAndNumbersHaveBounds)
{
    std::set<std::string> names;
    for (const Switch& s : kTable)
    {
        EXPECT_EQ (std::string (s.name).rfind ("TR808_", 0), 0u) << s.name;
        EXPECT_TRUE (names.insert (s.name).second) << s.name << " twice";
        if (s.form == Form::whole || s.form == Form::wholes)
        {
            EXPECT_LE (s.low, s.high) << s.name;
        }
    }
}

// The README lists every switch of the table, under its kind, with when it is read and what it changes, and
// names no TR808_ switch that the table does not have.
TEST (SwitchTable, TheReadmeListsEverySwitchAndNoOther)
{
    const std::string readme = oneLine (fileText (sourceDir() + "/README.md"));
    const auto start = readme.find ("## Switches ");
    ASSERT_NE (start, std::string::npos) << "no Switches section";
    const std::string section = readme.substr (start, readme.find ("## ", start + 3) - start);

    for (const Switch& s : kTable)
    {
        const std::string kind = kKindNames[static_cast<std::size_t> (s.kind)];
        const auto kindStart = section.find (kind + " (");
        ASSERT_NE (kindStart, std::string::npos) << "no list of " << kind;
        const std::string item = std::string ("- `") + s.name + "` (" + kReadWhen[static_cast<std::size_t> (s.read)]
                                 + "): " + s.changes + ".";
        const auto at = section.find (item);
        EXPECT_NE (at, std::string::npos) << "the README lacks: " << item;
        if (at == std::string::npos)
            continue;
        // Under its own kind: after that kind's title and before the next kind's.
        std::size_t kindEnd = std::string::npos;
        for (const char* other : kKindNames)
            if (const auto o = section.find (std::string (other) + " ("); o > kindStart && o < kindEnd)
                kindEnd = o;
        EXPECT_TRUE (at > kindStart && at < kindEnd) << s.name << " is not listed under " << kind;
    }

    std::set<std::string> known;
    for (const Switch& s : kTable)
        known.insert (s.name);
    const std::regex name ("TR808_[A-Z0-9_]+");
    for (std::sregex_iterator it (readme.begin(), readme.end(), name), end; it != end; ++it)
        EXPECT_TRUE (known.count (it->str()) == 1) << it->str() << " is in the README but not in the table";
}

// Only the reader reads the environment for a switch: no other source of the machine calls getenv, and no
// benchmark or tool reads a TR808_ name by itself.
TEST (SwitchTable, OnlyTheReaderReadsTheEnvironment)
{
    const std::filesystem::path root = sourceDir();
    const std::filesystem::path folderOfTheReader = root / "tr808/switches";
    EXPECT_NE (fileText (folderOfTheReader / "SwitchReader.cpp").find ("getenv"), std::string::npos);
    for (const char* folder : { "tr808", "bench", "tools" })
        for (const auto& entry : std::filesystem::recursive_directory_iterator (root / folder))
        {
            const auto ext = entry.path().extension();
            if (! entry.is_regular_file() || (ext != ".cpp" && ext != ".h") || entry.path().parent_path() == folderOfTheReader)
                continue;
            const std::string text = fileText (entry.path());
            const bool machine = std::string (folder) == "tr808";
            EXPECT_FALSE (text.find ("getenv") != std::string::npos
                          && (machine || text.find ("TR808_") != std::string::npos))
                << entry.path() << " reads the environment";
        }
}

} // namespace
} // namespace tr808::switches
