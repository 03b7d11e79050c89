// Per-sample rendering: the board pass, the voice jobs, the mix pass and the decimators.

#include "tr808/board/Parallel.h"
#include "tr808/board/detail/VoiceBoardImpl.h"

#include <algorithm>
#include <cstdint>

namespace tr808
{

namespace
{
constexpr int kParallelMinimum = 16; // internal samples below which a render stays on the caller
constexpr int kDelay = 15;           // group-rate samples the base-rate jacks lag through their interpolators
} // namespace

bool VoiceBoard::Impl::rowHit (int row, std::uint16_t word) const
{
    if (kJobs[static_cast<size_t> (row)] == kHats)
        return (word & ((1u << 9) | (1u << 10))) != 0;
    return (word >> kJobs[static_cast<size_t> (row)]) & 1u;
}

bool VoiceBoard::Impl::boardLines (double* values, bool& muteEnded)
{
    const double period = 1.0 / board->internalRate;
    const double t = monostableLeft;
    if (t > 0.0)
    {
        monostableLeft = t - period;
        values[monoSignal] = 0.0;
    }
    else
        values[monoSignal] = 15.0;
    muteEnded = false;
    if (muteLeft > 0.0)
    {
        muteLeft -= period;
        if (muteLeft <= 0.0)
        {
            values[muteSignal] = -15.0;
            muteEnded = true;
        }
    }
    const bool active = t > 0.0;
    if (active == monostableActive)
        return false;
    monostableActive = active;
    return true;
}

void VoiceBoard::Impl::wakeBoardForEdge()
{
    for (Block* b : { &accentBlock, &mtrigBlock })
    {
        b->wake();
        b->circuit.markInputEdge (8, board::switches().edgeBackwardEuler);
    }
}

void VoiceBoard::Impl::lineSignals (double* values, std::uint16_t word) const
{
    values[accSignal] = (word & (1u << 11)) != 0 ? 5.0 : 0.0;
    for (int v = 0; v < kVoiceCount; ++v)
        values[dataSignals[static_cast<size_t> (v)]] = ((word >> v) & 1u) != 0 ? 5.0 : 0.0;
}

bool VoiceBoard::Impl::anyJobSteps() const
{
    for (int row = 0; row < kJobCount; ++row)
        if (units[static_cast<size_t> (unitOfRow (row))].awake || rowEdge[static_cast<size_t> (row)])
            return true;
    return false;
}

bool VoiceBoard::Impl::mixStaysAsleep() const
{
    return ! mixBlock.awake && mixBlock.wakeSignals.empty();
}

bool VoiceBoard::Impl::quietRender() const
{
    if (probing || monostableLeft > 0.0 || monostableActive || muteLeft > 0.0)
        return false;
    if (! mixStaysAsleep())
        return false;
    for (int row = 0; row < kJobCount; ++row)
        if (units[static_cast<size_t> (unitOfRow (row))].awake)
            return false;
    return true;
}

bool VoiceBoard::Impl::noiseUpUnread() const
{
    if (probing || monostableLeft > 0.0 || monostableActive)
        return false; // a probe may read it, or an edge may wake a voice that does
    for (const auto& [position, signal] : mixGroupImports)
        if (signal == wnUpSignal)
            return false;
    for (const auto& [input, signal] : metalBlock.inputWiring)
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

void VoiceBoard::Impl::wakeVoicesForEdge (double*)
{
    for (int v = 0; v < kVoiceCount; ++v)
        if (((lines >> v) & 1u) != 0)
        {
            const int u = v == 6 ? (maracas ? kMaracas : 6) : v >= 9 ? kHats : v;
            units[static_cast<size_t> (u)].wakeForEdge (groupRateUnit (u) ? group : 1);
        }
}

void VoiceBoard::Impl::upsampleNoise (double wn)
{
    if (group == 1)
        noiseUp[0] = wn;
    else
        noiseInterpolator.process (wn, noiseUp.data());
}

void VoiceBoard::Impl::upsampleBaseJacks (const double* values, bool fromStreams, int sample)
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

void VoiceBoard::Impl::setMixins (double* values, int k, bool fromStreams, int groupSample)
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
            double& slot = delayLines[static_cast<size_t> (v)][static_cast<size_t> (delayPos)];
            values[mixinSignals[static_cast<size_t> (v)]] = slot;
            slot = x;
        }
    }
    if (group != 1 && ++delayPos == kDelay)
        delayPos = 0;
}

void VoiceBoard::Impl::stepMix (double* values, int window, float* master, int k)
{
    mixBlock.step (values, window);
    if (master != nullptr)
        master[k] = float (mixBlock.circuit.outputValues()[0] / 10.0);
}

void VoiceBoard::Impl::recordGroupJack (int slot, int k, double x)
{
    groupJackPairs[static_cast<size_t> (slot)][static_cast<size_t> (k)] = float (x);
}

void VoiceBoard::Impl::finishGroupJacks()
{
    if (group != 2)
        return;
    for (size_t j = 0; j < kGroupVoices.size(); ++j)
        jackLevels[static_cast<size_t> (kGroupVoices[j])] = jackDecimators[j].process (groupJackPairs[j].data());
}

void VoiceBoard::Impl::stepGroup (double* values, bool withMix, float* master)
{
    const int window = group * quietWindow;
    upsampleNoise (values[wnSignal]);
    if (withMix)
        upsampleBaseJacks (values, false, 0);
    for (int k = 0; k < group; ++k)
    {
        for (size_t i = 0; i < oscillators.size(); ++i)
            values[oscillatorSignals[i]] = oscillators[i].next();
        values[wnUpSignal] = noiseUp[static_cast<size_t> (k)];
        metalBlock.step (values, window);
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
    finishGroupJacks();
}

void VoiceBoard::Impl::mixFromJobs (int sample, double* values, float* master, bool imports)
{
    const int window = group * quietWindow;
    const size_t groupWidth = groupExports.size();
    upsampleBaseJacks (values, true, sample);
    for (int k = 0; k < group; ++k)
    {
        const int f = sample * group + k;
        if (imports)
            for (const auto& [position, signal] : mixGroupImports)
                values[signal] = groupExportValues[static_cast<size_t> (f) * groupWidth + static_cast<size_t> (position)];
        setMixins (values, k, true, f);
        stepMix (values, window, master, k);
    }
    for (Voice v : kBaseVoices)
        jackLevels[static_cast<size_t> (v)] = jackStreams[static_cast<size_t> (v)][static_cast<size_t> (sample)];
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

bool VoiceBoard::Impl::mixPassHolds() const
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
        for (double d : delayLines[v])
            if (! Decimator::sameBits (d, x))
                return false;
        const float pair[2] = { float (x), float (x) };
        if (! jackDecimators[j].holds (pair))
            return false;
    }
    return true;
}

void VoiceBoard::Impl::repeatMixPass (int samples, double* values, bool imports)
{
    if (group != 1)
        delayPos = int ((delayPos + std::int64_t (samples) * group) % kDelay);
    if (! imports)
        return;
    const size_t last = static_cast<size_t> (jobLength - 1);
    for (const auto& [position, signal] : mixImports)
        values[signal] = exportValues[last * exports.size() + static_cast<size_t> (position)];
    const size_t lastGroup = (last + 1) * static_cast<size_t> (group) - 1;
    for (const auto& [position, signal] : mixGroupImports)
        values[signal] = groupExportValues[lastGroup * groupExports.size() + static_cast<size_t> (position)];
}

void VoiceBoard::Impl::growJobs (int samples)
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

void VoiceBoard::Impl::runPoolJob (void* impl, int index) noexcept
{
    Impl& m = *static_cast<Impl*> (impl);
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
    std::copy (m.signals.values.begin(), m.signals.values.end(), m.mixSignals.begin());
    m.board->mixPiece (m.mixJob.out, m.mixJob.n, m.mixJob.multi, m.mixSignals.data(), m.mixJob.quiet, false, true);
}

int VoiceBoard::Impl::jobsDone() const
{
    int done = jobLength;
    for (const Progress& p : progress)
        done = std::min (done, p.samples.load (std::memory_order_acquire));
    return done;
}

void VoiceBoard::Impl::awaitJobs (int need) noexcept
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
        const int target = std::min (need - 1 + kFollowStretch, jobLength);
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

int VoiceBoard::Impl::awaitBoard (int need) noexcept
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
        boardProgress.sleepers.fetch_add (1);
        if (boardProgress.samples.load() == s)
            Parallel::sleepWhile (boardProgress.samples, s);
        boardProgress.sleepers.fetch_sub (1);
        s = boardProgress.samples.load();
    }
    return s;
}

void VoiceBoard::Impl::boardPass() noexcept
{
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
        if (i == 0 || linesAt[at] != linesAt[at - 1])
            lineSignals (values, linesAt[at]);
        if (edgeAt[at])
            wakeBoardForEdge();
        accentBlock.step (values, window);
        mtrigBlock.step (values, window);
        values[nzSignal] = nextNoise();
        noiseBlock.step (values, window);
        if (! boardQuiet)
            for (size_t k = 0; k < width; ++k)
                exportValues[at * width + k] = values[exports[k]];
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
            metalBlock.step (values, G * window);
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

void VoiceBoard::Impl::runJob (int row) noexcept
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

    if (! unit.awake && ! hit)
    {
        std::fill (awake.begin(), awake.begin() + ptrdiff_t (length), 0);
        jobRan[static_cast<size_t> (row)] = false;
        std::fill (stream.begin(), stream.begin() + ptrdiff_t (length * static_cast<size_t> (steps)),
                   signals.values[static_cast<size_t> (jackSignals[static_cast<size_t> (v)])]);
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
        if (hit && edgeAt[i] && rowHit (row, linesAt[i]))
            unit.wakeForEdge (steps);
        if (! groupRate)
        {
            if (unit.awake)
                unit.stepOnce (values, window);
            awake[i] = unit.awake;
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
        if (i % kProgressStep == kProgressStep - 1)
            report.progress.publish (int (i + 1));
    }
}

} // namespace tr808

namespace tr808
{

void VoiceBoard::hostOutputs (float* out, int h, float* const* multi)
{
    out[h] = masterDecimator.stages > 0 ? masterDecimator.process (masterBuffer.data()) : masterBuffer[0];
    if (multi == nullptr)
        return;
    for (int v = 0; v < kVoiceCount; ++v)
        if (multi[v] != nullptr)
            multi[v][h] = samplesPerHost == 1 ? multiBuffer[static_cast<size_t> (v)]
                                              : multiDecimators[static_cast<size_t> (v)].process (
                                                  &multiBuffer[static_cast<size_t> (v * samplesPerHost)]);
}

bool VoiceBoard::hostOutputsHold (float* const* multi) const
{
    if (! masterDecimator.holds (masterBuffer.data()))
        return false;
    if (multi != nullptr)
        for (int v = 0; v < kVoiceCount; ++v)
            if (multi[v] != nullptr && ! multiDecimators[static_cast<size_t> (v)].holds (
                                           &multiBuffer[static_cast<size_t> (v * samplesPerHost)]))
                return false;
    return true;
}

bool VoiceBoard::silent (float* out, int n, float* const* multi)
{
    if (n <= 0)
        return true;
    if (impl->ready)
        return false;
    std::fill (out, out + n, 0.0f);
    if (multi != nullptr)
        for (int v = 0; v < kVoiceCount; ++v)
            if (multi[v] != nullptr)
                std::fill (multi[v], multi[v] + n, 0.0f);
    return true;
}

/** The line changes of a render not yet applied; `base` is the render's sample of the piece's first. */
struct VoiceBoard::Changes
{
    const LineChange* next;
    const LineChange* end;
    int base = 0;

    /** True when a change falls at or before host sample h of the piece. */
    bool due (int h) const { return next != end && next->at <= base + h; }
    /** Applies the changes due at host sample h; true when there were any. */
    bool apply (Impl& m, int h)
    {
        if (! due (h))
            return false;
        for (; due (h); ++next)
            m.applyLines (next->mono, next->lines);
        m.lineSignals (m.signals.values.data());
        return true;
    }
};

void VoiceBoard::render (float* out, int n, float* const* multi)
{
    renderPieces (out, n, multi, nullptr, 0, false);
}

void VoiceBoard::render (float* out, int n, float* const* multi, const LineChange* changes, int changeCount)
{
    renderPieces (out, n, multi, changes, changeCount, false);
}

void VoiceBoard::renderInterleaved (float* out, int n, float* const* multi)
{
    renderPieces (out, n, multi, nullptr, 0, true);
}

void VoiceBoard::renderPieces (float* out, int n, float* const* multi, const LineChange* changes, int count,
                               bool interleaved)
{
    Impl& m = *impl;
    Changes pending { changes, changes != nullptr && count > 0 ? changes + count : changes, 0 };
    if (! silent (out, n, multi))
    {
        const int S = samplesPerHost;
        if (m.probing && m.gateBuffer.size() < static_cast<size_t> (n) * static_cast<size_t> (S))
            m.growProbes (n * S);
        // Pieces that fit the job buffers sized at prepare; each piece's probe samples follow the last.
        const int most = std::max (Impl::kJobSamples / S, 1);
        std::array<float*, kVoiceCount> pieceMulti {};
        for (int at = 0; at < n;)
        {
            // Pieces end at the pause grid, so the sleep test sees the same samples whatever the blocks.
            const std::int64_t r = m.noiseIndex % Impl::kPauseGrid;
            const int toGrid = int ((Impl::kPauseGrid - r + S - 1) / S);
            int piece = std::min ({ n - at, most, toGrid });
            if (multi != nullptr)
                for (int v = 0; v < kVoiceCount; ++v)
                    pieceMulti[static_cast<size_t> (v)] = multi[v] != nullptr ? multi[v] + at : nullptr;
            pending.base = at;
            float* const* pm = multi != nullptr ? pieceMulti.data() : nullptr;
            if (r < S || m.paused)
                m.paused = m.mayPause() && ! pending.due (0);
            if (m.paused)
            {
                if (pending.next != pending.end)
                    piece = std::min (piece, pending.next->at - at);
                renderPausedPiece (out + at, piece, pm);
            }
            else if (interleaved)
                renderInterleavedPiece (out + at, piece, pm, pending, at * S);
            else
                renderPiece (out + at, piece, pm, pending, at * S);
            at += piece;
        }
    }
    // Changes at or after the end hold for the next render.
    for (; pending.next != pending.end; ++pending.next)
        m.applyLines (pending.next->mono, pending.next->lines);
}

void VoiceBoard::renderPiece (float* out, int n, float* const* multi, Changes& changes, int probeBase)
{
    Impl& m = *impl;
    const int S = samplesPerHost;
    const int length = n * S;
    if (length < kParallelMinimum || ! m.parallelOk)
    {
        renderInterleavedPiece (out, n, multi, changes, probeBase);
        return;
    }
    m.growJobs (length);
    m.probeBase = probeBase;
    double* values = m.signals.values.data();
    const int G = m.group;
    for (size_t o = 0; o < m.oscillators.size(); ++o)
        m.oscillators[o].fill (m.oscillatorValues[o].data(), length * G);
    m.lineSignals (values);
    // A line change may start a pulse: the shortcuts below hold only for a piece without one.
    const bool changing = changes.due (n - 1);
    // No edge, no mute end and no job can wake the mix: nobody reads the export rows.
    m.boardQuiet = ! changing && m.quietRender();
    // Nobody reads "wn.up" before the last sample: the noise interpolator only keeps its history.
    m.boardNoiseUnread = ! changing && m.noiseUpUnread();
    // The lines first, for every sample: the line word, the pulse and the mute, and the rows an edge hits.
    bool anyEdge = false;
    bool anyMuteEnd = false;
    m.rowEdge.fill (false);
    for (int i = 0; i < length; ++i)
    {
        const size_t at = static_cast<size_t> (i);
        if (i % S == 0)
            changes.apply (m, i / S);
        m.linesAt[at] = m.lines;
        bool muteEnded = false;
        const bool edge = m.boardLines (values, muteEnded);
        m.edgeAt[at] = edge;
        m.mixWakeAt[at] = edge || muteEnded;
        m.monoAt[at] = values[m.monoSignal];
        m.muteAt[at] = values[m.muteSignal];
        if (edge)
            for (int row = 0; row < Impl::kJobCount; ++row)
                m.rowEdge[static_cast<size_t> (row)] = m.rowEdge[static_cast<size_t> (row)] || m.rowHit (row);
        anyEdge = anyEdge || edge;
        anyMuteEnd = anyMuteEnd || muteEnded;
        if (m.probing)
            m.recordGate (i);
    }
    m.jobLength = length;
    m.anyEdge = anyEdge;
    m.board = this;
    std::copy (m.signals.values.begin(), m.signals.values.end(), m.boardSignals.begin());

    // With workers the board pass's circuits, the jobs and the mix pass run side by side, each on its own
    // copy of the signals, the jobs and the mix following the board pass and the mix the jobs; the copies'
    // signals are merged after.
    const bool alongside = m.pool != nullptr && m.pool->workerCount() > 0 && m.anyJobSteps();
    if (alongside)
    {
        for (Impl::Progress& p : m.progress)
            p.samples.store (0, std::memory_order_relaxed);
        m.boardProgress.samples.store (0, std::memory_order_relaxed);
        m.mixJob = { out, n, multi, m.boardQuiet };
        m.pool->run (Impl::kPoolJobs, &Impl::runPoolJob, &m);
    }
    else
    {
        m.boardPass();
        for (int row = 0; row < Impl::kJobCount; ++row)
            m.runJob (row);
    }
    for (const std::vector<int>* list : { &m.exports, &m.groupExports })
        for (int s : *list)
            values[s] = m.boardSignals[static_cast<size_t> (s)];

    // With no job run and nothing to wake the mix, every input of the mix pass is the same in each
    // internal sample; once its filters hold, the later host samples repeat the first one.
    bool still = ! anyEdge && ! anyMuteEnd && ! changing;
    for (int row = 0; row < Impl::kJobCount; ++row)
        if (m.jobRan[static_cast<size_t> (row)])
        {
            still = false;
            const std::vector<double>& copy = m.jobSignals[static_cast<size_t> (row)];
            for (int s : m.writeLists[static_cast<size_t> (m.unitOfRow (row))])
                values[s] = copy[static_cast<size_t> (s)];
        }
    if (alongside)
        for (int s : m.mixWriteList)
            values[s] = m.mixSignals[static_cast<size_t> (s)];
    else
        mixPiece (out, n, multi, values, m.boardQuiet, still, false);
}

void VoiceBoard::mixPiece (float* out, int n, float* const* multi, double* values, bool quiet, bool still,
                           bool alongside)
{
    Impl& m = *impl;
    const int S = samplesPerHost;
    const int G = m.group;
    const size_t width = m.exports.size();
    const int length = n * S;
    int ready = alongside ? 0 : length;
    for (int h = 0; h < n; ++h)
    {
        for (int k = 0; k < S; ++k)
        {
            const int l = h * S + k;
            if (ready <= l)
            {
                m.awaitJobs (l + 1);
                ready = std::min (m.jobsDone(), m.awaitBoard (l + 1));
            }
            if (! quiet)
                for (const auto& [position, signal] : m.mixImports)
                    values[signal] = m.exportValues[static_cast<size_t> (l) * width + static_cast<size_t> (position)];
            bool wake = m.mixWakeAt[static_cast<size_t> (l)] != 0;
            for (int row = 0; row < Impl::kJobCount && ! wake; ++row)
                wake = m.jobAwake[static_cast<size_t> (row)][static_cast<size_t> (l)] != 0;
            if (wake)
                m.mixBlock.wake();
            m.mixFromJobs (l, values, masterBuffer.data() + k * G, ! quiet);
            if (m.probing)
                m.recordProbes (4, l, values);
            if (multi != nullptr)
                for (int v = 0; v < kVoiceCount; ++v)
                    multiBuffer[static_cast<size_t> (v * S + k)] = float (m.jackLevels[static_cast<size_t> (v)] / 10.0);
        }
        hostOutputs (out, h, multi);
        if (h == 0 && n > 1 && still && m.mixPassHolds() && hostOutputsHold (multi))
        {
            m.repeatMixPass (length - S, values, ! quiet);
            std::fill (out + 1, out + n, out[0]);
            if (multi != nullptr)
                for (int v = 0; v < kVoiceCount; ++v)
                    if (multi[v] != nullptr)
                        std::fill (multi[v] + 1, multi[v] + n, multi[v][0]);
            break;
        }
    }
}

void VoiceBoard::renderPausedPiece (float* out, int n, float* const* multi)
{
    Impl& m = *impl;
    const int S = samplesPerHost;
    m.noiseIndex += std::int64_t (n) * S;
    // Every unit sleeps: the jobs fill one host sample of streams with the held jacks, which stand
    // for every host sample of the piece.
    std::fill (m.edgeAt.begin(), m.edgeAt.begin() + S, 0);
    std::fill (m.mixWakeAt.begin(), m.mixWakeAt.begin() + S, 0);
    std::fill (m.linesAt.begin(), m.linesAt.begin() + S, m.lines);
    m.rowEdge.fill (false);
    m.jobLength = S;
    m.anyEdge = false;
    m.board = this;
    m.boardProgress.samples.store (S); // the board's circuits sleep: nothing for a job to wait for
    for (int row = 0; row < Impl::kJobCount; ++row)
        m.runJob (row);
    double* values = m.signals.values.data();
    std::array<float*, kVoiceCount> at {};
    for (int h = 0; h < n; ++h)
    {
        if (multi != nullptr)
            for (int v = 0; v < kVoiceCount; ++v)
                at[static_cast<size_t> (v)] = multi[v] != nullptr ? multi[v] + h : nullptr;
        float* const* hm = multi != nullptr ? at.data() : nullptr;
        mixPiece (out + h, 1, hm, values, true, true, false);
        // Once the filters hold, the later host samples repeat this one.
        if (h + 1 < n && m.mixPassHolds() && hostOutputsHold (hm))
        {
            m.repeatMixPass ((n - h - 1) * S, values, false);
            std::fill (out + h + 1, out + n, out[h]);
            if (multi != nullptr)
                for (int v = 0; v < kVoiceCount; ++v)
                    if (multi[v] != nullptr)
                        std::fill (multi[v] + h + 1, multi[v] + n, multi[v][h]);
            return;
        }
    }
}

void VoiceBoard::renderInterleavedPiece (float* out, int n, float* const* multi, Changes& changes, int probeBase)
{
    Impl& m = *impl;
    const int S = samplesPerHost;
    double* values = m.signals.values.data();
    const int window = m.quietWindow;
    m.probeBase = probeBase;
    m.lineSignals (values);
    for (int h = 0; h < n; ++h)
    {
        changes.apply (m, h);
        for (int k = 0; k < S; ++k)
        {
            bool muteEnded = false;
            const bool edge = m.boardLines (values, muteEnded);
            if (muteEnded)
                m.mixBlock.wake();
            if (edge)
            {
                m.wakeBoardForEdge();
                m.wakeVoicesForEdge (values);
                m.mixBlock.wake();
            }
            m.accentBlock.step (values, window);
            m.mtrigBlock.step (values, window);
            values[m.nzSignal] = m.nextNoise();
            m.noiseBlock.step (values, window);
            bool anyAwake = false;
            for (int u : Impl::kBaseUnits)
            {
                board::Unit& unit = m.units[static_cast<size_t> (u)];
                if (unit.awake)
                    unit.stepOnce (values, window);
                anyAwake = anyAwake || unit.awake;
            }
            for (int u : { 1, 7, 8, Impl::kHats })
                anyAwake = anyAwake || m.units[static_cast<size_t> (u)].awake;
            if (anyAwake || m.clapUnit().awake)
                m.mixBlock.wake();
            m.stepGroup (values, true, masterBuffer.data() + k * m.group);
            if (m.probing)
            {
                m.recordGate (h * S + k);
                m.recordProbes (0, h * S + k, values);
            }
            if (multi != nullptr)
                for (int v = 0; v < kVoiceCount; ++v)
                    multiBuffer[static_cast<size_t> (v * S + k)] = float (m.jackLevels[static_cast<size_t> (v)] / 10.0);
        }
        hostOutputs (out, h, multi);
    }
}

} // namespace tr808
