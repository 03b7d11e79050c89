// The parsed netlist itself: its moves, its name lookups and its size bounds.
#include "tr808/circuit/Netlist.h"

#include <string>
#include <utility>

namespace tr808::circuit
{

namespace
{
using text::fail;
using text::lower;

// A moved-from netlist is left empty.
void clearAll (Netlist& n) noexcept
{
    // A move alone leaves containers in a valid but unspecified state; clearing makes them surely
    // empty. The ground entry goes too, so nodes is then shorter than in a default-built netlist.
    n.nodes.clear();
    n.elements.clear();
    n.models.clear();
    n.inputs.clear();
    n.controls.clear();
    n.controlDefaults.clear();
    n.outputs.clear();
}
} // namespace

Netlist::Netlist (Netlist&& other) noexcept
    : nodes (std::move (other.nodes)),
      elements (std::move (other.elements)),
      models (std::move (other.models)),
      inputs (std::move (other.inputs)),
      controls (std::move (other.controls)),
      controlDefaults (std::move (other.controlDefaults)),
      outputs (std::move (other.outputs))
{
    clearAll (other);
}

Netlist& Netlist::operator= (Netlist&& other) noexcept
{
    // Without this test a self-move would end in clearAll and wipe the netlist.
    if (this != &other)
    {
        nodes = std::move (other.nodes);
        elements = std::move (other.elements);
        models = std::move (other.models);
        inputs = std::move (other.inputs);
        controls = std::move (other.controls);
        controlDefaults = std::move (other.controlDefaults);
        outputs = std::move (other.outputs);
        clearAll (other);
    }
    return *this;
}

namespace
{
// Expects a name already lower-cased and compares it exactly, so the stored names must be
// lower-cased too. With duplicates the lowest index from `from` on wins.
int indexOf (const std::vector<std::string>& names, const std::string& lowered, std::size_t from)
{
    for (std::size_t i = from; i < names.size(); ++i)
        if (names[i] == lowered)
            return static_cast<int> (i);
    return -1;
}
} // namespace

int Netlist::node (const std::string& name) const
{
    const std::string key = lower (name);
    // Both ground names are answered before the search, which therefore starts at 1 and passes
    // over the ground entry at index 0.
    if (key == "0" || key == "gnd")
        return 0;
    return indexOf (nodes, key, 1);
}

int Netlist::input (const std::string& name) const
{
    return indexOf (inputs, lower (name), 0);
}

int Netlist::control (const std::string& name) const
{
    return indexOf (controls, lower (name), 0);
}

int Netlist::output (const std::string& name) const
{
    const std::string key = lower (name);
    for (std::size_t i = 0; i < outputs.size(); ++i)
        if (outputs[i].name == key)
            return static_cast<int> (i);
    return -1;
}

void Netlist::checkSize() const
{
    const auto check = [] (std::size_t count, std::size_t bound, const char* what) {
        // A count equal to its bound passes: 1000 nodes are accepted, 1001 refused. Inputs,
        // controls and outputs are each measured against kMaxNames separately.
        if (count > bound)
            fail ("too many " + std::string (what) + " (more than " + std::to_string (bound) + ")");
    };
    check (nodes.size(), kMaxNodes, "nodes");
    check (elements.size(), kMaxElements, "elements");
    check (inputs.size(), kMaxNames, "inputs");
    check (controls.size(), kMaxNames, "controls");
    check (outputs.size(), kMaxNames, "outputs");
}

} // namespace tr808::circuit
