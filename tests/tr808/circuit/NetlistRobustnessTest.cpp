/*
 * Feeds damaged and random text to the netlist reader and accepts two outcomes: a Netlist that
 * keeps its index rules, or a std::runtime_error whose message starts with a listed prefix.
 * readAnything is the centre: it reads the text whole, then cuts it with Netlist::partitions and
 * reads each piece. The texts come from mutate, which edits a seed netlist, from random bytes, and
 * from a seed cut off at successive lengths. The generators have fixed seeds, so a failing round
 * comes back on the next run.
 */
#include "tr808/circuit/Netlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using tr808::circuit::Netlist;

namespace
{
// Compared as prefixes, because the offending text follows them in the message. A reworded or
// added reader error has to be entered here too, or the tests report it as unknown.
const std::vector<std::string_view> readerMessages = {
    "not a number: ", "bad .param: ", "unclosed {: ", "no parameter ", "too few fields: ", "unknown directive: ",
    "unknown model type: ", "bad model parameter: ", "no model ", "value must be positive: ", "unknown capacitor option ",
    "unknown taper: ", "only op-amps (X ... opamp [gbw [gain]]): ", "B elements are ota or comparator: ",
    "bad parameter: ", "unknown parameter ", "unknown element: ", "too many ",
};
const std::vector<std::string_view> partitionMessages = { "bad .part: ", "element ", ".part ", "too many " };

const std::string everyKind = ".param r=10k c=1u n=1.7\n"
                              ".model dm D(IS=2n N={n})\n.model qn npn(bf=200)\n.model jf njf(vto=-1)\n"
                              "V1 vcc 0 15\nV2 in 0 input trig\nI1 a 0 dc 1m\n"
                              "R1 in a {r}\nC1 a b {c} da=0.01 leak=1meg\nD1 a b dm\nQ1 c b e qn\nJ1 d g s jf\n"
                              "E1 o 0 a b 2\nP1 a w 0 10k level a0.15\nS1 w 0 !plug 22k 100k\n"
                              "X1 a b o opamp\nX2 a b o2 opamp 3meg\nX3 a b o3 opamp 3meg 1e5 13.5 1\n"
                              "B1 a b c d e ota gm=2 rs=450\nB2 a b o vcc comparator vg=1m vcm=-1.5 vos=-2m\n"
                              ".control level 0.8\n.input data\n.output out o\n.output diff o a\n"
                              ".part one in=o R1 C1 D1 Q1 J1 sleep\n.part two E1 P1 S1 X1 X2 X3 B1 B2\n.end\n";

const std::string twoStageSeed = ".param rload=10k\nVCC vcc 0 15\nVIN x 0 input trig\nR1 x a 1k\nR2 vcc a 10k\n"
                              "C1 a 0 1u\nR3 a b {rload}\nC2 b 0 1u\nR4 vcc b 1meg\n.output out b\n"
                              ".part front R1 R2 C1\n.part back in=a sleep R3 C2\n+ R4\n";

// A file that cannot be opened gives an empty string, which the caller tests for before using the
// text as a seed.
std::string readSource (const std::string& relative)
{
    std::ifstream in (std::string (TOLVO_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The last entry needs the count constructor: a string built from the literal "\0" would stop at
// the zero byte and be empty.
const std::vector<std::string> tokens = {
    "{", "}", "{r}", "{gbw}", "+", "\n+ ", ";", "*", "(", ")", ",", "=", "!", "\n", "\r", "\t", " ", "da=", "leak=",
    "opamp", "ota", "comparator", "input", "dc", ".part x ", ".param q=", ".model", ".control", ".output", ".input",
    "1e999", "1e-400", "nan", "-inf", "-1", "0", "0x1p-3", "meg", "in=", "in=,", "sleep", "gnd", "a0.1", "c", "lin",
    "\xff", "\x80", std::string (1, '\0'),
};

// Applies one to four random edits, each to the result of the one before. The text is taken by
// value, so the seed stays whole for the next round.
std::string mutate (std::string text, std::mt19937& rng)
{
    // Gives 0 to n inclusive. A position may therefore equal text.size(), which insert, erase and
    // resize accept as the end; indexing does not, so the byte flip clamps it.
    const auto pick = [&] (std::size_t n) { return static_cast<std::size_t> (rng() % (n + 1)); };
    const int count = 1 + static_cast<int> (rng() % 4);
    for (int i = 0; i < count; ++i)
    {
        const std::size_t at = pick (text.size());
        switch (rng() % 6)
        {
            case 0: // flip one byte to anything
                // With empty text, size() - 1 would wrap round to a huge index.
                if (! text.empty())
                    text[std::min (at, text.size() - 1)] = static_cast<char> (rng() & 0xff);
                break;
            case 1: // drop a span
                text.erase (at, pick (12));
                break;
            case 2: // junk bytes
                // begin() is fetched again on each pass because an insert may reallocate the
                // string and invalidate earlier iterators.
                for (std::size_t k = pick (6); k > 0; --k)
                    text.insert (text.begin() + static_cast<std::ptrdiff_t> (at), static_cast<char> (rng() & 0xff));
                break;
            case 3: // a token of the language
                text.insert (at, tokens[rng() % tokens.size()]);
                break;
            case 4: // truncate
                text.resize (at);
                break;
            default: // repeat a stretch elsewhere
            {
                const std::size_t from = pick (text.size());
                const std::string piece = text.substr (from, pick (40));
                text.insert (pick (text.size()), piece);
                break;
            }
        }
    }
    return text;
}

bool known (const std::string& message, const std::vector<std::string_view>& prefixes)
{
    for (const auto p : prefixes)
        if (std::string_view (message).starts_with (p))
            return true;
    return false;
}

// What a successful read promises its users.
void checkInvariants (const Netlist& net, const std::string& text)
{
    // Must come before the look at nodes[0]. A failing ASSERT leaves this function alone; the
    // caller carries on and sees the failure through HasFailure.
    ASSERT_FALSE (net.nodes.empty()) << text;
    ASSERT_EQ (net.nodes[0], "0") << text;
    ASSERT_EQ (net.controls.size(), net.controlDefaults.size()) << text;
    const int nodeCount = static_cast<int> (net.nodes.size());
    for (const auto& e : net.elements)
    {
        for (const int n : e.nodes)
            ASSERT_TRUE (n >= 0 && n < nodeCount) << text;
        // An element without an input or control holds -1, so just the upper bound is checked. The
        // cast keeps the comparison signed; against an unsigned size, -1 would turn into a huge
        // number and fail.
        ASSERT_LT (e.input, static_cast<int> (net.inputs.size())) << text;
        ASSERT_LT (e.control, static_cast<int> (net.controls.size())) << text;
        if (e.kind == 'B' || e.kind == 'D' || e.kind == 'J' || e.kind == 'Q')
        {
            ASSERT_EQ (net.models.count (e.model), 1u) << text;
        }
    }
    for (const auto& o : net.outputs)
        ASSERT_TRUE (o.node >= 0 && o.node < nodeCount && o.reference >= 0 && o.reference < nodeCount) << text;
}

// Catches std::runtime_error alone, so an exception of another type escapes and fails the test.
// The prefix is put in front for reading but left out of the failure output.
void readAnything (const std::string& text, const std::string& prefix)
{
    try
    {
        checkInvariants (Netlist::parse (prefix + text, { { "r", 4.7e3 }, { "Extra", 1 } }), text);
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_TRUE (known (e.what(), readerMessages)) << e.what() << "\n--- text:\n" << text;
    }

    try
    {
        for (const auto& part : Netlist::partitions (text))
        {
            // A try of its own for each piece: one unreadable piece does not stop the others, and
            // its error is judged by the reader's messages, not by those for partitioning.
            try
            {
                checkInvariants (Netlist::parse (prefix + part.text, {}), part.text);
            }
            catch (const std::runtime_error& e)
            {
                EXPECT_TRUE (known (e.what(), readerMessages)) << e.what() << "\n--- partition:\n" << part.text;
            }
        }
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_TRUE (known (e.what(), partitionMessages)) << e.what() << "\n--- text:\n" << text;
    }
}

TEST (NetlistRobustness, MutatedNetlistsParseOrFailWithAKnownMessage)
{
    const std::string models = readSource ("tr808/board/netlists/models.cir");
    const std::string bd = readSource ("tr808/board/netlists/bd.cir");
    std::vector<std::pair<std::string, std::string>> seeds = { { everyKind, "" }, { twoStageSeed, "" } };
    if (! bd.empty())
        seeds.push_back ({ bd, models + "\n" });
    if (! models.empty())
        seeds.push_back ({ models, "" });

    // One generator serves all seeds in turn, so adding or reordering seeds changes the edits that
    // later ones receive.
    std::mt19937 rng (808);
    for (const auto& [text, prefix] : seeds)
    {
        // The unedited seed has to read without error; otherwise the rounds would mostly exercise
        // the seed's own fault.
        ASSERT_NO_THROW (Netlist::parse (prefix + text, {}));
        // Each round starts again from the seed, so damage does not pile up. The loop ends at the
        // first failure, which keeps the output to one faulty text.
        for (int round = 0; round < 400 && ! HasFailure(); ++round)
            readAnything (mutate (text, rng), prefix);
    }
}

TEST (NetlistRobustness, JunkAndTruncationsNeverCrash)
{
    std::mt19937 rng (43);
    for (int round = 0; round < 400 && ! HasFailure(); ++round)
    {
        std::string junk (rng() % 200, '\0');
        for (char& c : junk)
            c = static_cast<char> (rng() & 0xff);
        readAnything (junk, "");
    }
    // Steps of three land inside words as well as between them: 3 leaves ".pa", 9 leaves ".param
    // r=" and 12 leaves ".param r=10k".
    for (std::size_t cut = 0; cut <= everyKind.size() && ! HasFailure(); cut += 3)
        readAnything (everyKind.substr (0, cut), "");
}
} // namespace
