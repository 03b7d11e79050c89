// The embedded netlist texts: what the build compiles in is exactly what the .cir files hold.
#include "tr808/board/Netlists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
namespace fs = std::filesystem;

fs::path netlistFolder()
{
    return fs::path (TOLVO_SOURCE_DIR) / "tr808" / "board" / "netlists";
}

// A file that cannot be opened gives an empty string, not an error.
std::string readFile (const fs::path& path)
{
    // Binary mode stops line-ending translation, which would upset the byte-for-byte comparison.
    std::ifstream in (path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> filesOnDisk()
{
    std::vector<std::string> keys;
    // Subfolders are not searched; bd.cir yields the key "bd".
    for (const auto& entry : fs::directory_iterator (netlistFolder()))
        if (entry.path().extension() == ".cir")
            keys.push_back (entry.path().stem().string());
    // Directory iteration has no specified order, and the key test compares index by index.
    std::sort (keys.begin(), keys.end());
    return keys;
}
} // namespace

TEST (NetlistTexts, EveryFileIsEmbeddedUnderItsKeyByteForByte)
{
    const auto keys = filesOnDisk();
    // Without this, an empty folder would pass with nothing compared.
    ASSERT_FALSE (keys.empty());
    for (const auto& key : keys)
    {
        SCOPED_TRACE (key);
        const char* text = tr808::Netlists::embedded (key);
        ASSERT_NE (text, nullptr);
        const std::string onDisk = readFile (netlistFolder() / (key + ".cir"));
        // The explicit length keeps any NUL inside the text from cutting it short.
        const std::string embedded (text, tr808::Netlists::size (key));
        // With both ends given, this stops at the shorter text: if one is a prefix of the other,
        // the offset reported is the shorter length.
        const auto differ = std::mismatch (embedded.begin(), embedded.end(), onDisk.begin(), onDisk.end());
        EXPECT_TRUE (embedded == onDisk) << embedded.size() << " bytes embedded, " << onDisk.size()
                                         << " on disk, first difference at byte " << (differ.first - embedded.begin());
        // The terminator sits just past the counted size, so the text also reads as a C string.
        EXPECT_EQ (text[embedded.size()], '\0');
    }
}

TEST (NetlistTexts, KeysAreTheFileNamesInOrder)
{
    const auto keys = filesOnDisk();
    const auto embedded = tr808::Netlists::keys();
    // Stops here on a mismatch, before the loop could index past the shorter list.
    ASSERT_EQ (embedded.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ (embedded[i], keys[i]);
}

TEST (NetlistTexts, UnknownKeysFindNothing)
{
    // Near misses of real keys: lookup must match case and whole length.
    for (const char* key : { "", "BD", "bd.cir", "ma.", "hatsx", "model" })
    {
        SCOPED_TRACE (key);
        EXPECT_EQ (tr808::Netlists::embedded (key), nullptr);
        EXPECT_EQ (tr808::Netlists::size (key), 0u);
    }
}

TEST (NetlistTexts, EveryTextOpensWithCommentLines)
{
    for (auto key : tr808::Netlists::keys())
    {
        SCOPED_TRACE (std::string (key));
        const std::string text = tr808::Netlists::embedded (key);
        ASSERT_GE (text.size(), 2u);
        EXPECT_EQ (text.substr (0, 2), "* ");
    }
}
