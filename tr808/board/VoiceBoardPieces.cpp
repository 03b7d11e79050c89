// A render in pieces: the line changes applied at their samples, each piece rendered by the passes
// (alongside on the pool or interleaved on the calling thread) or, while the board sleeps, held, and
// the host outputs brought down from the internal samples.

#include "tr808/board/Parallel.h"
#include "tr808/board/detail/VoiceBoardImpl.h"

#include <algorithm>
#include <cstdint>

namespace tr808::board
{

namespace
{
constexpr int kParallelMinimum = 16; // internal samples below which a render stays on the caller
} // namespace

void VoiceBoardImpl::hostOutputs (float* out, int h, float* const* multi)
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

bool VoiceBoardImpl::hostOutputsHold (float* const* multi) const
{
    if (! masterDecimator.holds (masterBuffer.data()))
        return false;
    if (multi != nullptr)
        for (int v = 0; v < kVoiceCount; ++v)
            if (multi[v] != nullptr
                && ! multiDecimators[static_cast<size_t> (v)].holds (
                    &multiBuffer[static_cast<size_t> (v * samplesPerHost)]))
                return false;
    return true;
}

bool VoiceBoardImpl::silent (float* out, int n, float* const* multi)
{
    if (n <= 0)
        return true;
    if (ready)
        return false;
    std::fill (out, out + n, 0.0f);
    if (multi != nullptr)
        for (int v = 0; v < kVoiceCount; ++v)
            if (multi[v] != nullptr)
                std::fill (multi[v], multi[v] + n, 0.0f);
    return true;
}

bool VoiceBoardImpl::boardLines (double* values, bool& muteEnded)
{
    const double period = 1.0 / internalRate;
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

/** The line changes of a render not yet applied; `base` is the render's sample of the piece's first. */
struct VoiceBoardImpl::Changes
{
    const LineChange* next;
    const LineChange* end;
    int base = 0;

    /** True when a change falls at or before host sample h of the piece. */
    bool due (int h) const { return next != end && next->at <= base + h; }
    /** Applies the changes due at host sample h; true when there were any. */
    bool apply (VoiceBoardImpl& m, int h)
    {
        if (! due (h))
            return false;
        for (; due (h); ++next)
            m.applyLines (next->mono, next->lines);
        m.lineSignals (m.signals.values.data());
        return true;
    }
};

void VoiceBoardImpl::render (float* out, int n, float* const* multi, const LineChange* changes, int count,
                             bool interleaved)
{
    Changes pending { changes, changes != nullptr && count > 0 ? changes + count : changes, 0 };
    if (! silent (out, n, multi))
    {
        const int S = samplesPerHost;
        if (probing && gateBuffer.size() < static_cast<size_t> (n) * static_cast<size_t> (S))
            growProbes (n * S);
        // Pieces that fit the job buffers sized at prepare; each piece's probe samples follow the last.
        const int most = std::max (kJobSamples / S, 1);
        std::array<float*, kVoiceCount> pieceMulti {};
        for (int at = 0; at < n;)
        {
            // Pieces end at the pause grid, so the sleep test sees the same samples whatever the blocks.
            const std::int64_t r = noiseIndex % kPauseGrid;
            const int toGrid = int ((kPauseGrid - r + S - 1) / S);
            int piece = std::min ({ n - at, most, toGrid });
            if (multi != nullptr)
                for (int v = 0; v < kVoiceCount; ++v)
                    pieceMulti[static_cast<size_t> (v)] = multi[v] != nullptr ? multi[v] + at : nullptr;
            pending.base = at;
            float* const* pm = multi != nullptr ? pieceMulti.data() : nullptr;
            if (r < S || paused)
                paused = mayPause() && ! pending.due (0);
            if (paused)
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
        applyLines (pending.next->mono, pending.next->lines);
}

void VoiceBoardImpl::renderPiece (float* out, int n, float* const* multi, Changes& changes, int firstProbe)
{
    const int S = samplesPerHost;
    const int length = n * S;
    if (length < kParallelMinimum || ! parallelOk)
    {
        renderInterleavedPiece (out, n, multi, changes, firstProbe);
        return;
    }
    growJobs (length);
    probeBase = firstProbe;
    double* values = signals.values.data();
    const int G = group;
    for (size_t o = 0; o < oscillators.size(); ++o)
        oscillators[o].fill (oscillatorValues[o].data(), length * G);
    lineSignals (values);
    // A line change may start a pulse: the shortcuts below hold only for a piece without one.
    const bool changing = changes.due (n - 1);
    // No edge, no mute end and no job can wake the mix: nobody reads the export rows.
    boardQuiet = ! changing && quietRender();
    // Nobody reads "wn.up" before the last sample: the noise interpolator only keeps its history.
    boardNoiseUnread = ! changing && noiseUpUnread();
    // The lines first, for every sample: the line word, the pulse and the mute, and the rows an edge hits.
    bool edges = false;
    bool anyMuteEnd = false;
    rowEdge.fill (false);
    for (int i = 0; i < length; ++i)
    {
        const size_t at = static_cast<size_t> (i);
        if (i % S == 0)
            changes.apply (*this, i / S);
        linesAt[at] = lines;
        bool muteEnded = false;
        const bool edge = boardLines (values, muteEnded);
        edgeAt[at] = edge;
        mixWakeAt[at] = edge || muteEnded;
        monoAt[at] = values[monoSignal];
        muteAt[at] = values[muteSignal];
        if (edge)
            for (int row = 0; row < kJobCount; ++row)
                rowEdge[static_cast<size_t> (row)] = rowEdge[static_cast<size_t> (row)] || rowHit (row);
        edges = edges || edge;
        anyMuteEnd = anyMuteEnd || muteEnded;
        if (probing)
            recordGate (i);
    }
    jobLength = length;
    anyEdge = edges;
    std::copy (signals.values.begin(), signals.values.end(), boardSignals.begin());

    // With workers the board pass's circuits, the jobs and the mix pass run side by side, each on its own
    // copy of the signals, the jobs and the mix following the board pass and the mix the jobs; the copies'
    // signals are merged after.
    const bool alongside = pool != nullptr && pool->workerCount() > 0 && anyJobSteps();
    if (alongside)
    {
        for (Progress& p : progress)
            p.samples.store (0, std::memory_order_relaxed);
        boardProgress.samples.store (0, std::memory_order_relaxed);
        mixJob = { out, n, multi, boardQuiet };
        pool->run (kPoolJobs, &runPoolJob, this);
    }
    else
    {
        boardPass();
        for (int row = 0; row < kJobCount; ++row)
            runJob (row);
    }
    for (const std::vector<int>* list : { &exports, &groupExports })
        for (int s : *list)
            values[s] = boardSignals[static_cast<size_t> (s)];

    // With no job run and nothing to wake the mix, every input of the mix pass is the same in each
    // internal sample; once its filters hold, the later host samples repeat the first one.
    bool still = ! edges && ! anyMuteEnd && ! changing;
    for (int row = 0; row < kJobCount; ++row)
        if (jobRan[static_cast<size_t> (row)])
        {
            still = false;
            const std::vector<double>& copy = jobSignals[static_cast<size_t> (row)];
            for (int s : writeLists[static_cast<size_t> (unitOfRow (row))])
                values[s] = copy[static_cast<size_t> (s)];
        }
    if (alongside)
        for (int s : mixWriteList)
            values[s] = mixSignals[static_cast<size_t> (s)];
    else
        mixPiece (out, n, multi, values, boardQuiet, still, false);
}

void VoiceBoardImpl::mixPiece (float* out, int n, float* const* multi, double* values, bool quiet, bool still,
                               bool alongside)
{
    const int S = samplesPerHost;
    const int G = group;
    const size_t width = exports.size();
    const int length = n * S;
    int passed = alongside ? 0 : length;
    for (int h = 0; h < n; ++h)
    {
        for (int k = 0; k < S; ++k)
        {
            const int l = h * S + k;
            if (passed <= l)
            {
                awaitJobs (l + 1);
                passed = std::min (jobsDone(), awaitBoard (l + 1));
            }
            if (! quiet)
                for (const auto& [position, signal] : mixImports)
                    values[signal] = exportValues[static_cast<size_t> (l) * width + static_cast<size_t> (position)];
            bool wake = mixWakeAt[static_cast<size_t> (l)] != 0;
            for (int row = 0; row < kJobCount && ! wake; ++row)
                wake = jobAwake[static_cast<size_t> (row)][static_cast<size_t> (l)] != 0;
            if (wake)
                boardBlock (kMix).wake();
            mixFromJobs (l, values, masterBuffer.data() + k * G, ! quiet);
            if (probing)
                recordProbes (4, l, values);
            if (multi != nullptr)
                for (int v = 0; v < kVoiceCount; ++v)
                    multiBuffer[static_cast<size_t> (v * S + k)] = float (jackLevels[static_cast<size_t> (v)] / 10.0);
        }
        hostOutputs (out, h, multi);
        if (h == 0 && n > 1 && still && mixPassHolds() && hostOutputsHold (multi))
        {
            repeatMixPass (length - S, values, ! quiet);
            std::fill (out + 1, out + n, out[0]);
            if (multi != nullptr)
                for (int v = 0; v < kVoiceCount; ++v)
                    if (multi[v] != nullptr)
                        std::fill (multi[v] + 1, multi[v] + n, multi[v][0]);
            break;
        }
    }
}

void VoiceBoardImpl::renderPausedPiece (float* out, int n, float* const* multi)
{
    const int S = samplesPerHost;
    noiseIndex += std::int64_t (n) * S;
    // Every unit sleeps: the jobs fill one host sample of streams with the held jacks, which stand
    // for every host sample of the piece.
    std::fill (edgeAt.begin(), edgeAt.begin() + S, 0);
    std::fill (mixWakeAt.begin(), mixWakeAt.begin() + S, 0);
    std::fill (linesAt.begin(), linesAt.begin() + S, lines);
    rowEdge.fill (false);
    jobLength = S;
    anyEdge = false;
    boardProgress.samples.store (S); // the board's circuits sleep: nothing for a job to wait for
    for (int row = 0; row < kJobCount; ++row)
        runJob (row);
    double* values = signals.values.data();
    std::array<float*, kVoiceCount> at {};
    for (int h = 0; h < n; ++h)
    {
        if (multi != nullptr)
            for (int v = 0; v < kVoiceCount; ++v)
                at[static_cast<size_t> (v)] = multi[v] != nullptr ? multi[v] + h : nullptr;
        float* const* hm = multi != nullptr ? at.data() : nullptr;
        mixPiece (out + h, 1, hm, values, true, true, false);
        // Once the filters hold, the later host samples repeat this one.
        if (h + 1 < n && mixPassHolds() && hostOutputsHold (hm))
        {
            repeatMixPass ((n - h - 1) * S, values, false);
            std::fill (out + h + 1, out + n, out[h]);
            if (multi != nullptr)
                for (int v = 0; v < kVoiceCount; ++v)
                    if (multi[v] != nullptr)
                        std::fill (multi[v] + h + 1, multi[v] + n, multi[v][h]);
            return;
        }
    }
}

void VoiceBoardImpl::renderInterleavedPiece (float* out, int n, float* const* multi, Changes& changes, int firstProbe)
{
    const int S = samplesPerHost;
    double* values = signals.values.data();
    const int window = quietWindow;
    probeBase = firstProbe;
    lineSignals (values);
    for (int h = 0; h < n; ++h)
    {
        changes.apply (*this, h);
        for (int k = 0; k < S; ++k)
        {
            bool muteEnded = false;
            const bool edge = boardLines (values, muteEnded);
            if (muteEnded)
                boardBlock (kMix).wake();
            if (edge)
            {
                wakeBoardForEdge();
                wakeVoicesForEdge (values);
                boardBlock (kMix).wake();
            }
            boardBlock (kAccent).step (values, window);
            boardBlock (kMtrig).step (values, window);
            values[nzSignal] = nextNoise();
            boardBlock (kNoise).step (values, window);
            bool anyAwake = false;
            for (int u : kBaseUnits)
            {
                Unit& unit = units[static_cast<size_t> (u)];
                if (unit.awake)
                    unit.stepOnce (values, window);
                anyAwake = anyAwake || unit.awake;
            }
            for (int u : { 1, 7, 8, kHats })
                anyAwake = anyAwake || units[static_cast<size_t> (u)].awake;
            if (anyAwake || clapUnit().awake)
                boardBlock (kMix).wake();
            stepGroup (values, true, masterBuffer.data() + k * group);
            if (probing)
            {
                recordGate (h * S + k);
                recordProbes (0, h * S + k, values);
            }
            if (multi != nullptr)
                for (int v = 0; v < kVoiceCount; ++v)
                    multiBuffer[static_cast<size_t> (v * S + k)] = float (jackLevels[static_cast<size_t> (v)] / 10.0);
        }
        hostOutputs (out, h, multi);
    }
}

} // namespace tr808::board
