/*
 * Turns a netlist into the arrays the circuit solver works on. The load step copies the netlist,
 * checks its indices and values, adds helper resistors and capacitors, then collects capacitors,
 * extra unknowns, sources and device ports into the shared CircuitCore. Each later pass reads what
 * an earlier one stored there: the counts come from the collected lists, and the port tables and
 * step storage are sized by the counts, so the calls must keep their order. Node 0 is ground
 * throughout. Bad input ends the load with a std::runtime_error that names the element, model,
 * output or limit concerned.
 */
#include "tr808/circuit/detail/CircuitCore.h"
#include "detail/SolverCell.h"

#include <cmath>
#include <numeric>
#include <stdexcept>

namespace tr808::circuit
{

namespace
{
    constexpr double kSqrt2 = 1.4142135623730951;
    constexpr double kFloatCapacitance = 1e-11;
    constexpr double kVt = CircuitCore::kVt;
    using Device = CircuitCore::Device;


    // The length test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than the tail.
    bool endsWith (const std::string& text, const std::string& tail)
    {
        return text.size() >= tail.size() && text.compare (text.size() - tail.size(), tail.size(), tail) == 0;
    }

    // Chooses by name alone which capacitors get the Euler flag: "_float" names have it regardless
    // of poleTrap, "_pole" names only while poleTrap is off. The minimum sizes ask for at least
    // one character before the tail, so "c_pole" (6) counts and a bare "_pole" (5) does not.
    bool isEulerCapacitor (const std::string& name, bool poleTrap)
    {
        if (name.size() >= 6 && endsWith (name, "_pole"))
            return ! poleTrap;
        return name.size() >= 7 && endsWith (name, "_float");
    }

    // Rounds up to the next even number by adding the lowest bit: 5 becomes 6, 4 stays 4, 0 stays
    // 0.
    size_t evenUp (size_t n)
    {
        return n + (n & 1u);
    }

    // The negated comparison also rejects NaN, which a plain value <= 0.0 would let through.
    // Positive infinity passes, so callers that need a finite value must call requireFinite as
    // well.
    void requirePositive (double value, const std::string& elementName)
    {
        if (! (value > 0.0))
            throw std::runtime_error ("value must be positive: " + elementName);
    }

    void requireFinite (double value, const std::string& elementName)
    {
        if (! std::isfinite (value))
            throw std::runtime_error ("value is not a finite number: " + elementName);
    }

    // One row for each checked model value. The member pointer lets a single loop read the fields
    // of a given model, and the name is there for the error text.
    struct Parameter
    {
        const char* name;
        double Netlist::Model::*field;
        bool divides; // a device equation divides by it (diodes, transistors, JFETs): it must be positive
    };

    // A new model value is checked only once it has a row here. vaf is not marked as a divisor
    // although sortDevices inverts it, because that code divides only when vaf is above zero and
    // uses 0 otherwise.
    constexpr Parameter kParameters[] = {
        { "is", &Netlist::Model::is, true },         { "n", &Netlist::Model::n, true },
        { "rs", &Netlist::Model::rs, false },        { "bf", &Netlist::Model::bf, true },
        { "br", &Netlist::Model::br, true },         { "nf", &Netlist::Model::nf, true },
        { "nr", &Netlist::Model::nr, true },         { "vaf", &Netlist::Model::vaf, false },
        { "ise", &Netlist::Model::ise, false },      { "ne", &Netlist::Model::ne, true },
        { "isc", &Netlist::Model::isc, false },      { "nc", &Netlist::Model::nc, true },
        { "vto", &Netlist::Model::vto, false },      { "beta", &Netlist::Model::beta, false },
        { "lambda", &Netlist::Model::lambda, false }, { "gm", &Netlist::Model::gm, false },
        { "isink", &Netlist::Model::isink, false },  { "vg", &Netlist::Model::vg, false },
        { "vsat", &Netlist::Model::vsat, false },    { "vcm", &Netlist::Model::vcm, false },
        { "vos", &Netlist::Model::vos, false },
    };

    // Every parameter finite; for the junction devices the ones the equations divide by positive.
    void checkParameters (const std::string& modelName, const Netlist::Model& model)
    {
        for (const Parameter& p : kParameters)
        {
            const double value = model.*p.field;
            // This holds for models of every type, even for values their equations may not use. It
            // also stops infinity, which would pass the positive test below.
            if (! std::isfinite (value))
                throw std::runtime_error ("model " + modelName + ": " + p.name + " is not a finite number");
            if (p.divides && deviceRow (model.type).junctions && ! (value > 0.0))
                throw std::runtime_error ("model " + modelName + ": " + p.name + " must be positive");
        }
    }

    // The device's model, checked against the element's letter and node count before any node is read.
    const Netlist::Model& deviceModel (const Netlist& netlist, const Netlist::Element& element)
    {
        // The returned reference points into netlist.models, so it is good only while that entry
        // stays in place. Callers may add nodes and elements meanwhile, as addSeriesResistors
        // does, but must not touch the models.
        const auto found = netlist.models.find (element.model);
        if (found == netlist.models.end())
            throw std::runtime_error ("unknown model " + element.model + ": " + element.name);
        const Netlist::Model& model = found->second;
        checkParameters (element.model, model);
        const DeviceRow& row = deviceRow (model.type);
        if (row.letter != element.kind)
            throw std::runtime_error ("model " + element.model + " (type " + row.name
                                      + ") does not suit element: " + element.name);
        // collectElements later indexes the element's nodes through the row's terminal table
        // without a check of its own, so it relies on this count.
        if (element.nodes.size() < static_cast<size_t> (row.nodes))
            throw std::runtime_error ("too few nodes: " + element.name);
        if (model.type == DeviceKind::outputLimiter)
        {
            // portParameters divides gm by vsat for this type and uses gm as the port's weight.
            // These values get their own test because the parameter table does not mark gm and
            // vsat as divisors.
            requirePositive (model.gm, element.name);
            requirePositive (model.vsat, element.name);
        }
        else if (model.type == DeviceKind::slewLimiter)
        {
            // Here the later quotient is gm over is, so both must be above zero.
            requirePositive (model.is, element.name);
            requirePositive (model.gm, element.name);
        }
        return model;
    }

    // Replaces every character other than an ASCII letter, digit or underscore: node "d1#a" gives
    // "cd1_a_float". The ending must stay "_float", since isEulerCapacitor recognises these
    // capacitors by it.
    std::string floatCapacitorName (const std::string& nodeName)
    {
        std::string result = "c" + nodeName + "_float";
        for (char& ch : result)
        {
            const bool keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
            if (! keep)
                ch = '_';
        }
        return result;
    }

    // True when an earlier load already put the element's series resistor in place.
    bool hasSeriesResistor (const Netlist& netlist, const Netlist::Element& element)
    {
        // Lets an already expanded netlist be loaded again without a second resistor in series.
        // Three things must agree: the first node is named after the element with "#a", a resistor
        // has the matching "_rs" name, and that resistor's second node is this junction. The names
        // and node order must therefore match what addSeriesResistors writes.
        if (element.nodes.empty())
            return false;
        const int junction = element.nodes[0];
        if (junction <= 0 || static_cast<size_t> (junction) >= netlist.nodes.size()
            || netlist.nodes[static_cast<size_t> (junction)] != element.name + "#a")
            return false;
        const std::string resistor = "r" + element.name + "_rs";
        for (const auto& other : netlist.elements)
            if (other.kind == 'R' && other.name == resistor && other.nodes.size() >= 2 && other.nodes[1] == junction)
                return true;
        return false;
    }

    // A disjoint-set forest over node numbers. Each entry holds its parent, and a node that is its
    // own parent is the root that stands for its group.
    struct Groups
    {
        std::vector<int> parent;

        explicit Groups (size_t count) : parent (count)
        {
            std::iota (parent.begin(), parent.end(), 0);
        }

        // The first loop climbs to the root, the second points every node on the way straight at
        // it, so later searches are short. With parents 3 to 2, 2 to 1 and 1 to itself, find(3)
        // returns 1 and leaves 3 pointing at 1. The node must be within the vector, as nothing
        // here checks it.
        int find (int node)
        {
            int root = node;
            while (parent[static_cast<size_t> (root)] != root)
                root = parent[static_cast<size_t> (root)];
            while (parent[static_cast<size_t> (node)] != root)
            {
                const int next = parent[static_cast<size_t> (node)];
                parent[static_cast<size_t> (node)] = root;
                node = next;
            }
            return root;
        }

        // The second group's root becomes a child of the first group's root.
        void join (int first, int second)
        {
            const int a = find (first);
            const int b = find (second);
            if (a != b)
                parent[static_cast<size_t> (b)] = a;
        }
    };

    void checkNodes (const Netlist& netlist, const Netlist::Element& element)
    {
        for (int node : element.nodes)
            if (node < 0 || static_cast<size_t> (node) >= netlist.nodes.size())
                throw std::runtime_error ("node out of range: " + element.name);
    }

    // The counts cover the fixed positions read later, such as nodes[2] of an X. Device letters
    // fall to 0 here because deviceModel compares their count with the device's own row.
    size_t minimumNodes (char kind)
    {
        switch (kind)
        {
            case 'R': case 'C': case 'V': case 'I': case 'S': return 2;
            case 'P': case 'X': return 3;
            case 'E': return 4;
            default: return 0;
        }
    }

    // Every element's nodes, values, inputs and controls in range before anything reads through them.
    void checkElements (const Netlist& netlist)
    {
        const auto& elements = netlist.elements;
        for (const auto& element : elements)
        {
            checkNodes (netlist, element);
            if (element.nodes.size() < minimumNodes (element.kind))
                throw std::runtime_error ("too few nodes: " + element.name);
            // Both tests are needed for the two resistances: the first stops infinity, the second
            // zero and negative values.
            if (element.kind == 'S')
            {
                requireFinite (element.rOn, element.name);
                requireFinite (element.rOff, element.name);
                requirePositive (element.rOn, element.name);
                requirePositive (element.rOff, element.name);
            }
            // NaN fails both comparisons and so slips past this line; the general finite check
            // further down catches it.
            if (element.kind == 'C' && (element.value <= 0.0 || std::isinf (element.value)))
                throw std::runtime_error ("value must be positive: " + element.name);
            // Only the upper bound is tested because a negative input is legal: it marks a
            // constant source, which takes its value from the element.
            if ((element.kind == 'V' || element.kind == 'I') && element.input >= static_cast<int> (netlist.inputs.size()))
                throw std::runtime_error ("input out of range: " + element.name);
            if ((element.kind == 'P' || element.kind == 'S')
                && (element.control < 0 || element.control >= static_cast<int> (netlist.controlDefaults.size())))
                throw std::runtime_error ("control out of range: " + element.name);
            requireFinite (element.value, element.name);
            requireFinite (element.taper, element.name);
        }
        // An output is read between two nodes, so the reference needs the same range check as the
        // node itself.
        for (const auto& output : netlist.outputs)
            if (output.node < 0 || static_cast<size_t> (output.node) >= netlist.nodes.size() || output.reference < 0
                || static_cast<size_t> (output.reference) >= netlist.nodes.size())
                throw std::runtime_error ("node out of range: " + output.name);
    }

    // Series resistances between a diode's or block's first terminal and its junction.
    void addSeriesResistors (Netlist& netlist)
    {
        auto& elements = netlist.elements;
        // The resistors wait in a separate vector because appending to elements inside the loop
        // could reallocate it and leave the loop's iterator and the element reference dangling.
        std::vector<Netlist::Element> seriesResistors;
        for (auto& element : elements)
        {
            if (element.kind != 'D' && element.kind != 'B')
                continue;
            const Netlist::Model& model = deviceModel (netlist, element);
            // Written as a negated test so that only a resistance above zero adds a node.
            // Comparators are left out whatever their rs.
            if (! (model.rs > 0.0) || model.type == DeviceKind::comparator || hasSeriesResistor (netlist, element))
                continue;
            // The new node takes the next free number. In a netlist with nodes 0 to 4 it becomes
            // node 5, the resistor runs from the old first terminal to 5, and the device's first
            // terminal moves to 5.
            netlist.nodes.push_back (element.name + "#a");
            const int junction = static_cast<int> (netlist.nodes.size() - 1);
            Netlist::Element resistor;
            resistor.kind = 'R';
            resistor.name = "r" + element.name + "_rs";
            // The old terminal has to be read here, before the device is moved to the junction
            // below. The junction goes second because hasSeriesResistor looks for it there.
            resistor.nodes = { element.nodes[0], junction };
            resistor.value = model.rs;
            seriesResistors.push_back (std::move (resistor));
            element.nodes[0] = junction;
        }
        for (auto& resistor : seriesResistors)
            elements.push_back (std::move (resistor));
    }

    // Groups of nodes that no linear element ties to ground get one small capacitor each.
    void addFloatCapacitors (Netlist& netlist)
    {
        auto& elements = netlist.elements;
        // Sized after the series resistors have added their nodes. Those resistors join each new
        // junction to its old terminal, so a junction needs no capacitor of its own when the
        // terminal's group is grounded.
        Groups groups (netlist.nodes.size());
        for (const auto& element : elements)
        {
            const char k = element.kind;
            // Devices and current sources are skipped, so a node reached only through them counts
            // as floating. Capacitors do join their nodes, which is why a group that already has
            // its small capacitor to ground gets no second one on another load.
            if (k == 'B' || k == 'D' || k == 'I' || k == 'J' || k == 'Q' || element.nodes.empty())
                continue;
            for (int node : element.nodes)
                groups.join (element.nodes[0], node);
            // The loop above has already put all nodes of this element into one group, so joining
            // one of them to node 0 grounds the whole group.
            if (k == 'E')
                groups.join (0, element.nodes[0]);
            else if (k == 'X')
                groups.join (0, element.nodes[2]);
        }
        // Marks, by root, the groups that already have their capacitor. If nodes 4, 5 and 6 float
        // together, node 4 gets it, since the scan runs upwards, and 5 and 6 are passed over.
        std::vector<bool> tied (netlist.nodes.size(), false);
        const int groundRoot = groups.find (0);
        for (size_t j = 1; j < netlist.nodes.size(); ++j)
        {
            const int root = groups.find (static_cast<int> (j));
            if (root == groundRoot || tied[static_cast<size_t> (root)])
                continue;
            tied[static_cast<size_t> (root)] = true;
            Netlist::Element capacitor;
            capacitor.kind = 'C';
            capacitor.name = floatCapacitorName (netlist.nodes[j]);
            capacitor.nodes = { static_cast<int> (j), 0 };
            capacitor.value = kFloatCapacitance;
            elements.push_back (std::move (capacitor));
        }
    }

    // The capacitors, the extra unknowns of sources and amplifiers, the constant sources and the devices
    // with their ports, in element order.
    void collectElements (CircuitCore& c)
    {
        const auto& elements = c.settings.netlist.elements;
        // Ground has no unknown, hence the minus one. Six nodes with one V and one X give 5 + 2 =
        // 7 unknowns, as each E, X and V adds one below.
        c.sizes.matrixSize = static_cast<int> (c.settings.netlist.nodes.size()) - 1;
        c.matrix.capElement.clear();
        c.matrix.capValue.clear();
        c.matrix.capEuler.clear();
        c.devices.all.clear();
        c.devices.portBlocks.clear();
        c.ports.portPlus.clear();
        c.ports.portMinus.clear();
        c.sizes.constantSourceCount = 0;

        for (size_t index = 0; index < elements.size(); ++index)
        {
            const auto& element = elements[index];
            const auto& n = element.nodes;
            switch (element.kind)
            {
                case 'C':
                    c.matrix.capElement.push_back (static_cast<int> (index));
                    c.matrix.capValue.push_back (element.value);
                    c.matrix.capEuler.push_back (isEulerCapacitor (element.name, c.settings.poleTrap) ? 1 : 0);
                    break;
                case 'E':
                case 'X': ++c.sizes.matrixSize; break;
                case 'V':
                    ++c.sizes.matrixSize;
                    // Only constant sources are counted here. Driven ones share the netlist's
                    // inputs, which countUnknowns adds once, however many elements use the same
                    // input.
                    if (element.input < 0)
                        ++c.sizes.constantSourceCount;
                    break;
                case 'I':
                    if (element.input < 0)
                        ++c.sizes.constantSourceCount;
                    break;
                case 'D': case 'Q': case 'J': case 'B':
                {
                    // For transistors and JFETs this is the first model check, since
                    // addSeriesResistors looks at D and B elements only.
                    const Netlist::Model& model = deviceModel (c.settings.netlist, element);
                    const DeviceRow& row = deviceRow (model.type);
                    Device device;
                    device.model = model;
                    // A device's ports lie side by side: if three ports exist, a device with two
                    // gets 3 and 4. Code that reads firstPort + k depends on this.
                    device.firstPort = static_cast<int> (c.ports.portPlus.size());
                    device.portCount = row.ports;
                    for (int k = 0; k < row.ports; ++k)
                    {
                        const auto& t = row.terminals[static_cast<size_t> (k)];
                        // A terminal entry is a position in the element's node list, not a node
                        // number, and kGround stands for node 0.
                        c.ports.portPlus.push_back (t[0] == DeviceRow::kGround ? 0 : n[static_cast<size_t> (t[0])]);
                        c.ports.portMinus.push_back (t[1] == DeviceRow::kGround ? 0 : n[static_cast<size_t> (t[1])]);
                    }
                    device.polarity = row.polarity;
                    c.devices.all.push_back (device);
                    // A device without ports stays in the device list but gets no block.
                    if (row.ports > 0)
                        c.devices.portBlocks.push_back (
                            { device.firstPort, row.ports, model.type == DeviceKind::slewLimiter });
                    break;
                }
                // The remaining kinds, such as resistors, pots and switches, add no unknown and no
                // list entry here.
                default:
                    break;
            }
        }
    }

    // The Jacobian's fast lists: transistors and diodes apart from the other devices.
    void sortDevices (CircuitCore& c)
    {
        c.devices.bjts.clear();
        c.devices.diodes.clear();
        c.devices.otherDevices.clear();
        for (size_t d = 0; d < c.devices.all.size(); ++d)
        {
            const Device& device = c.devices.all[d];
            const Netlist::Model& model = device.model;
            // The reciprocals are worked out once so that the lists hold factors instead of
            // divisors. A vaf of 100 is stored as 0.01, while zero or less is stored as 0, which
            // removes the term that uses it.
            if (model.type == DeviceKind::npn || model.type == DeviceKind::pnp)
                c.devices.bjts.push_back ({ device.firstPort, device.polarity, model.is, 1.0 / (model.nf * kVt),
                                            1.0 / (model.nr * kVt), 1.0 / (model.ne * kVt), 1.0 / (model.nc * kVt),
                                            model.ise, model.isc, model.vaf > 0.0 ? 1.0 / model.vaf : 0.0,
                                            1.0 / model.bf, 1.0 / model.br });
            else if (model.type == DeviceKind::diode)
                c.devices.diodes.push_back ({ device.firstPort, model.is, 1.0 / (model.n * kVt) });
            else
                c.devices.otherDevices.push_back (static_cast<int> (d));
        }
    }

    // Each port's limiter kind, junction voltage, critical value, orientation and weight.
    void portParameters (CircuitCore& c)
    {
        // Everything starts from neutral values, so the cases below set only what differs.
        // Comparators and ports without special treatment keep limit 0, critical value 0, sign 1
        // and weight 1.
        const size_t ports = static_cast<size_t> (c.sizes.portCount);
        c.ports.portKind.assign (ports, PortKind::plain);
        c.ports.portLimit.assign (ports, 0.0);
        c.ports.portCritical.assign (ports, 0.0);
        c.ports.portSign.assign (ports, 1.0);
        c.ports.portWeight.assign (ports, 1.0);
        for (const Device& device : c.devices.all)
        {
            const Netlist::Model& m = device.model;
            const DeviceRow& row = deviceRow (m.type);
            const size_t f = static_cast<size_t> (device.firstPort);
            for (size_t k = 0; k < static_cast<size_t> (row.ports); ++k)
                c.ports.portKind[f + k] = row.limiter[k];
            // Fills in one pn junction from its thermal voltage times emission coefficient. The
            // critical value is the usual SPICE one, v ln(v / (is √2)): v = 0.025 and is = 1e-14
            // give about 0.705 V. It needs a positive is, or the logarithm has no finite value.
            auto junction = [&] (size_t p, double v)
            {
                c.ports.portLimit[p] = v;
                c.ports.portCritical[p] = v * std::log (v / (m.is * kSqrt2));
                c.ports.portSign[p] = device.polarity;
            };
            switch (m.type)
            {
                case DeviceKind::diode:
                    junction (f, m.n * kVt);
                    break;
                case DeviceKind::njf:
                case DeviceKind::pjf:
                    junction (f, m.n * kVt);
                    junction (f + 1, m.n * kVt);
                    break;
                case DeviceKind::npn:
                case DeviceKind::pnp:
                    // The two junctions have their own emission coefficients, nf for the first
                    // port and nr for the second, unlike the JFET, whose two ports share n.
                    junction (f, m.nf * kVt);
                    junction (f + 1, m.nr * kVt);
                    break;
                case DeviceKind::ota: // the bias junction, at n = 1
                    c.ports.portLimit[f] = kVt;
                    c.ports.portCritical[f] = kVt * std::log (kVt / (m.is * kSqrt2));
                    break;
                case DeviceKind::comparator:
                    break;
                case DeviceKind::outputLimiter:
                    // For this kind the critical slot holds a ratio instead of a junction voltage:
                    // gm = 0.1 and vsat = 10 give 0.01. Readers of portCritical must therefore
                    // look at the port's kind first.
                    c.ports.portCritical[f] = m.gm / m.vsat;
                    c.ports.portWeight[f] = m.gm;
                    break;
                case DeviceKind::slewLimiter:
                    c.ports.portCritical[f] = m.gm / m.is;
                    c.ports.portWeight[f] = 1000.0;
                    break;
            }
        }

        // Sorts the port numbers into one list per kind, each in ascending order. The lists are
        // cleared first because a core can be loaded more than once.
        c.ports.plainPorts.clear();
        c.ports.comparatorPorts.clear();
        c.ports.tanhPorts.clear();
        c.ports.junctionPorts.clear();
        for (size_t p = 0; p < ports; ++p)
        {
            const int port = static_cast<int> (p);
            switch (c.ports.portKind[p])
            {
                case PortKind::plain: c.ports.plainPorts.push_back (port); break;
                case PortKind::sign: c.ports.comparatorPorts.push_back (port); break;
                case PortKind::clamp: c.ports.tanhPorts.push_back (port); break;
                case PortKind::junction: c.ports.junctionPorts.push_back (port); break;
            }
        }
    }

    // The unknowns' counts, within the circuit's size bounds.
    void countUnknowns (CircuitCore& c)
    {
        c.sizes.capCount = static_cast<int> (c.matrix.capElement.size());
        c.sizes.portCount = static_cast<int> (c.ports.portPlus.size());
        // Both limits are tested before sizeStepStorage allocates, where the Jacobian alone takes
        // the square of the port count.
        if (c.sizes.portCount > CircuitCore::kMaxPorts)
            throw std::runtime_error ("too many device ports (more than " + std::to_string (CircuitCore::kMaxPorts) + ")");
        if (c.sizes.matrixSize > CircuitCore::kMaxUnknowns)
            throw std::runtime_error ("too many unknowns (more than " + std::to_string (CircuitCore::kMaxUnknowns) + ")");
        c.sizes.sourceCount = c.sizes.constantSourceCount + static_cast<int> (c.settings.netlist.inputs.size());
        c.sizes.outputCount = static_cast<int> (c.settings.netlist.outputs.size());
    }

    // The step's working storage at rest, sized for the present counts.
    void sizeStepStorage (CircuitCore& c)
    {
        const size_t caps = static_cast<size_t> (c.sizes.capCount);
        const size_t ports = static_cast<size_t> (c.sizes.portCount);
        c.history.capHistory.assign (caps, 0.0);
        c.history.capDelta.assign (caps, 0.0);
        for (auto* v : { &c.history.portVoltages, &c.history.portCurrents, &c.schedule.prevPortVoltages,
                         &c.scratch.savedPortVoltages, &c.scratch.savedPortCurrents, &c.scratch.activeRhs })
            v->assign (ports, 0.0);
        // A dense square matrix, so 16 ports need 256 values.
        c.scratch.jacobian.assign (ports * ports, 0.0);
        c.scratch.residual.assign (ports + 1, 0.0);
        c.scratch.linearPorts.assign (evenUp (ports), 0.0);
        c.scratch.newtonStep.assign (evenUp (ports), 0.0);
        // Holds room for the inputs, capacitors and ports. The constant sources are not part of
        // this length.
        c.scratch.stepDrive.assign (c.settings.netlist.inputs.size() + caps + ports, 0.0);
        c.history.outputValues.assign (static_cast<size_t> (c.sizes.outputCount), 0.0);

        // A ring row has room for the capacitors and outputs, then the ports from an even column
        // on, and its length is even too. With 5 capacitors, 2 outputs and 3 ports, the ports
        // start at column 8, the stride is 12 and the ring holds 36 values.
        c.history.ringPortColumn = static_cast<int> (evenUp (caps + static_cast<size_t> (c.sizes.outputCount)));
        c.history.ringStride = static_cast<int> (evenUp (static_cast<size_t> (c.history.ringPortColumn) + ports));
        c.history.capRing.assign (3 * static_cast<size_t> (c.history.ringStride), 0.0);
        // The three rows take the roles of current, next and previous. These numbers must stay
        // distinct and below 3, the number of rows allocated.
        c.history.ringCurrent = 0;
        c.history.ringNext = 1;
        c.history.ringPrevious = 2;
        c.history.ringFresh = false;
        c.history.capsStale = false;
        c.schedule.currentsFresh = false;
    }

    // The constant sources' values first, the inputs at 0; every copy of the sources starts from them.
    void startSources (CircuitCore& c)
    {
        // With two constant sources and three inputs, slots 0 and 1 hold the constants and 2 to 4
        // the inputs. The condition in the loop must match the one collectElements counts by, or s
        // would run past the constant part.
        c.history.sourceValues.assign (static_cast<size_t> (c.sizes.sourceCount), 0.0);
        size_t s = 0;
        for (const auto& element : c.settings.netlist.elements)
            if ((element.kind == 'V' || element.kind == 'I') && element.input < 0)
                c.history.sourceValues[s++] = element.value;
        // With the previous values equal to the present ones, no source appears to have jumped at
        // the start.
        c.history.prevSourceValues = c.history.sourceValues;
        c.scratch.quarterFrom = c.history.sourceValues;
        c.scratch.quarterTo = c.history.sourceValues;
        for (auto& v : c.scratch.splitFrom)
            v = c.history.sourceValues;
        for (auto& v : c.scratch.splitTo)
            v = c.history.sourceValues;
    }
} // namespace

void CircuitCore::load (const Netlist& source)
{
    source.checkSize();
    // Everything from here on works on this copy, which gains nodes and elements, so the caller's
    // netlist stays unchanged.
    settings.netlist = source;
    // Must come before the two helpers below, which index nodes without range checks.
    checkElements (settings.netlist);
    addSeriesResistors (settings.netlist);
    addFloatCapacitors (settings.netlist);
    // A load puts every control back to the netlist's default, whatever was set before.
    settings.controlValues = settings.netlist.controlDefaults;

    collectElements (*this);
    // Has to follow collectElements, whose lists it counts, and precede portParameters and the
    // storage set-up, which take their sizes from these counts.
    countUnknowns (*this);
    sortDevices (*this);
    portParameters (*this);
    solver::findCell (*this);
    sizeStepStorage (*this);
    startSources (*this);

    schedule.splitHold = 0;
    // Whatever the previous circuit left in this member is dropped before the reserving calls that
    // follow.
    linear = Linear {};
    reserveLinear();
    sizeBuildScratch();
    settings.dirty = true;
}

} // namespace tr808::circuit
