/*
 * Holds the factory rhythms as text charts and turns a chart into trigger-line words, one 16-bit
 * word per step. A chart is a list of pairs parted by white space: a code, then a row of cells,
 * one cell per step. parseChart reads the pairs in order, asks codeBit for the code's bit and sets
 * that bit in the word of each marked step, so rows of different voices merge into one word. A bar
 * in a row moves on to the second part. The charts stay plain text until they are parsed, and
 * kCharts ties each one to its place.
 */
#include "tr808/machine/FactoryRhythms.h"

#include "tr808/panel/PanelTable.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace tr808
{

namespace
{

// Pattern 2: straight rock.
constexpr const char* kRockA = "BD x.......x.x..... "
                               "SD ....x.......x... "
                               "CH x.x.x.x.x.x.x.x. "
                               "AC a.......a.......";
// Adjacent literals join into one string, so each row but the last needs its closing space.
// Without it the BD row would swallow the next code: S and D would count as hits on steps 16 and
// 17 (from 0), and every later pair would be read shifted. OH sounds on step 14, where CH rests.
constexpr const char* kRockB = "BD x.......x.x...x. "
                               "SD ....x.......x... "
                               "OH ..............x. "
                               "CH x.x.x.x.x.x.x... "
                               "AC a...a...a...a...";

// Pattern 3: bossa nova.
constexpr const char* kBossaA = "BD x..x..x.x..x..x. "
                                "RS ..x..x....x..x.. "
                                "CP ....x.......x... "
                                "CH x.x.x.x.x.x.x.x. "
                                "AC a.......a.......";
// The RS figure is variation A's moved one step later: 2, 5, 10, 13 there (counted from 0) and 3,
// 6, 11, 14 here.
constexpr const char* kBossaB = "BD x..x....x..x.xx. "
                                "RS ...x..x....x..x. "
                                "CP ....x.......x..x "
                                "CH xxx.xxx.xxx.xxx. "
                                "AC a...a...a...a...";

// Pattern 4: disco with toms and cowbell.
constexpr const char* kDiscoA = "BD x...x...x...x... "
                                "LT ..........x..... "
                                "MT ......x......... "
                                "CP ....x.......x... "
                                "CB ..x.....x.....x. "
                                "CH x.x.x.x.x.x.x.x. "
                                "AC a...a...a...a...";
// MT on steps 8 and 10 hands over to LT on 11 and 13, counted from 0, and BD gains an extra hit on
// 14.
constexpr const char* kDiscoB = "BD x...x...x...x.x. "
                                "LT ...........x.x.. "
                                "MT ........x.x..... "
                                "CP ....x.......x... "
                                "CB ..x...x...x...x. "
                                "CH x.x.x.x.x.x.x.x. "
                                "AC a.......a...a...";

// Pattern 5: samba.
constexpr const char* kSambaA = "BD x.....x...x..... "
                                "MT .......x.......x "
                                "HT ...x.......x.... "
                                "CP ....x.......x... "
                                "CB x.....x...x..... "
                                "CH ..x...x...x...x. "
                                "AC a...........a...";
// BD and CB share steps 0, 6 and 10, as in variation A, so those words carry both bits; the SD row
// is new here.
constexpr const char* kSambaB = "BD x.....x...x..... "
                                "SD ...........x..x. "
                                "MT .......x....x... "
                                "HT ...x.........x.. "
                                "CP ....x.......x... "
                                "CB x.....x...x..... "
                                "CH ..x...x...x...x. "
                                "AC a...a.......a...";

// Pattern 6: funk, and its hand-clap variation.
constexpr const char* kFunkA = "BD x.....x.x....... "
                               "SD ....x.......x... "
                               "OH ..x...x...x...x. "
                               "AC a.......a.......";
// Two rows fit on one line because only white space parts them. CP marks steps 0, 3, 6, 10 and 12
// and AC marks step 0, so word 0 holds both bits, word 3 holds CP's alone and word 1 is zero.
constexpr const char* kFunkB = "CP x..x..x...x.x... AC a...............";

// Pattern 7: reggae.
constexpr const char* kReggaeA = "BD ........x....... "
                                 "SD ........x....... "
                                 "OH ..x.......x..... "
                                 "CH x...x.x.....x.x. "
                                 "AC ........a.......";
// With no AC row, no step of this variation gets the accent bit. OH takes steps 6 and 14, which CH
// leaves free.
constexpr const char* kReggaeB = "BD x.....x.x....... "
                                 "CP ....x.......x... "
                                 "OH ......x.......x. "
                                 "CH x.x.x...x.x.x...";

// Pattern 8: shuffle.
constexpr const char* kShuffleA = "BD x.....x...x..x.. "
                                  "SD ....x.......x... "
                                  "OH ..............x. "
                                  "CH x.x.x.x.x.x.x... "
                                  "AC a.......a.......";
// CH skips step 2, where the only OH hit falls, and MT on 11 leads into LT on 13 and 15.
constexpr const char* kShuffleB = "BD x.....x...x..x.. "
                                  "LT .............x.x "
                                  "MT ...........x.... "
                                  "CP ....x.......x... "
                                  "OH ..x............. "
                                  "CH x...x.x.x.x.x... "
                                  "AC a...a...a...a...";

// Pattern 9: pop with a crash, and a percussion variation.
constexpr const char* kPopA = "BD x.......x.x..... "
                              "SD ....x.......x... "
                              "CY x............... "
                              "CH ..x.x.x.x.x.x.x. "
                              "AC a.......a.......";
// This one has no accent row either, while CB and OH share step 14, the step that CH leaves out.
constexpr const char* kPopB = "BD x.....x...x..... "
                              "LT ..........x..x.. "
                              "MT ........x....... "
                              "RS ..x.......x..... "
                              "CP ....x.......x... "
                              "CB ......x.......x. "
                              "OH ..............x. "
                              "CH x.x.x.x.x.x.x...";

// Pattern 10: swing on the ride, and a latin variation.
constexpr const char* kSwingA = "BD x.......x....... "
                                "CY x...x..xx...x..x "
                                "AC a...a...a...a...";
// The CY row of variation A is gone; CH keeps the time instead, with OH filling its gap on step 6.
constexpr const char* kSwingB = "BD x.....x...x..... "
                                "MT ............x.x. "
                                "RS ..x.....x....... "
                                "CP ....x.......x... "
                                "CB ...x......x..... "
                                "OH ......x......... "
                                "CH x.x.x...x.x.x... "
                                "AC a...........a...";

// Pattern 11: every voice on every step, both variations.
constexpr const char* kAllVoices = "BD xxxxxxxxxxxxxxxx "
                                   "SD xxxxxxxxxxxxxxxx "
                                   "LT xxxxxxxxxxxxxxxx "
                                   "MT xxxxxxxxxxxxxxxx "
                                   "HT xxxxxxxxxxxxxxxx "
                                   "RS xxxxxxxxxxxxxxxx "
                                   "CP xxxxxxxxxxxxxxxx "
                                   "CB xxxxxxxxxxxxxxxx "
                                   "CY xxxxxxxxxxxxxxxx "
                                   "OH xxxxxxxxxxxxxxxx "
                                   "CH xxxxxxxxxxxxxxxx";

// Pattern 12: tom fills.
constexpr const char* kFillA = "BD x.......x....... "
                               "SD ....x..........x "
                               "LT ............xx.. "
                               "MT ..........xx.... "
                               "HT ........xx...... "
                               "OH ..x...x......... "
                               "AC a...a...a...a...";
// The run from HT through MT to LT is the one of variation A begun two steps later, on 10 instead
// of 8, so it ends on the last step.
constexpr const char* kFillB = "BD x.....x...x..... "
                               "LT ..............xx "
                               "MT ............xx.. "
                               "HT ..........xx.... "
                               "CP ....x.......x... "
                               "CB ..x.....x....... "
                               "OH ......x......... "
                               "CH x.x.x...x.x..... "
                               "AC a.......a...a...";

// Pattern 13: hip-hop.
constexpr const char* kBreakA = "BD x.........x.x... "
                                "SD ....x.......x... "
                                "OH ..x...x...x...x. "
                                "AC ....a.......a...";

// Pattern 14: a tom roll in triplets over two parts of 12 steps.
constexpr const char* kTomRoll = "SD xxxxxx......|............ "
                                 "LT ............|......xxxxxx "
                                 "MT ............|xxxxxx...... "
                                 "HT ......xxxxxx|............ "
                                 "AC a.....a.....|a.....a.....";

// The trigger-line bit of a chart's code: a voice's or the accent's (0: none).
std::uint16_t codeBit(std::string_view code)
{
    // The accent is no voice, so it is matched on its own before the voice table is searched.
    if (code == kAccentCode)
        return kAccentBit;
    for (const VoiceRow& row : kVoiceTable)
        if (code == row.code)
            return row.triggerBit;
    // Zero changes nothing when it is merged into a step, so a row with an unknown code adds no
    // hits and raises no error, though its cells still count towards the part's length.
    return 0;
}

// The bar is not a blank, so a row must have no spaces around it: in "SD xx | xx" the bar would be
// read as a code of its own and the last cells would land in the first part.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

} // namespace

// Sorted by pattern, with variation 0 before 1; patterns 13 and 14 have one chart each, and
// pattern 11 lists the same text twice. The array's size is fixed, so a new chart means raising
// the 24 too.
const std::array<FactoryChart, 24> kCharts = { {
    { 2, 2, 0, kRockA },    { 2, 2, 1, kRockB },
    { 3, 2, 0, kBossaA },   { 3, 2, 1, kBossaB },
    { 4, 2, 0, kDiscoA },   { 4, 2, 1, kDiscoB },
    { 5, 2, 0, kSambaA },   { 5, 2, 1, kSambaB },
    { 6, 2, 0, kFunkA },    { 6, 2, 1, kFunkB },
    { 7, 2, 0, kReggaeA },  { 7, 2, 1, kReggaeB },
    { 8, 2, 0, kShuffleA }, { 8, 2, 1, kShuffleB },
    { 9, 2, 0, kPopA },     { 9, 2, 1, kPopB },
    { 10, 2, 0, kSwingA },  { 10, 2, 1, kSwingB },
    { 11, 2, 0, kAllVoices }, { 11, 2, 1, kAllVoices },
    { 12, 2, 0, kFillA },   { 12, 2, 1, kFillB },
    { 13, 2, 0, kBreakA },
    { 14, 1, 0, kTomRoll },
} };

// Each part comes out as long as its longest row, and the second stays empty when no row has a
// bar. Rows may differ in length: the steps a short row does not reach simply lack its bit.
void parseChart(const char* text, std::vector<uint16_t>& first, std::vector<uint16_t>& second)
{
    // Both results are emptied before the null test, so a null chart gives two empty parts and not
    // the caller's old steps.
    first.clear();
    second.clear();
    if (text == nullptr)
        return;
    const std::string_view chart(text);
    size_t i = 0;
    // Shares the position i with the loop, so each call goes on where the last one stopped. The
    // result is a view into the chart's text, and it is empty only at the end.
    auto nextToken = [&]() {
        while (i < chart.size() && isSpace(chart[i]))
            ++i;
        const size_t begin = i;
        while (i < chart.size() && !isSpace(chart[i]))
            ++i;
        return chart.substr(begin, i - begin);
    };
    for (;;)
    {
        const std::string_view code = nextToken();
        if (code.empty())
            break;
        // Must follow the code's call, as the pairing rests on order alone. A last code without
        // cells gives an empty row and adds nothing.
        const std::string_view cells = nextToken();
        const std::uint16_t bit = codeBit(code);
        std::vector<uint16_t>* part = &first;
        size_t step = 0;
        for (char cell : cells)
        {
            if (cell == '|')
            {
                // The step starts again from 0: in the tom roll's "............|xxxxxx......" the
                // first x is step 0 of the second part, not step 12 of the first.
                part = &second;
                step = 0;
                continue;
            }
            // Rests lengthen the part too, so silent steps at the end of a pattern are kept as
            // zero words.
            if (part->size() <= step)
                part->resize(step + 1, 0);
            // Any mark but a dot is a hit, so x and a differ only for the reader. The bit is added
            // to what earlier rows left: step 0 of kRockA collects BD, CH and AC.
            if (cell != '.')
                (*part)[step] = static_cast<uint16_t>((*part)[step] | bit);
            ++step;
        }
    }
}

} // namespace tr808
