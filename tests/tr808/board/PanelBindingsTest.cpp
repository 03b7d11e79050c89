// The panel's tables on the board: every knob, voice switch, cable and the clap's trimmer binds to
// controls of the prepared board; knobs turned one by one leave the board's controls as those of a board
// prepared with them; the fitted unit's curves are knobs'.

#include "tr808/board/BoardInspection.h"
#include "tr808/panel/PanelTable.h"

#include "BoardFixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

using tr808::board::Inspection;

namespace
{
using tr808::Controls;
using tr808::KnobRow;
using tr808::SwitchRow;
using tr808::VoiceBoard;

// A curve under a name that is no knob's id would leave its knob on the default curve.
TEST (KnobTable, EveryCurveOfTheFittedUnitIsAKnobs)
{
    std::set<std::string> ids;
    for (const KnobRow& row : tr808::kKnobTable)
        ids.insert (row.id);
    for (const auto& [id, curve] : tr808::unitCalibration().knobCurves)
        EXPECT_EQ (ids.count (id), 1u) << id;
}

// A misspelt control or a voice whose circuits lack it would leave a knob turning nothing.
TEST (PanelBindings, EveryKnobSwitchCableAndTheClapTrimmerReachTheBoard)
{
    VoiceBoard board;
    board.setCalibration (tr808::unitCalibration());
    const Inspection m (board);
    ASSERT_EQ (m.knobBindings().size(), tr808::kKnobTable.size());
    for (size_t k = 0; k < tr808::kKnobTable.size(); ++k)
        EXPECT_GT (m.knobBindings().reach (k), 0u) << tr808::kKnobTable[k].id;
    // The clap's level turns the maracas' too.
    for (size_t k = 0; k < tr808::kKnobTable.size(); ++k)
        if (tr808::kKnobTable[k].member == &Controls::cpLevel)
            EXPECT_GE (m.knobBindings().reach (k), 2u);
    // A switch sets its control on its voice's circuits, or puts a circuit that drives its voice's jack in
    // their place.
    ASSERT_EQ (m.switchBindings().size(), tr808::kSwitchTable.size());
    for (size_t i = 0; i < m.switchBindings().size(); ++i)
    {
        const SwitchRow& row = tr808::kSwitchTable[i];
        if (row.control != nullptr)
            EXPECT_GT (m.switchBindings().reach (i), 0u) << row.id;
        else
        {
            const auto* circuit = tr808::board::circuitNamed (row.circuit);
            ASSERT_NE (circuit, nullptr) << row.id;
            EXPECT_TRUE (circuit->jacks.contains (row.voice)) << row.id;
        }
    }
    ASSERT_EQ (m.plugBindings().size(), size_t (tr808::kVoiceCount));
    for (size_t v = 0; v < m.plugBindings().size(); ++v)
        EXPECT_GE (m.plugBindings().reach (v), 2u) << tr808::kVoiceNames[v] << ": the mix's and the voice's";
    EXPECT_EQ (m.offsetBinding().reach (0), 1u);
}

std::vector<std::vector<double>> controlValues (VoiceBoard& board)
{
    std::vector<std::vector<double>> values;
    Inspection (board).forEachBlock ([&] (const tr808::board::Block& b)
                                     { values.push_back (b.circuit.controlValues()); });
    return values;
}

// A change writes only the controls that moved: after every knob and switch moved one at a time, each
// circuit holds what a board prepared at those settings holds.
TEST (PanelBindings, KnobsTurnedOneByOneLeaveWhatAPrepareWithThemLeaves)
{
    std::mt19937 random (51);
    std::uniform_real_distribution<double> position (0.0, 1.0);
    Controls target;
    for (const KnobRow& row : tr808::kKnobTable)
        target.*row.member = position (random);
    for (const SwitchRow& row : tr808::kSwitchTable)
        target.*row.member = true;

    VoiceBoard turned;
    turned.setCalibration (tr808::unitCalibration());
    const auto atDefaults = controlValues (turned);
    Controls c = turned.appliedControls();
    for (const KnobRow& row : tr808::kKnobTable)
    {
        c.*row.member = target.*row.member;
        turned.setControls (c);
    }
    for (const SwitchRow& row : tr808::kSwitchTable)
    {
        c.*row.member = target.*row.member;
        turned.setControls (c);
    }
    turned.setControls (target);

    VoiceBoard prepared;
    prepared.setControls (target);
    prepared.setCalibration (tr808::unitCalibration());
    EXPECT_EQ (controlValues (turned), controlValues (prepared));
    EXPECT_NE (controlValues (turned), atDefaults);
}

} // namespace
