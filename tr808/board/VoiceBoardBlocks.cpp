// Blocks, units and signals: netlist texts, loading, wiring and the job test.

#include "tr808/board/Netlists.h"
#include "tr808/board/detail/VoiceBoardImpl.h"
#include "tr808/switches/SwitchReader.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace tr808::board
{

// The reader runs once, on the first call, inside the static's initialiser, which C++ makes
// thread-safe. Settings changed in the environment after that have no effect here, but the
// reference is not const, so a caller can still alter the shared values.
Switches& switches()
{
    static Switches s = []
    {
        const switches::Reader environment;
        Switches r;
        // Without a value from the reader, the default that Switches gives this field stays.
        r.edgeBackwardEuler = environment.whole (switches::Id::edgeBackwardEuler).value_or (r.edgeBackwardEuler);
        r.sleepDebug = environment.on (switches::Id::sleepDebug);
        r.noPartSleep = environment.on (switches::Id::noPartSleep);
        return r;
    }();
    return s;
}

namespace
{
// State shared by every netlistText call in the process, guarded by the mutex. folderRead tells
// "not looked up yet" from "looked up, and there is no folder", since both leave folder empty.
struct TextCache
{
    std::mutex mutex;
    bool folderRead = false;
    std::optional<std::string> folder;
    // Keyed by folder and netlist key; entries are never removed, so their texts stay valid.
    std::map<std::string, std::string> texts;
};

TextCache& textCache()
{
    static TextCache cache;
    return cache;
}
} // namespace

// Gives the embedded text, or with a replacement folder set, that folder's "<name>.cir". Each
// folder and name pair is read from disk once, so a file edited later keeps its first text.
// Without a folder the embedded pointer goes back as it is, null included.
const char* netlistText (const char* name, const char* embedded)
{
    TextCache& cache = textCache();
    std::lock_guard<std::mutex> lock (cache.mutex);
    if (! cache.folderRead)
    {
        cache.folderRead = true;
        cache.folder = switches::Reader().text (switches::Id::netlists);
    }
    if (! cache.folder)
        return embedded;
    // The zero character keeps folder and name apart: folder "a" with name "bc" and folder "ab"
    // with name "c" would otherwise share one key.
    const std::string key = *cache.folder + '\0' + name;
    if (const auto it = cache.texts.find (key); it != cache.texts.end())
        return it->second.c_str();
    // A file that cannot be opened leaves the embedded text in place, and that is cached too, so a
    // folder may replace just a few netlists. Null becomes an empty string here.
    std::string text = embedded != nullptr ? embedded : "";
    std::ifstream file (*cache.folder + "/" + name + ".cir", std::ios::binary);
    if (file)
    {
        std::ostringstream whole;
        whole << file.rdbuf();
        if (file.good() || file.eof())
            text = whole.str();
    }
    return cache.texts.emplace (key, std::move (text)).first->second.c_str();
}

const char* netlistText (const char* name)
{
    return netlistText (name, Netlists::embedded (name));
}

// Marks the folder as read, so the environment is not consulted after this call. An empty optional
// goes back to the embedded netlists. Circuits already loaded do not change until they are loaded
// again.
void setReplacementFolder (std::optional<std::string> folder)
{
    TextCache& cache = textCache();
    std::lock_guard<std::mutex> lock (cache.mutex);
    cache.folderRead = true;
    cache.folder = std::move (folder);
}

// The number of values so far is offered as the index, and emplace keeps the old entry when the
// name is known. With two signals present, a new name gets 2 and a value of 0.0; asking again
// returns 2 and adds nothing.
int Signals::index (const std::string& name)
{
    const auto [it, added] = names.emplace (name, int (values.size()));
    if (added)
        values.push_back (0.0);
    return it->second;
}

// Unlike index, adds nothing: an unknown name gives -1, which must not be used as a subscript.
int Signals::find (const std::string& name) const
{
    const auto it = names.find (name);
    return it != names.end() ? it->second : -1;
}

// Turns a netlist's port name into the board-wide signal name, which is what connects circuits
// loaded separately. For unit "bd", "out" becomes "jack.bd", "data" becomes "data.bd", "@x"
// becomes "bd.x" and "trig" stays shared. Other ports get the unit's prefix, so two units can use
// the same port name without meeting.
std::string signalName (const std::string& port, const char* unitName)
{
    if (! port.empty() && port[0] == '@')
        return (unitName != nullptr ? std::string (unitName) : std::string ("board")) + "." + port.substr (1);
    if (unitName == nullptr)
        return port;
    static const char* const kGlobal[] = { "trig", "ntrig", "mono", "acc", "nz", "wn", "pn", "o1",
                                           "o2",   "o3",    "o4",   "o5",  "o6", "hi", "lo" };
    for (const char* g : kGlobal)
        if (port == g)
            return port;
    const std::string unit = unitName;
    if (port == "data")
        return "data." + unit;
    if (port == "dataoh" || port == "datach")
        return "data." + port.substr (4);
    if (port == "out")
        return "jack." + unit;
    if (port == "oh" || port == "ch")
        return "jack." + port;
    return unit + "." + port;
}

std::atomic<int> Block::serial { 0 };

// Parses the text with the shared models in front, replaces the circuit, ties each port to a
// signal index and resets the sleep state. Parsing comes first, so a text that fails there leaves
// the block's old circuit in place.
void Block::load (const char* text, const char* unitName, Signals& signals,
                  const std::map<std::string, double>& overrides)
{
    const std::string full = std::string (netlistText ("models")) + "\n" + text;
    const circuit::Netlist netlist = circuit::Netlist::parse (full, overrides);
    circuit = circuit::Circuit();
    circuit.load (netlist);
    // fetch_add returns the count before the addition, hence the 1 added for the name. The counter
    // is atomic because it is shared by all blocks in the process.
    circuit.setName (std::string (unitName != nullptr ? unitName : "board") + ":" + std::to_string (serial.fetch_add (1) + 1));

    inputWiring.clear();
    outputWiring.clear();
    wakeSignals.clear();
    probeNodes.clear();
    boundaryOutputs.clear();
    const circuit::Netlist& n = circuit.netlist();
    for (size_t i = 0; i < n.inputs.size(); ++i)
    {
        const int s = signals.index (signalName (n.inputs[i], unitName));
        inputWiring.emplace_back (int (i), s);
        // Ports starting with '@' join the partitions of one unit; a signal arriving on one is
        // listed as able to wake this block.
        if (n.inputs[i][0] == '@')
            wakeSignals.push_back (s);
    }
    for (size_t o = 0; o < n.outputs.size(); ++o)
    {
        const int s = signals.index (signalName (n.outputs[o].name, unitName));
        outputWiring.emplace_back (int (o), s);
        boundaryOutputs.push_back (n.outputs[o].name[0] == '@' ? 1 : 0);
    }
    // A starting value: Unit::finish clears the flag of each output that a later block of the unit
    // needs.
    ignoredOutputs = boundaryOutputs;
    controlIndex.clear();
    for (size_t k = 0; k < n.controls.size(); ++k)
        controlIndex.emplace (n.controls[k], int (k));

    watchedCaps.clear();
    // Capacitors below 1e-7 are left off the watch list: 1e-6 is on it, 4.7e-8 is not.
    for (int q = 0; q < circuit.capCount(); ++q)
        if (circuit.capValue (q) >= 1e-7)
            watchedCaps.push_back (q);
    wakeSnapshot.assign (wakeSignals.size(), 0.0);
    capSnapshot.assign (static_cast<size_t> (circuit.capCount()), 0.0);
    outputReference.assign (n.outputs.size(), 0.0);
    // Blocks of a unit get another floor in Unit::finish; board blocks keep this one through
    // build.
    floor = 1e-5;
    awake = true;
    quiet = 0;
    failed = false;
}

// Makes one block per partition, in the order the netlist gives them, which Unit::finish relies
// on. The unit is reset first, so settings such as its floor must be written after this call.
void loadUnit (Unit& unit, Signals& signals, const char* text, const char* unitName,
               const std::map<std::string, double>& overrides)
{
    unit = Unit();
    std::vector<circuit::Netlist::Partition> parts;
    if (! switches::Reader().on (switches::Id::full))
        parts = circuit::Netlist::partitions (text);
    // Reached with the full switch on, or when the text has no partitions: the whole netlist
    // becomes a single block.
    if (parts.empty())
    {
        unit.blocks.resize (1);
        unit.blocks[0].load (text, unitName, signals, overrides);
        return;
    }
    unit.blocks.resize (parts.size());
    for (size_t i = 0; i < parts.size(); ++i)
    {
        Block& b = unit.blocks[i];
        b.load (parts[i].text.c_str(), unitName, signals, overrides);
        // Replaces the serial-numbered name from load with one that shows the partition. unitName
        // must not be null on this path, as a std::string is built from it.
        b.circuit.setName (std::string (unitName) + ":" + parts[i].name);
        b.ownSleep = parts[i].sleep;
    }
}

// Needs all blocks loaded, because each block's outputs are compared with the wake signals of
// those after it. Leaves the unit awake with its references cleared.
void Unit::finish (Signals& signals, const std::vector<std::string>& jackNames)
{
    jackSignals.clear();
    for (const std::string& name : jackNames)
        jackSignals.push_back (signals.index ("jack." + name));
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        Block& b = blocks[i];
        for (size_t k = 0; k < b.outputWiring.size(); ++k)
        {
            bool readLater = false;
            for (size_t j = i + 1; j < blocks.size() && ! readLater; ++j)
                readLater =
                    std::find (blocks[j].wakeSignals.begin(), blocks[j].wakeSignals.end(), b.outputWiring[k].second)
                    != blocks[j].wakeSignals.end();
            // An '@' output stays ignored only when no later block wakes on it. With blocks 0, 1
            // and 2, one from 0 to 1 is not ignored, while one from 2 that goes back to 0 alone
            // is. Ordinary outputs get 0.
            b.ignoredOutputs[k] = b.boundaryOutputs[k] && ! readLater ? 1 : 0;
        }
    }
    const bool noPartSleep = switches().noPartSleep;
    size_t caps = 0;
    for (Block& b : blocks)
    {
        b.maySleep = b.ownSleep && ! noPartSleep;
        // Raises the floor of a block with its own sleep to at least 3e-4: a unit floor of 1e-5
        // gives 3e-4, one of 1e-3 stays. VoiceBoardImpl::build then writes the row's partFloor
        // over it.
        b.floor = b.ownSleep && floor < 3e-4 ? 3e-4 : floor;
        caps += static_cast<size_t> (b.circuit.capCount());
    }
    jackReference.assign (jackSignals.size(), 0.0);
    jackSum.assign (jackSignals.size(), 0.0);
    capSnapshot.clear();
    // Reserves room for the capacitors of all blocks, so filling the snapshot up to that count
    // does not allocate.
    capSnapshot.reserve (caps);
    awake = true;
    quiet = 0;
}

namespace
{
// Runs load; a netlist that cannot be read or assembled is named in its error.
template <typename Load>
void loadNamed (const char* netlist, Load&& load)
{
    try
    {
        load();
    }
    catch (const std::exception& e)
    {
        // The original exception type is lost and its text kept, as in "the netlist models.cir:
        // ...".
        throw std::runtime_error (std::string ("the netlist ") + netlist + ".cir: " + e.what());
    }
}
} // namespace

// Loads the board circuits, then the units, and then redirects wiring by signal index. The order
// matters: redirection works on what load wired, and checkJobs sizes its tables by the signals
// registered here. An exception leaves the board partly built.
void VoiceBoardImpl::build (const Calibration& cal, bool poleBackwardEuler)
{
    // Every netlist is read after the shared models: a fault in those is theirs.
    loadNamed ("models", [] { circuit::Netlist::parse (netlistText ("models"), {}); });
    for (int slot = 0; slot < kBoardBlockCount; ++slot)
    {
        const CircuitRow& row = *blockRow (slot);
        loadNamed (row.netlist, [&]
                   { boardBlock (slot).load (netlistText (row.netlist), nullptr, signals, cal.overrides (row.netlist)); });
        // Has to follow load, which starts from a fresh circuit and would drop the scale.
        boardBlock (slot).circuit.scaleTolerances (row.toleranceScale);
    }

    for (int v = 0; v < kVoiceCount; ++v)
    {
        jackSignals[static_cast<size_t> (v)] = signals.index (std::string ("jack.") + kVoiceNames[v]);
        mixinSignals[static_cast<size_t> (v)] = signals.index (std::string ("mixin.") + kVoiceNames[v]);
    }
    // The mix reads the voices through "mixin." signals; its own "lo" would clash with the metallic
    // source's.
    for (auto& [input, signal] : boardBlock (kMix).inputWiring)
        for (int v = 0; v < kVoiceCount; ++v)
            if (boardBlock (kMix).circuit.netlist().inputs[static_cast<size_t> (input)] == kVoiceNames[v])
                signal = mixinSignals[static_cast<size_t> (v)];
    for (auto& [output, signal] : boardBlock (kMix).outputWiring)
        if (boardBlock (kMix).circuit.netlist().outputs[static_cast<size_t> (output)].name == "lo")
            signal = signals.index ("mix.lo");

    // Rows with a negative unit are skipped, as they belong to no unit.
    for (const CircuitRow& row : kCircuits)
    {
        if (row.unit < 0)
            continue;
        Unit& u = units[static_cast<size_t> (row.unit)];
        loadNamed (row.netlist, [&] { loadUnit (u, signals, netlistText (row.netlist), row.ports, cal.overrides (row.netlist)); });
        for (Block& b : u.blocks)
            b.circuit.scaleTolerances (row.toleranceScale);
        if (row.poleTrap && ! poleBackwardEuler)
            for (Block& b : u.blocks)
                b.circuit.setPoleTrap (true);
    }
    // Unit 10 is left without blocks, so the loops over a unit's blocks pass over it.
    units[10] = Unit();

    for (const CircuitRow& row : kCircuits)
    {
        if (row.unit < 0)
            continue;
        Unit& u = units[static_cast<size_t> (row.unit)];
        std::vector<std::string> jacks;
        for (int v = 0; v < kVoiceCount; ++v)
            if (row.jacks.contains (Voice (v)))
                jacks.emplace_back (kVoiceNames[v]);
        // Comes before the floors below, because finish sets each block's floor itself and would
        // overwrite partFloor.
        u.finish (signals, jacks);
        u.floor = row.quietFloor;
        u.capThreshold = row.capThreshold;
        for (Block& b : u.blocks)
            if (b.ownSleep)
                b.floor = row.partFloor;
    }
    // Neither source may sleep by itself; they stop only when the whole board does.
    boardBlock (kNoise).maySleep = false;
    boardBlock (kMetal).maySleep = false;

    // index rather than find, so each of these has a slot even when no netlist names it.
    monoSignal = signals.index ("mono");
    muteSignal = signals.index ("mute");
    accSignal = signals.index ("acc");
    nzSignal = signals.index ("nz");
    wnSignal = signals.index ("wn");
    wnUpSignal = signals.index ("wn.up");
    // The group-rate units read the white noise brought up to their rate.
    for (int u = 0; u < kUnitCount; ++u)
        if (groupRateUnit (u))
            for (Block& b : units[static_cast<size_t> (u)].blocks)
                for (auto& wiring : b.inputWiring)
                    if (wiring.second == wnSignal)
                        wiring.second = wnUpSignal;
    // The names run from "o1" to "o6", the same ones signalName leaves without a prefix, so a port
    // called "o1" reads the first oscillator.
    for (int i = 0; i < 6; ++i)
        oscillatorSignals[static_cast<size_t> (i)] = signals.index ("o" + std::to_string (i + 1));
    for (int v = 0; v < kVoiceCount; ++v)
        dataSignals[static_cast<size_t> (v)] = signals.index (std::string ("data.") + kVoiceNames[v]);
}

// Tests that the voice jobs can run side by side: each signal has one owner, and a job reads only
// its own signals, those of the board pass or ones nobody writes. All claims are made before any
// read is checked. It also fills the write, export and import lists, even when the result is
// false.
bool Topology::checkJobs()
{
    // Owners in the job test: a unit, or one of these.
    constexpr int kNobody = -1;
    constexpr int kBoardPass = -2;
    constexpr int kMixOwner = -3;
    // The maracas take the clap's job row and own what it owns.
    constexpr auto kJobUnits = jobUnits();
    // Units sharing a job row count as one owner. The clap and the maracas drive the same jack,
    // which would otherwise be reported as two writers.
    const auto ownerOf = [&] (int u)
    {
        const CircuitRow* row = unitRow (u);
        return row != nullptr ? kJobUnits[static_cast<size_t> (row->row)] : u;
    };
    const size_t count = signals.values.size();
    std::vector<int> owner (count, kNobody);
    std::vector<unsigned char> grouped (count, 0);
    bool ok = true;
    // A second claim by the same owner is harmless; one by another owner fails the test. The
    // group-rate mark, once set, is not cleared by a later claim.
    auto claim = [&] (int s, int who, bool groupRate)
    {
        if (owner[static_cast<size_t> (s)] != kNobody && owner[static_cast<size_t> (s)] != who)
            ok = false;
        owner[static_cast<size_t> (s)] = who;
        if (groupRate)
            grouped[static_cast<size_t> (s)] = 1;
    };
    auto reads = [] (const Block& b, int s)
    {
        for (const auto& w : b.inputWiring)
            if (w.second == s)
                return true;
        return false;
    };

    for (int s : { muteSignal, monoSignal, accSignal, nzSignal })
        claim (s, kBoardPass, false);
    for (int s : dataSignals)
        claim (s, kBoardPass, false);
    for (int slot : kBoardRateBlocks)
        for (const auto& w : boardBlock (slot).outputWiring)
            claim (w.second, kBoardPass, false);
    for (int s : oscillatorSignals)
        claim (s, kBoardPass, true);
    for (const auto& w : boardBlock (kMetal).outputWiring)
        claim (w.second, kBoardPass, true);
    claim (wnUpSignal, kBoardPass, true);

    for (int u = 0; u < kUnitCount; ++u)
    {
        std::vector<int>& written = writeLists[static_cast<size_t> (u)];
        written.clear();
        for (const Block& b : units[static_cast<size_t> (u)].blocks)
            for (const auto& w : b.outputWiring)
                written.push_back (w.second);
        std::sort (written.begin(), written.end());
        // unique removes only neighbouring duplicates, hence the sort. Two blocks of a unit wired
        // to the same signal leave one entry.
        written.erase (std::unique (written.begin(), written.end()), written.end());
        const int who = ownerOf (u);
        for (int s : written)
            claim (s, who, false);
    }
    mixWriteList.clear();
    for (const auto& w : boardBlock (kMix).outputWiring)
        mixWriteList.push_back (w.second);
    // The mix owns the "mixin." signals it reads the voices through. If it read a unit's jack
    // signal directly, the input check further down would fail.
    for (int s : mixinSignals)
        mixWriteList.push_back (s);
    for (int s : mixWriteList)
        claim (s, kMixOwner, false);

    auto ownedBy = [&] (int s, std::initializer_list<int> who)
    { return std::find (who.begin(), who.end(), owner[static_cast<size_t> (s)]) != who.end(); };
    // Circuits at the board rate may not read a group-rate signal, even one from the board pass.
    for (int slot : kBoardRateBlocks)
        for (const auto& w : boardBlock (slot).inputWiring)
            if (! ownedBy (w.second, { kBoardPass, kNobody }) || grouped[static_cast<size_t> (w.second)])
                ok = false;
    // The metallic source's own outputs are marked group-rate, so it may read such signals and
    // only the owner is tested.
    for (const auto& w : boardBlock (kMetal).inputWiring)
        if (! ownedBy (w.second, { kBoardPass, kNobody }))
            ok = false;
    for (int u = 0; u < kUnitCount; ++u)
    {
        const int who = ownerOf (u);
        for (const Block& b : units[static_cast<size_t> (u)].blocks)
            for (const auto& w : b.inputWiring)
            {
                // Signals passed between blocks of one unit, or between units sharing a job, need
                // no further test.
                if (owner[static_cast<size_t> (w.second)] == who)
                    continue;
                // A unit outside the group rate that is wired to "o1" fails here, while a
                // group-rate unit passes.
                if (! ownedBy (w.second, { kBoardPass, kNobody })
                    || (! groupRateUnit (u) && grouped[static_cast<size_t> (w.second)]))
                    ok = false;
            }
    }
    for (const auto& w : boardBlock (kMix).inputWiring)
        if (! ownedBy (w.second, { kBoardPass, kMixOwner, kNobody }))
            ok = false;

    exports.clear();
    groupExports.clear();
    // Going up by index keeps both lists in ascending signal order.
    for (size_t s = 0; s < count; ++s)
        if (owner[s] == kBoardPass)
            (grouped[s] ? groupExports : exports).push_back (int (s));

    // Each pair holds a position in the export list and the signal's index. With exports 3, 7 and
    // 9 and a reader of 7 and 9, the result is (1, 7) and (2, 9). The positions hold only as long
    // as the export list is unchanged.
    auto importsOf = [&] (const std::vector<int>& list, auto&& readBy)
    {
        std::vector<std::pair<int, int>> imports;
        for (size_t k = 0; k < list.size(); ++k)
            if (readBy (list[k]))
                imports.emplace_back (int (k), list[k]);
        return imports;
    };
    for (int u = 0; u < kUnitCount; ++u)
    {
        auto unitReads = [&] (int s)
        {
            for (const Block& b : units[static_cast<size_t> (u)].blocks)
                if (reads (b, s))
                    return true;
            return false;
        };
        unitImports[static_cast<size_t> (u)] = importsOf (exports, unitReads);
        unitGroupImports[static_cast<size_t> (u)] = importsOf (groupExports, unitReads);
    }
    auto mixReads = [&] (int s) { return reads (boardBlock (kMix), s); };
    // The mix takes imports from both lists, as its inputs were checked for owner but not for
    // rate.
    mixImports = importsOf (exports, mixReads);
    mixGroupImports = importsOf (groupExports, mixReads);
    return ok;
}

} // namespace tr808::board
