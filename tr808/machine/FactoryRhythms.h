#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tr808
{

// One factory rhythm: a pattern's variation written from a chart text.
struct FactoryChart
{
    int32_t pattern = 0;
    int32_t prescale = 2;
    int32_t variation = 0;
    const char* text = "";
};

// The factory rhythms, written in this order.
extern const std::array<FactoryChart, 24> kCharts;

// Reads a chart text into the trigger words of its 1st and 2nd part (bits in voice order, 11 the
// accent). Rows are a voice code and its cells, separated by spaces; "." is a rest, "|" ends the
// 1st part, anything else a hit. Each part is as long as its longest row.
void parseChart(const char* text, std::vector<uint16_t>& first, std::vector<uint16_t>& second);

} // namespace tr808
