// The boards model: loading rules, circuit links and the generated copper.
#include "tr808/view/Boards.h"

#include "tr808/board/VoiceBoard.h"
#include "tr808/view/DrawnValues.h"

#include <gtest/gtest.h>

#include <set>

using tr808::Boards;
using tr808::PartKind;

namespace
{
// Feeds small hand-written JSON board descriptions to loadBoards and compares the resulting model
// with numbers worked out by hand, then checks the embedded boards against the circuit's own part
// list. The synthetic tests reach the model through parse, and polylines turns its copper paths
// back into points that can be compared. The embedded tests take boards() and partIndex() as they
// are and follow their indices into VoiceBoard::parts(). Part-to-board and part-to-circuit links
// are plain indices, so these checks depend on the order of both lists.
juce::var parse(const char* json)
{
    return juce::JSON::parse(juce::String(json));
}

// The straight segments of a path: (from, to) pairs, sub-path by sub-path.
std::vector<std::vector<juce::Point<float>>> polylines(const juce::Path& path)
{
    // Curve and close elements are skipped, so a closed sub-path would not repeat its start point
    // here.
    std::vector<std::vector<juce::Point<float>>> lines;
    for (juce::Path::Iterator it(path); it.next();)
    {
        // A new sub-path opens a new line. The emptiness test on the other branch keeps back()
        // from being called before the first one.
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
            lines.push_back({{it.x1, it.y1}});
        else if (it.elementType == juce::Path::Iterator::lineTo && !lines.empty())
            lines.back().emplace_back(it.x1, it.y1);
    }
    return lines;
}

// Designators repeat between boards (main and voicing both have a TM1), so the board id has to
// match too. The pointer refers into model.parts and is good only while the model lives; nullptr
// means no such part.
const tr808::Part* find(const Boards& model, const juce::String& board, const juce::String& ref)
{
    for (const auto& part : model.parts)
        if (part.ref == ref && model.boards[static_cast<size_t> (part.board)].id == board)
            return &part;
    return nullptr;
}

void expectNear(juce::Point<float> a, juce::Point<float> b)
{
    // The expected corners are written to two decimals, so the tolerance is just over half of the
    // last digit.
    EXPECT_NEAR(a.x, b.x, 0.006f);
    EXPECT_NEAR(a.y, b.y, 0.006f);
}
} // namespace

TEST(BoardsCopper, JackBoardAFiveUnownedHolesGiveTheFourLinksInOrder)
{
    // The parts list is empty, so no part owns any of the five holes and every pair of them may be
    // linked.
    const auto description = parse(R"json({"boards":[{"id":"jacka","name":"JACK BOARD A","number":"OP3116-100","level":2,
        "outline":[[148,36],[182,36],[182,50],[148,50]]}],
        "pads":{"jacka":[[175.92,43.32,0],[170.41,43.32,0],[165.09,43.32,0],[159.97,43.52,0],[154.94,43.03,0]]},
        "parts":[],"transformer":{"box":[27,90,69,154]}})json");
    const auto model = tr808::loadBoards(description, {});
    ASSERT_EQ(model.boards.size(), 1u);
    const auto& board = model.boards[0];

    // Draws u1 0.549, 0.064, 0.889, 0.622 and widths 1, 1, 2, 2 for the links (3,4), (2,3), (1,2), (0,1).
    EXPECT_TRUE(board.traces[0].isEmpty());
    // traces is indexed by width, which puts two links in slot 1 and two in slot 2. Sub-paths keep
    // the order in which the links were made, shortest first: 5.05, 5.12, 5.32 and 5.51 mm. That
    // is why thin[0] is (3,4) and wide[1] is (0,1).
    const auto thin = polylines(board.traces[1]);
    const auto wide = polylines(board.traces[2]);
    ASSERT_EQ(thin.size(), 2u);
    ASSERT_EQ(wide.size(), 2u);
    const juce::Point<float> h0(175.92f, 43.32f), h1(170.41f, 43.32f), h2(165.09f, 43.32f), h3(159.97f, 43.52f),
        h4(154.94f, 43.03f);
    // (3,4): straight first, then the 45-degree leg.
    ASSERT_EQ(thin[0].size(), 3u);
    expectNear(thin[0][0], h3);
    // From h3 to h4 the path drops 0.49 mm, so the diagonal also takes 0.49 mm of x. The corner is
    // therefore at 154.94 + 0.49 = 155.43, still at the height of h3.
    expectNear(thin[0][1], {155.43f, 43.52f});
    expectNear(thin[0][2], h4);
    // (2,3): the 45-degree leg first.
    ASSERT_EQ(thin[1].size(), 3u);
    expectNear(thin[1][0], h2);
    // Here the 0.20 mm height difference is taken up at once: 165.09 - 0.20 = 164.89, already at
    // the height of h3.
    expectNear(thin[1][1], {164.89f, 43.52f});
    expectNear(thin[1][2], h3);
    // (1,2) and (0,1) lie on one line: both legs are straight.
    expectNear(wide[0][0], h1);
    // Even a link without a bend keeps its middle point, so its far end is at index 2.
    expectNear(wide[0][2], h2);
    expectNear(wide[1][0], h0);
    expectNear(wide[1][2], h1);
    // Each hole is drawn around its centre, and the leftmost, h4, reaches 0.9 mm to the left of
    // it.
    EXPECT_EQ(board.holes.getBounds().getX(), 154.94f - 0.9f);
}

// Links may join only holes of different owners, and a hole that no part claims counts as an owner
// of its own.
TEST(BoardsCopper, HolesOfOnePartAreNeverLinkedButUnownedHolesAre)
{
    // Two pads of one resistor 1 mm apart, a lone hole 5 mm away, and a hole 0.6 mm from a pad (no owner).
    const auto description = parse(R"json({"boards":[{"id":"main","level":1,"outline":[[0,0],[50,0],[50,50],[0,50]]}],
        "pads":{"main":[[10,10,0],[11,10,0],[16,10,0],[10,10.6,0]]},
        "parts":[{"ref":"R1","board":"main","pads":[[10,10],[11,10]]}],"transformer":{"box":[0,0,1,1]}})json");
    const auto model = tr808::loadBoards(description, {});
    // Links are gathered from all the widths, because this test is about which holes are joined
    // and not how wide the copper is.
    std::vector<std::vector<juce::Point<float>>> links;
    for (const auto& trace : model.boards[0].traces)
        for (const auto& line : polylines(trace))
            links.push_back(line);
    // A forest over four holes in three sets at most: the two pads never join directly.
    for (const auto& line : links)
    {
        // Corners lie inside a line, so its first and last points are the two linked holes.
        const auto a = line.front(), b = line.back();
        // A link may run either way, so both directions are compared. Whole-number coordinates are
        // exact as floats, so == works here.
        const bool padToPad = (a == juce::Point<float>(10, 10) && b == juce::Point<float>(11, 10))
                              || (b == juce::Point<float>(10, 10) && a == juce::Point<float>(11, 10));
        EXPECT_FALSE(padToPad);
    }
    // The pairs at 0.6, 1.17 and 5 mm are enough to reach all four holes. The two pads end up
    // connected through the lone hole beside them, although their own 1 mm pair is closer than two
    // of those.
    EXPECT_EQ(links.size(), 3u); // the hole at 0.6 mm is its own owner, so everything joins
}

// One description gathers the loading rules: board order, unknown boards, missing fields, the
// vertical shift and the reasons for dropping a part.
TEST(BoardsLoading, BoardsInFixedOrderWithNumbersCutAndTheSwitchBoardMoved)
{
    // The boards are listed out of order, power is not a known id, main has no outline at all and
    // jacka has an empty one. The transformer box gives its larger corner first.
    const auto description = parse(R"json({"boards":[
        {"id":"switch","name":"SWITCH BOARD","number":"OP3116-090 (KLN)","level":0,"outline":[[0,10],[5,10],[5,20]]},
        {"id":"power","level":3,"outline":[[0,0],[1,0],[1,1]]},
        {"id":"main","name":"MAIN BOARD","number":"OP3116-130","level":1},
        {"id":"jacka","level":2,"outline":[]}],
        "pads":{"switch":[[1,12,0]]},
        "parts":[{"ref":"SW2","board":"voicing","pads":[[1,1]]},{"ref":"SW1","board":"switch","pads":[]},
                 {"ref":"LED1","board":"switch","pads":[[1,12]]},{"ref":"X1","board":"power","pads":[[0,0]]}],
        "transformer":{"box":[69,154,27,90]}})json");
    const auto model = tr808::loadBoards(description, {});
    // Three of the four boards remain, since power is dropped. A part's board is an index into
    // this final list, not into the JSON array.
    ASSERT_EQ(model.boards.size(), 3u);
    EXPECT_EQ(model.boards[0].id, "jacka");
    EXPECT_EQ(model.boards[1].id, "main");
    EXPECT_EQ(model.boards[2].id, "switch");
    EXPECT_EQ(model.boards[1].number, "OP3116-130");
    // The number ends before the bracketed suffix.
    EXPECT_EQ(model.boards[2].number, "OP3116-090");
    EXPECT_EQ(model.boards[2].yOffset, 62.0f);
    // The switch board's outline starts at y 10 in the description and at 72 in the model, 62
    // further down. Its size is unchanged.
    EXPECT_EQ(model.boards[2].outline.getBounds(), juce::Rectangle<float>(0, 72, 5, 10));
    EXPECT_TRUE(model.boards[0].outline.isEmpty());
    // Only the LED survives: no board, no pads, or a board outside the five drop a part.
    ASSERT_EQ(model.parts.size(), 1u);
    // SW2 names a board this description lacks, SW1 has no pads, and X1 sits on the dropped power
    // board.
    EXPECT_EQ(model.parts[0].kind, PartKind::led);
    EXPECT_EQ(model.parts[0].board, 2);
    // Pads move with their board: 12 + 62 = 74. A pad left unshifted would fall outside the moved
    // outline.
    EXPECT_EQ(model.parts[0].pads[0], juce::Point<float>(1, 74));
    // The corners are put in order first, giving a width of 69 - 27 = 42 and a height of 154 - 90
    // = 64.
    EXPECT_EQ(model.transformer, juce::Rectangle<float>(27, 90, 42, 64));
}

TEST(BoardsLoading, AnUnreadableDescriptionGivesAnEmptyModel)
{
    // Parsing fails and yields a void var, so loadBoards receives no object at all and still has
    // to return a usable model.
    const auto model = tr808::loadBoards(parse("{not json"), {});
    EXPECT_TRUE(model.boards.empty());
    EXPECT_TRUE(model.parts.empty());
    EXPECT_TRUE(model.transformer.isEmpty());
}

// The whole run of letters decides, not the first one: RV1 is no resistor although it starts with
// R. A known prefix also needs a number after it, so ICX falls to other, as does an empty text.
TEST(BoardsLoading, KindsByPrefix)
{
    const std::pair<const char*, int> cases[] = {
        {"R49", PartKind::resistor},  {"C11", PartKind::capacitor},      {"D13", PartKind::diode},
        {"Q1", PartKind::transistor}, {"IC12", PartKind::integratedCircuit}, {"VR3", PartKind::potentiometer},
        {"TM1", PartKind::trimmer},   {"CN1", PartKind::connector},      {"SW1", PartKind::switchPart},
        {"LED3", PartKind::led},      {"J7", PartKind::jumper},          {"TP2", PartKind::testPoint},
        {"IFT1", PartKind::transformer}, {"RV1", PartKind::other},       {"X", PartKind::other},
        {"ICX", PartKind::other},     {"", PartKind::other}};
    for (const auto& [ref, kind] : cases)
        EXPECT_EQ(tr808::partKindOf(ref), kind) << ref;
}

TEST(BoardsLoading, DiodesNearPanelLedsOnTheMainBoardBecomeLeds)
{
    // The centroids are (9.45, 10), (13, 10) and (10, 10), measured against one panel LED at (10,
    // 13). D3 is the closest of the three at exactly 3 mm, so only its board keeps it a diode.
    const auto description = parse(R"json({"boards":[{"id":"main","level":1},{"id":"voicing","level":1}],
        "parts":[{"ref":"D1","board":"main","pads":[[8,10],[10.9,10]]},{"ref":"D2","board":"main","pads":[[12,10],[14,10]]},
                 {"ref":"D3","board":"voicing","pads":[[9,10],[11,10]]}]})json");
    // The second argument holds the panel LED positions, in the same coordinates as the pads.
    const auto model = tr808::loadBoards(description, {{10.0f, 13.0f}});
    ASSERT_EQ(model.parts.size(), 3u);
    EXPECT_EQ(model.parts[0].kind, PartKind::led);   // centroid 3.0 mm from the LED
    EXPECT_EQ(model.parts[1].kind, PartKind::diode); // 4.24 mm
    EXPECT_EQ(model.parts[2].kind, PartKind::diode); // not on the main board
}

TEST(BoardsLoading, TrimmerNumbersByBoardAndDesignator)
{
    const auto description = parse(R"json({"boards":[{"id":"main","level":1},{"id":"voicing","level":1}],
        "parts":[{"ref":"TM1","board":"main","pads":[[0,0]]},{"ref":"TM4","board":"main","pads":[[0,0]]},
                 {"ref":"TM5","board":"main","pads":[[0,0]]},{"ref":"TM2","board":"voicing","pads":[[0,0]]},
                 {"ref":"TM3","board":"voicing","pads":[[0,0]]},{"ref":"VR1","board":"main","pads":[[0,0]]}]})json");
    const auto model = tr808::loadBoards(description, {});
    // Main's TM1 and TM4 get 0 and 3, and voicing's TM2 gets 5, so the voicing trimmers follow
    // main's four. TM5 on main and TM3 on voicing lie beyond their boards' ranges and get -1, as
    // does a part that is no trimmer.
    const int expected[] = {0, 3, -1, 5, -1, -1};
    ASSERT_EQ(model.parts.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(model.parts[i].trimmer, expected[i]) << model.parts[i].ref;
}

TEST(BoardsLoading, AnIcPackageLinksItsSectionsOnly)
{
    // The description is made up, but the links go to the real circuit list. R12 shares its number
    // with IC12 and must not be mixed up with it.
    const auto description = parse(R"json({"boards":[{"id":"main","level":1}],
        "parts":[{"ref":"IC12","board":"main","pads":[[0,0]]},{"ref":"R12","board":"main","pads":[[0,0]]}]})json");
    const auto model = tr808::loadBoards(description, {});
    const auto& list = tr808::VoiceBoard::parts();
    // A set, because only the names of the linked sections matter, not their order or how often
    // each occurs.
    std::set<std::string> linked;
    for (int i : model.parts[0].circuit)
        linked.insert(list[static_cast<size_t> (i)].designator);
    EXPECT_EQ(linked, (std::set<std::string>{"IC12a", "IC12b"}));
    EXPECT_EQ(model.parts[0].value, "op-amp");
    for (int i : model.parts[1].circuit)
        EXPECT_EQ(list[static_cast<size_t> (i)].designator, "R12");
}

TEST(EmbeddedBoards, EveryListedCircuitPartIsPlacedOnItsBoard)
{
    const auto& model = tr808::boards();
    ASSERT_EQ(model.boards.size(), 5u);
    // The fixed order of all five boards; the short descriptions above keep the same order with
    // gaps.
    const char* ids[] = {"jacka", "jackb", "main", "voicing", "switch"};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(model.boards[i].id, ids[i]);

    // Keyed by board and designator together, since a designator alone does not identify a part.
    std::set<std::pair<std::string, std::string>> placed;
    for (const auto& part : model.parts)
        for (int i : part.circuit)
        {
            const auto& c = tr808::VoiceBoard::parts()[static_cast<size_t> (i)];
            placed.insert({c.board, c.designator});
            // A link must stay on one board, otherwise a drawn part would show the circuit part of
            // the same name on another.
            EXPECT_EQ(c.board, model.boards[static_cast<size_t> (part.board)].id.toStdString());
        }
    // The opposite direction: each circuit part must have been reached from some drawn part.
    for (const auto& c : tr808::VoiceBoard::parts())
        EXPECT_TRUE(placed.count({c.board, c.designator})) << c.board << " " << c.designator;

    // The parts the service view relies on.
    const std::pair<const char*, const char*> needed[] = {
        {"main", "TM1"}, {"main", "TM2"}, {"main", "TM3"}, {"main", "TM4"}, {"voicing", "TM1"}, {"voicing", "TM2"},
        {"main", "TP2"}, {"main", "TP3"}, {"main", "TP4"}, {"main", "TP5"}, {"voicing", "TP6"}, {"voicing", "TP7"},
        {"main", "IC4"}, {"main", "R49"}, {"main", "C203"}, {"main", "D13"}, {"voicing", "C6"}, {"voicing", "R45"},
        {"main", "R346"}, {"main", "C202"}, {"main", "R91"}, {"main", "C201"}};
    for (const auto& [board, ref] : needed)
        EXPECT_NE(find(model, board, ref), nullptr) << board << " " << ref;
    // Every part with a printed value or a revised one, at the oldest serial and the newest.
    for (const int serial : {1, 103852})
        for (const auto& [key, text] : tr808::drawnValues(serial))
            EXPECT_NE(find(model, key.first, key.second), nullptr) << key.first << " " << key.second;

    int leds = 0;
    for (const auto& part : model.parts)
        leds += part.kind == PartKind::led ? 1 : 0;
    // Counts LED designators and diodes turned into LEDs alike.
    EXPECT_EQ(leds, 20);
    // These have diode designators, so their kind comes from lying close to a panel LED.
    for (const char* ref : {"D76", "D77", "D78", "D79"})
        EXPECT_EQ(find(model, "main", ref)->kind, PartKind::led) << ref;

    // Every pad lies inside its board.
    for (const auto& part : model.parts)
        for (const auto& pad : part.pads)
            EXPECT_TRUE(model.boards[static_cast<size_t> (part.board)].outline.contains(pad)) << part.ref;
}

TEST(EmbeddedBoards, PartIndexCoversTheListByOwnerAndNode)
{
    const auto& list = tr808::VoiceBoard::parts();
    const auto& index = tr808::partIndex();
    // Three checks work together: each entry has the right owner, indices rise strictly within an
    // owner so none repeats, and the total equals the list's size. Together they show that each
    // part is filed exactly once.
    size_t owned = 0;
    for (const auto& [owner, parts] : index.byOwner)
    {
        owned += parts.size();
        for (size_t k = 0; k < parts.size(); ++k)
        {
            EXPECT_EQ(list[static_cast<size_t> (parts[k])].owner, owner);
            if (k > 0)
                EXPECT_LT(parts[k - 1], parts[k]);
        }
    }
    EXPECT_EQ(owned, list.size());
    // Each entry is a part index and a pin index; the pin's second member must be the node it is
    // filed under.
    for (const auto& [node, pins] : index.byNode)
        for (const auto& [part, pin] : pins)
            EXPECT_EQ(list[static_cast<size_t> (part)].pins[static_cast<size_t> (pin)].second, node);
}
