// The voice table: each voice's names and columns are there, once.

#include "tr808/board/PanelTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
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
            ASSERT_NE (name, nullptr);
            EXPECT_STRNE (name, "");
        }
        // The second member of what insert returns is false for a value already in the set, so a
        // name shared by two rows fails at the later row. Each column has its own set, so a code
        // may equal another voice's bus name.
        EXPECT_TRUE (shortNames.insert (row.shortName).second);
        EXPECT_TRUE (codes.insert (row.code).second);
        EXPECT_TRUE (buses.insert (row.busName).second);
        EXPECT_TRUE (pins.insert (row.dataPin).second);
        // The first note must be set. Zeros in later places mean no note and are skipped below, or
        // two voices' empty places would count as duplicates.
        EXPECT_NE (row.notes[0], 0);
        for (const int note : row.notes)
            if (note != 0)
            {
                EXPECT_TRUE (notes.insert (note).second) << note;
                EXPECT_EQ (tr808::triggerBitsOf (note), row.triggerBit) << note;
            }
    }
    EXPECT_EQ (codes.count (tr808::kAccentCode), 0u);
}

} // namespace
