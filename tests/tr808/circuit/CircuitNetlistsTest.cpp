/*
 * Reads the .cir files of the board's netlist directory, splits each into its partitions, and puts
 * each piece behind the shared models text before parsing, loading and preparing it. The netlist
 * kept in the circuit's settings is then loaded into a second circuit, whose nodes, element count,
 * nodal matrix and first level must equal those of the first. Without models.cir the test is
 * skipped.
 */
#include "tr808/circuit/detail/CircuitCore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace tr808::circuit;

namespace
{
std::string readText (const std::filesystem::path& path)
{
    std::ifstream in (path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

// Every voice netlist (and each of its partitions) assembles, builds all eight levels, and a circuit
// loaded again from the assembled netlist has the same elements and matrices.
TEST (CircuitNetlists, EveryEmbeddedNetlistAssemblesBuildsAndReloads)
{
    const std::filesystem::path dir = std::filesystem::path (TOLVO_SOURCE_DIR) / "tr808" / "board" / "netlists";
    if (! std::filesystem::exists (dir / "models.cir"))
        GTEST_SKIP() << "no netlists in " << dir;
    const std::string models = readText (dir / "models.cir");
    int circuits = 0;
    for (const auto& entry : std::filesystem::directory_iterator (dir))
    {
        if (entry.path().extension() != ".cir" || entry.path().filename() == "models.cir")
            continue;
        const std::string text = readText (entry.path());
        std::vector<std::string> pieces;
        for (const auto& part : Netlist::partitions (text))
            pieces.push_back (part.text);
        // When partitions() returns nothing, the whole text stands as the single piece.
        if (pieces.empty())
            pieces.push_back (text);
        for (size_t i = 0; i < pieces.size(); ++i)
        {
            SCOPED_TRACE (entry.path().filename().string() + " piece " + std::to_string (i));
            CircuitCore c;
            ASSERT_NO_THROW (c.load (Netlist::parse (models + "\n" + pieces[i], {})));
            ASSERT_NO_THROW (c.prepare());

            CircuitCore again;
            // No text is parsed here: the second circuit starts from what the first one kept.
            again.load (c.settings.netlist);
            again.build();
            EXPECT_EQ (again.settings.netlist.nodes, c.settings.netlist.nodes);
            EXPECT_EQ (again.settings.netlist.elements.size(), c.settings.netlist.elements.size());
            EXPECT_EQ (again.matrix.nodalMatrix, c.matrix.nodalMatrix);
            EXPECT_EQ (again.matrix.levels[0][0].portByPort, c.matrix.levels[0][0].portByPort);
            ++circuits;
        }
    }
    // Guards against a pass with nothing tested, as with a directory that holds models.cir alone.
    EXPECT_GT (circuits, 0);
}
