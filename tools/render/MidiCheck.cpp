/*
 * Walks a MIDI file's bytes once from front to back and stops at the first fault, kept as a
 * message and a byte offset. checkMidiFile wraps the bytes in a Walk, whose file() checks the
 * header and then the chunks in file order, handing each MTrk chunk to track(). Both share one
 * result, so the event and tempo counts run on across tracks and their limits hold for the whole
 * file. Each length is compared with the bytes left before anything behind it is read, so the
 * order of the checks matters.
 */
#include "tools/render/MidiCheck.h"

#include <cstring>
#include <optional>

namespace tolvo::render
{
namespace
{
std::string hex (unsigned byte)
{
    static const char digits[] = "0123456789ABCDEF";
    return std::string ("0x") + digits[(byte >> 4) & 15] + digits[byte & 15];
}

struct Walk
{
    const std::uint8_t* d;
    std::size_t size;
    MidiCheck result;

    // Reads big-endian; the caller must know that four bytes are there. The casts come before the
    // shifts because a byte promotes to signed int, which a value of 0x80 or more shifted by 24
    // would overflow.
    std::uint32_t be32 (std::size_t at) const
    {
        return std::uint32_t (d[at]) << 24 | std::uint32_t (d[at + 1]) << 16 | std::uint32_t (d[at + 2]) << 8
               | d[at + 3];
    }
    unsigned be16 (std::size_t at) const { return unsigned (d[at]) << 8 | d[at + 1]; }

    // Returns false so that a caller can record the fault and leave in one statement; callers pass
    // that false straight up, which keeps the first fault from being overwritten.
    bool fail (std::size_t at, std::string what)
    {
        result.fault = std::move (what);
        result.offset = at;
        return false;
    }

    // A variable-length number of at most four bytes that ends before `end`; empty when cut or too long.
    std::optional<std::uint32_t> number (std::size_t& p, std::size_t end) const
    {
        // Each byte adds seven bits and a set top bit means another follows: 0x81 0x48 gives (1 <<
        // 7) + 72 = 200. p moves on even when the number fails, and numberFault tells the two
        // failures apart by how far it got.
        std::uint32_t v = 0;
        for (int i = 0; i < 4 && p < end; ++i)
        {
            const auto b = d[p++];
            v = v << 7 | (b & 0x7f);
            if ((b & 0x80) == 0)
                return v;
        }
        return std::nullopt;
    }
    bool numberFault (std::size_t start, std::size_t p, std::size_t end, const char* what)
    {
        // Four bytes used up without a last one count as too long, even when the fourth is also
        // the track's last byte.
        if (p >= end && (p - start) < 4)
            return fail (start, std::string (what) + " cut by the end of its track");
        return fail (start, std::string (what) + " longer than four bytes");
    }

    bool track (std::size_t start, std::size_t end, unsigned index)
    {
        const std::string name = "track " + std::to_string (index + 1);
        // 0 means no channel status yet; a real one is at least 0x80.
        std::uint8_t running = 0;
        bool ended = false;
        std::size_t p = start;
        while (p < end)
        {
            if (ended)
                return fail (p, "bytes after the end-of-track event of " + name);
            const auto deltaAt = p;
            if (! number (p, end))
                return numberFault (deltaAt, p, end, "a delta time");
            // The delta time may have used the last byte, and d[p] below would then lie outside
            // the track.
            if (p >= end)
                return fail (deltaAt, "a delta time without its event at the end of " + name);
            const auto at = p;
            const auto status = d[p];
            if (status == 0xff)
            {
                // The smallest meta event is 0xFF, a type and one length byte.
                if (end - p < 3)
                    return fail (at, "a meta event cut by the end of its track");
                const auto type = d[p + 1];
                p += 2;
                const auto lengthAt = p;
                const auto length = number (p, end);
                if (! length)
                    return numberFault (lengthAt, p, end, "a meta event's length");
                const char* what = type == 0x51 ? "a tempo event" : "a meta event";
                // Comparing with the bytes left, rather than adding the length to p, cannot wrap
                // around. It also covers the three tempo bytes read below.
                if (*length > end - p)
                    return fail (at, std::string (what) + " cut by the end of its track");
                if (type == 0x51)
                {
                    if (*length != 3)
                        return fail (at, "a tempo event of " + std::to_string (*length) + " bytes, not 3");
                    // MidiInput::read multiplies the tick length by the tempo, so 0 would put all
                    // events up to the next tempo change at the same time.
                    if (d[p] == 0 && d[p + 1] == 0 && d[p + 2] == 0)
                        return fail (at, "a tempo of 0 microseconds a quarter note");
                    if (++result.tempoEvents > kMaxTempoEvents)
                        return fail (at, "more than " + std::to_string (kMaxTempoEvents) + " tempo events");
                }
                if (type == 0x2f)
                {
                    if (*length != 0)
                        return fail (at, "an end-of-track event with data");
                    // The loop goes on, so that a byte left in the track is reported at its own
                    // offset.
                    ended = true;
                }
                p += *length;
            }
            else if (status == 0xf0)
            {
                ++p;
                const auto lengthAt = p;
                const auto length = number (p, end);
                if (! length)
                    return numberFault (lengthAt, p, end, "a system exclusive event's length");
                if (*length > end - p)
                    return fail (at, "a system exclusive event cut by the end of its track");
                // The length counts the closing 0xF7 but not the opening 0xF0: F0 03 43 12 F7
                // holds three bytes. Testing for 0 first keeps the index from falling back onto
                // the length byte.
                if (*length == 0 || d[p + *length - 1] != 0xf7)
                    return fail (at, "a system exclusive event without its closing 0xF7");
                for (std::uint32_t i = 0; i + 1 < *length; ++i)
                    if (d[p + i] & 0x80)
                        return fail (p + i, "status byte " + hex (d[p + i]) + " inside a system exclusive event");
                p += *length;
            }
            else if (status == 0xf7)
                return fail (at, "an escaped (0xF7) event, which this reader does not take");
            else if (status >= 0xf0)
                return fail (at, "status byte " + hex (status) + ", which a MIDI file cannot hold");
            else
            {
                // Without the top bit this is already the first data byte of a message under the
                // running status, so p stays on it.
                if (status & 0x80)
                {
                    running = status;
                    ++p;
                }
                else if (running == 0)
                    return fail (at,
                                 "data byte " + hex (status) + " where the first status byte of " + name + " belongs");
                // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other
                // channel messages two. The mask drops the channel and the bit between those two:
                // 0xC5 and 0xD5 both give 0xC0, 0x95 gives 0x80.
                const std::size_t n = (running & 0xe0) == 0xc0 ? 1 : 2;
                if (end - p < n)
                    return fail (at, "a channel message cut by the end of its track");
                for (std::size_t i = 0; i < n; ++i)
                    if (d[p + i] & 0x80)
                        return fail (p + i, "status byte " + hex (d[p + i]) + " where a data byte belongs");
                p += n;
            }
            if (++result.events > kMaxMidiEvents)
                return fail (at, "more than " + std::to_string (kMaxMidiEvents) + " events");
        }
        if (! ended)
            return fail (end, name + " ends without its end-of-track event");
        return true;
    }

    bool file()
    {
        // Eight bytes of chunk header and six of data. The size test comes first, so memcmp never
        // reads past a shorter input.
        if (size < 14 || std::memcmp (d, "MThd", 4) != 0)
            return fail (0, "no MThd header");
        // A longer header is allowed by the standard, but the MIDI file reader takes its extra bytes
        // for the first track; it also reads the track count as a signed 16-bit number.
        const auto headerLength = be32 (4);
        if (headerLength < 6)
            return fail (4, "a header of " + std::to_string (headerLength) + " bytes, not 6");
        // Tested before the exact length, so a 14-byte file that claims 7 header bytes is reported
        // as cut, not as having a long header.
        if (headerLength > size - 8)
            return fail (0, "the header chunk cut by the end of the file");
        if (headerLength != 6)
            return fail (4, "a header of " + std::to_string (headerLength) + " bytes, not 6");
        const unsigned format = be16 (8), tracks = be16 (10), division = be16 (12);
        if (format > 2)
            return fail (8, "format " + std::to_string (format) + ", not 0, 1 or 2");
        if (tracks == 0)
            return fail (10, "no tracks");
        if (tracks > kMaxTracks)
            return fail (10, std::to_string (tracks) + " tracks, more than " + std::to_string (kMaxTracks));
        if (format == 0 && tracks != 1)
            return fail (10, "format 0 with " + std::to_string (tracks) + " tracks");
        if (division & 0x8000)
        {
            // The high byte is the negative frame rate and the low byte the ticks a frame: 0xE728
            // is -25 and 40, so 1000 ticks a second.
            const int frames = -int (std::int8_t (division >> 8));
            if (frames != 24 && frames != 25 && frames != 29 && frames != 30)
                return fail (12, std::to_string (frames) + " frames a second, not 24, 25, 29 or 30");
            // MidiInput::read divides by the ticks, here and in the quarter-note case.
            if ((division & 0xff) == 0)
                return fail (12, "0 ticks a frame");
        }
        else if (division == 0)
            return fail (12, "0 ticks a quarter note");

        unsigned found = 0;
        std::size_t p = 8 + static_cast<std::size_t> (headerLength);
        while (p < size)
        {
            if (size - p < 8)
                return fail (p, std::to_string (size - p) + " stray bytes after the last chunk");
            const auto length = be32 (p + 4);
            // The subtraction cannot wrap: at least eight bytes are left after the check above.
            if (length > size - p - 8)
                return fail (p, "a chunk cut by the end of the file");
            // Chunks of another type are stepped over by their length and do not count as tracks.
            if (std::memcmp (d + p, "MTrk", 4) == 0)
            {
                if (found >= tracks)
                    return fail (p, "more tracks than the header's " + std::to_string (tracks));
                if (! track (p + 8, p + 8 + length, found))
                    return false;
                ++found;
            }
            p += 8 + static_cast<std::size_t> (length);
        }
        if (found < tracks)
            return fail (size, std::to_string (found) + " of the header's " + std::to_string (tracks) + " tracks");
        return true;
    }
};
} // namespace

MidiCheck checkMidiFile (const std::uint8_t* data, std::size_t size)
{
    Walk w { data, size, {} };
    if (! w.file())
    {
        // The walk may have counted events before the fault; a faulty file reports none.
        w.result.events = 0;
        w.result.tempoEvents = 0;
    }
    return w.result;
}
} // namespace tolvo::render
