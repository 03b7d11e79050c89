#include "tr808/circuit/Netlist.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using tr808::circuit::Netlist;
using tr808::circuit::parseValue;

namespace
{
// Switches the process to a locale whose decimal point is a comma (Latin-1 preferred, so that
// the C library also folds bytes above 127); builds one with localedef into a temporary folder
// when none is installed, and skips when that fails too.
class DecimalCommaLocale : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved = std::setlocale (LC_ALL, nullptr);
        for (const char* name : { "de_DE.ISO-8859-1", "de_DE", "de_DE@euro", "fr_FR.ISO-8859-1", "fr_FR", "de_DE.UTF-8",
                                  "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8" })
            if (use (name))
                return;

        namespace fs = std::filesystem;
        std::string pattern = (fs::path (::testing::TempDir()) / "netlist-locale-XXXXXX").string();
        if (mkdtemp (pattern.data()) == nullptr)
            GTEST_SKIP() << "no decimal-comma locale and no temporary folder";
        folder = pattern;
        const std::string command = "localedef -i de_DE -f ISO-8859-1 '" + folder + "/de_DE.ISO-8859-1' >/dev/null 2>&1";
        if (std::system (command.c_str()) == 0)
        {
            setenv ("LOCPATH", folder.c_str(), 1);
            if (use ("de_DE.ISO-8859-1"))
                return;
        }
        GTEST_SKIP() << "no decimal-comma locale is installed and none could be built";
    }

    void TearDown() override
    {
        std::setlocale (LC_ALL, saved.c_str());
        if (! folder.empty())
        {
            unsetenv ("LOCPATH");
            std::error_code ignored;
            std::filesystem::remove_all (folder, ignored);
        }
    }

    bool use (const char* name)
    {
        if (std::setlocale (LC_ALL, name) == nullptr)
            return false;
        if (std::string (std::localeconv()->decimal_point) == ",")
            return true;
        std::setlocale (LC_ALL, saved.c_str());
        return false;
    }

    std::string saved, folder;
};

TEST_F (DecimalCommaLocale, NumbersReadAndPrintAsInTheCLocale)
{
    EXPECT_DOUBLE_EQ (parseValue ("4.7u"), 4.7e-6);
    EXPECT_DOUBLE_EQ (parseValue ("2.2meg"), 2.2e6);
    EXPECT_DOUBLE_EQ (parseValue ("2,5"), 2); // a comma never belongs to a number

    // Substituted values are printed with a point, or "2.5" would come back as the fields 2 and 5.
    const Netlist net = Netlist::parse (".param r=2.5 c=0.027u\nR1 a b {r}k\nC1 a b {c}\n"
                                        ".model dm D(IS=2.52n N=1.752)\nD1 a b dm\n.control k 0.8\n",
                                        { { "extra", 0.25 } });
    EXPECT_DOUBLE_EQ (net.elements[0].value, 2500);
    EXPECT_DOUBLE_EQ (net.elements[1].value, 2.7e-8);
    EXPECT_DOUBLE_EQ (net.models.at ("dm").n, 1.752);
    EXPECT_DOUBLE_EQ (net.controlDefaults[0], 0.8);
    EXPECT_DOUBLE_EQ (Netlist::parse ("R1 a b {r}", { { "r", 0.5 } }).elements[0].value, 0.5);
}

TEST_F (DecimalCommaLocale, CaseFoldingAndWhiteSpaceStayAscii)
{
    // In a Latin-1 locale the C library folds \xC4 to \xE4; the netlist language does not.
    const Netlist net = Netlist::parse ("R1 \xC4 \xE4 1k\nR\xC4 A \xA0 1k\n", {});
    EXPECT_EQ (net.nodes, (std::vector<std::string> { "0", "\xC4", "\xE4", "a", "\xA0" }));
    EXPECT_EQ (net.node ("\xC4"), 1);
    EXPECT_EQ (net.node ("\xE4"), 2);
    EXPECT_EQ (net.elements[1].name, "r\xC4");
    EXPECT_EQ (tr808::circuit::split ("a\xA0" "b\x85"), (std::vector<std::string> { "a\xA0" "b\x85" }));
    try
    {
        Netlist::parse ("\xE9" "1 a b 1k", {});
        ADD_FAILURE() << "no error";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ (std::string (e.what()), "unknown element: \xE9" "1 a b 1k");
    }
}
} // namespace
