/*
 * Pins down the small rules the netlist reader rests on: how parseValue scales a number by its
 * suffix, where split cuts a line, how names become indices, and what copying and moving a Netlist
 * leaves behind. The lookup tests read short netlists and compare the numbering with the order in
 * which names first appear, so reordering their lines changes the expected indices.
 */
#include "tr808/circuit/Netlist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

using tr808::circuit::Netlist;
using tr808::circuit::parseValue;
using tr808::circuit::split;

namespace
{
struct ValueCase
{
    std::string text;
    double value;
};

TEST (NetlistValue, SuffixesScaleTheLeadingNumber)
{
    // Case is ignored, so "1M" is milli and mega needs "meg". The longer suffixes win over "m":
    // "1milli" starts with "mil" and gives 2.54e-5, while "1mohm" gives 1e-3. A lone unit letter
    // can be a scale as well, as in "1F", which is 1e-15. An exponent is read before the suffix,
    // so "1e3k" is 1000 times 1000, and the bare "e" in "1e" is ignored.
    const std::vector<ValueCase> cases = {
        { "10k", 10000 },         { "10kohm", 10000 },     { "4.7uF", 4.7e-6 },     { "2.2meg", 2.2e6 },
        { "2.2MegOhm", 2.2e6 },   { "1M", 1e-3 },          { "1mil", 2.54e-5 },     { "1milli", 2.54e-5 },
        { "1mohm", 1e-3 },        { "100nF", 1e-7 },       { "5V", 5 },             { "1F", 1e-15 },
        { "1e3k", 1e6 },          { "1e", 1 },             { "0x10", 16 },          { "-2.2k", -2200 },
        { "1.5G", 1.5e9 },        { "3p", 3e-12 },         { "2T", 2e12 },          { "0x1p3k", 8000 },
        { "  +7", 7 },            { "1.", 1 },             { ".5u", 0.5e-6 },       { "1e-3meg", 1000 },
        { "inf", INFINITY },      { "-Infinity", -INFINITY }, { "1x", 1 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (parseValue (c.text), c.value) << c.text;

    // NaN compares unequal even to itself, so these two cannot sit in the table.
    EXPECT_TRUE (std::isnan (parseValue ("nan")));
    EXPECT_TRUE (std::isnan (parseValue ("NaN")));
}

TEST (NetlistValue, UnreadableTextThrowsWithTheTextUnchanged)
{
    for (const std::string& text : std::vector<std::string> { "", "k", "abc", "ABC", "1e999", "-1e999", "  ", "meg", "{r}" })
    {
        try
        {
            parseValue (text);
            // Reached when parseValue returns normally; without it, text that is wrongly accepted
            // would pass unnoticed.
            ADD_FAILURE() << "no error for '" << text << "'";
        }
        catch (const std::runtime_error& e)
        {
            // The comparison is by content, since one side is a std::string. "ABC" must come back
            // in capitals although suffixes ignore case.
            EXPECT_EQ (e.what(), "not a number: " + text);
        }
    }
}

TEST (NetlistSplit, CutsAtWhiteSpaceBracketsAndCommas)
{
    struct Case
    {
        std::string line;
        std::vector<std::string> fields;
    };
    // A run of separators counts as one cut and yields no empty fields, so "( ) ,," gives none at
    // all. The equals sign stays inside its field. The "\xA0" "b" literals are split because a hex
    // escape would otherwise take the b as another digit.
    const std::vector<Case> cases = {
        { " a\tb  (c,d)", { "a", "b", "c", "d" } },
        { "( ) ,,", {} },
        { "", {} },
        { "x=1,y=2", { "x=1", "y=2" } },
        { ".model d1 D(IS=2n N=1.7)", { ".model", "d1", "D", "IS=2n", "N=1.7" } },
        { "a\v\f\r\nb", { "a", "b" } },
        // Bytes above 127 are never separators, whatever the locale.
        { "a\xA0" "b \x85 c", { "a\xA0" "b", "\x85", "c" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (split (c.line), c.fields) << c.line;
}

TEST (NetlistLookup, NamesAreCaseInsensitiveAndGroundIsFixed)
{
    const Netlist net = Netlist::parse ("R1 OUT a 1k\nR2 out GND 1k\n.output Sig OUT\n.output sig a\n.input Trig\n"
                                        "S1 a 0 Plug\n",
                                        {});
    // Ground holds index 0 from the start; the others follow in order of first use, so OUT is 1
    // and a is 2.
    EXPECT_EQ (net.nodes, (std::vector<std::string> { "0", "out", "a" }));
    EXPECT_EQ (net.node ("Out"), 1);
    EXPECT_EQ (net.node ("OUT"), 1);
    for (const char* ground : { "0", "gnd", "GND", "Gnd" })
        EXPECT_EQ (net.node (ground), 0) << ground;
    // Ground is matched as a name, not as a number, so "00" is an ordinary name, here one that no
    // element uses.
    EXPECT_EQ (net.node ("00"), -1);
    EXPECT_EQ (net.node ("missing"), -1);
    EXPECT_EQ (net.output ("SIG"), 0); // the first of two outputs of one name
    EXPECT_EQ (net.output ("none"), -1);
    EXPECT_EQ (net.input ("TRIG"), 0);
    EXPECT_EQ (net.control ("PLUG"), 0);
    EXPECT_EQ (net.control ("other"), -1);
}

TEST (NetlistLookup, ReadingNumbersEachNameOnceLowerCased)
{
    const Netlist net = Netlist::parse ("R1 GND Top 1k\nR2 TOP 00 1k\nV1 00 0 input A\nV2 Top 0 input a\n"
                                        "V3 Top 00 input b\nP1 Top 00 0 10k Knob\nS1 00 0 !knob\n",
                                        {});
    EXPECT_EQ (net.nodes, (std::vector<std::string> { "0", "top", "00" })); // only "0" and "gnd" are ground
    EXPECT_EQ (net.elements[0].nodes, (std::vector<int> { 0, 1 }));
    EXPECT_EQ (net.elements[1].nodes, (std::vector<int> { 1, 2 }));
    // V1 and V2 name the same input in different case and share its slot; b takes the next one.
    EXPECT_EQ (net.inputs, (std::vector<std::string> { "a", "b" }));
    // The pot and the inverted switch share one control, because the "!" is not part of the name.
    // With no .control line its default is 0.5.
    EXPECT_EQ (net.controls, (std::vector<std::string> { "knob" }));
    EXPECT_EQ (net.controlDefaults, (std::vector<double> { 0.5 }));
}

TEST (NetlistValueSemantics, CopiesAreIndependentAndMovesEmptyTheSource)
{
    Netlist original = Netlist::parse ("D1 a b dm\n.model dm d(is=1n)\n.control k 0.2\n.input i\n.output o a\n", {});
    Netlist copy = original;
    copy.nodes.push_back ("extra");
    copy.models["dm"].is = 5;
    EXPECT_EQ (original.nodes.size(), 3u);
    EXPECT_DOUBLE_EQ (original.models["dm"].is, 1e-9);

    Netlist moved = std::move (original);
    EXPECT_EQ (moved.nodes.size(), 3u);
    // Reads the source after the move on purpose: each list must be empty, not merely valid.
    EXPECT_TRUE (original.nodes.empty());
    EXPECT_TRUE (original.elements.empty());
    EXPECT_TRUE (original.models.empty());
    EXPECT_TRUE (original.inputs.empty());
    EXPECT_TRUE (original.controls.empty());
    EXPECT_TRUE (original.controlDefaults.empty());
    EXPECT_TRUE (original.outputs.empty());
    // Ground resolves to 0 even when the node list is empty, so this lookup cannot depend on
    // nodes[0].
    EXPECT_EQ (original.node ("gnd"), 0);
    EXPECT_EQ (original.node ("a"), -1);

    Netlist assigned;
    assigned = std::move (moved);
    EXPECT_EQ (assigned.elements.size(), 1u);
    EXPECT_TRUE (moved.nodes.empty());
    EXPECT_TRUE (moved.outputs.empty());

    Netlist& self = assigned;
    // Assigning a netlist to itself must keep its contents, so the one element is still there.
    assigned = self;
    EXPECT_EQ (assigned.elements.size(), 1u);
}
} // namespace
