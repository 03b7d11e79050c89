// Controls, trigger lines, trims and cables.

#include "tr808/board/Environment.h"
#include "tr808/board/detail/VoiceBoardImpl.h"

#include <cmath>

namespace tr808
{

namespace
{

constexpr const char* kPlug[kVoiceCount] = { "plug_bd", "plug_sd", "plug_lt", "plug_mt", "plug_ht", "plug_rs",
                                             "plug_cp", "plug_cb", "plug_cy", "plug_oh", "plug_ch" };

// A knob member, the unit it reaches (-1: the accent block) and its netlist control.
struct BoardKnobRow
{
    double Controls::*member;
    const char* name;
    int unit;
    const char* control;
};

constexpr BoardKnobRow kKnobs[] = {
    { &Controls::accent, "accent", -1, "accent" },    { &Controls::bdLevel, "bdLevel", 0, "level" },
    { &Controls::bdTone, "bdTone", 0, "tone" },       { &Controls::bdDecay, "bdDecay", 0, "decay" },
    { &Controls::sdLevel, "sdLevel", 1, "level" },    { &Controls::sdTone, "sdTone", 1, "tone" },
    { &Controls::sdSnappy, "sdSnappy", 1, "snappy" }, { &Controls::ltLevel, "ltLevel", 2, "level" },
    { &Controls::ltTuning, "ltTuning", 2, "tuning" }, { &Controls::mtLevel, "mtLevel", 3, "level" },
    { &Controls::mtTuning, "mtTuning", 3, "tuning" }, { &Controls::htLevel, "htLevel", 4, "level" },
    { &Controls::htTuning, "htTuning", 4, "tuning" }, { &Controls::rsLevel, "rsLevel", 5, "level" },
    { &Controls::cpLevel, "cpLevel", 6, "level" },    { &Controls::cpLevel, "cpLevel", 11, "level" },
    { &Controls::cbLevel, "cbLevel", 7, "level" },    { &Controls::cyLevel, "cyLevel", 8, "level" },
    { &Controls::cyTone, "cyTone", 8, "tone" },       { &Controls::cyDecay, "cyDecay", 8, "decay" },
    { &Controls::ohLevel, "ohLevel", 9, "levelo" },   { &Controls::chLevel, "chLevel", 9, "levelc" },
    { &Controls::ohDecay, "ohDecay", 9, "decay" },
};

struct SwitchRow
{
    bool Controls::*member;
    int unit;
    const char* control;
};

constexpr SwitchRow kSwitches[] = {
    { &Controls::ltConga, 2, "conga" },
    { &Controls::mtConga, 3, "conga" },
    { &Controls::htConga, 4, "conga" },
    { &Controls::rsClaves, 5, "claves" },
};
} // namespace

void VoiceBoard::Impl::applyControls (const Controls& c, const Calibration& cal)
{
    for (const BoardKnobRow& row : kKnobs)
    {
        const double value = cal.knob (row.name, c.*row.member);
        if (row.unit < 0)
            accentBlock.set (row.control, value);
        else
            units[static_cast<size_t> (row.unit)].set (row.control, value);
        if (row.member == &Controls::cpLevel && row.unit == 6)
            units[6].set ("offset", cal.cpOffset);
    }
    for (const SwitchRow& row : kSwitches)
        units[static_cast<size_t> (row.unit)].set (row.control, c.*row.member ? 1.0 : 0.0);
    mixBlock.set ("volume", c.volume);
    maracas = c.cpMaracas;
}

void VoiceBoard::Impl::applyPlug (int v, bool plugged)
{
    const double x = plugged ? 1.0 : 0.0;
    mixBlock.set (kPlug[v], x);
    if (v == 9 || v == 10)
        units[kHats].set (kPlug[v], x);
    else
    {
        units[static_cast<size_t> (v)].set ("plug", x);
        if (v == 6)
            units[kMaracas].set ("plug", x);
    }
}

void VoiceBoard::Impl::setOscillators (const Calibration& cal, double rate, bool all)
{
    const double groupRate = rate * group;
    for (size_t i = 0; i < (all ? oscillators.size() : 2); ++i)
    {
        oscillators[i].increment = cal.oscillatorHz[i] / groupRate;
        oscillators[i].duty = cal.oscillatorDuty;
    }
}

void VoiceBoard::Impl::setNoiseScale (double noiseRms, double rate)
{
    noiseScale = noNoise ? 0.0 : std::sqrt (rate * 0.5) * noiseRms / board::kNoiseGain;
}

void VoiceBoard::setControls (const Controls& controls)
{
    appliedControls = controls;
    impl->applyControls (controls, calibration);
}

void VoiceBoard::setLines (bool mono, std::uint16_t lines)
{
    impl->applyLines (mono, lines);
}

void VoiceBoard::Impl::applyLines (bool mono, std::uint16_t word)
{
    if (mono && ! monoInput)
        monostableLeft = board->calibration.monostableMs * 0.001;
    monoInput = mono;
    lines = word;
    paused = false;
}

void VoiceBoard::setTrims (double tm1Hz, double tm2Hz, double noiseRms, double cpOffset)
{
    calibration.oscillatorHz[0] = tm1Hz;
    calibration.oscillatorHz[1] = tm2Hz;
    calibration.noiseRms = noiseRms;
    calibration.cpOffset = cpOffset;
    impl->setOscillators (calibration, internalRate, false);
    impl->setNoiseScale (noiseRms, internalRate);
    impl->units[6].set ("offset", cpOffset);
}

void VoiceBoard::setPlugged (Voice v, bool plugged)
{
    if (int (v) < 0 || int (v) >= kVoiceCount)
        return;
    pluggedJacks[static_cast<size_t> (v)] = plugged;
    impl->applyPlug (int (v), plugged);
}

double VoiceBoard::voiceOut (Voice v) const
{
    return impl->jackLevels[static_cast<size_t> (v)];
}

double VoiceBoard::tp4PerNoiseRms() const
{
    return impl->tp4PerNoise;
}

} // namespace tr808
