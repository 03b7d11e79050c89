#include "NetlistFixtures.h"

#include "tr808/circuit/Netlist.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using tr808::circuit::Netlist;
using tr808::circuit::testing::partitionError;

namespace
{
using Partitions = std::vector<Netlist::Partition>;

const Netlist::Partition& named (const Partitions& parts, const std::string& name)
{
    for (const auto& p : parts)
        if (p.name == name)
            return p;
    throw std::runtime_error ("no partition " + name);
}

const std::string twoStages = "* two stages\n"
                              ".param rload=10k\n"
                              "VCC vcc 0 15\n"
                              "VIN x 0 input trig\n"
                              "R1 x a 1k\n"
                              "R2 vcc a 10k\n"
                              "C1 a 0 1u\n"
                              "R3 a b {rload}\n"
                              "C2 b 0 1u\n"
                              "R4 vcc b 1meg\n"
                              ".output out b\n"
                              ".part front R1 R2 C1\n"
                              ".part back in=a sleep R3 C2\n"
                              "+ R4\n";

TEST (NetlistPartitions, SplitsIntoSelfContainedTexts)
{
    const Partitions parts = Netlist::partitions (twoStages);
    ASSERT_EQ (parts.size(), 2u);
    EXPECT_EQ (parts[0].name, "front");
    EXPECT_FALSE (parts[0].sleep);
    EXPECT_EQ (parts[0].text, "* partition front\n" // no .param: nothing here reads rload
                              "VCC vcc 0 15\n"
                              "VIN x 0 input trig\n"
                              "R1 x a 1k\n"
                              "R2 vcc a 10k\n"
                              "C1 a 0 1u\n"
                              ".output @a a\n");
    EXPECT_EQ (parts[1].name, "back");
    EXPECT_TRUE (parts[1].sleep);
    EXPECT_EQ (parts[1].text, "* partition back\n"
                              ".param rload=10k\n"
                              "VCC vcc 0 15\n"
                              "R3 a b {rload}\n"
                              "C2 b 0 1u\n"
                              "R4 vcc b 1meg\n"
                              ".output out b\n"
                              "Vpart_a a 0 input @a\n");

    // Each text reads on its own, joined to the other by "@a".
    const Netlist front = Netlist::parse (parts[0].text, {});
    EXPECT_EQ (front.output ("@a"), 0);
    EXPECT_EQ (front.outputs[0].node, front.node ("a"));
    const Netlist back = Netlist::parse (parts[1].text, {});
    EXPECT_EQ (back.inputs, (std::vector<std::string> { "@a" }));
    EXPECT_EQ (back.elements.back().name, "vpart_a");
    EXPECT_EQ (back.elements.back().nodes, (std::vector<int> { back.node ("a"), 0 }));
}

TEST (NetlistPartitions, TextsWithoutPartLinesGiveNothing)
{
    for (const std::string text : { "", "* only a comment\n; another\n", "R1 a b 1k\nK9 junk\n.foo\n" })
        EXPECT_TRUE (Netlist::partitions (text).empty()) << text;
}

TEST (NetlistPartitions, PartLineWordsAndCase)
{
    const std::string body = "R1 a b 1k\nR2 b c 1k\n";
    const Partitions upper = Netlist::partitions ("r1 a b 1k\nR2 b c 1k\n.PART Front IN=B,,b, SLEEP R1\n.part back r2 in= in=a\n");
    ASSERT_EQ (upper.size(), 2u);
    EXPECT_EQ (upper[0].name, "front");
    EXPECT_TRUE (upper[0].sleep);
    EXPECT_EQ (upper[0].text,
               "* partition front\nr1 a b 1k\nVpart_b b 0 input @b\nVpart_b b 0 input @b\n.output @a a\n");
    EXPECT_EQ (upper[1].text, "* partition back\nR2 b c 1k\nVpart_a a 0 input @a\n.output @b b\n");

    // The name is split's second field; the words after it are cut at white space only.
    const Partitions comma = Netlist::partitions (body + ".part front,R2 R1\n.part back R2\n");
    EXPECT_EQ (comma[0].name, "front");
    EXPECT_EQ (comma[0].text, "* partition front\nR1 a b 1k\n");

    // No elements at all: ground-only outputs and no directive the part does not need, no generated output line.
    const Partitions empty = Netlist::partitions (body + ".output g 0\n.output o c\n.output n\n.param q=1\n"
                                                          ".part idle sleep in=c\n.part all R1 R2\n");
    EXPECT_EQ (empty[0].text, "* partition idle\n.output g 0\n.output n\nVpart_c c 0 input @c\n");
    EXPECT_TRUE (empty[0].sleep);

    // Two .part lines of one name give two partitions.
    EXPECT_EQ (Netlist::partitions (body + ".part p R1\n.part p R2\n").size(), 2u);
}

TEST (NetlistPartitions, SourcesOutputsAndExports)
{
    const std::string text = "VCC vcc 0 15\n"
                             "VNEG 0 neg -15\n"
                             "VTRIG q43b gnd input trig\n"
                             "Ifree far 0 1m\n"
                             "R1 vcc a 1k\n"
                             "R2 a gnd 1k\n"
                             "R3 a b 1k\n"
                             "R3 b neg 1k\n" // a second R3: both lines are copied, the later sets the nodes
                             "B1 b c d e comparator\n"
                             "B2 b c d e f ota\n"
                             "K1 k 0 1\n"
                             ".output og gnd\n"
                             ".output ob b 0\n"
                             ".output oc comparator\n" // the keyword is no node of B1
                             ".part one R1 R2\n"
                             ".part two in=a,b R3 VTRIG\n"
                             ".part three in=a B1 K1\n"
                             ".part four in=q43b B2\n";
    const Partitions parts = Netlist::partitions (text);
    ASSERT_EQ (parts.size(), 4u);
    // One: vcc and gnd private; a exported once although two partitions import it.
    EXPECT_EQ (named (parts, "one").text, "* partition one\nVCC vcc 0 15\nR1 vcc a 1k\nR2 a gnd 1k\n.output og gnd\n"
                                          ".output @a a\n");
    // Two: owns b and neg through the later R3 line, and gnd through its own VTRIG.
    EXPECT_EQ (named (parts, "two").text, "* partition two\nVNEG 0 neg -15\nVTRIG q43b gnd input trig\nR3 a b 1k\n"
                                          "R3 b neg 1k\n.output og gnd\nVpart_a a 0 input @a\nVpart_b b 0 input @b\n"
                                          ".output @q43b q43b\n");
    // Three: B1 is a comparator (four nodes: b, c, d, e); K1 has no node fields.
    EXPECT_EQ (named (parts, "three").text, "* partition three\nB1 b c d e comparator\nK1 k 0 1\n.output ob b 0\n"
                                            "Vpart_a a 0 input @a\n.output @b b\n");
    // Four: B2 is an OTA with five nodes, b among them; the source on its import is not copied.
    EXPECT_EQ (named (parts, "four").text, "* partition four\nB2 b c d e f ota\n.output ob b 0\nVpart_q43b q43b 0 input @q43b\n"
                                           ".output @b b\n");

    // A source listed on one .part line still reaches another partition that owns its node.
    const Partitions listed = Netlist::partitions ("VS s 0 5\nR1 s a 1k\nR2 s b 1k\n.part p R1 VS\n.part q R2\n");
    EXPECT_EQ (listed[0].text, "* partition p\nVS s 0 5\nR1 s a 1k\n");
    EXPECT_EQ (listed[1].text, "* partition q\nVS s 0 5\nR2 s b 1k\n");

    for (const char* name : { "one", "two", "four" })
        EXPECT_NO_THROW (Netlist::parse (named (parts, name).text, {})) << name;
}

TEST (NetlistPartitions, CopiedLinesKeepTheirCaseAndTrailingBlanks)
{
    const Partitions parts = Netlist::partitions ("  R1 A B 1K  ; note\n.OUTPUT Sig B\n.PART Front r1 IN=Q43B\n");
    EXPECT_EQ (parts[0].text, "* partition front\nR1 A B 1K  \n.OUTPUT Sig B\nVpart_q43b q43b 0 input @q43b\n");
}

TEST (NetlistPartitions, FaultsOfThePartLines)
{
    struct Case
    {
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases = {
        { "R1 a b 1k\n.part lonely\n", "bad .part: .part lonely" },
        { "R1 a b 1k\n  .part (lonely) ; why\n", "bad .part: .part (lonely) " },
        // .part lines are read before the coverage test.
        { "K1 a b\n.part p K1\n.part q\n", "bad .part: .part q" },
        { "R1 a b 1k\nR9 b c 1k\n.part p R1\n", "element r9 is in no .part" },
        { "+ R1 a b 1k\n.part p R1\n", "element + is in no .part" },
        { "R1 a b 1k\n.part p R1 R7\n.part q R8\n", ".part p: no element r7" },
        { "R1 a b 1k\n.part P R1\n.part Q r8 R7\n", ".part q: no element r8" },
        // Sources need no partition.
        { "V1 a 0 1\ni2 a 0 1\nR1 a 0 1k\n.part p R1\n", "(no error)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (partitionError (c.text), c.message) << c.text;
}
} // namespace
