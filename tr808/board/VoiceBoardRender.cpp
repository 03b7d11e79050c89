// Per-sample rendering: the board pass, the voice jobs and the mix pass, alone or side by side on the pool.

#include "tr808/board/Parallel.h"
#include "tr808/board/detail/VoiceBoardImpl.h"

#include <algorithm>
#include <cstdint>

namespace tr808::board
{

namespace
{
// Renders the board sample by sample along two paths that share the signal array layout, jack
// streams and progress counters. stepGroup does it serially, stepping oscillators, metal block,
// group-rate units and, on request, the mix for one base sample. The other path splits the work:
// boardPass writes export rows, runJob reads them and fills one voice's jack stream, and
// mixFromJobs turns the streams into mixer inputs and output. Jobs publish how many samples are
// complete, and readers wait for that count before touching the arrays. Base-rate jacks go through
// interpolators, so group-rate jacks are delayed to stay aligned with them.
constexpr int kDelay = 15; // group-rate samples the base-rate jacks lag through their interpolators
} // namespace

// Tells whether a trigger word starts this job's voice. The hats job answers to two bits: 0x200
// and 0x400 both hit it, while another job tests just the bit of its own number.
bool VoiceBoardImpl::rowHit (int row, std::uint16_t word) const
{
    if (kJobs[static_cast<size_t> (row)] == kHats)
        return (word & ((1u << 9) | (1u << 10))) != 0;
    return (word >> kJobs[static_cast<size_t> (row)]) & 1u;
}

// Must come before the two blocks step on the edge sample, so that the marked stretch of 8 samples
// begins with the edge itself.
void VoiceBoardImpl::wakeBoardForEdge()
{
    for (int slot : { kAccent, kMtrig })
    {
        Block& b = boardBlock (slot);
        b.wake();
        b.circuit.markInputEdge (8, board::switches().edgeBackwardEuler);
    }
}

// Turns the trigger word into logic levels of 5 V or 0 V. Bit 11 is the accent line and bit v the
// data line of voice v, so 0x801 raises the accent and voice 0 and drops the rest.
void VoiceBoardImpl::lineSignals (double* values, std::uint16_t word) const
{
    values[accSignal] = (word & (1u << 11)) != 0 ? 5.0 : 0.0;
    for (int v = 0; v < kVoiceCount; ++v)
        values[dataSignals[static_cast<size_t> (v)]] = ((word >> v) & 1u) != 0 ? 5.0 : 0.0;
}

// True if at least one job has real stepping to do: its unit is awake already or an edge will wake
// it during this render.
bool VoiceBoardImpl::anyJobSteps() const
{
    for (int row = 0; row < kJobCount; ++row)
        if (units[static_cast<size_t> (unitOfRow (row))].awake || rowEdge[static_cast<size_t> (row)])
            return true;
    return false;
}

// An asleep block with no wake signals returns at once from Block::step, so its output cannot
// change until something calls wake() on it. With wake signals it could rouse itself in
// mid-render, hence the second test.
bool VoiceBoardImpl::mixStaysAsleep() const
{
    return ! boardBlock (kMix).awake && boardBlock (kMix).wakeSignals.empty();
}

bool VoiceBoardImpl::quietRender() const
{
    // A running monostable or mute time changes a board signal during the render, so it rules out
    // a quiet one even while the units sleep. Trigger edges still to come are not looked at here.
    if (probing || monostableLeft > 0.0 || monostableActive || muteLeft > 0.0)
        return false;
    if (! mixStaysAsleep())
        return false;
    for (int row = 0; row < kJobCount; ++row)
        if (units[static_cast<size_t> (unitOfRow (row))].awake)
            return false;
    return true;
}

// Looks for a reader of the upsampled noise: the mix, the metal block or an awake unit. If there
// is none, boardPass can skip computing the interpolated values. Sleeping units do not count,
// because they are not stepped.
bool VoiceBoardImpl::noiseUpUnread() const
{
    if (probing || monostableLeft > 0.0 || monostableActive)
        return false; // a probe may read it, or an edge may wake a voice that does
    for (const auto& [position, signal] : mixGroupImports)
        if (signal == wnUpSignal)
            return false;
    for (const auto& [input, signal] : boardBlock (kMetal).inputWiring)
        if (signal == wnUpSignal)
            return false;
    for (int row = 0; row < kJobCount; ++row)
    {
        const int u = unitOfRow (row);
        if (units[static_cast<size_t> (u)].awake)
            for (const auto& [position, signal] : unitGroupImports[static_cast<size_t> (u)])
                if (signal == wnUpSignal)
                    return false;
    }
    return true;
}

void VoiceBoardImpl::wakeVoicesForEdge (double*)
{
    for (int v = 0; v < kVoiceCount; ++v)
        if (((lines >> v) & 1u) != 0)
        {
            // Voice numbers do not map one to one onto units: voice 6 goes to whichever of its two
            // units is selected, and voices 9 and 10 share the hats unit. Group-rate units get the
            // group size, so that their edge stretch lasts as long in time.
            const int u = v == 6 ? (maracas ? kMaracas : 6) : v >= 9 ? kHats : v;
            units[static_cast<size_t> (u)].wakeForEdge (groupRateUnit (u) ? group : 1);
        }
}

void VoiceBoardImpl::upsampleNoise (double wn)
{
    if (group == 1)
        noiseUp[0] = wn;
    else
        noiseInterpolator.process (wn, noiseUp.data());
}

// Fills baseJackUp with the group-rate values of one base sample, which setMixins then reads by k.
// It must run once per base sample, because the interpolators carry history from call to call.
void VoiceBoardImpl::upsampleBaseJacks (const double* values, bool fromStreams, int sample)
{
    for (Voice v : kBaseVoices)
    {
        const double x = fromStreams ? jackStreams[static_cast<size_t> (v)][static_cast<size_t> (sample)]
                                     : values[jackSignals[static_cast<size_t> (v)]];
        if (group == 1)
            baseJackUp[static_cast<size_t> (v)][0] = x;
        else
            jackInterpolators[static_cast<size_t> (v)].process (x, baseJackUp[static_cast<size_t> (v)].data());
    }
}

// Sets the mixer inputs for group step k. The source is either the live signals or the recorded
// streams, where groupSample is the group-rate index; both give the same delay.
void VoiceBoardImpl::setMixins (double* values, int k, bool fromStreams, int groupSample)
{
    for (Voice v : kBaseVoices)
        values[mixinSignals[static_cast<size_t> (v)]] = baseJackUp[static_cast<size_t> (v)][static_cast<size_t> (k)];
    for (Voice v : kGroupVoices)
    {
        const double x = fromStreams ? jackStreams[static_cast<size_t> (v)][static_cast<size_t> (groupSample)]
                                     : values[jackSignals[static_cast<size_t> (v)]];
        if (group == 1)
            values[mixinSignals[static_cast<size_t> (v)]] = x;
        else
        {
            // Reading the slot before overwriting it makes the ring return the value stored 15
            // group-rate samples earlier, matching the interpolators' lag.
            double& slot = delayLines[static_cast<size_t> (v)][static_cast<size_t> (delayPos)];
            values[mixinSignals[static_cast<size_t> (v)]] = slot;
            slot = x;
        }
    }
    // One position serves all the delay lines, so it advances once per group step, after the last
    // voice. Moving it inside the loop would shift the voices against each other.
    if (group != 1 && ++delayPos == kDelay)
        delayPos = 0;
}

void VoiceBoardImpl::stepMix (double* values, int window, float* master, int k)
{
    boardBlock (kMix).step (values, window);
    // Scales the output so that 10 V becomes 1.0 in the master buffer. With a null master the mix
    // is still stepped and its state stays current.
    if (master != nullptr)
        master[k] = float (boardBlock (kMix).circuit.outputValues()[0] / 10.0);
}

void VoiceBoardImpl::recordGroupJack (int slot, int k, double x)
{
    groupJackPairs[static_cast<size_t> (slot)][static_cast<size_t> (k)] = float (x);
}

void VoiceBoardImpl::finishGroupJacks()
{
    // Only a group of 2 has a pair to decimate. At a group of 1 the levels that the caller has
    // already stored stand as they are.
    if (group != 2)
        return;
    for (size_t j = 0; j < kGroupVoices.size(); ++j)
        jackLevels[static_cast<size_t> (kGroupVoices[j])] = jackDecimators[j].process (groupJackPairs[j].data());
}

// Steps one base sample serially. Noise and base jacks are upsampled first, since the group loop
// reads them by k. Within a step the sources come before the units that read them, and the mix
// comes last so that it sees this step's jacks.
void VoiceBoardImpl::stepGroup (double* values, bool withMix, float* master)
{
    // The quiet window is counted in steps, so it is scaled by the group to cover the same time at
    // the higher rate.
    const int window = group * quietWindow;
    upsampleNoise (values[wnSignal]);
    if (withMix)
        upsampleBaseJacks (values, false, 0);
    for (int k = 0; k < group; ++k)
    {
        for (size_t i = 0; i < oscillators.size(); ++i)
            values[oscillatorSignals[i]] = oscillators[i].next();
        values[wnUpSignal] = noiseUp[static_cast<size_t> (k)];
        boardBlock (kMetal).step (values, window);
        for (int u : { 7, 8, kHats, 1, maracas ? kMaracas : 6 })
            if (units[static_cast<size_t> (u)].awake)
                units[static_cast<size_t> (u)].stepOnce (values, window);
        if (group == 2)
            for (size_t j = 0; j < kGroupVoices.size(); ++j)
                recordGroupJack (int (j), k, values[jackSignals[static_cast<size_t> (kGroupVoices[j])]]);
        if (withMix)
        {
            setMixins (values, k, false, 0);
            stepMix (values, window, master, k);
        }
    }
    for (int v = 0; v < kVoiceCount; ++v)
        jackLevels[static_cast<size_t> (v)] = values[jackSignals[static_cast<size_t> (v)]];
    // Must follow the loop above: at a group of 2 it replaces the raw last value of the group-rate
    // jacks with the decimated one.
    finishGroupJacks();
}

// The mix half of stepGroup, fed from recorded streams. The jobs must have finished this sample.
// With imports off, the caller's values must already hold what the mix reads from the group
// exports.
void VoiceBoardImpl::mixFromJobs (int sample, double* values, float* master, bool imports)
{
    const int window = group * quietWindow;
    const size_t groupWidth = groupExports.size();
    upsampleBaseJacks (values, true, sample);
    for (int k = 0; k < group; ++k)
    {
        // Group-rate arrays are laid out step by step: at a group of 2, sample 3 owns steps 6 and
        // 7, and step 7's exports start at 7 * groupWidth.
        const int f = sample * group + k;
        if (imports)
            for (const auto& [position, signal] : mixGroupImports)
                values[signal] = groupExportValues[static_cast<size_t> (f) * groupWidth + static_cast<size_t> (position)];
        setMixins (values, k, true, f);
        stepMix (values, window, master, k);
    }
    for (Voice v : kBaseVoices)
        jackLevels[static_cast<size_t> (v)] = jackStreams[static_cast<size_t> (v)][static_cast<size_t> (sample)];
    // Takes the last group step of the sample, index 7 for sample 3 at a group of 2, just as
    // stepGroup leaves it in the signals. finishGroupJacks then replaces it at that group size.
    for (Voice v : kGroupVoices)
        jackLevels[static_cast<size_t> (v)] =
            jackStreams[static_cast<size_t> (v)][static_cast<size_t> (sample * group + group - 1)];
    if (group == 2)
        for (size_t j = 0; j < kGroupVoices.size(); ++j)
        {
            const auto& stream = jackStreams[static_cast<size_t> (kGroupVoices[j])];
            recordGroupJack (int (j), 0, stream[static_cast<size_t> (sample * 2)]);
            recordGroupJack (int (j), 1, stream[static_cast<size_t> (sample * 2 + 1)]);
        }
    finishGroupJacks();
}

// Tells whether running the mix pass would leave its filters and output unchanged. It compares
// just the first value of each stream, so the answer holds for a render only if the streams are
// constant, as runJob makes them for a unit that stays asleep.
bool VoiceBoardImpl::mixPassHolds() const
{
    if (! mixStaysAsleep() || probing)
        return false;
    if (group == 1)
        return true;
    for (Voice v : kBaseVoices)
        if (! jackInterpolators[static_cast<size_t> (v)].holds (jackStreams[static_cast<size_t> (v)][0]))
            return false;
    for (size_t j = 0; j < kGroupVoices.size(); ++j)
    {
        const size_t v = static_cast<size_t> (kGroupVoices[j]);
        const double x = jackStreams[v][0];
        // The comparison is on bits, not within a tolerance, because skipping the pass must give
        // exactly what running it would give.
        for (double d : delayLines[v])
            if (! Decimator::sameBits (d, x))
                return false;
        const float pair[2] = { float (x), float (x) };
        if (! jackDecimators[j].holds (pair))
            return false;
    }
    return true;
}

// Stands in for the mix pass when it would change nothing, updating just the state that moves
// regardless: the ring position and the imported signals.
void VoiceBoardImpl::repeatMixPass (int samples, double* values, bool imports)
{
    // Moves the position as setMixins would have, once per group step. From 4, 64 samples at a
    // group of 2 give (4 + 128) % 15 = 12. The 64-bit product keeps long renders from overflowing.
    if (group != 1)
        delayPos = int ((delayPos + std::int64_t (samples) * group) % kDelay);
    if (! imports)
        return;
    // Leaves the signals as the last sample would have, so jobLength must be at least 1 here. With
    // 64 samples at a group of 2, the last rows are 63 and 127.
    const size_t last = static_cast<size_t> (jobLength - 1);
    for (const auto& [position, signal] : mixImports)
        values[signal] = exportValues[last * exports.size() + static_cast<size_t> (position)];
    const size_t lastGroup = (last + 1) * static_cast<size_t> (group) - 1;
    for (const auto& [position, signal] : mixGroupImports)
        values[signal] = groupExportValues[lastGroup * groupExports.size() + static_cast<size_t> (position)];
}

// Makes room for a render of this many samples. Buffers grow but do not shrink, so a repeat of a
// size already seen allocates nothing. Code that walks them must use jobLength, not their size.
void VoiceBoardImpl::growJobs (int samples)
{
    auto grow = [] (auto& buffer, size_t size)
    {
        if (buffer.size() < size)
            buffer.resize (size);
    };
    const size_t n = static_cast<size_t> (std::max (samples, 0));
    grow (exportValues, n * exports.size());
    grow (groupExportValues, n * static_cast<size_t> (group) * groupExports.size());
    grow (edgeAt, n);
    grow (monoAt, n);
    grow (muteAt, n);
    grow (mixWakeAt, n);
    grow (linesAt, n);
    for (auto& awake : jobAwake)
        grow (awake, n);
    for (auto& stream : jackStreams)
        grow (stream, n * static_cast<size_t> (group));
    for (auto& run : oscillatorValues)
        grow (run, n * static_cast<size_t> (group));
}

// Entry point for the pool: index 0 is the board pass, 1 to kJobCount are the voice jobs, and a
// higher index is the mix, which depends on all of them.
void VoiceBoardImpl::runPoolJob (void* impl, int index) noexcept
{
    VoiceBoardImpl& m = *static_cast<VoiceBoardImpl*> (impl);
    if (index == 0)
    {
        m.boardPass();
        return;
    }
    if (index <= kJobCount)
    {
        m.runJob (index - 1);
        return;
    }
    // The voice jobs may still be copying from the shared signals, so the mix works on its own
    // copy and leaves the shared array unwritten.
    std::copy (m.signals.values.begin(), m.signals.values.end(), m.mixSignals.begin());
    m.mixPiece (m.mixJob.out, m.mixJob.n, m.mixJob.multi, m.mixSignals.data(), m.mixJob.quiet, false, true);
}

// Number of samples that all jobs have completed. The acquire load makes the stream data written
// before a published count visible to the reader.
int VoiceBoardImpl::jobsDone() const
{
    int done = jobLength;
    for (const Progress& p : progress)
        done = std::min (done, p.samples.load (std::memory_order_acquire));
    return done;
}

// Returns once every job has completed at least need samples. Off the audio thread it waits for
// the slowest job and then looks again, as another may have become the slowest.
void VoiceBoardImpl::awaitJobs (int need) noexcept
{
    // On the audio thread: spin for the jobs (the pool hands them out in order, the mix last, so each is
    // running), never sleep.
    if (Parallel::onCaller())
    {
        for (const Progress& p : progress)
            Parallel::spinUntilDone ([&] { return p.samples.load() < need; });
        return;
    }
    for (;;)
    {
        Progress* slowest = nullptr;
        int done = jobLength;
        for (Progress& p : progress)
            if (const int s = p.samples.load(); s < done)
            {
                done = s;
                slowest = &p;
            }
        if (done >= need || slowest == nullptr)
            return;
        // Waits for more than was asked, so that the mix can then run a whole stretch instead of
        // sleeping for each sample. The cap at jobLength matters: a target beyond it would not be
        // reached.
        const int target = std::min (need - 1 + kFollowStretch, jobLength);
        // Announced before the count is read again below, so that progress made in between is seen
        // by one side or the other.
        slowest->wakeAt.store (target);
        // Only the wait for the render's last samples spins first: the slowest job takes longer than any spin
        // for a whole stretch.
        if (target < jobLength
            || Parallel::spinWhile ([&] { return slowest->samples.load() < target; }, Parallel::kSpinMicroseconds))
            for (int s = slowest->samples.load(); s < target; s = slowest->samples.load())
                Parallel::sleepWhile (slowest->samples, s);
        slowest->wakeAt.store (Progress::kNobodyWaits);
    }
}

// Returns the published count, which may be well past need; runJob keeps it and asks again only
// when it runs out. need must not exceed jobLength, or the wait would not end.
int VoiceBoardImpl::awaitBoard (int need) noexcept
{
    int s = boardProgress.samples.load();
    if (s >= need)
        return s;
    // On the audio thread: spin for the board pass (the first job, so running), never sleep.
    if (Parallel::onCaller())
    {
        Parallel::spinUntilDone ([&] { return boardProgress.samples.load() < need; });
        return boardProgress.samples.load();
    }
    // The board pass runs far ahead of any voice: a short spin meets it where a sleep would wait for its wake.
    Parallel::spinWhile ([&] { return boardProgress.samples.load() < need; }, kBoardSpinMicroseconds);
    s = boardProgress.samples.load();
    while (s < need)
    {
        // Registering as a sleeper before checking the count once more closes the gap in which the
        // board could publish between the check and the sleep.
        boardProgress.sleepers.fetch_add (1);
        if (boardProgress.samples.load() == s)
            Parallel::sleepWhile (boardProgress.samples, s);
        boardProgress.sleepers.fetch_sub (1);
        s = boardProgress.samples.load();
    }
    return s;
}

void VoiceBoardImpl::boardPass() noexcept
{
    // Publishes the full length on leaving. The loop reports just at multiples of kProgressStep,
    // so without this the waiters for a shorter tail would hang.
    struct Report
    {
        BoardProgress& progress;
        int length;
        ~Report() { progress.publish (length, true); }
    } report { boardProgress, jobLength };
    double* values = boardSignals.data();
    const int G = group;
    const size_t width = exports.size();
    const size_t groupWidth = groupExports.size();
    const int window = quietWindow;
    for (int i = 0; i < jobLength; ++i)
    {
        const size_t at = static_cast<size_t> (i);
        values[monoSignal] = monoAt[at];
        values[muteSignal] = muteAt[at];
        // Compared with the previous sample, the lines rarely need rewriting; the first sample has
        // no predecessor and sets them regardless.
        if (i == 0 || linesAt[at] != linesAt[at - 1])
            lineSignals (values, linesAt[at]);
        if (edgeAt[at])
            wakeBoardForEdge();
        boardBlock (kAccent).step (values, window);
        boardBlock (kMtrig).step (values, window);
        values[nzSignal] = nextNoise();
        boardBlock (kNoise).step (values, window);
        // When boardQuiet is set the export rows keep older contents, so nothing in this render
        // may rely on them.
        if (! boardQuiet)
            for (size_t k = 0; k < width; ++k)
                exportValues[at * width + k] = values[exports[k]];
        // With no reader, the interpolator is fed without computing its outputs. The last sample
        // takes the full path so that noiseUp ends the render up to date.
        if (boardNoiseUnread && G == 2 && i + 1 < jobLength)
            noiseInterpolator.push (values[wnSignal]);
        else
            upsampleNoise (values[wnSignal]);
        for (int k = 0; k < G; ++k)
        {
            const size_t f = static_cast<size_t> (i * G + k);
            for (size_t o = 0; o < oscillators.size(); ++o)
                values[oscillatorSignals[o]] = oscillatorValues[o][f];
            values[wnUpSignal] = noiseUp[static_cast<size_t> (k)];
            boardBlock (kMetal).step (values, G * window);
            if (! boardQuiet)
                for (size_t j = 0; j < groupWidth; ++j)
                    groupExportValues[f * groupWidth + j] = values[groupExports[j]];
        }
        if (probing)
        {
            recordProbes (2, i, values);
            recordProbes (1, i, values);
        }
        if (i % kProgressStep == kProgressStep - 1)
            boardProgress.publish (i + 1, false);
    }
}

// Renders one voice for the whole length into its jack stream, following the board pass through
// its export rows. It works on a private copy of the signals, so jobs do not disturb one another.
void VoiceBoardImpl::runJob (int row) noexcept
{
    struct Report
    {
        Progress& progress;
        int length;
        ~Report() { progress.publish (length); }
    } report { progress[static_cast<size_t> (row)], jobLength };
    const int u = unitOfRow (row);
    const int v = kJobs[static_cast<size_t> (row)];
    Unit& unit = units[static_cast<size_t> (u)];
    const bool hit = rowEdge[static_cast<size_t> (row)];
    const bool groupRate = groupRateUnit (u);
    const int steps = groupRate ? group : 1;
    const size_t length = static_cast<size_t> (jobLength);
    auto& awake = jobAwake[static_cast<size_t> (row)];
    auto& stream = jackStreams[static_cast<size_t> (v)];
    const bool hats = u == kHats;

    // A unit that sleeps throughout has a constant jack, so the stream is filled with the held
    // level and the board pass is not waited for. The report still publishes the length on return.
    if (! unit.awake && ! hit)
    {
        std::fill (awake.begin(), awake.begin() + ptrdiff_t (length), 0);
        jobRan[static_cast<size_t> (row)] = false;
        std::fill (stream.begin(), stream.begin() + ptrdiff_t (length * static_cast<size_t> (steps)),
                   signals.values[static_cast<size_t> (jackSignals[static_cast<size_t> (v)])]);
        // The hats unit drives a second jack, so this one job also owns stream 10 and must fill it
        // on both paths.
        if (hats)
            std::fill (jackStreams[10].begin(),
                       jackStreams[10].begin() + ptrdiff_t (length * static_cast<size_t> (steps)),
                       signals.values[static_cast<size_t> (jackSignals[10])]);
        if (rowProbed[static_cast<size_t> (row)])
            recordRowProbes (row, 0, length, signals.values.data());
        return;
    }

    jobRan[static_cast<size_t> (row)] = true;
    std::vector<double>& copy = jobSignals[static_cast<size_t> (row)];
    std::copy (signals.values.begin(), signals.values.end(), copy.begin());
    double* values = copy.data();
    const size_t width = exports.size();
    const size_t groupWidth = groupExports.size();
    const int jack = jackSignals[static_cast<size_t> (v)];
    const int window = steps * quietWindow;
    int boardReady = 0;
    for (size_t i = 0; i < length; ++i)
    {
        if (int (i) >= boardReady)
            boardReady = awaitBoard (int (i + 1));
        for (const auto& [position, signal] : unitImports[static_cast<size_t> (u)])
            values[signal] = exportValues[i * width + static_cast<size_t> (position)];
        // Wakes after the imports and before the step, so the edge sample itself is the first one
        // stepped, with the new line level in place.
        if (hit && edgeAt[i] && rowHit (row, linesAt[i]))
            unit.wakeForEdge (steps);
        if (! groupRate)
        {
            if (unit.awake)
                unit.stepOnce (values, window);
            awake[i] = unit.awake;
            // Written even while the unit sleeps: the signal copy then holds its resting level,
            // including the mean that Unit::stepOnce stores on falling asleep.
            stream[i] = values[jack];
            if (rowProbed[static_cast<size_t> (row)])
                recordRowProbes (row, i, i + 1, values);
            if (i % kProgressStep == kProgressStep - 1)
                report.progress.publish (int (i + 1));
            continue;
        }
        awake[i] = unit.awake;
        for (int k = 0; k < steps; ++k)
        {
            const size_t f = i * static_cast<size_t> (steps) + static_cast<size_t> (k);
            for (const auto& [position, signal] : unitGroupImports[static_cast<size_t> (u)])
                values[signal] = groupExportValues[f * groupWidth + static_cast<size_t> (position)];
            if (unit.awake)
                unit.stepOnce (values, window);
            stream[f] = values[jack];
            if (hats)
                jackStreams[10][f] = values[jackSignals[10]];
        }
        if (rowProbed[static_cast<size_t> (row)])
            recordRowProbes (row, i, i + 1, values);
        // Published after the streams and probes of this sample are written, because the mix reads
        // everything below the count.
        if (i % kProgressStep == kProgressStep - 1)
            report.progress.publish (int (i + 1));
    }
}

} // namespace tr808::board
