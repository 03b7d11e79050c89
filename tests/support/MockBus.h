#pragma once

#include "tr808/ucom43/Bus.h"

#include <array>
#include <functional>
#include <utility>
#include <vector>

namespace tr808::ucom43
{

// A bus that records every write and answers reads from fixed inputs or a hook.
class RecordingBus : public Bus
{
public:
    std::array<unsigned char, 16> inputs {};
    std::function<unsigned char(int port)> reader;
    std::vector<std::pair<int, int>> writes;
    std::vector<int> reads;
    std::array<int, 16> last {};

    unsigned char read(int port) override
    {
        reads.push_back(port);
        return reader ? reader(port) : inputs[port & 0xF];
    }

    void write(int port, unsigned char value) override
    {
        writes.emplace_back(port, value);
        last[port & 0xF] = value;
    }
};

} // namespace tr808::ucom43
