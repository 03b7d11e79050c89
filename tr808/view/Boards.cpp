// The boards model: the embedded description's boards and parts, linked to the voice board's parts list.
#include "tr808/view/Boards.h"

#include "tr808/board/VoiceBoard.h"
#include "tr808/view/PanelDescription.h"

#include "TR808BoardsData.h"

#include <map>

namespace tr808
{
namespace
{
// The outer loop of loadBoards() follows this list, so it fixes the order of Boards::boards,
// whatever order the description uses.
const char* const kBoardOrder[] = {"jacka", "jackb", "main", "voicing", "switch"};

float number(const juce::var& v)
{
    return static_cast<float>(static_cast<double>(v));
}

// Has static lifetime so that items() can return a reference to it.
const juce::Array<juce::var> noItems;

// A missing or non-array value yields an empty list, so loops over it simply do nothing. The
// reference points into v, which must outlive its use.
const juce::Array<juce::var>& items(const juce::var& v)
{
    const auto* array = v.getArray();
    return array != nullptr ? *array : noItems;
}

// "IC12a" or "IC12B" belongs to the package "IC12"; "IC120" and "IC12ab" do not.
bool linksTo(const juce::String& ref, const std::string& designator)
{
    // An exact match links any kind of part; the extra section letter below is accepted for ICs
    // only.
    if (designator == ref.toStdString())
        return true;
    if (!ref.startsWith("IC"))
        return false;
    const auto d = juce::String::fromUTF8(designator.c_str());
    return d.length() == ref.length() + 1 && d.startsWith(ref) && juce::CharacterFunctions::isLetter(d.getLastCharacter());
}

// Numbers the trimmers across two boards: TM1 to TM4 on main are 0 to 3, TM1 and TM2 on voicing
// are 4 and 5. Others give -1.
int trimmerOf(const juce::String& ref, const juce::String& board)
{
    if (board == "main")
        for (int i = 0; i < 4; ++i)
            if (ref == "TM" + juce::String(i + 1))
                return i;
    if (board == "voicing")
        for (int i = 0; i < 2; ++i)
            if (ref == "TM" + juce::String(i + 1))
                return 4 + i;
    return -1;
}
} // namespace

// The whole prefix must match, including case: "IC12" looks up "IC", "TM1" looks up "TM". A
// designator without digits is looked up as it stands, and an unknown prefix gives
// PartKind::other.
int partKindOf(const juce::String& ref)
{
    int digit = 0;
    while (digit < ref.length() && !juce::CharacterFunctions::isDigit(ref[digit]))
        ++digit;
    const auto prefix = ref.substring(0, digit);
    static const std::map<juce::String, int> kinds{
        {"R", PartKind::resistor},    {"C", PartKind::capacitor},  {"D", PartKind::diode},
        {"Q", PartKind::transistor},  {"IC", PartKind::integratedCircuit}, {"VR", PartKind::potentiometer},
        {"TM", PartKind::trimmer},    {"CN", PartKind::connector}, {"SW", PartKind::switchPart},
        {"LED", PartKind::led},       {"J", PartKind::jumper},     {"TP", PartKind::testPoint},
        {"IFT", PartKind::transformer}};
    const auto found = kinds.find(prefix);
    return found != kinds.end() ? found->second : PartKind::other;
}

// Works in a fixed order: boards first, because parts store a board index; then parts with their
// circuit links; copper last, because it matches holes to the parts' pads.
Boards loadBoards(const juce::var& description, const std::vector<juce::Point<float>>& leds)
{
    Boards model;
    std::map<juce::String, int> boardIndex;
    for (const char* id : kBoardOrder)
        for (const auto& entry : items(description["boards"]))
        {
            if (entry["id"].toString() != id)
                continue;
            Board b;
            b.id = id;
            b.name = entry["name"].toString();
            b.number = entry["number"].toString().upToFirstOccurrenceOf(" ", false, false);
            b.level = static_cast<int>(entry["level"]);
            // The switch board is shifted down by 62 mm. The same offset is added to its outline,
            // its pads and, in makeCopper(), its holes, so the three stay aligned.
            b.yOffset = b.id == "switch" ? 62.0f : 0.0f;
            const auto& corners = items(entry["outline"]);
            for (int i = 0; i < corners.size(); ++i)
            {
                const juce::Point<float> corner(number(panel::at(corners[i], 0)), number(panel::at(corners[i], 1)) + b.yOffset);
                if (i == 0)
                    b.outline.startNewSubPath(corner);
                else
                    b.outline.lineTo(corner);
            }
            if (!corners.isEmpty())
                b.outline.closeSubPath();
            model.boards.push_back(std::move(b));
            // Uses id because b has been moved from.
            boardIndex[id] = static_cast<int>(model.boards.size()) - 1;
        }

    const auto& list = VoiceBoard::parts();
    for (const auto& entry : items(description["parts"]))
    {
        const auto found = boardIndex.find(entry["board"].toString());
        // Parts on a board that was not loaded are dropped.
        if (found == boardIndex.end())
            continue;
        const auto& board = model.boards[static_cast<std::size_t>(found->second)];
        Part part;
        part.ref = entry["ref"].toString();
        part.kind = partKindOf(part.ref);
        part.board = found->second;
        part.pin1 = static_cast<bool>(entry["pin1"]);
        for (const auto& pad : items(entry["pads"]))
            part.pads.emplace_back(number(panel::at(pad, 0)), number(panel::at(pad, 1)) + board.yOffset);
        // Keeps the rule that a Part's pads are never empty, which the centroid division below
        // relies on.
        if (part.pads.empty())
            continue;

        const auto boardId = board.id.toStdString();
        // Designators already linked. Sections "IC12a" and "IC12b" both join the package, but a
        // second list entry with the same designator on this board is passed over, so the first
        // one counts.
        std::vector<std::string> linked;
        for (std::size_t i = 0; i < list.size(); ++i)
        {
            const auto& c = list[i];
            // The board is compared too, because the same designator can occur on more than one
            // board.
            if (c.board != boardId || !linksTo(part.ref, c.designator))
                continue;
            if (std::find(linked.begin(), linked.end(), c.designator) != linked.end())
                continue;
            linked.push_back(c.designator);
            part.circuit.push_back(static_cast<int>(i));
        }
        if (!part.circuit.empty())
            part.value = juce::String::fromUTF8(list[static_cast<std::size_t>(part.circuit.front())].value.c_str());

        if (part.kind == PartKind::diode && board.id == "main")
        {
            juce::Point<float> centroid;
            for (const auto& p : part.pads)
                centroid += p;
            // Pads at (10, 20) and (14, 20) have their centre at (12, 20); a panel LED at (12, 23)
            // is 3 mm away and turns the diode into an LED. At exactly 4 mm it stays a diode.
            centroid /= static_cast<float>(part.pads.size());
            for (const auto& led : leds)
                if (centroid.getDistanceFrom(led) < 4.0f)
                {
                    part.kind = PartKind::led;
                    break;
                }
        }
        if (part.kind == PartKind::trimmer)
            part.trimmer = trimmerOf(part.ref, board.id);
        model.parts.push_back(std::move(part));
    }

    const auto& box = description["transformer"]["box"];
    const float x0 = number(panel::at(box, 0)), y0 = number(panel::at(box, 1)), x1 = number(panel::at(box, 2)),
                y1 = number(panel::at(box, 3));
    // The box holds two opposite corners in either order: 100, 50, 80, 70 becomes x 80, y 50,
    // width 20, height 20.
    model.transformer = {std::min(x0, x1), std::min(y0, y1), std::abs(x0 - x1), std::abs(y0 - y1)};

    for (int i = 0; i < static_cast<int>(model.boards.size()); ++i)
        makeCopper(model, i, description);
    return model;
}

// The static is initialised once, even when several threads make the first call, and the reference
// stays valid until program exit.
const Boards& boards()
{
    static const Boards model = [] {
        std::vector<juce::Point<float>> leds;
        // The step LEDs are left out, so a main-board diode near one of them stays a diode.
        for (const auto& e : panel::elements())
            if (e.type == "led" && !e.id.startsWith("led_step_"))
                leds.push_back(e.centre);
        const auto text = juce::String::fromUTF8(TR808Boards::boards_json, TR808Boards::boards_jsonSize);
        return loadBoards(juce::JSON::parse(text), leds);
    }();
    return model;
}

const PartIndex& partIndex()
{
    static const PartIndex index = [] {
        PartIndex built;
        const auto& list = VoiceBoard::parts();
        for (std::size_t i = 0; i < list.size(); ++i)
        {
            built.byOwner[list[i].owner].push_back(static_cast<int>(i));
            // A part with two pins on one node is listed twice there, once per pin. Indices come
            // out in ascending order because the list is walked in order.
            for (std::size_t j = 0; j < list[i].pins.size(); ++j)
                built.byNode[list[i].pins[j].second].emplace_back(static_cast<int>(i), static_cast<int>(j));
        }
        return built;
    }();
    return index;
}

} // namespace tr808
