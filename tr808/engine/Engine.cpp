/*
 * Drives a drum machine block by block: process takes waiting boards, probe plans and machine
 * state, applies the settings, power, transport and panel commands, then steps the machine sample
 * by sample and renders the voice board. Strobes from the machine and MIDI notes become short
 * trigger pulses, collected as a list of line changes that the board consumes with each piece it
 * renders. Control calls reach a running block through atomics, queues and exchange boxes, while
 * recipes and probe names sit behind mutexes the block does not take. Blocks need a prepare first,
 * and after release another prepare brings back the worker pool and the builder's thread.
 */
#include "tr808/engine/Engine.h"

#include "tr808/engine/ErrorSentence.h"
#include "tr808/panel/PanelTable.h"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace tr808::engine
{

namespace
{
bool goodRate (double rate)
{
    // NaN fails the comparison and infinity the second test, so later divisions by the rate get a
    // usable number.
    return rate > 0.0 && std::isfinite (rate);
}

constexpr const char* kBadRate = "the host rate must be a positive number of hertz";

// Host samples by which a decimator cascade delays its input: each half-band stage's centre tap.
int decimatorDelay (const Decimator& d)
{
    // Summed as a fraction and rounded once at the end. Two stages of 8 coefficients have 31 taps
    // each, centre at 15: the one at twice the host rate adds 7.5 and the one at four times adds
    // 3.75, so 11.25 gives 11 samples.
    double delay = 0.0;
    for (int s = d.stages - 1; s >= 0; --s)
    {
        // Stage s runs at 2^(stages - s) times the host rate and delays by its length less one, halved.
        const auto& band = d.halfBands[static_cast<size_t> (s)];
        const double taps = 4.0 * double (band.coefficients.size()) - 1.0;
        delay += (taps - 1.0) / 2.0 / double (1 << (d.stages - s));
    }
    return int (std::lround (delay));
}
} // namespace

int Engine::triggerHold (double rate) noexcept
{
    // 1.2 ms in whole samples, truncated: 57 at 48000 Hz, 52 at 44100 Hz. The floor of 1 keeps a
    // pulse from vanishing at very low rates.
    return std::max (1, int (rate * 0.0012));
}

Engine::Engine (const unsigned char* rom, size_t romSize, const BoardRecipe& recipe, int workers, PoolMaker make)
    : wantedWorkers (workers), poolMaker (std::move (make))
{
    // The default pool raises each worker's priority as far as the system allows; no audio workgroup
    // is handed to it here, so its epoch hook has nothing to join.
    if (! poolMaker)
        poolMaker = [] (int n)
        { return std::make_unique<Parallel> (n, &Parallel::raisePriority, &Parallel::joinWorkgroup); };
    // -1 marks a channel as off; 0 stands for a board probe, 2 and 3 for the test points the
    // engine generates itself.
    for (auto& kind : probeKinds)
        kind.store (-1);
    if (rom != nullptr)
        romPresent = machine.setRom (rom, romSize);
    machine.writeFactoryRhythms();
    machine.powerOn();
    lastRecipe = recipe;
    // Built on the calling thread, so a board is in place before any block. The pool does not
    // exist yet, which is why the board is attached to it separately after startPool.
    install (builder.buildNow (recipe));
    sampleRate = recipe.hostRate;
    rateOk = goodRate (sampleRate);
    startPool();
    if (current != nullptr && current->board != nullptr)
        current->board->setParallel (pool.get());
    // The strobes as they stand now are the reference, so the first tick does not mistake them for
    // a new trigger.
    lastStrobes = machine.strobes();
    publishMachine();
    publishStatus (false);
}

Engine::~Engine()
{
    builder.stop(); // no plan is being made for a board freed here
    // The board must let go of the pool before the pool's threads are destroyed.
    if (current != nullptr && current->board != nullptr)
        current->board->setParallel (nullptr);
    pool.reset();
}

std::unique_ptr<Parallel> Engine::startWorkers (int wanted, const PoolMaker& make)
{
    // Counts down until a pool starts: a wish for 4 tries 4, 3, 2, then 1. A wish of 0 or less, or
    // failure at 1, gives null, and the board then runs without workers. Exceptions other than
    // system_error pass through to the caller.
    for (int n = wanted; n > 0; --n)
    {
        try
        {
            return make (n);
        }
        catch (const std::system_error&)
        {
            // Too few threads allowed: try with one worker fewer.
        }
    }
    return nullptr;
}

void Engine::startPool()
{
    // The old pool's threads end before new ones are asked for, so the two never count against the
    // thread limit together.
    pool.reset();
    pool = startWorkers (wantedWorkers >= 0 ? wantedWorkers : Parallel::defaultWorkerCount(), poolMaker);
}

void Engine::install (std::unique_ptr<BuiltBoard> built) noexcept
{
    // The outgoing board is freed later on the builder's thread, perhaps after this pool is gone,
    // so it must not keep the pointer.
    if (current != nullptr && current->board != nullptr)
        current->board->setParallel (nullptr);
    builder.retire (std::move (current));
    current = std::move (built);
    if (current != nullptr && current->board != nullptr)
    {
        current->board->setParallel (pool.get());
        latency = current->failed ? 0 : decimatorDelay (current->board->masterDecimator());
        boardEditions = current->probeEditions;
    }
    // Makes applyBoardSettings send the trims to the new board even if they have not moved.
    boardFresh = true;
    // The recorded line state restarts at low for the new board, and changes gathered for the old
    // one are dropped, since changeLines compares against this record.
    appliedMono = false;
    appliedLines = 0;
    changeCount = 0;
}

void Engine::prepare (double rate, const Settings& settings)
{
    BoardRecipe r;
    {
        // The lock covers only the update and copy of the recipe; the slow build below works on
        // the copy, so other callers are not held up by it.
        const std::lock_guard<std::mutex> lock (recipeMutex);
        lastRecipe.hostRate = rate;
        lastRecipe.controls = settings.controls;
        for (int v = 0; v < kVoiceCount; ++v)
            lastRecipe.plugged[static_cast<size_t> (v)] = cables[static_cast<size_t> (v)].load();
        r = lastRecipe;
    }
    // release drops the pool, so a prepare after it starts a new one; a repeated prepare keeps the
    // one it has.
    if (pool == nullptr)
        startPool();
    builder.start();
    rateOk = goodRate (rate);
    if (rateOk)
    {
        sampleRate = rate;
        install (builder.buildNow (r));
    }
    else
    {
        latency = 0;
        // Outdates any board in flight for the old rate.
        (void) builder.buildNow (BoardRecipe {});
    }
    // A board finished for an earlier request must not replace the one just installed when the
    // next block looks for one.
    builder.retire (builder.take());
    cpuPulse = midiPulse = 0;
    midiEdge = false;
    lastStrobes = machine.strobes();
    lastTrims = settings.trims;
    boardFresh = true;
    awaitingCold = false;
    if (! power.load() && rateOk)
    {
        // Prepared with the power off: the power-on still takes a board from discharged circuits.
        r.coldStart = true;
        // Requested after buildNow, so its generation is the later one and takeBoard will accept
        // it at the power-on.
        coldGeneration.store (builder.request (r));
        awaitingCold = true;
    }
    // The board's figures and the RAM before the first block (no block runs during a prepare).
    settleMachine();
    publishStatus (false);
    // Set last: from here on saving and loading state leave the machine to the blocks instead of
    // settling it themselves.
    live.store (true);
}

void Engine::release()
{
    // Same order as in the destructor: detach the board, then end the workers. The board itself
    // stays installed, and prepare replaces it.
    if (current != nullptr && current->board != nullptr)
        current->board->setParallel (nullptr);
    pool.reset();
    builder.stop();
    live.store (false);
}

void Engine::rebuild (const BoardRecipe& recipe)
{
    BoardRecipe r;
    const bool on = power.load();
    {
        // The rate, the probes and the power stay the engine's own.
        const std::lock_guard<std::mutex> lock (recipeMutex);
        // Starts from the caller's recipe and puts back the fields the engine owns, so a caller
        // holding an older copy cannot undo a rate, probe or power change made since.
        BoardRecipe next = recipe;
        next.hostRate = lastRecipe.hostRate;
        next.probes = lastRecipe.probes;
        next.probeEditions = lastRecipe.probeEditions;
        next.coldStart = ! on;
        lastRecipe = next;
        r = lastRecipe;
    }
    // With an unusable rate the recipe is still stored, and the next prepare with a good rate
    // builds from it.
    if (! goodRate (r.hostRate))
        return;
    const std::uint64_t g = builder.request (r);
    if (! on)
        coldGeneration.store (g); // the power-on takes this board, from discharged circuits
}

BoardRecipe Engine::recipe() const
{
    const std::lock_guard<std::mutex> lock (recipeMutex);
    return lastRecipe;
}

std::string Engine::error() const
{
    double rate = 0.0;
    {
        const std::lock_guard<std::mutex> lock (recipeMutex);
        rate = lastRecipe.hostRate;
    }
    // A bad rate outranks the builder's text, because prepare then builds a default recipe whose
    // success or failure says nothing about the rate asked for.
    if (! goodRate (rate))
        return kBadRate;
    return builder.lastError();
}

// Panel exchange.

bool Engine::pushKey (int id, bool down) noexcept
{
    // Queued for applyPanelCommands, which reads ids 0 to 15 as the machine's keys, 16 as the
    // clear key, 17 as START/STOP and 18 as the tap key.
    return commands.push ({ PanelCommand::Key, id, down ? 1 : 0 });
}

bool Engine::pushPad (int note, int velocity) noexcept
{
    return commands.push ({ PanelCommand::Pad, note, velocity });
}

void Engine::setPower (bool on)
{
    if (on == power.load())
        return;
    BoardRecipe r;
    {
        const std::lock_guard<std::mutex> lock (recipeMutex);
        // A board that starts from discharged circuits is prepared while the power is off.
        lastRecipe.coldStart = ! on;
        r = lastRecipe;
    }
    if (! on && goodRate (r.hostRate))
        coldGeneration.store (builder.request (r));
    // Stored after the cold generation: a block that sees the power go off reads that generation
    // in applyPower to decide whether to wait for a cold board.
    power.store (on);
}

void Engine::setPlugged (Voice v, bool on) noexcept
{
    if (int (v) >= 0 && int (v) < kVoiceCount)
        cables[static_cast<size_t> (v)].store (on);
}

bool Engine::plugged (Voice v) const noexcept
{
    // The range is tested before the index is used; a voice outside it counts as unplugged.
    return int (v) >= 0 && int (v) < kVoiceCount && cables[static_cast<size_t> (v)].load();
}

void Engine::setProbe (int channel, const std::string& name)
{
    if (channel < 0 || channel > 1)
        return;
    // Allocated here on the calling thread because the block must not allocate; renderBoard skips
    // the rings until they exist.
    if (! name.empty())
        rings.allocate();
    const int kind = name == "tp2" ? 2 : name == "tp3" ? 3 : 0;
    // The board is told of no probe for a test point. Going from tp2 to tp3 therefore leaves the
    // board name empty both times: no edition is counted and no plan requested.
    const std::string boardName = kind == 0 ? name : std::string();
    std::array<std::string, 2> names;
    std::array<std::uint64_t, 2> editions {};
    double rate = 0.0;
    bool boardChanged = false;
    {
        // Taken before recipeMutex; code that needs both must keep this order or risk a deadlock.
        const std::lock_guard<std::mutex> lock (probeMutex);
        probeNames[static_cast<size_t> (channel)] = name;
        const std::lock_guard<std::mutex> recipeLock (recipeMutex);
        auto& r = lastRecipe;
        boardChanged = r.probes[static_cast<size_t> (channel)] != boardName;
        if (boardChanged)
        {
            r.probes[static_cast<size_t> (channel)] = boardName;
            r.probeEditions[static_cast<size_t> (channel)] += 1;
            wantedEditions[static_cast<size_t> (channel)].store (r.probeEditions[static_cast<size_t> (channel)]);
        }
        names = r.probes;
        editions = r.probeEditions;
        rate = r.hostRate;
    }
    // Stored after the wanted edition, so a block that sees the new kind also sees that the board
    // has not caught up, and shows 0 V instead of the old node.
    probeKinds[static_cast<size_t> (channel)].store (name.empty() ? -1 : kind);
    // The live board takes the change between two blocks, its circuits going on as they were.
    if (boardChanged && goodRate (rate))
        builder.requestProbes (names, editions);
}

std::string Engine::probeName (int channel) const
{
    if (channel < 0 || channel > 1)
        return {};
    const std::lock_guard<std::mutex> lock (probeMutex);
    return probeNames[static_cast<size_t> (channel)];
}

// The audio road.

void Engine::process (const Settings& settings, const NoteEvent* notes, int noteCount, float* main, float* const* outs,
                      int n) noexcept
{
    if (n <= 0)
        return;
    const bool powered = power.load();
    blockPowered = powered;
    nextNote = 0;
    // A direct state access holds the machine only while no block runs; a block meeting one leaves
    // the machine alone rather than wait.
    const bool ownMachine = claimMachine();
    // Without a ROM the machine is still owned for loads and publishing, but it is not ticked.
    blockMachine = ownMachine && romPresent;
    // The board comes before the probe plan, since a plan may be meant for the very board taken
    // here.
    takeBoard();
    takeProbePlan();
    if (ownMachine)
        takeMachineLoad();
    // Judged after takeBoard, so a block that receives its cold board sounds at once. Until then a
    // powered block stays silent rather than play the board left from before the power-off.
    const bool silent = ! rateOk || current == nullptr || current->failed || (powered && awaitingCold);
    applyBoardSettings (settings);
    applyPower (powered);
    applyTransport (settings);
    applyPanelCommands (powered);
    applySelectors (settings);
    applyOutputs (outs, n);
    // With no main buffer nothing is rendered and no status is published, but the settings and
    // panel commands above have taken effect.
    if (main != nullptr)
    {
        if (silent)
        {
            // A silent block does not run the samples: the machine does not tick and the block's
            // notes are not played.
            std::fill (main, main + n, 0.0f);
            for (float* out : voiceOuts)
                if (out != nullptr)
                    std::fill (out, out + n, 0.0f);
        }
        else
            for (int done = 0; done < n;)
            {
                // In pieces no longer than the board renders without allocating.
                const int m = std::min (maxChunk, n - done);
                // The host position at the start of this piece, in quarter notes: 4800 samples in,
                // at 120 bpm and 48000 Hz, adds 0.2.
                ppq = settings.hostPpq + done * blockBpm / 60.0 / sampleRate;
                runSamples (notes, noteCount, done, main, m);
                done += m;
            }
        rampAndMute (main, n);
        publishStatus ((synced || running) && powered);
    }
    if (ownMachine)
    {
        publishMachine();
        freeMachine();
    }
}

void Engine::takeProbePlan() noexcept
{
    if (auto incoming = builder.takePlan())
    {
        // A newer plan replaces one still held, which goes back to the builder's thread because
        // the audio thread must not free it.
        builder.retire (std::move (heldPlan));
        heldPlan = std::move (incoming);
    }
    if (heldPlan == nullptr || current == nullptr || current->board == nullptr || current->failed)
        return;
    VoiceBoard& board = *current->board;
    const std::uint64_t build = heldPlan->plan->build;
    if (build > board.buildNumber())
        return; // for a board still to be taken
    // Build numbers must match, as a plan belongs to one particular board. A plan for a board
    // since replaced is handed back unapplied, and so is the used one after it has been applied.
    if (build == board.buildNumber() && board.applyProbes (*heldPlan->plan))
        boardEditions = heldPlan->probeEditions;
    builder.retire (std::move (heldPlan));
}

void Engine::takeMachineLoad() noexcept
{
    if (const MachineBytes* load = loadBox.take())
    {
        if (machine.loadState (load->bytes))
            machine.powerOn();
        // Recorded even if loadState refuses the bytes; otherwise saveMachineState would go on
        // returning the posted bytes for good.
        appliedLoad = load->load;
    }
}

void Engine::publishMachine() noexcept
{
    MachineBytes& out = ramBox.writable();
    machine.saveState (out.bytes);
    // The number tells a reader which load this RAM already includes.
    out.load = appliedLoad;
    ramBox.commit();
}

// While no block runs: the machine takes a waiting load and publishes its RAM (unless a block holds it).
void Engine::settleMachine() noexcept
{
    if (! claimMachine())
        return;
    takeMachineLoad();
    publishMachine();
    freeMachine();
}

void Engine::saveMachineState (std::vector<unsigned char>& bytes)
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    // With no blocks running nothing else would publish the RAM, so the caller does it here.
    if (! live.load())
        settleMachine();
    const MachineBytes& latest = ramBox.read();
    // If the newest RAM carries load 2 while load 3 has been posted, the block has not taken it
    // yet, and the posted bytes are the true state. Once the numbers agree the RAM wins, with the
    // changes made since.
    bytes = latest.load < postedLoad ? postedBytes : latest.bytes;
}

bool Engine::loadMachineState (const std::vector<unsigned char>& bytes)
{
    // Refused before the copy below, which takes kStateSize bytes without a length test of its
    // own.
    if (! Machine::isState (bytes))
        return false;
    const std::lock_guard<std::mutex> lock (stateMutex);
    MachineBytes& in = loadBox.writable();
    std::copy (bytes.begin(), bytes.begin() + ptrdiff_t (Machine::kStateSize), in.bytes.begin());
    in.load = ++postedLoad;
    postedBytes = in.bytes;
    loadBox.commit();
    if (! live.load())
        settleMachine();
    return true;
}

void Engine::takeBoard() noexcept
{
    // A board that starts from discharged circuits waits for the power to come on.
    if (awaitingCold && ! blockPowered)
        return;
    auto built = builder.take();
    if (built == nullptr)
        return;
    // While waiting for a cold board, older generations are turned away: with 7 wanted, a finished
    // board 6 is handed back and the wait goes on.
    const std::uint64_t wanted = awaitingCold ? coldGeneration.load() : 0;
    if (built->generation < wanted || built->board == nullptr)
    {
        builder.retire (std::move (built));
        return;
    }
    install (std::move (built));
    if (awaitingCold)
    {
        // The wait and the power-on end together: the sequencer stands still, and pulses begun
        // before the board arrived are cleared so that they do not fire on it.
        awaitingCold = false;
        running = false;
        cpuPulse = midiPulse = 0;
        midiLines = 0;
        midiEdge = false;
        lastStrobes = machine.strobes();
    }
}

// After the power and the transport, so that a key or pad in the block where either changes counts.
void Engine::applyPanelCommands (bool powered) noexcept
{
    PanelCommand c;
    while (commands.pop (c))
    {
        if (c.kind == PanelCommand::Pad)
        {
            // Pads hit with the power off are discarded, not saved up. The velocity is raised to
            // at least 1 because noteOn ignores 0.
            if (powered)
                noteOn (c.a & 0x7F, std::clamp (c.b, 1, 127));
            continue;
        }
        const bool down = c.b != 0;
        if (c.a >= 0 && c.a < 16)
            machine.setKey (c.a, down);
        else if (c.a == 16)
            machine.setClearKey (down);
        else if (c.a == 17)
        {
            // START/STOP acts on the clock of its own; under the host's transport it waits.
            if (down && ownClock && powered && romPresent)
                running = ! running;
        }
        else if (c.a == 18)
            tapKey = down;
    }
}

void Engine::applyBoardSettings (const Settings& s) noexcept
{
    VoiceBoard* board = current != nullptr ? current->board.get() : nullptr;
    if (board != nullptr && ! current->failed)
    {
        // Trims are sent only when they moved or the board is new; the same goes for cables,
        // compared with the board's own state.
        if (boardFresh || ! (s.trims == lastTrims))
        {
            board->setTrims (s.trims[0], s.trims[1], s.trims[2], s.trims[3]);
            lastTrims = s.trims;
        }
        board->setControls (s.controls); // the board keeps the last applied and writes what moved
        for (int v = 0; v < kVoiceCount; ++v)
        {
            const bool cable = cables[static_cast<size_t> (v)].load();
            if (cable != board->plugged (Voice (v)))
                board->setPlugged (Voice (v), cable);
        }
        // Cleared only once a working board has had its trims, so the flag outlasts blocks with a
        // failed board.
        boardFresh = false;
    }
    for (size_t i = 0; i < 2; ++i)
    {
        kinds[i] = probeKinds[i].load();
        // Editions differ from setProbe's change until the plan or a new board brings it: with 4
        // wanted and 3 on the board, the channel is pending.
        probePending[i] = kinds[i] == 0 && boardEditions[i] != wantedEditions[i].load();
    }
    probeActive = kinds[0] >= 0 || kinds[1] >= 0;
}

// After the power: a block that starts the host's transport stops the own sequencer.
void Engine::applyTransport (const Settings& s) noexcept
{
    ownBpm = s.bpm;
    synced = false;
    ownClock = true;
    blockBpm = ownBpm;
    if (s.hostKnown)
    {
        // With sync on, the host's tempo is reported even while the host is stopped, yet the own
        // clock keeps running at ownBpm.
        if (s.sync && s.hostBpm > 0.0)
            blockBpm = s.hostBpm;
        if (s.sync && blockPowered && s.hostPlaying)
        {
            synced = true;
            // Stops the own sequencer on the first synced block only, so it does not resume by
            // itself when the host stops.
            if (! wasSynced)
                running = false;
            ownClock = false;
        }
    }
    wasSynced = synced;
}

void Engine::applySelectors (const Settings& s) noexcept
{
    Machine::Selectors selectors;
    // Clamped before the narrowing cast, so an out-of-range setting lands on the nearest position
    // instead of wrapping.
    selectors.mode = std::uint8_t (std::clamp (s.mode, 0, 5));
    selectors.instrument = std::clamp (s.instrument, 0, 11);
    selectors.autoFill = std::uint8_t (std::clamp (s.autoFill, 0, 5));
    selectors.variation = std::uint8_t (std::clamp (s.variation, 0, 2));
    selectors.prescale = std::clamp (s.prescale, 0, 3);
    selectors.ifVariation = s.ifVariation;
    machine.setSelectors (selectors);
    machine.setIntClock (s.intPeriod, s.intLow);
}

void Engine::applyPower (bool powered) noexcept
{
    // With the power going off, a cold board has been requested if any generation is recorded, and
    // takeBoard then leaves it in the builder until the power returns.
    if (! powered && wasPowered)
        awaitingCold = coldGeneration.load() != 0;
    if (powered && ! wasPowered)
    {
        if (blockMachine)
            machine.powerOn();
        running = false;
        cpuPulse = midiPulse = 0;
        midiLines = 0;
        midiEdge = false;
        if (current != nullptr && current->board != nullptr)
            current->board->setLines (false, 0);
        // Matches the lines just lowered on the board, so the next trigger registers as a change.
        appliedMono = false;
        appliedLines = 0;
        lastStrobes = machine.strobes();
    }
    wasPowered = powered;
}

void Engine::applyOutputs (float* const* outs, int n) noexcept
{
    for (int v = 0; v < kVoiceCount; ++v)
    {
        float* out = outs != nullptr ? outs[v] : nullptr;
        voiceOuts[static_cast<size_t> (v)] = nullptr;
        if (out == nullptr)
            continue;
        // Only plugged voices are passed on for rendering; a buffer given for an unplugged one is
        // zeroed here, as nothing later writes to it.
        if (cables[static_cast<size_t> (v)].load())
            voiceOuts[static_cast<size_t> (v)] = out;
        else
            std::fill (out, out + n, 0.0f);
    }
}

bool Engine::clockAt (int j) noexcept
{
    // 24 pulses to the quarter note, high for the first half of each and delayed by 2 ms. At 120
    // bpm that delay is 0.096 of a pulse, so at position 0 the fraction is 0.904 and the clock is
    // still low; it rises 2 ms later.
    const double x = 24.0 * (ppq + j * blockBpm / 60.0 / sampleRate) - 24.0 * blockBpm * 0.002 / 60.0;
    return x - std::floor (x) < 0.5;
}

void Engine::noteOn (int note, int velocity) noexcept
{
    const auto mask = triggerBitsOf (note);
    if (mask == 0 || velocity <= 0)
        return;
    const int near = int (sampleRate * 0.001) - 1;
    // Notes about a millisecond apart or less, depending on rounding, sound as one chord. At 48000
    // Hz the pulse starts at 57 and near is 47, so a note up to 10 samples later keeps the earlier
    // voices; after that its own replace them.
    const std::uint16_t keep = (midiPulse >= 1 && midiPulse >= near) ? midiLines : 0;
    midiLines = std::uint16_t (mask | keep | (velocity >= kAccentVelocity ? kAccentBit : 0));
    midiPulse = triggerHold (sampleRate);
    // Rearms the edge, so a note during a running pulse triggers again.
    midiEdge = false;
}

void Engine::writeTestPoints (int j, bool ownLevel) noexcept
{
    const Machine::IntClock& intClock = machine.intClock();
    double phase = intClock.phase;
    // The machine is not ticked in such a block and its clock phase stands still, so a phase kept
    // here carries the test point on.
    if (blockPowered && ! blockMachine)
    {
        tpPhase += 1.0 / sampleRate;
        if (tpPhase >= intClock.period)
            tpPhase -= intClock.period;
        phase = tpPhase;
    }
    const float intLevel = blockPowered && phase >= intClock.low ? 5.0f : 0.0f;
    for (size_t i = 0; i < 2; ++i)
        testPoints[i][static_cast<size_t> (j)] = kinds[i] == 2 ? intLevel : (kinds[i] == 3 && ownLevel ? 5.0f : 0.0f);
}

// Sample by sample: MIDI, clocks, the machine, and trigger pulses on the board. Samples start to
// start + n of the block; main and the voice outputs point at the block's first sample.
void Engine::runSamples (const NoteEvent* notes, int noteCount, int start, float* main, int n) noexcept
{
    const bool powered = blockPowered;
    const bool machineRunning = synced || running;
    const int hold = triggerHold (sampleRate);
    // Skips notes placed before this piece. nextNote carries over between pieces, so the list must
    // be in order of sample.
    while (nextNote < noteCount && notes[nextNote].sample < start)
        ++nextNote;
    const int end = start + n;
    for (int j = start; j < end; ++j)
    {
        for (; nextNote < noteCount && notes[nextNote].sample <= j; ++nextNote)
            if (powered)
                noteOn (notes[nextNote].note, notes[nextNote].velocity);

        // The own clock advances under the host's transport too, but not with the power off, where
        // the short circuit skips it.
        const bool ownLevel = powered && tempoClock.advance (1.0 / sampleRate, ownBpm, running);
        const bool clock = ownClock ? ownLevel : clockAt (j - start);

        bool edge = false;
        if (powered && blockMachine)
        {
            machine.setStatusLines ({ machineRunning, tapKey, machine.statusLines().spareLine, clock });
            machine.tick (sampleRate);
            // Changed strobes mean the machine has fired: the pulse starts anew and this sample
            // carries the edge.
            if (machine.strobes() != lastStrobes)
            {
                lastStrobes = machine.strobes();
                cpuPulse = hold;
                edge = true;
            }
        }

        if (probeActive && (kinds[0] > 0 || kinds[1] > 0))
            writeTestPoints (j - start, ownLevel);

        if (midiPulse > 0 && ! midiEdge)
        {
            midiEdge = true;
            edge = true;
        }
        // Between pulses the lines are already low, so nothing needs recording.
        if (midiPulse <= 0 && cpuPulse <= 0 && ! edge)
            continue;

        // Machine and MIDI pulses run on separate counters and are merged, so one ending does not
        // cut the other short.
        const std::uint16_t lines =
            std::uint16_t ((cpuPulse > 0 && blockMachine ? machine.lines() : 0) | (midiPulse > 0 ? midiLines : 0));
        changeLines (j - start, edge, lines);
        if (cpuPulse > 0)
            --cpuPulse;
        if (midiPulse > 0 && --midiPulse == 0)
        {
            midiLines = 0;
            midiEdge = false;
        }
        // Lowers the lines on the sample after the last one held: 57 samples from 10 cover 10 to
        // 66, and the change is placed at 67. It may fall at n, one past the end of the piece.
        if (cpuPulse <= 0 && midiPulse <= 0)
            changeLines (j + 1 - start, false, 0);
    }
    renderBoard (main, start, n);
}

void Engine::changeLines (int at, bool mono, std::uint16_t lines) noexcept
{
    // Records transitions only, so a pulse of many samples costs a few entries.
    if (mono == appliedMono && lines == appliedLines)
        return;
    if (changeCount < int (changes.size()))
        changes[static_cast<size_t> (changeCount++)] = { at, mono, lines };
    appliedMono = mono;
    appliedLines = lines;
}

// Block samples from to from + n with the piece's line changes; test points start at the piece.
void Engine::renderBoard (float* block, int from, int n) noexcept
{
    // Needs a board; process gets here only when the block is not silent, which rules out a null
    // or failed one.
    VoiceBoard& board = *current->board;
    std::array<float*, kVoiceCount> outs {};
    bool any = false;
    for (size_t v = 0; v < outs.size(); ++v)
        if (voiceOuts[v] != nullptr)
        {
            outs[v] = voiceOuts[v] + from;
            any = true;
        }
    board.render (block + from, n, any ? outs.data() : nullptr, changes.data(), changeCount);
    changeCount = 0;
    if (! probeActive || ! rings.allocated())
        return;

    // The rings run at the board's internal rate, k samples to each host sample, so a test point
    // value is repeated k times through i / k.
    const int k = board.samplesPerHost();
    const int m = n * k;
    const std::uint32_t w = rings.writePosition();
    for (size_t r = 0; r < 2; ++r)
    {
        // Until the board probes the channel's new name, the channel reads 0 V rather than the old node.
        const float* samples = kinds[r] == 0 && ! probePending[r] ? board.probeSamples (int (r)) : nullptr;
        for (int i = 0; i < m; ++i)
            rings.put (int (r), w + std::uint32_t (i),
                       kinds[r] > 0 ? testPoints[r][static_cast<size_t> (i / k)] : (samples ? samples[i] : 0.0f));
    }
    const std::uint16_t* gates = board.gateSamples();
    for (int i = 0; i < m; ++i)
        rings.put (2, w + std::uint32_t (i), gates ? float (gates[i]) : 0.0f);
    // Published after all three channels are written, so a reader following the position does not
    // meet half-filled samples.
    rings.publish (w + std::uint32_t (m));
}

// Gain ramp over 5 ms towards 1 with the power on, 0 with it off.
void Engine::rampAndMute (float* main, int n) noexcept
{
    const bool powered = blockPowered;
    const float target = powered ? 1.0f : 0.0f;
    // At full gain the multiplication would change nothing. With the power off the loop must keep
    // running, as it is what holds the output at zero.
    if (powered && gain >= 1.0f)
        return;
    // A full swing takes 240 samples at 48000 Hz; min and max stop the gain exactly on the target.
    const float step = float (1.0 / (sampleRate * 0.005));
    for (int i = 0; i < n; ++i)
    {
        gain = gain < target ? std::min (target, gain + step) : std::max (target, gain - step);
        main[i] *= gain;
        for (auto* out : voiceOuts)
            if (out != nullptr)
                out[i] *= gain;
    }
}

void Engine::publishStatus (bool machineRunning) noexcept
{
    Status next;
    const bool powered = blockPowered;
    if (powered && blockMachine)
    {
        std::copy (machine.ledLevels().begin(), machine.ledLevels().end(), next.ledLevels.begin());
        // The side levels follow the first 16 in the same array.
        std::copy (machine.sideLevels().begin(), machine.sideLevels().end(), next.ledLevels.begin() + 16);
    }
    const VoiceBoard* board = current != nullptr ? current->board.get() : nullptr;
    const bool failed = ! rateOk || board == nullptr || current->failed;
    // Levels are read from a working, awake board only; otherwise they keep their initial values.
    if (powered && ! failed && ! board->asleep())
        for (int v = 0; v < kVoiceCount; ++v)
            next.voiceLevels[static_cast<size_t> (v)] = float (std::abs (board->voiceOut (Voice (v))));
    next.running = machineRunning;
    next.hostSynced = synced;
    next.powered = powered;
    next.failed = failed;
    next.bpm = blockBpm;
    if (board != nullptr)
    {
        next.internalRate = board->internalRate();
        next.tp4PerNoiseRms = board->tp4PerNoiseRms();
        next.failedBlocks = failed ? 0 : board->failedBlocks();
    }
    // The most basic cause is named first: the rate, then the board's own failure text, then a
    // general sentence when there is no board, and last the blocks silenced on a board that
    // otherwise works.
    if (! rateOk)
        writeSentence (next.error, kBadRate);
    else if (failed && current != nullptr)
        next.error = current->sentence;
    else if (failed)
        writeSentence (next.error, "the voice board could not be prepared");
    else if (next.failedBlocks > 0)
        writeSilencedSentence (next.error, next.failedBlocks);
    published.publish (next);
}

} // namespace tr808::engine
