// Netlist::partitions: a text cut at its `.part` lines into self-contained texts.
#include "tr808/circuit/Netlist.h"

#include <map>
#include <set>
#include <string_view>
#include <utility>

namespace tr808::circuit
{

namespace
{
using text::fail;
using text::isSpace;
using text::logicalLines;
using text::lower;
using text::lowerChar;
using text::splitOn;

using Fields = std::vector<std::string>;

bool startsWith (const std::string& s, std::string_view prefix)
{
    return std::string_view (s).starts_with (prefix);
}

// Expects a lower-cased name and looks at its first letter alone: "vcc" and "i1" are sources, "V1"
// is not until folded, and an empty name is none.
bool isSource (const std::string& lowerName)
{
    return ! lowerName.empty() && (lowerName[0] == 'v' || lowerName[0] == 'i');
}

// Lower-cased node fields of an element line.
std::vector<std::string> elementNodes (const Fields& f)
{
    std::size_t count = 0;
    switch (lowerChar (f[0][0]))
    {
        case 'b':
        {
            count = 5;
            for (const std::string& field : f)
                if (lower (field) == "comparator")
                    count = 4;
            break;
        }
        case 'c': case 'd': case 'i': case 'r': case 's': case 'v': count = 2; break;
        case 'e': count = 4; break;
        case 'j': case 'p': case 'q': case 'x': count = 3; break;
        default: break;
    }
    std::vector<std::string> nodes;
    // Field 0 is the element's name, so nodes start at 1. A line shorter than its kind needs gives
    // the nodes it has instead of reading past the end.
    for (std::size_t i = 1; i <= count && i < f.size(); ++i)
        nodes.push_back (lower (f[i]));
    return nodes;
}

struct Part
{
    std::string name;
    std::vector<std::string> elementNames;
    std::vector<std::string> imports;
    bool sleep = false;
};

// The model, control or input name an element line refers to, if any, and the parameter names in braces.
struct Uses
{
    std::set<std::string> models, controls, inputs, params;

    void add (const Fields& f, const std::string& text)
    {
        const char kind = lowerChar (f[0][0]);
        const std::size_t nodes = elementNodes (f).size();
        // The model name follows the nodes: "Q1 c b e fast" has three, so field 4 names it. A line
        // that stops at its nodes adds nothing.
        if ((kind == 'd' || kind == 'q' || kind == 'j') && f.size() > nodes + 1)
            models.insert (lower (f[nodes + 1]));
        else if (kind == 'p' && f.size() > 5)
            controls.insert (lower (f[5]));
        else if (kind == 's' && f.size() > 3)
        {
            // The control may carry a leading '!'; the bare name is stored, so "!gate" and "gate"
            // both keep the same .control line.
            std::string control = lower (f[3]);
            if (! control.empty() && control[0] == '!')
                control.erase (0, 1);
            controls.insert (std::move (control));
        }
        else if ((kind == 'v' || kind == 'i') && f.size() > 4 && lower (f[3]) == "input")
            inputs.insert (lower (f[4]));
        addParams (text);
    }

    void addParams (const std::string& text)
    {
        // Starting again just after the opening brace also finds a brace inside another: "{a{b}"
        // adds "a{b" and "b". An unclosed brace ends the search, with the names before it kept.
        for (std::size_t open = text.find ('{'); open != std::string::npos; open = text.find ('{', open + 1))
        {
            const std::size_t close = text.find ('}', open + 1);
            if (close == std::string::npos)
                break;
            params.insert (lower (text.substr (open + 1, close - open - 1)));
        }
    }

    // True when a directive line declares something these uses need (every other directive is kept).
    bool needs (const std::string& key, const Fields& f) const
    {
        if (key == ".model")
            return f.size() > 1 && models.count (lower (f[1])) != 0;
        if (key == ".control")
            return f.size() > 1 && controls.count (lower (f[1])) != 0;
        if (key == ".input")
            return f.size() > 1 && inputs.count (lower (f[1])) != 0;
        if (key == ".param")
        {
            for (std::size_t i = 1; i < f.size(); ++i)
            {
                const std::string setting = lower (f[i]);
                // One setting in use keeps the whole line. For "tune=5k" the name tested is
                // "tune"; a field without '=' is tested whole, because substr takes npos as up to
                // the end.
                if (params.count (setting.substr (0, setting.find ('='))) != 0)
                    return true;
            }
            return false;
        }
        return true;
    }
};

Part readPart (const std::string& line)
{
    Part part;
    // Field 1 exists because readParts turns away a line with fewer than three fields before
    // calling this.
    part.name = lower (split (line)[1]);
    // Cut at white space only: split would also cut at commas and break "in=a,b" into "in=a" and
    // "b", making b an element name.
    const std::vector<std::string> words = splitOn (line, isSpace);
    for (std::size_t word = 2; word < words.size(); ++word)
    {
        const std::string w = lower (words[word]);
        if (startsWith (w, "in="))
        {
            for (std::string& item : splitOn (w.substr (3), [] (char c) { return c == ','; }))
                part.imports.push_back (std::move (item));
        }
        else if (w == "sleep")
            part.sleep = true;
        else
            part.elementNames.push_back (w);
    }
    return part;
}

/** A non-empty line of a partitioned text with its fields. */
struct PartLine
{
    std::string text;
    Fields fields;
    std::string key; // first field, lower-cased
};

/** Element name -> its fields. */
using ElementIndex = std::map<std::string, const Fields*>;

std::vector<PartLine> partLines (const std::string& text)
{
    std::vector<PartLine> lines;
    for (std::string& line : logicalLines (text))
    {
        Fields f = split (line);
        // A line of separators alone, such as "()", has no fields. Dropping it here guarantees a
        // non-empty key, which later code relies on when it reads key[0].
        if (f.empty())
            continue;
        std::string key = lower (f[0]);
        lines.push_back ({ std::move (line), std::move (f), std::move (key) });
    }
    return lines;
}

std::vector<Part> readParts (const std::vector<PartLine>& lines)
{
    std::vector<Part> parts;
    for (const PartLine& line : lines)
    {
        if (line.key != ".part")
            continue;
        if (line.fields.size() < 3)
            fail ("bad .part: " + line.text);
        // Checked before adding, so exactly kMaxParts parts are accepted and the next one throws.
        if (parts.size() == Netlist::kMaxParts)
            fail ("too many .part lines (more than " + std::to_string (Netlist::kMaxParts) + ")");
        parts.push_back (readPart (line.text));
    }
    return parts;
}

/** Indexes the element lines; every element but a source must be in some part. */
ElementIndex indexElements (const std::vector<PartLine>& lines, const std::vector<Part>& parts)
{
    ElementIndex index;
    // Remembers text order, which the map loses, so the error names the first unlisted element in
    // the text.
    std::vector<std::string> order;
    for (const PartLine& line : lines)
    {
        if (line.key[0] == '.')
            continue;
        // Points into lines, which must outlive the index and not be resized. A repeated name
        // leaves the last line's fields.
        index[line.key] = &line.fields;
        order.push_back (line.key);
    }

    std::set<std::string> listed;
    for (const Part& part : parts)
        listed.insert (part.elementNames.begin(), part.elementNames.end());
    // An unlisted source is allowed because keptLines brings it in by the nodes it touches.
    for (const std::string& name : order)
        if (listed.count (name) == 0 && ! isSource (name))
            fail ("element " + name + " is in no .part");
    return index;
}

/** The lines a part keeps: its own element lines and the sources on its private nodes, then the
    directives they need and the outputs on its private nodes, then the parameters all of them use. */
template <typename IsPrivate>
std::vector<bool> keptLines (const std::vector<PartLine>& lines, const Part& part, const IsPrivate& isPrivate)
{
    const std::set<std::string> ownElements (part.elementNames.begin(), part.elementNames.end());
    std::vector<bool> copy (lines.size(), false);
    // Filled over passes whose order matters: elements first, then directives, then .param lines.
    // A directive may stand above the element that needs it, so it can't be judged while the
    // elements are still being read.
    Uses uses;
    for (std::size_t l = 0; l < lines.size(); ++l)
    {
        const PartLine& line = lines[l];
        if (line.key[0] == '.')
            continue;
        // A listed element is kept whatever its nodes; an unlisted source needs one private node.
        // Ground doesn't count: "Vcc vcc 0" would otherwise join a part merely because one of its
        // elements sits on node 0.
        if (ownElements.count (line.key) != 0)
            copy[l] = true;
        else if (isSource (line.key))
            for (const std::string& n : elementNodes (line.fields))
                if (n != "0" && n != "gnd" && isPrivate (n))
                    copy[l] = true;
        if (copy[l])
            uses.add (line.fields, line.text);
    }
    for (std::size_t l = 0; l < lines.size(); ++l)
    {
        const PartLine& line = lines[l];
        if (line.key == ".output")
        {
            copy[l] = true;
            // Field 1 is the output's label and the nodes follow. One node that isn't private
            // drops the output, except "0": ".output @d a b" stays only where both a and b are
            // private.
            for (std::size_t i = 2; i < line.fields.size(); ++i)
            {
                const std::string n = lower (line.fields[i]);
                if (n != "0" && ! isPrivate (n))
                    copy[l] = false;
            }
        }
        else if (line.key[0] == '.' && line.key != ".part" && line.key != ".param")
            copy[l] = uses.needs (line.key, line.fields);
        // A kept directive can use parameters too, say a .model with "{gain}"; they must be known
        // before the next pass.
        if (copy[l] && line.key[0] == '.')
            uses.addParams (line.text);
    }
    for (std::size_t l = 0; l < lines.size(); ++l)
        if (lines[l].key == ".param")
            copy[l] = uses.needs (".param", lines[l].fields);
    return copy;
}

/** The self-contained text of part p: its kept lines, an input for each import, an output for each of its
    private nodes another part imports. */
std::string partText (const std::vector<PartLine>& lines, const ElementIndex& index, const std::vector<Part>& parts,
                      std::size_t p)
{
    const Part& part = parts[p];
    const std::set<std::string> ownImports (part.imports.begin(), part.imports.end());
    std::set<std::string> ownNodes;
    for (const std::string& name : part.elementNames)
    {
        const auto found = index.find (name);
        if (found == index.end())
            fail (".part " + part.name + ": no element " + name);
        for (std::string& n : elementNodes (*found->second))
            ownNodes.insert (std::move (n));
    }
    // A node touched by the part's own elements and not imported. With elements on a and b and
    // "in=a", only b is private.
    const auto isPrivate = [&] (const std::string& n) { return ownNodes.count (n) != 0 && ownImports.count (n) == 0; };

    const std::vector<bool> copy = keptLines (lines, part, isPrivate);
    std::string out = "* partition " + part.name + "\n";
    for (std::size_t l = 0; l < lines.size(); ++l)
        if (copy[l])
            out += lines[l].text + "\n";

    // Importing a adds "Vpart_a a 0 input @a", a source that drives the node from the input named
    // @a, the label the exporting part's .output line carries.
    for (const std::string& n : part.imports)
        out += "Vpart_" + n + " " + n + " 0 input @" + n + "\n";

    if (! ownNodes.empty())
    {
        // Two parts that import the same node get one .output line between them, since insert
        // succeeds once per name.
        std::set<std::string> exported;
        for (std::size_t q = 0; q < parts.size(); ++q)
        {
            if (q == p)
                continue;
            for (const std::string& n : parts[q].imports)
                if (isPrivate (n) && exported.insert (n).second)
                    out += ".output @" + n + " " + n + "\n";
        }
    }
    return out;
}

} // namespace

std::vector<Netlist::Partition> Netlist::partitions (const std::string& text)
{
    const std::vector<PartLine> lines = partLines (text);
    const std::vector<Part> parts = readParts (lines);
    // No .part line gives an empty result, before the check that would throw for unlisted
    // elements.
    if (parts.empty())
        return {};
    const ElementIndex index = indexElements (lines, parts);
    std::vector<Partition> result;
    for (std::size_t p = 0; p < parts.size(); ++p)
        result.push_back ({ parts[p].name, partText (lines, index, parts, p), parts[p].sleep });
    return result;
}

} // namespace tr808::circuit
