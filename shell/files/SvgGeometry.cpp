/*
 * Measures SVG attribute text without drawing it: how far lengths, transforms and paths can reach,
 * how long a path is, how many points it holds and how long a dash pattern runs. Paths, coordinate
 * lists and dash lists take their numbers from nextNumber, which moves the caller's pointer past
 * each one; readPath feeds them through a PathWalk made for that call. Path and transform results
 * are upper bounds rather than exact sizes, while dashPeriod leans low. Nothing is shared between
 * calls.
 */
#include "shell/files/SvgGeometry.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace tolvo::svg
{
namespace
{
using Text = juce::String::CharPointerType;

bool isDigit (juce::juce_wchar c)
{
    return c >= '0' && c <= '9';
}

// The number of a token, read as the SVG reader reads it.
double valueOf (Text start, Text end)
{
    return juce::String (start, end).getDoubleValue();
}

// Pixels per unit, from the two characters of its name in lower case. Anything else, "px"
// included, counts as 1.
double unitFactor (juce::juce_wchar a, juce::juce_wchar b)
{
    if (a == 'i' && b == 'n')
        return 96.0;
    if (a == 'c' && b == 'm')
        return 96.0 / 2.54;
    if (a == 'm' && b == 'm')
        return 96.0 / 25.4;
    if (a == 'p' && b == 'c')
        return 15.0;
    return 1.0;
}

// Past a number's digits, fraction and exponent (as the reader takes an exponent: an "e" before a
// digit or a sign), from just after its sign.
Text pastDigits (Text s)
{
    while (isDigit (*s))
        ++s;
    if (*s == '.')
    {
        ++s;
        while (isDigit (*s))
            ++s;
    }
    // The character after the "e" decides: "1e5" has an exponent, while in "2em" the "e" is left
    // for the unit. The step of 2 passes the "e" and that digit or sign.
    if ((*s == 'e' || *s == 'E') && (isDigit (s[1]) || s[1] == '-' || s[1] == '+'))
    {
        s += 2;
        while (isDigit (*s))
            ++s;
    }
    return s;
}

// The reader's path tokens: a number is an optional sign, digits, an optional fraction and an
// exponent, and units when allowed; blanks and commas around it are skipped.
bool nextNumber (Text& d, double& value, bool allowUnits = false)
{
    auto s = d;
    while (s.isWhitespace() || *s == ',')
        ++s;
    const auto start = s;
    if (isDigit (*s) || *s == '-' || *s == '+')
        ++s;
    s = pastDigits (s);
    if (allowUnits)
        while (s.isLetter())
            ++s;
    // Nothing was read. d still moves past the blanks and commas, so a caller that goes on must
    // itself step over the character that stopped it.
    if (s == start)
    {
        d = s;
        value = 0.0;
        return false;
    }
    // The end is fixed before the trailing separators are skipped, so they stay out of the token.
    // A sign also ends a number: "10-5" reads as 10, then -5.
    const auto end = s;
    while (s.isWhitespace() || *s == ',')
        ++s;
    d = s;
    value = valueOf (start, end);
    return true;
}

// Takes a single character, since arc flags may be written without separators: in "0150" two calls
// read 0 and 1, and the next number is 50.
bool nextFlag (Text& d)
{
    while (d.isWhitespace() || *d == ',')
        ++d;
    if (*d != '0' && *d != '1')
        return false;
    ++d;
    while (d.isWhitespace() || *d == ',')
        ++d;
    return true;
}

struct Point
{
    double x = 0.0, y = 0.0;
    Point operator+ (Point o) const { return { x + o.x, y + o.y }; }
    Point operator- (Point o) const { return { x - o.x, y - o.y }; }
    bool operator!= (Point o) const { return x != o.x || y != o.y; }
    double size() const { return std::max (std::abs (x), std::abs (y)); }
    // Never less than the straight distance, so lengths summed from it err on the long side.
    double l1() const { return std::abs (x) + std::abs (y); }
};

// The line pieces the reader cuts an arc of up to a full turn into (one each 0.05 radians).
constexpr double kArcPoints = 128.0;

// Follows the SVG reader's path parser step by step, in doubles, keeping only sizes.
struct PathWalk
{
    // The largest magnitude a number in the path may have, as written and before any relative
    // offset; set it before walk.
    double maxNumber = 0.0;
    PathSize size;
    bool ok = true;
    // Moves with every control point, unlike walk's last, which moves only at the end of a
    // segment.
    Point pen; // last point added to the control polygon

    // False means only that no number was there. One out of range returns true with ok cleared, so
    // that walk ends at its loop test instead of skipping characters.
    bool coord (Text& d, double& v)
    {
        if (! nextNumber (d, v))
            return false;
        // Negated so that NaN, which fails every comparison, is refused as well.
        if (! (std::abs (v) <= maxNumber))
        {
            ok = false;
            v = 0.0;
            return true;
        }
        v = (double) (float) v; // the reader keeps floats
        return true;
    }

    bool coords (Text& d, Point& p) { return coord (d, p.x) && coord (d, p.y); }

    bool coordsOrSkip (Text& d, Point& p)
    {
        if (coords (d, p))
            return true;
        // Stepping over one character guarantees progress: without it, walk would meet the same
        // unreadable character forever.
        if (! d.isEmpty())
            ++d;
        return false;
    }

    // A Bezier curve stays within the hull of its control points and is no longer than the polygon
    // through them, so measuring the control points bounds the curve.
    void to (Point p)
    {
        size.points += 1.0;
        size.extent = std::max (size.extent, p.size());
        size.length += (p - pen).l1();
        pen = p;
    }

    void walk (const juce::String& text)
    {
        auto d = text.getCharPointer().findEndOfWhitespace();
        Point subpathStart, last, last2, p1, p2, p3;
        juce::juce_wchar command = 0, previous = 0;
        bool relative = true;
        while (ok && ! d.isEmpty())
        {
            // Without a new letter the last command repeats, so "L 1 2 3 4" draws two lines.
            // relative changes only here and therefore holds for the repeats too.
            if (juce::CharPointer_ASCII ("MmLlHhVvCcSsQqTtAaZz").indexOf (*d) >= 0)
            {
                command = d.getAndAdvance();
                relative = command >= 'a';
            }
            // Fixed for the whole segment: all control points of a relative curve are offset from
            // its start, not from one another.
            const auto base = relative ? last : Point();
            // The control point a smooth curve mirrors from the previous one's, after a curve of its kind.
            // A curve through its control points: the last two are where a smooth curve continues from.
            const auto curve = [&] (std::initializer_list<Point> points)
            {
                for (auto p : points)
                    to (p);
                last2 = *(points.end() - 2);
                last = *(points.end() - 1);
            };
            // With last at (10, 0) and last2 at (8, 3) the mirrored point is (12, -3). After a
            // command of another kind it is last itself.
            const auto reflected = [&] (const char* kinds)
            { return juce::CharPointer_ASCII (kinds).indexOf (previous) >= 0 ? last + (last - last2) : last; };
            switch (command)
            {
                case 'M':
                case 'm':
                case 'L':
                case 'l':
                    if (coordsOrSkip (d, p1))
                    {
                        p1 = p1 + base;
                        if (command == 'M' || command == 'm')
                        {
                            subpathStart = p1;
                            // The pen jumps first, so a move adds a point but no length. Further
                            // pairs after it are lines, absolute or relative as the move was.
                            pen = p1;
                            command = 'l';
                        }
                        to (p1);
                        last2 = last = p1;
                    }
                    break;
                case 'H':
                case 'h':
                case 'V':
                case 'v':
                {
                    // One coordinate moves; the other stays.
                    const bool across = command == 'H' || command == 'h';
                    double v = 0.0;
                    if (coord (d, v))
                    {
                        // "h 5" from (3, 4) leads to (8, 4).
                        auto p = last;
                        (across ? p.x : p.y) = v + (across ? base.x : base.y);
                        to (p);
                        (across ? last2.x : last2.y) = across ? last.x : last.y;
                        last = p;
                    }
                    else
                        ++d;
                    break;
                }
                case 'C':
                case 'c':
                    if (coordsOrSkip (d, p1) && coordsOrSkip (d, p2) && coordsOrSkip (d, p3))
                        curve ({ p1 + base, p2 + base, p3 + base });
                    break;
                case 'S':
                case 's':
                    if (coordsOrSkip (d, p1) && coordsOrSkip (d, p3))
                        curve ({ reflected ("CcSs"), p1 + base, p3 + base });
                    break;
                case 'Q':
                case 'q':
                    if (coordsOrSkip (d, p1) && coordsOrSkip (d, p2))
                        curve ({ p1 + base, p2 + base });
                    break;
                case 'T':
                case 't':
                    if (coordsOrSkip (d, p1))
                        curve ({ reflected ("QqTt"), p1 + base });
                    break;
                case 'A':
                case 'a':
                {
                    double angle = 0.0;
                    // The flags are read only to get past them: the bound in arc holds whichever
                    // of the possible arcs they choose.
                    if (coordsOrSkip (d, p1) && coord (d, angle) && nextFlag (d) && nextFlag (d)
                        && coordsOrSkip (d, p2))
                    {
                        p2 = p2 + base;
                        if (last != p2)
                            arc (last, p2, p1, angle);
                        to (p2);
                        last2 = last;
                        last = p2;
                    }
                    break;
                }
                case 'Z':
                case 'z':
                    // Closing counts as a line back to the start. Numbers that follow without a
                    // letter then begin a new subpath.
                    to (subpathStart);
                    last = last2 = subpathStart;
                    d.incrementToEndOfWhitespace();
                    command = 'M';
                    break;
                // Reached only when the text does not start with a command letter; nothing has
                // been measured and ok stays true.
                default: return;
            }
            previous = command;
        }
    }

    // The reader grows radii too small to join the ends; the arc then lies within twice the
    // larger radius of its start.
    void arc (Point from, Point end, Point radii, double degrees)
    {
        const auto angle = degrees * juce::MathConstants<double>::pi / 180.0;
        const auto mid = (from - end);
        const double xp = std::cos (angle) * mid.x * 0.5 + std::sin (angle) * mid.y * 0.5;
        const double yp = std::cos (angle) * mid.y * 0.5 - std::sin (angle) * mid.x * 0.5;
        // Above 1 when the radii cannot span the ends. From (0, 0) to (10, 0) with both radii 2,
        // xp is -5 and s is 25 / 4 = 6.25, so the radii grow 2.5 times to 5.
        const double s = xp * xp / (radii.x * radii.x) + yp * yp / (radii.y * radii.y);
        const double grow = s > 1.0 ? std::sqrt (s) : 1.0;
        const double radius = std::max (std::abs (radii.x), std::abs (radii.y)) * grow;
        // The zero test is needed besides isfinite: 0 / 0 makes s NaN, which leaves grow at 1 and
        // the radius finite.
        if (! std::isfinite (radius) || radii.x == 0.0 || radii.y == 0.0)
        {
            ok = false;
            return;
        }
        size.extent = std::max (size.extent, from.size() + 2.0 * radius);
        // A full turn is at most 2 pi, about 6.28, times the larger radius; 7 rounds that up.
        size.length += 7.0 * radius;
        size.points += kArcPoints;
    }
};
} // namespace

// Refuses text with a run of ten or more digits, leading zeros aside, unless the run directly
// follows a point. "0000000012" and "1.23456789012" pass, "1234567890" does not. Exponent digits
// count as such a run too.
bool numbersReadable (const juce::String& text)
{
    juce::juce_wchar before = 0;
    for (auto s = text.getCharPointer(); ! s.isEmpty();)
    {
        if (! isDigit (*s))
        {
            before = s.getAndAdvance();
            continue;
        }
        const bool fraction = before == '.';
        while (*s == '0')
            ++s;
        int significant = 0;
        for (; isDigit (*s); ++s)
            ++significant;
        if (! fraction && significant >= 10)
            return false;
        before = '0';
    }
    return true;
}

// For lengths that add up, where widen is for alternatives of which the largest counts. Neither
// touches count.
void Lengths::add (const Lengths& other)
{
    plain += other.plain;
    percent += other.percent;
}

void Lengths::widen (const Lengths& other)
{
    plain = std::max (plain, other.plain);
    percent = std::max (percent, other.percent);
}

// Finds numbers anywhere in the text and keeps the largest magnitude, so signs are lost. "50%"
// gives both plain 50 and percent 0.5; text without numbers succeeds with a count of 0.
bool readLengths (const juce::String& text, Lengths& out)
{
    out = {};
    const auto trimmed = text.trimEnd();
    const int n = trimmed.length();
    // A unit at the end of the whole value applies to its leading number.
    const bool wholePercent = n > 2 && trimmed[n - 1] == '%';
    // The closing unit is a lower limit for the factor of each number, which can overstate but not
    // understate: in "5 2in" the 5 counts as 480.
    const double wholeFactor = n > 2 ? unitFactor (trimmed[n - 2], trimmed[n - 1]) : 1.0;
    for (auto s = text.getCharPointer(); ! s.isEmpty();)
    {
        const auto c = *s;
        const bool sign = c == '-' || c == '+';
        const auto first = sign ? s[1] : c;
        const bool starts = isDigit (first) || (first == '.' && isDigit (sign ? s[2] : s[1]));
        if (! starts)
        {
            ++s;
            continue;
        }
        const auto start = s;
        s = pastDigits (sign ? s + 1 : s);
        const double v = std::abs (valueOf (start, s));
        if (! std::isfinite (v))
            return false;
        ++out.count;
        const double factor = std::max (wholeFactor, unitFactor (s[0], s[1]));
        out.plain = std::max (out.plain, v * factor);
        if (wholePercent || *s == '%')
            out.percent = std::max (out.percent, v / 100.0);
    }
    return std::isfinite (out.plain) && std::isfinite (out.percent);
}

// Returns how many values were stored, at most maxValues, and stops at the first token that is no
// number; later slots stay untouched. "1in 2cm" gives 96 and about 75.6.
int readCoords (const juce::String& text, double* values, int maxValues)
{
    auto t = text.getCharPointer();
    int n = 0;
    for (auto start = t; n < maxValues; start = t)
    {
        double v = 0.0;
        while (start.isWhitespace() || *start == ',')
            ++start;
        if (! nextNumber (t, v, true))
            break;
        auto end = start;
        // Stopping at t as well as at separators keeps "10-5" apart, so a unit is looked for in
        // "10" alone.
        while (! end.isEmpty() && end != t && ! end.isWhitespace() && *end != ',')
            ++end;
        const juce::String token (start, end);
        const int len = token.length();
        values[n++] = len > 2 ? v * unitFactor (token[len - 2], token[len - 1]) : v;
    }
    return n;
}

bool readTransform (const juce::String& text, Reach& out)
{
    // Rows of the 2 x 3 matrix, as the reader composes them: each new part is applied first.
    double m[6] = { 1, 0, 0, 0, 1, 0 };
    for (auto t = text; t.isNotEmpty(); t = t.fromFirstOccurrenceOf (")", false, false).trimStart())
    {
        juce::StringArray tokens;
        tokens.addTokens (t.fromFirstOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false), ", ",
                          "");
        tokens.removeEmptyStrings (true);
        double n[6];
        for (int i = 0; i < 6; ++i)
        {
            // A missing argument reads as 0, which gives "translate(5)" no vertical shift and
            // "rotate(90)" the origin as its centre.
            n[i] = tokens[i].getDoubleValue();
            if (! std::isfinite (n[i]))
                return false;
        }
        double p[6] = { 1, 0, 0, 0, 1, 0 };
        const auto rad = [] (double deg) { return deg * juce::MathConstants<double>::pi / 180.0; };
        if (t.startsWithIgnoreCase ("matrix"))
        {
            // SVG lists a matrix by columns, while m and p are held by rows.
            const double q[6] = { n[0], n[2], n[4], n[1], n[3], n[5] };
            std::copy (q, q + 6, p);
        }
        else if (t.startsWithIgnoreCase ("translate"))
        {
            p[2] = n[0];
            p[5] = n[1];
        }
        else if (t.startsWithIgnoreCase ("scale"))
        {
            p[0] = n[0];
            p[4] = tokens.size() > 1 ? n[1] : n[0];
        }
        else if (t.startsWithIgnoreCase ("rotate"))
        {
            const double c = std::cos (rad (n[0])), s = std::sin (rad (n[0]));
            const double q[6] = { c, -s, -c * n[1] + s * n[2] + n[1], s, c, -s * n[1] - c * n[2] + n[2] };
            std::copy (q, q + 6, p);
        }
        else if (t.startsWithIgnoreCase ("skewX"))
        {
            p[1] = std::tan (rad (n[0]));
        }
        else if (t.startsWithIgnoreCase ("skewY"))
        {
            p[3] = std::tan (rad (n[0]));
        }
        // m = m * p: the new part p is applied before what came earlier.
        const double r[6] = { m[0] * p[0] + m[1] * p[3], m[0] * p[1] + m[1] * p[4], m[0] * p[2] + m[1] * p[5] + m[2],
                              m[3] * p[0] + m[4] * p[3], m[3] * p[1] + m[4] * p[4], m[3] * p[2] + m[4] * p[5] + m[5] };
        std::copy (r, r + 6, m);
    }
    // A point whose coordinates are at most r in size lands within r * scale + shift.
    // "translate(5) scale(2)" gives scale 2 and shift 5, so 3 becomes at most 11; in the reverse
    // order the shift is 10. Scale never drops below 1, so shrinking earns no credit.
    out.scale = std::max ({ 1.0, std::abs (m[0]) + std::abs (m[1]), std::abs (m[3]) + std::abs (m[4]) });
    out.shift = std::max (std::abs (m[2]), std::abs (m[5]));
    return std::isfinite (out.scale) && std::isfinite (out.shift);
}

// out is filled even on false, which means a number over maxNumber, an arc with a zero radius or a
// size that is not finite.
bool readPath (const juce::String& d, double maxNumber, PathSize& out)
{
    PathWalk walk;
    walk.maxNumber = maxNumber;
    walk.walk (d);
    out = walk.size;
    return walk.ok && std::isfinite (out.extent) && std::isfinite (out.length);
}

// The length after which the dashes repeat. Infinity means that no dashes are drawn; 0 is the
// answer to a number that is not finite.
double dashPeriod (const juce::String& list)
{
    const auto inf = std::numeric_limits<double>::infinity();
    if (list.trim().equalsIgnoreCase ("null") || list.trim().equalsIgnoreCase ("none"))
        return inf;
    // The reader reads numbers (units ignored here: they only lengthen a dash) until one fails; a
    // lone dash of zero or less draws none, other such dashes become 0.001.
    int count = 0;
    bool nonPositive = false;
    double sum = 0.0;
    for (auto t = list.getCharPointer();;)
    {
        double v = 0.0;
        if (! nextNumber (t, v, true))
            break;
        if (! std::isfinite (v))
            return 0.0;
        ++count;
        if (v <= 0.0)
            nonPositive = true;
        else
            sum += v;
        t.incrementToEndOfWhitespace();
        if (*t == ',')
            ++t;
    }
    if (count == 0 || (count == 1 && nonPositive))
        return inf;
    // Leans low, so that the dashes are not undercounted: "4 0 2" gives 6 - 0.003 = 5.997. The
    // floor of 0.001 keeps a list such as "0 0" above zero.
    return nonPositive ? std::max (sum - 0.001 * count, 0.001) : sum;
}
} // namespace tolvo::svg
