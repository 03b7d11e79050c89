#pragma once

namespace tr808::ucom43
{

// The CPU's view of its surroundings: the input and output ports.
class Bus
{
public:
    virtual ~Bus() = default;

    // Returns the value on an input port; the CPU uses its low four bits.
    virtual unsigned char read(int port) = 0;

    // Takes a value written to an output port: four bits, three for port 8.
    virtual void write(int port, unsigned char value) = 0;
};

} // namespace tr808::ucom43
