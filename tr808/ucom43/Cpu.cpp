/*
 * Executes a four-bit instruction set against a small data memory, with input and output going
 * through the Bus. run() drives it: a pass may first enter the interrupt, then records history,
 * fetches one or two bytes and hands op, arg and bitMask to execute() through member fields. Time
 * passes in cycle(), which lowers budget and counts the timer down, so the cycles charged here
 * also decide when the timer flag rises. skip, op and prevOp carry state from one instruction into
 * the next.
 */
#include "tr808/ucom43/Cpu.h"

#include <utility>

namespace tr808::ucom43
{

namespace
{

// Bit flags, tested with &. Their cycles are charged in different places: the one for a second
// byte in run(), the extra one in execute().
enum : uint8_t { kTwoByte = 1, kExtraCycle = 2 };

// Builds the opcode table at compile time. Opcodes not named below keep 0, meaning one byte and
// one cycle.
constexpr std::array<uint8_t, 256> makeInfo()
{
    std::array<uint8_t, 256> info {};
    for (int op : { 0x14, 0x15, 0x16, 0x17, 0x1E })
        info[op] = kTwoByte;
    for (int op = 0xA0; op <= 0xAF; ++op)
        info[op] = kTwoByte;
    for (int op = 0x20; op <= 0x23; ++op)
        info[op] = kExtraCycle;
    for (int op = 0x40; op <= 0x4F; ++op)
        info[op] = op == 0x45 ? 0 : kExtraCycle;
    for (int base : { 0x5C, 0x64, 0x6C, 0x74, 0x7C })
        for (int op = base; op < base + 4; ++op)
            info[op] = kExtraCycle;
    return info;
}

constexpr std::array<uint8_t, 256> kInfo = makeInfo();

} // namespace

void Cpu::reset()
{
    pc = 0;
    // run() copies op into prevOp before the next fetch, so a leftover LI would stop a program
    // that begins with LI from loading its value.
    op = 0;
    skip = false;
    timer = 0;
    // With the line taken as low, a setInt(true) after the reset counts as a new rising edge even
    // if the level was high before.
    intLine = false;
    intFlag = false;
    intEnable = false;
    for (int port = 2; port <= 8; ++port)
    {
        if (bus != nullptr)
            bus->write(port, 0);
        ports[port] = 0;
    }
}

void Cpu::setInt(bool level)
{
    // Only the edge sets the request. It stays latched when the level drops, until run() enters
    // the interrupt, TIT tests it or reset() clears it.
    if (level && !intLine)
        intFlag = true;
    intLine = level;
}

int Cpu::input(int port)
{
    port &= 0xF;
    if (port > 3 || bus == nullptr)
        return 0;
    const int value = bus->read(port);
    // Ports 2 and 3 also show what the program last wrote there: a bus value of 4 with a latch of
    // 1 reads as 5. Ports 0 and 1 show the bus value alone.
    return (port < 2 ? value : value | ports[port]) & 0xF;
}

void Cpu::output(int port, int value)
{
    port &= 0xF;
    // The latch is kept for all sixteen port numbers because the port bit instructions change one
    // bit of it and write the result back. The bus hears only of ports 2 to 8. For port 8 a value
    // of 0xF is latched whole but sent as 0x7.
    ports[port] = static_cast<uint8_t>(value & 0xF);
    if (port >= 2 && port <= 8 && bus != nullptr)
        bus->write(port, static_cast<unsigned char>(value & (port == 8 ? 0x7 : 0xF)));
}

void Cpu::exchangeM(int x)
{
    const uint8_t m = readM();
    writeM(a);
    a = m;
    // dph changes last, so both the read and the write above use the old address.
    dph = static_cast<uint8_t>(dph ^ x);
}

// A count of zero or less runs nothing and returns 0.
int Cpu::run(int cycles)
{
    budget = cycles;
    while (budget > 0)
    {
        // op is still the last executed instruction here. A pending skip must be used up first, or
        // it would hit the interrupt routine. A run of LI is not split, since the return would
        // make a later LI load. After EI one more instruction runs, so EI followed by RT returns
        // before the next interrupt pushes onto the three-level stack.
        if (intFlag && intEnable && !skip && (op & 0xF0) != 0x90 && op != 0x31)
        {
            cycle();
            push(pc);
            pc = kInterruptVector;
            intFlag = false;
            intEnable = false;
        }
        prevOp = op;
        // The mask works as a wrap because kHistory is a power of two. a is recorded as it was
        // before the instruction, and an interrupt entry shows up as the vector address.
        const int slot = historyIndex & (kHistory - 1);
        pcHistory[slot] = pc;
        aHistory[slot] = a;
        historyIndex = (slot + 1) & (kHistory - 1);

        cycle();
        op = fetch();
        // The low two opcode bits choose the bit for the bit instructions: 0x6B gives 8.
        bitMask = static_cast<uint8_t>(1u << (op & 3));
        if (kInfo[op] & kTwoByte)
        {
            cycle();
            arg = fetch();
        }
        // A skipped instruction is fetched whole, so both bytes of a long one are passed over and
        // paid for, and then runs as NOP without its extra cycle. skip is cleared before
        // execute(), which may set it again.
        if (skip)
        {
            skip = false;
            op = 0;
        }
        execute();
    }
    // budget can end below zero: run(10) whose last instruction leaves it at -1 returns 11.
    return cycles - budget;
}

void Cpu::execute()
{
    if (kInfo[op] & kExtraCycle)
        cycle();

    const int x = op & 3;
    switch (op)
    {
        case 0x00: break;                                  // NOP
        case 0x01: intEnable = false; break;               // DI
        case 0x02: writeM(a); break;                       // S
        case 0x03: skip = intFlag; intFlag = false; break; // TIT
        case 0x04: skip = carry != 0; break;               // TC
        case 0x05: skip = timerFlag; break;                // TTM
        case 0x06: a = (a + 6) & 0xF; break;               // DAA
        case 0x07: dpl = a & 0xF; break;                   // TAL
        case 0x08:                                         // AD
        {
            // Unlike the two additions below, this one neither reads nor changes carry.
            const int sum = a + readM();
            skip = sum > 15;
            a = sum & 0xF;
            break;
        }
        case 0x09:                                         // ADS
        case 0x19:                                         // ADC
        {
            // With a = 9, memory 7 and carry 0 the sum is 16: a becomes 0 and carry 1. Both
            // opcodes do this, but only ADS skips on it.
            const int sum = a + readM() + carry;
            carry = sum > 15 ? 1 : 0;
            if (op == 0x09)
                skip = sum > 15;
            a = sum & 0xF;
            break;
        }
        case 0x0A: a = (a + 10) & 0xF; break;              // DAS
        case 0x0B: carry = 0; break;                       // CLC
        case 0x0C: skip = a == readM(); break;             // CM
        case 0x0D: a = (a + 1) & 0xF; skip = a == 0; break;    // INC
        case 0x0E: output(dpl, a); break;                  // OP
        case 0x0F: a = (a - 1) & 0xF; skip = a == 0xF; break;  // DEC
        case 0x10: a ^= 0xF; break;                        // CMA
        case 0x11: a = (0 - a) & 0xF; break;               // CIA
        case 0x12: a = dpl & 0xF; break;                   // TLA
        case 0x13: dpl = (dpl - 1) & 0xF; skip = dpl == 0xF; break; // DED
        case 0x14:                                         // STM
            timerFlag = false;
            // Counted in cycles, from 63 for an argument of 0 to 4032 for 0x3F. This instruction's
            // own cycles are already spent, so the count starts with the next one.
            timer = ((arg & 0x3F) + 1) * 63;
            break;
        case 0x15: dph = arg >> 4; dpl = arg & 0xF; break; // LDI
        case 0x16: skip = dpl == (arg & 0xF); break;       // CLI
        case 0x17: skip = a == (arg & 0xF); break;         // CI
        case 0x18: a = (a ^ readM()) & 0xF; break;         // EXL
        case 0x1A: std::swap(carry, carrySave); break;     // XC
        case 0x1B: carry = 1; break;                       // STC
        case 0x1C: break;
        case 0x1D:                                         // INM
            if (present(dataPointer()))
            {
                const int m = (readM() + 1) & 0xF;
                writeM(m);
                skip = m == 0;
            }
            break;
        case 0x1E:                                         // OCD
            // Port 3 gets the high half before port 2 gets the low half, an order the bus can see.
            output(3, arg >> 4);
            output(2, arg & 0xF);
            break;
        case 0x1F:                                         // DEM
        {
            const int m = (readM() - 1) & 0xF;
            writeM(m);
            skip = m == 0xF;
            break;
        }
        case 0x20: case 0x21: case 0x22: case 0x23:        // FBF
            skip = (ram[F] & bitMask) == 0;
            break;
        case 0x24: case 0x25: case 0x26: case 0x27:        // TAB
            skip = (a & bitMask) != 0;
            break;
        case 0x28: case 0x29: case 0x2A: case 0x2B:        // XM
            exchangeM(x);
            break;
        case 0x2C: case 0x2D: case 0x2E: case 0x2F:        // XMD
            exchangeM(x);
            dpl = (dpl - 1) & 0xF;
            skip = dpl == 0xF;
            break;
        case 0x30:                                         // RAR
        {
            const uint8_t low = a & 1;
            // Rotates through carry: a = 5 with carry 1 gives a = 10 and carry 1. low is saved
            // first because this line overwrites a.
            a = static_cast<uint8_t>(((carry & 1) << 3) | ((a & 0xF) >> 1));
            carry = low;
            break;
        }
        case 0x31: intEnable = true; break;                // EI
        case 0x32: a = static_cast<uint8_t>(input(dpl)); break; // IP
        case 0x33: dpl = (dpl + 1) & 0xF; skip = dpl == 0; break; // IND
        case 0x34: case 0x35: case 0x36: case 0x37:        // CMB
            skip = (a & bitMask) == (readM() & bitMask);
            break;
        case 0x38: case 0x39: case 0x3A: case 0x3B:        // LM
            a = readM();
            dph = static_cast<uint8_t>(dph ^ x);
            break;
        case 0x3C: case 0x3D: case 0x3E: case 0x3F:        // XMI
            exchangeM(x);
            dpl = (dpl + 1) & 0xF;
            skip = dpl == 0;
            break;
        case 0x40: a = bus != nullptr ? bus->read(0) & 0xF : 0; break; // IA
        // Jumps inside a 64-byte page, to a multiple of 4: a = 5 with pc in page 0x100 gives
        // 0x114. pc has already moved past the opcode, so an opcode in the last byte of a page
        // uses the page pc moved to.
        case 0x41: pc = static_cast<uint16_t>((pc & 0x7C0) | ((a & 0xF) << 2)); break; // JPA
        case 0x42: ram[Z] = a & 0xF; break;                // TAZ
        case 0x43: ram[W] = a & 0xF; break;                // TAW
        case 0x44: output(4, a); break;                    // OE
        case 0x45: break;
        case 0x46: ram[Y] = dpl & 0xF; break;              // TLY
        case 0x47: ram[X] = dph & 0xF; break;              // THX
        case 0x48: pop(); break;                           // RT
        // The skip falls on the instruction at the return address.
        case 0x49: pop(); skip = true; break;              // RTS
        case 0x4A: std::swap(a, ram[Z]); a &= 0xF; break;  // XAZ
        case 0x4B: std::swap(a, ram[W]); a &= 0xF; break;  // XAW
        case 0x4C: std::swap(dpl, ram[S]); dpl &= 0xF; break; // XLS
        case 0x4D: std::swap(dph, ram[R]); dph &= 0xF; ram[R] &= 0xF; break; // XHR
        case 0x4E: std::swap(dpl, ram[Y]); dpl &= 0xF; break; // XLY
        case 0x4F: std::swap(dph, ram[X]); dph &= 0xF; ram[X] &= 0xF; break; // XHX
        case 0x50: case 0x51: case 0x52: case 0x53:        // TPB
            skip = (input(dpl) & bitMask) != 0;
            break;
        case 0x54: case 0x55: case 0x56: case 0x57:        // TPA
            skip = bus != nullptr && (bus->read(0) & bitMask) != 0;
            break;
        case 0x58: case 0x59: case 0x5A: case 0x5B:        // TMB
            skip = (readM() & bitMask) != 0;
            break;
        case 0x5C: case 0x5D: case 0x5E: case 0x5F:        // FBT
            skip = (ram[F] & bitMask) != 0;
            break;
        case 0x60: case 0x61: case 0x62: case 0x63:        // RPB
            // Works from the latch, not from the input pins, so the port's other three bits keep
            // what was last written.
            output(dpl, ports[dpl & 0xF] & ~bitMask);
            break;
        case 0x64: case 0x65: case 0x66: case 0x67:        // REB
            output(4, ports[4] & ~bitMask);
            break;
        case 0x68: case 0x69: case 0x6A: case 0x6B:        // RMB
            writeM(readM() & ~bitMask);
            break;
        case 0x6C: case 0x6D: case 0x6E: case 0x6F:        // RFB
            ram[F] = static_cast<uint8_t>(ram[F] & ~bitMask & 0xF);
            break;
        case 0x70: case 0x71: case 0x72: case 0x73:        // SPB
            output(dpl, ports[dpl & 0xF] | bitMask);
            break;
        case 0x74: case 0x75: case 0x76: case 0x77:        // SEB
            output(4, ports[4] | bitMask);
            break;
        case 0x78: case 0x79: case 0x7A: case 0x7B:        // SMB
            writeM(readM() | bitMask);
            break;
        case 0x7C: case 0x7D: case 0x7E: case 0x7F:        // SFB
            ram[F] = static_cast<uint8_t>((ram[F] | bitMask) & 0xF);
            break;
        default:
            if (op < 0x90)                                 // LDZ
            {
                dph = 0;
                dpl = op & 0xF;
            }
            else if (op < 0xA0)                            // LI: only the first of a run loads
            {
                // In the sequence 0x93, 0x97 a stays 3. A skipped LI leaves op at 0, so the LI
                // after it does load.
                if ((prevOp & 0xF0) != 0x90)
                    a = op & 0xF;
            }
            else if (op < 0xA8)                            // JMP
            {
                // An 11-bit address: 0xA3 followed by 0x45 jumps to 0x345.
                pc = static_cast<uint16_t>(((op & 7) << 8) | arg);
            }
            else if (op < 0xB0)                            // CAL
            {
                // Both bytes are fetched by now, so the pushed pc is the instruction after the
                // call.
                push(pc);
                pc = static_cast<uint16_t>(((op & 7) << 8) | arg);
            }
            else if (op < 0xC0)                            // CZP
            {
                push(pc);
                // One-byte call to a multiple of 4 from 0x00 to 0x3C: 0xB5 calls 0x14, and 0xBF
                // calls the interrupt vector's address.
                pc = static_cast<uint16_t>((op & 0xF) << 2);
            }
            else                                           // JCP
            {
                // Keeps the 64-byte page of the already advanced pc, as JPA does, and takes the
                // low six bits from the opcode.
                pc = static_cast<uint16_t>((pc & 0x7C0) | (op & 0x3F));
            }
            break;
    }
}

} // namespace tr808::ucom43
