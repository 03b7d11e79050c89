// The voice, knob and switch tables: each voice's names and columns are there, once; each knob and
// voice switch has its own host parameter and member, each knob its own controller.

#include "tr808/panel/PanelTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
using tr808::Controls;
using tr808::KnobRow;
using tr808::SwitchRow;
using tr808::VoiceRow;

TEST (VoiceTable, EveryVoiceHasEachNameOnce)
{
    std::set<std::string> shortNames, codes, buses, pins;
    std::set<int> notes;
    for (const VoiceRow& row : tr808::kVoiceTable)
    {
        SCOPED_TRACE (tr808::kVoiceNames[static_cast<size_t> (row.voice)]);
        for (const char* name : { row.shortName, row.code, row.busName, row.dataPin })
        {
            // This has to stop the test at a null, because the inserts below build a std::string
            // from the pointer.
            ASSERT_NE (name, nullptr);
            EXPECT_STRNE (name, "");
        }
        EXPECT_TRUE (shortNames.insert (row.shortName).second);
        EXPECT_TRUE (codes.insert (row.code).second);
        EXPECT_TRUE (buses.insert (row.busName).second);
        EXPECT_TRUE (pins.insert (row.dataPin).second);
        // 0 marks an unused note slot, so the first slot must be filled while later ones may stay
        // empty.
        EXPECT_NE (row.notes[0], 0);
        for (const int note : row.notes)
            if (note != 0)
            {
                // One set serves all voices, so a note can't belong to two of them. The lookup
                // from note to trigger bit must then lead back to this same row.
                EXPECT_TRUE (notes.insert (note).second) << note;
                EXPECT_EQ (tr808::triggerBitsOf (note), row.triggerBit) << note;
            }
    }
    // The accent has a code of its own beside the voices and must not share one with them.
    EXPECT_EQ (codes.count (tr808::kAccentCode), 0u);
}

TEST (KnobTable, EachKnobHasItsOwnIdControllerAndMember)
{
    std::set<std::string> ids, names;
    std::set<int> controllers;
    for (size_t k = 0; k < tr808::kKnobTable.size(); ++k)
    {
        const KnobRow& row = tr808::kKnobTable[k];
        SCOPED_TRACE (row.id);
        EXPECT_TRUE (ids.insert (row.id).second);
        EXPECT_TRUE (names.insert (row.name).second);
        EXPECT_TRUE (controllers.insert (row.controller).second);
        ASSERT_NE (row.control, nullptr);
        EXPECT_STRNE (row.control, "");
        // Compares each pair of rows once. A std::set, as used for the ids, would need an ordering
        // of the members.
        for (size_t j = 0; j < k; ++j)
            EXPECT_NE (tr808::kKnobTable[j].member, row.member) << tr808::kKnobTable[j].id;
    }
}

// A switch sharing a knob's id would leave the host two parameters of one id.
TEST (SwitchTable, EachSwitchHasItsOwnParameterAndMember)
{
    std::set<std::string> ids, names;
    for (const KnobRow& row : tr808::kKnobTable)
    {
        // The results are ignored here because the knob test already checks for duplicates; the
        // entries are there for the switches to collide with.
        ids.insert (row.id);
        names.insert (row.name);
    }
    for (size_t i = 0; i < tr808::kSwitchTable.size(); ++i)
    {
        const SwitchRow& row = tr808::kSwitchTable[i];
        SCOPED_TRACE (row.id);
        EXPECT_TRUE (ids.insert (row.id).second);
        EXPECT_TRUE (names.insert (row.name).second);
        // A switch with no control is described by its circuit instead, and the text chosen must
        // not be empty.
        EXPECT_STRNE (row.control != nullptr ? row.control : row.circuit, "");
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE (tr808::kSwitchTable[j].member, row.member) << tr808::kSwitchTable[j].id;
    }
}

} // namespace
