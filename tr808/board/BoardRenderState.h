#pragma once

// The voice board's render state: the rates, the sources, the line and pulse state, the resampling
// filters and the buffers a render fills per internal sample. Only the board's private side (and the
// tests' inspection) reaches the data. Sized by the prepare; written by the render (the voice jobs each
// write their own row's buffers, the board pass the export rows, the mix its own) and by the setters
// between renders. Others read it between renders only.

#include "tr808/board/BoardCircuits.h"
#include "tr808/board/CounterNoise.h"
#include "tr808/board/Decimator.h"
#include "tr808/board/Interpolator.h"
#include "tr808/board/Oscillator.h"
#include "tr808/board/Parallel.h"
#include "tr808/panel/Voice.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <tuple>
#include <vector>

namespace tr808::board
{

class Inspection;

class RenderState
{
    friend class Inspection;

protected:
    double hostRate = 48000.0;
    double internalRate = 96000.0;
    int samplesPerHost = 2; // internal samples per host sample: 1, 2, 4 or 8
    Decimator masterDecimator;
    std::vector<float> masterBuffer; // one host sample's master values
    std::array<Decimator, kVoiceCount> multiDecimators;
    std::vector<float> multiBuffer; // voice v's values start at v * samplesPerHost

    std::array<Oscillator, 6> oscillators;
    CounterNoise noise;
    std::int64_t noiseIndex = 0; // the board pass's internal samples so far: the index of the next noise value
    // Nothing steps, sources included, from a grid point where the board slept until a line change
    // or anything that wakes a circuit.
    bool paused = false;
    double noiseScale = 0.0;
    bool monoInput = false;
    double monostableLeft = 0.0;
    double muteLeft = 0.0;
    std::uint16_t lines = 0;
    bool monostableActive = false;
    std::array<Decimator, 6> jackDecimators;
    Interpolator noiseInterpolator;
    std::array<Interpolator, kVoiceCount> jackInterpolators;
    std::array<std::vector<double>, kVoiceCount> delayLines;
    int delayPos = 0;
    std::array<double, kVoiceCount> jackLevels {};
    std::vector<double> exportValues, groupExportValues;
    std::vector<unsigned char> edgeAt, mixWakeAt;
    std::vector<std::uint16_t> linesAt;     // the line word of each internal sample of a render
    std::array<bool, kJobCount> rowEdge {}; // an edge of this render hits the row's voice
    std::array<std::vector<double>, kJobCount> jobSignals;
    std::array<bool, kJobCount> jobRan {};
    std::array<std::vector<unsigned char>, kJobCount> jobAwake;
    std::array<std::vector<double>, kVoiceCount> jackStreams;
    std::array<std::vector<double>, std::tuple_size_v<decltype (oscillators)>>
        oscillatorValues; // per group-rate sample of a render
    int jobLength = 0;
    bool anyEdge = false;

public:
    // The mix pass runs as one more pool job beside the voice jobs, on its own copy of the signals,
    // following the jobs' progress.
    struct alignas (64) Progress
    {
        static constexpr int kNobodyWaits = 0x7fffffff;
        std::atomic<int> samples { 0 };           // internal samples of the render the job has finished
        std::atomic<int> wakeAt { kNobodyWaits }; // the mix sleeps on samples until it reaches this

        /** The job's report of the samples it has done; wakes the mix when it sleeps until this count. */
        void publish (int done) noexcept
        {
            // Ordered with the mix's wakeAt: either the mix sees this count or this sees its target.
            samples.store (done);
            if (wakeAt.load() <= done)
                Parallel::wake (samples);
        }
    };
    static constexpr int kProgressStep = 16; // internal samples between a job's progress reports
    // The mix waits until the slowest job is this many samples on: it sleeps, and for the render's last samples
    // it first spins for Parallel::kSpinMicroseconds.
    static constexpr int kFollowStretch = 64;
    // The board pass's circuits run as a pool job of their own, ahead of the voice jobs and the mix, which
    // follow its progress; it steps on its own copy of the signals.
    struct alignas (64) BoardProgress
    {
        std::atomic<int> samples { 0 };  // internal samples of the render whose exports are written
        std::atomic<int> sleepers { 0 }; // threads asleep on samples
        /** Reports `done` samples; wakes the sleepers every kFollowStretch samples and at the end. */
        void publish (int done, bool last) noexcept
        {
            // Ordered with a sleeper's count: either it sees this count or this sees it.
            samples.store (done);
            if ((last || done % kFollowStretch == 0) && sleepers.load() > 0)
                Parallel::wake (samples);
        }
    };
    static constexpr int kBoardSpinMicroseconds = 20; // how long a follower spins before it sleeps on it
    struct MixJob
    {
        float* out = nullptr;
        int n = 0;
        float* const* multi = nullptr;
        bool quiet = false;
    };

protected:
    std::array<Progress, kJobCount> progress;
    BoardProgress boardProgress;
    std::vector<double> boardSignals;
    std::vector<double> monoAt, muteAt; // the pulse and mute lines of each internal sample of a render
    bool boardQuiet = false;            // nobody reads the exports during this render
    bool boardNoiseUnread = false;      // nobody reads "wn.up" before the render's last sample
    MixJob mixJob;
    std::vector<double> mixSignals;

    std::array<std::vector<float>, 2> probeBuffers;
    std::vector<std::uint16_t> gateBuffer;
    int probeBase = 0; // where the probe samples of the present piece of a render start

    // The controls the job rows run under during a render (the maracas swap).
    bool maracas = false;
    // The group-rate jacks' two values of the current internal sample, kGroupVoices order.
    std::array<std::array<float, 2>, 6> groupJackPairs {};
    // Base-rate voices' jacks brought to the group rate, by voice.
    std::array<std::array<double, 2>, kVoiceCount> baseJackUp {};
    std::array<double, 2> noiseUp {};
};

} // namespace tr808::board
