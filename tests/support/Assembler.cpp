/*
 * Turns assembly text into a 2048-byte program image in two passes. The first pass strips
 * comments, records each label with its address and keeps the remaining statements as lines,
 * advancing the address by each statement's size. The second pass walks those lines again with the
 * full label map and writes the bytes, so operands of instructions may name labels defined further
 * down. Both passes look mnemonics up in one table, and its kind column decides size and encoding,
 * so the two must agree on sizes or labels would point at the wrong bytes. Any error throws with
 * the source line number, and no partial image is returned.
 */
#include "Assembler.h"

#include <cctype>
#include <map>
#include <sstream>
#include <stdexcept>

namespace tr808::ucom43
{

namespace
{

// Says how an operand is checked and packed into the opcode. Org and Db are directives that have
// no opcode of their own.
enum class Kind { None, Byte, Bit, Nibble, Jump, Call, ZeroPageCall, PageJump, Org, Db };

struct Mnemonic
{
    int opcode;
    // Selects both the size counted in pass 1 and the encoding case in pass 2; a new kind needs
    // handling in both.
    Kind kind;
};

// Built on the first call and shared afterwards, so references into it stay valid. Keys are upper
// case, so callers must convert a mnemonic before looking it up. For kinds that merge an operand
// into the opcode, the low bits of the opcode are zero: two for Bit, four for Nibble.
const std::map<std::string, Mnemonic>& mnemonics()
{
    static const std::map<std::string, Mnemonic> table = {
        { "NOP", { 0x00, Kind::None } },  { "DI", { 0x01, Kind::None } },   { "S", { 0x02, Kind::None } },
        { "TIT", { 0x03, Kind::None } },  { "TC", { 0x04, Kind::None } },   { "TTM", { 0x05, Kind::None } },
        { "DAA", { 0x06, Kind::None } },  { "TAL", { 0x07, Kind::None } },  { "AD", { 0x08, Kind::None } },
        { "ADS", { 0x09, Kind::None } },  { "DAS", { 0x0A, Kind::None } },  { "CLC", { 0x0B, Kind::None } },
        { "CM", { 0x0C, Kind::None } },   { "INC", { 0x0D, Kind::None } },  { "OP", { 0x0E, Kind::None } },
        { "DEC", { 0x0F, Kind::None } },  { "CMA", { 0x10, Kind::None } },  { "CIA", { 0x11, Kind::None } },
        { "TLA", { 0x12, Kind::None } },  { "DED", { 0x13, Kind::None } },  { "STM", { 0x14, Kind::Byte } },
        { "LDI", { 0x15, Kind::Byte } },  { "CLI", { 0x16, Kind::Byte } },  { "CI", { 0x17, Kind::Byte } },
        { "EXL", { 0x18, Kind::None } },  { "ADC", { 0x19, Kind::None } },  { "XC", { 0x1A, Kind::None } },
        { "STC", { 0x1B, Kind::None } },  { "INM", { 0x1D, Kind::None } },  { "OCD", { 0x1E, Kind::Byte } },
        { "DEM", { 0x1F, Kind::None } },  { "FBF", { 0x20, Kind::Bit } },   { "TAB", { 0x24, Kind::Bit } },
        { "XM", { 0x28, Kind::Bit } },    { "XMD", { 0x2C, Kind::Bit } },   { "RAR", { 0x30, Kind::None } },
        { "EI", { 0x31, Kind::None } },   { "IP", { 0x32, Kind::None } },   { "IND", { 0x33, Kind::None } },
        { "CMB", { 0x34, Kind::Bit } },   { "LM", { 0x38, Kind::Bit } },    { "XMI", { 0x3C, Kind::Bit } },
        { "IA", { 0x40, Kind::None } },   { "JPA", { 0x41, Kind::None } },  { "TAZ", { 0x42, Kind::None } },
        { "TAW", { 0x43, Kind::None } },  { "OE", { 0x44, Kind::None } },   { "TLY", { 0x46, Kind::None } },
        { "THX", { 0x47, Kind::None } },  { "RT", { 0x48, Kind::None } },   { "RTS", { 0x49, Kind::None } },
        { "XAZ", { 0x4A, Kind::None } },  { "XAW", { 0x4B, Kind::None } },  { "XLS", { 0x4C, Kind::None } },
        { "XHR", { 0x4D, Kind::None } },  { "XLY", { 0x4E, Kind::None } },  { "XHX", { 0x4F, Kind::None } },
        { "TPB", { 0x50, Kind::Bit } },   { "TPA", { 0x54, Kind::Bit } },   { "TMB", { 0x58, Kind::Bit } },
        { "FBT", { 0x5C, Kind::Bit } },   { "RPB", { 0x60, Kind::Bit } },   { "REB", { 0x64, Kind::Bit } },
        { "RMB", { 0x68, Kind::Bit } },   { "RFB", { 0x6C, Kind::Bit } },   { "SPB", { 0x70, Kind::Bit } },
        { "SEB", { 0x74, Kind::Bit } },   { "SMB", { 0x78, Kind::Bit } },   { "SFB", { 0x7C, Kind::Bit } },
        { "LDZ", { 0x80, Kind::Nibble } }, { "LI", { 0x90, Kind::Nibble } }, { "JMP", { 0xA0, Kind::Jump } },
        { "CAL", { 0xA8, Kind::Call } },  { "CZP", { 0xB0, Kind::ZeroPageCall } },
        { "JCP", { 0xC0, Kind::PageJump } }, { "ORG", { 0, Kind::Org } }, { "DB", { 0, Kind::Db } },
    };
    return table;
}

// Must match the number of bytes pass 2 emits for the kind. Org and Db also land in the default of
// 1, so pass 1 handles them before calling this.
int sizeOf(const Mnemonic& m)
{
    switch (m.kind)
    {
        case Kind::Byte:
        case Kind::Jump:
        case Kind::Call: return 2;
        default: return 1;
    }
}

std::string upper(std::string text)
{
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Also removes a trailing carriage return, so sources with CRLF line ends assemble the same way.
// Text made only of blanks gives an empty string.
std::string trim(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return {};
    const auto end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// One statement carried from pass 1 to pass 2. Labels are already stripped from it.
struct Line
{
    // Counted from 1 over all source lines, blank ones included, so that errors in pass 2 still
    // name the right place.
    int number = 0;
    std::string mnemonic; // upper case, empty for a line with only labels
    std::string operand;
};

// Never returns, so callers can rely on the tested condition holding in the code after the call.
[[noreturn]] void fail(int line, const std::string& message)
{
    throw std::runtime_error("line " + std::to_string(line) + ": " + message);
}

// Used both to validate label definitions and to find the end of a term in an operand, so whatever
// is allowed in a label can also be referred to. Numbers such as 0x1F consist of these characters
// too.
bool isLabelChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

// Computes operands made of numbers and labels joined by + and -, from left to right without
// precedence or brackets.
class Evaluator
{
public:
    // With resolve on, an unknown label is an error; with it off, the label counts as 0.
    Evaluator(const std::map<std::string, int>& labels, bool resolve) : labels(labels), resolve(resolve) {}

    int operator()(const std::string& text, int line) const
    {
        const std::string expr = trim(text);
        if (expr.empty())
            fail(line, "missing operand");
        int total = 0;
        int sign = 1;
        size_t i = 0;
        // Alternates between wanting a term and wanting an operator. A leading sign is therefore
        // refused: minus one has to be written as 0-1. Two terms without an operator, as in "1 2",
        // fail as well.
        bool expectTerm = true;
        while (i < expr.size())
        {
            const char c = expr[i];
            if (c == ' ' || c == '\t')
            {
                ++i;
                continue;
            }
            if (!expectTerm)
            {
                if (c != '+' && c != '-')
                    fail(line, "bad operand: " + expr);
                sign = c == '-' ? -1 : 1;
                expectTerm = true;
                ++i;
                continue;
            }
            size_t end = i;
            while (end < expr.size() && isLabelChar(expr[end]))
                ++end;
            if (end == i)
                fail(line, "bad operand: " + expr);
            total += sign * term(expr.substr(i, end - i), line);
            i = end;
            expectTerm = false;
        }
        // Catches an operand that ends in an operator, such as "A+".
        if (expectTerm)
            fail(line, "bad operand: " + expr);
        return total;
    }

private:
    int term(const std::string& token, int line) const
    {
        // A leading digit is enough to tell a number from a label, because label definitions may
        // not start with one.
        if (std::isdigit(static_cast<unsigned char>(token[0])))
        {
            size_t used = 0;
            long value = 0;
            try
            {
                // Base 0 takes the base from the prefix: 0x10 is 16, 010 is octal 8 and 10 is ten.
                value = std::stol(token, &used, 0);
            }
            catch (const std::exception&)
            {
                fail(line, "not a number: " + token);
            }
            // stol stops quietly at the first character it can't use, so "12G" would otherwise
            // pass as 12.
            if (used != token.size())
                fail(line, "not a number: " + token);
            return static_cast<int>(value);
        }
        const auto found = labels.find(token);
        if (found != labels.end())
            return found->second;
        if (resolve)
            fail(line, "unknown label: " + token);
        return 0;
    }

    // A reference, not a copy: the map must outlive the evaluator, and labels added later are seen
    // by it.
    const std::map<std::string, int>& labels;
    bool resolve;
};

// Both bounds are inclusive. Returns the value unchanged so that it can be used inside an
// expression.
int checked(int value, int low, int high, int line, const char* what)
{
    if (value < low || value > high)
        fail(line, std::string(what) + " out of range: " + std::to_string(value));
    return value;
}

// Empty text gives no items and a trailing comma adds none, but an empty item between two commas
// is kept and fails later as a missing operand. Both passes split with this function, so their DB
// sizes agree.
std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> items;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ','))
        items.push_back(item);
    return items;
}

} // namespace

std::vector<unsigned char> assemble(const std::string& source)
{
    constexpr int kSize = 2048;
    std::vector<Line> lines;
    std::map<std::string, int> labels;

    // Pass 1: statements and label addresses.
    {
        std::stringstream stream(source);
        std::string raw;
        int number = 0;
        int address = 0;
        const Evaluator early(labels, false);
        while (std::getline(stream, raw))
        {
            ++number;
            std::string text = trim(raw.substr(0, raw.find(';')));
            // Takes labels off the front until no colon is left, so one line may carry several
            // labels for the same address.
            for (;;)
            {
                const auto colon = text.find(':');
                if (colon == std::string::npos)
                    break;
                const std::string label = trim(text.substr(0, colon));
                if (label.empty() || std::isdigit(static_cast<unsigned char>(label[0])))
                    fail(number, "bad label: " + label);
                for (char c : label)
                    if (!isLabelChar(c))
                        fail(number, "bad label: " + label);
                // Labels keep their case, unlike mnemonics. The address is the one before this
                // line's statement, so a label in front of an ORG gets the old address, not the
                // new one.
                if (!labels.emplace(label, address).second)
                    fail(number, "label defined twice: " + label);
                text = trim(text.substr(colon + 1));
            }
            if (text.empty())
                continue;
            Line line;
            line.number = number;
            const auto space = text.find_first_of(" \t");
            line.mnemonic = upper(text.substr(0, space));
            line.operand = space == std::string::npos ? std::string() : trim(text.substr(space));
            const auto found = mnemonics().find(line.mnemonic);
            if (found == mnemonics().end())
                fail(number, "unknown mnemonic: " + line.mnemonic);
            const Mnemonic& m = found->second;
            // ORG sets the address, DB adds one byte per list item, and the rest add their
            // instruction size.
            if (m.kind == Kind::Org)
                address = checked(early(line.operand, number), 0, kSize - 1, number, "address");
            else if (m.kind == Kind::Db)
                address += static_cast<int>(splitList(line.operand).size());
            else
                address += sizeOf(m);
            lines.push_back(line);
        }
    }

    // Pass 2: bytes.
    std::vector<unsigned char> image(kSize, 0);
    // Kept apart from the image because 0 is also a valid byte, so the image alone can't show what
    // has been written. Bytes never written stay 0.
    std::vector<bool> used(kSize, false);
    const Evaluator eval(labels, true);
    int address = 0;
    // Writes one byte and moves on. The range test has to come before the two vectors are indexed.
    auto emit = [&](int byte, int line) {
        if (address >= kSize)
            fail(line, "past the end of the program memory");
        if (used[address])
            fail(line, "overlaps earlier code at " + std::to_string(address));
        image[address] = static_cast<unsigned char>(byte);
        used[address] = true;
        ++address;
    };

    for (const Line& line : lines)
    {
        const Mnemonic& m = mnemonics().at(line.mnemonic);
        const int n = line.number;
        if (m.kind == Kind::None)
        {
            if (!line.operand.empty())
                fail(n, line.mnemonic + " takes no operand");
            emit(m.opcode, n);
            continue;
        }
        switch (m.kind)
        {
            case Kind::Org: address = eval(line.operand, n); break;
            case Kind::Db:
                // Accepts signed and unsigned bytes alike: 0-1 and 255 are both stored as 0xFF.
                for (const std::string& item : splitList(line.operand))
                    emit(checked(eval(item, n), -128, 255, n, "byte") & 0xFF, n);
                break;
            case Kind::Byte:
                emit(m.opcode, n);
                emit(checked(eval(line.operand, n), 0, 255, n, "byte"), n);
                break;
            case Kind::Bit: emit(m.opcode | checked(eval(line.operand, n), 0, 3, n, "bit"), n); break;
            case Kind::Nibble: emit(m.opcode | checked(eval(line.operand, n), 0, 15, n, "nibble"), n); break;
            case Kind::Jump:
            case Kind::Call:
            {
                // The top three bits of the 11-bit target go into the opcode, the low eight into
                // the second byte. JMP to 0x2A5 becomes 0xA2 0xA5.
                const int target = checked(eval(line.operand, n), 0, kSize - 1, n, "target");
                emit(m.opcode | (target >> 8), n);
                emit(target & 0xFF, n);
                break;
            }
            case Kind::ZeroPageCall:
            {
                const int target = eval(line.operand, n);
                // Only multiples of 4 from 0 to 0x3C can be reached, since the target is stored
                // divided by 4 in four bits: 0x3C gives 0xBF.
                if (target < 0 || target > 0x3C || (target & 3) != 0)
                    fail(n, "unaligned call target: " + std::to_string(target));
                emit(m.opcode | (target >> 2), n);
                break;
            }
            case Kind::PageJump:
            {
                const int target = checked(eval(line.operand, n), 0, kSize - 1, n, "target");
                // Only six target bits fit, so the target must share its upper bits with the
                // address after this one-byte instruction. That address wraps within 256 bytes:
                // from 0x03F the reachable block is 0x040 to 0x07F, but from 0x0FF it is 0x000 to
                // 0x03F. This must be computed before emit advances the address.
                const int next = (address & 0x700) | ((address + 1) & 0xFF);
                if ((target & 0x7C0) != (next & 0x7C0))
                    fail(n, "jump outside its page: " + std::to_string(target));
                emit(m.opcode | (target & 0x3F), n);
                break;
            }
            default: break;
        }
    }
    return image;
}

} // namespace tr808::ucom43
