// Outside netlists within bounds: sizes refused before assembly, partitions carrying only what they use.

#include "NetlistFixtures.h"

#include "tr808/circuit/Circuit.h"
#include "tr808/circuit/Netlist.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

namespace tr808::circuit
{
namespace
{

using testing::messageOf;

/** `count` lines made by `line` (k) for k from 0. */
std::string lines (int count, const std::function<std::string (int)>& line)
{
    std::ostringstream text;
    for (int k = 0; k < count; ++k)
        text << line (k) << "\n";
    return text.str();
}

/** What reading, cutting and loading a text reports, in that order. */
std::string readAndLoad (const std::string& text)
{
    // partitions() is called for its errors alone and its result is dropped. Where nothing throws,
    // messageOf() gives the "(no error)" that the last case expects.
    return messageOf ([&] {
        Netlist::partitions (text);
        Circuit c;
        c.load (Netlist::parse (text, {}));
    });
}

TEST (NetlistBounds, OversizedNetlistsAreRefusedBeforeAssembly)
{
    const auto s = [] (int k) { return std::to_string (k); };
    struct Case
    {
        const char* name;
        std::string text;
        const char* message;
    };
    // The ladder exceeds both the node and the element bound, and the node count is what gets
    // reported. The later cases isolate one bound each: 800 nodes and 800 sources pass both counts
    // but need 800 + 800 = 1600 unknowns. The last one has 999 named nodes plus ground, exactly
    // 1000.
    const Case cases[] = {
        { "10,000-section RC ladder",
          lines (10000, [&] (int k) { return "R" + s (k) + " n" + s (k) + " n" + s (k + 1) + " 1k\nC" + s (k) + " n" + s (k + 1) + " 0 1n"; }),
          "too many nodes (more than 1000)" },
        { "4001 elements on two nodes", lines (4001, [&] (int k) { return "R" + s (k) + " a 0 1k"; }),
          "too many elements (more than 4000)" },
        { "257 inputs", lines (257, [&] (int k) { return ".input i" + s (k); }), "too many inputs (more than 256)" },
        { "257 controls", lines (257, [&] (int k) { return ".control c" + s (k) + " 0.5"; }),
          "too many controls (more than 256)" },
        { "257 outputs", "R1 a 0 1k\n" + lines (257, [&] (int k) { return ".output o" + s (k) + " a"; }),
          "too many outputs (more than 256)" },
        { "65 partitions", "R1 a 0 1k\n" + lines (65, [&] (int k) { return ".part p" + s (k) + " r1"; }),
          "too many .part lines (more than 64)" },
        { "257 diode ports", ".model dm D\n" + lines (257, [&] (int k) { return "D" + s (k) + " a" + s (k) + " 0 dm"; }),
          "too many device ports (more than 256)" },
        { "800 nodes held by 800 sources", lines (800, [&] (int k) { return "V" + s (k) + " n" + s (k) + " 0 1"; }),
          "too many unknowns (more than 1500)" },
        { "at the bounds", lines (999, [&] (int k) { return "R" + s (k) + " n" + s (k) + " 0 1k"; }), "(no error)" },
    };
    for (const Case& k : cases)
        EXPECT_EQ (readAndLoad (k.text), k.message) << k.name;
}

TEST (NetlistBounds, HandBuiltNetlistIsBoundedToo)
{
    // No text is read here, so load() itself has to enforce the node limit and cannot leave it to
    // the parser.
    Netlist n;
    for (int k = 0; k < 1001; ++k)
        n.nodes.push_back ("n" + std::to_string (k));
    EXPECT_EQ (messageOf ([&] { Circuit().load (n); }), "too many nodes (more than 1000)");
}

TEST (NetlistBounds, InputsAndControlsKeepFirstUseOrderWithoutRegardToCase)
{
    // A name gets its index where it first appears, in a directive or in an element, and a change
    // of case does not make a new one. So B is input 0 and a is input 1. Tone becomes control 0 on
    // the P1 line, and the later .control line only sets its default to 0.3. plug has no .control
    // line and gets 0.5.
    const Netlist n = Netlist::parse (".input B\nV1 x 0 input a\nV2 y 0 input b\nR1 x y 1k\nP1 x w 0 10k Tone\n"
                                      ".control TONE 0.3\nS1 y 0 !plug\n.control level 0.8\nR2 w 0 1k\n",
                                      {});
    EXPECT_EQ (n.inputs, (std::vector<std::string> { "b", "a" }));
    EXPECT_EQ (n.controls, (std::vector<std::string> { "tone", "plug", "level" }));
    EXPECT_EQ (n.controlDefaults, (std::vector<double> { 0.3, 0.5, 0.8 }));
    EXPECT_EQ (n.elements[1].input, 0);
    EXPECT_EQ (n.elements[3].control, 0);
    EXPECT_EQ (n.input ("A"), 1);
    EXPECT_EQ (n.control ("Level"), 2);
}

TEST (NetlistBounds, PartitionsCarryOnlyTheDirectivesTheyUse)
{
    // VA and VB stand in no .part line. Even so .input sa goes to the left part, whose R1 hangs on
    // the node that VA drives, and .input sb goes to the right part in the same way. {rc} in R2 is
    // what draws in the second .param line.
    const std::string text = ".param ra=1k rb=2k\n.param rc=3k\n.model da D(n=1.5)\n.model db D\n.model unused D\n"
                             ".input sa\n.input sb\n.control ka 0.2\n.control kb 0.7\n.option whatever\n"
                             "VA a 0 input sa\nR1 a x {ra}\nD1 x 0 da\nP1 x w 0 10k ka\n"
                             "VB b 0 input sb\nR2 b y {rc}\nD2 y 0 db\nS1 y 0 !kb\n"
                             ".part left R1 D1 P1\n.part right R2 D2 S1\n";
    const auto parts = Netlist::partitions (text);
    ASSERT_EQ (parts.size(), 2u);
    struct Case
    {
        const char* line;
        bool inLeft, inRight;
    };
    const Case cases[] = {
        { ".param ra=1k rb=2k\n", true, false }, // one of its names is read
        { ".param rc=3k\n", false, true },
        { ".model da D(n=1.5)\n", true, false },
        { ".model db D\n", false, true },
        { ".model unused D\n", false, false },
        { ".input sa\n", true, false },
        { ".input sb\n", false, true },
        { ".control ka 0.2\n", true, false },
        { ".control kb 0.7\n", false, true },
        { ".option whatever\n", true, true }, // unknown directives stay for the reader to judge
    };
    for (const Case& k : cases)
    {
        // The search includes the line end, so a directive has to be carried over whole and
        // unchanged: rb=2k stays beside ra although no element reads it.
        EXPECT_EQ (parts[0].text.find (k.line) != std::string::npos, k.inLeft) << k.line;
        EXPECT_EQ (parts[1].text.find (k.line) != std::string::npos, k.inRight) << k.line;
    }
}

} // namespace
} // namespace tr808::circuit
