#pragma once

// Shared set-up of the engine tests: an engine prepared at 48 kHz and driven in blocks, with MIDI
// notes at chosen samples and every voice output at hand.

#include "tr808/engine/Engine.h"

#include "AudioRun.h"
#include "MachinePrograms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace tr808::test
{

// The processor's knob defaults.
inline engine::Settings defaultSettings()
{
    engine::Settings s;
    auto& c = s.controls;
    for (double* level : { &c.accent, &c.bdLevel, &c.sdLevel, &c.ltLevel, &c.mtLevel, &c.htLevel, &c.rsLevel,
                           &c.cpLevel, &c.cbLevel, &c.cyLevel, &c.ohLevel, &c.chLevel })
        *level = 0.75;
    const auto u = unitCalibration();
    s.trims = { u.oscillatorHz[0], u.oscillatorHz[1], u.noiseRms, u.cpOffset };
    return s;
}

inline engine::BoardRecipe defaultRecipe (double rate = 48000.0)
{
    engine::BoardRecipe r;
    r.hostRate = rate;
    r.calibration = unitCalibration();
    r.controls = defaultSettings().controls;
    return r;
}

struct EngineRig
{
    explicit EngineRig (const std::vector<unsigned char>* rom = nullptr, double rate = 48000.0, int workers = 0,
                        engine::Engine::PoolMaker make = {})
        : settings (defaultSettings())
    {
        e = std::make_unique<engine::Engine> (rom ? rom->data() : nullptr, rom ? rom->size() : 0, defaultRecipe (rate),
                                              workers, std::move (make));
        e->prepare (rate, settings);
    }

    // Runs `total` samples in blocks of `block`; returns the main output. With `voices`, the eleven
    // voice outputs are offered and kept.
    std::vector<float> run (int total, int block, const std::vector<Note>& notes = {},
                            std::vector<std::vector<float>>* voices = nullptr)
    {
        std::vector<float> out;
        out.reserve (static_cast<size_t> (total));
        if (voices)
            voices->assign (kVoiceCount, {});
        for (int start = 0; start < total; start += block)
        {
            const int n = std::min (block, total - start);
            buffers (n);
            std::vector<engine::NoteEvent> events;
            for (const auto& e : notes)
                if (e.sample >= start && e.sample < start + n)
                    events.push_back ({ e.sample - start, e.note, e.velocity });
            e->process (settings, events.data(), int (events.size()), main.data(), voices ? outs.data() : nullptr, n);
            out.insert (out.end(), main.begin(), main.begin() + n);
            if (voices)
                for (size_t v = 0; v < kVoiceCount; ++v)
                    (*voices)[v].insert ((*voices)[v].end(), multi[v].begin(), multi[v].begin() + n);
        }
        return out;
    }

    // Sizes the block buffers (outside any allocation count).
    void buffers (int n)
    {
        main.assign (static_cast<size_t> (n), 0.0f);
        for (size_t v = 0; v < kVoiceCount; ++v)
        {
            multi[v].assign (static_cast<size_t> (n), 0.0f);
            outs[v] = multi[v].data();
        }
    }

    std::unique_ptr<engine::Engine> e;
    engine::Settings settings;
    std::vector<float> main;
    std::array<std::vector<float>, kVoiceCount> multi;
    std::array<float*, kVoiceCount> outs {};
};

} // namespace tr808::test
