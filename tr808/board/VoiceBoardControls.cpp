// Controls, trigger lines, trims and cables. Prepare binds the panel's controls to their circuits by
// name; the setters, between renders on the render thread, then write them by index and allocate
// nothing. Nothing is written while the board is not prepared.

#include "tr808/board/detail/VoiceBoardImpl.h"
#include "tr808/panel/PanelTable.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

namespace tr808::board
{

namespace
{

// Whether each switch that puts a circuit in its voice's place puts unit `unit` in the clap's.
constexpr bool swapsOnlyTheClapFor (int unit)
{
    for (const SwitchRow& row : kSwitchTable)
        if (row.circuit != nullptr)
        {
            if (row.voice != Voice::Cp)
                return false;
            // The circuit named, as circuitNamed finds it; compared by unit, not by pointer, so
            // that the check stays a constant expression under the sanitizers too.
            bool isUnit = false;
            for (const CircuitRow& c : kCircuits)
                if (std::string_view (row.circuit) == c.owner || std::string_view (row.circuit) == c.netlist)
                {
                    isUnit = c.unit == unit;
                    break;
                }
            if (! isUnit)
                return false;
        }
    return true;
}

void bindBlock (ControlBindings& to, size_t h, Unit* unit, Block& block, const std::string& control)
{
    if (const auto it = block.controlIndex.find (control); it != block.controlIndex.end())
        to.add (h, unit, block, it->second);
}
} // namespace

// Handle h to `control` on every circuit that drives voice v's jack: the hats' one for both hats, the
// clap's and the maracas' for the clap.
void VoiceBoardImpl::bindVoice (ControlBindings& to, size_t h, Voice v, const std::string& control)
{
    const int jack = jackSignals[static_cast<size_t> (v)];
    for (Unit& u : units)
        if (std::find (u.jackSignals.begin(), u.jackSignals.end(), jack) != u.jackSignals.end())
            for (Block& b : u.blocks)
                bindBlock (to, h, &u, b, control);
}

// Handle h to `control` on the board circuits (the accent's, the mix's ...) that have it.
void VoiceBoardImpl::bindBoard (ControlBindings& to, size_t h, const std::string& control)
{
    for (Block& b : boardBlocks)
        bindBlock (to, h, nullptr, b, control);
}

void VoiceBoardImpl::bindControls (const Controls& controls, const Calibration& cal)
{
    knobBindings.reset (kKnobTable.size());
    for (size_t k = 0; k < kKnobTable.size(); ++k)
    {
        const KnobRow& row = kKnobTable[k];
        if (row.voice)
            bindVoice (knobBindings, k, *row.voice, row.control);
        else
            bindBoard (knobBindings, k, row.control);
        knobCurves[k] = cal.curve (row.id);
    }
    switchBindings.reset (kSwitchTable.size());
    for (size_t i = 0; i < kSwitchTable.size(); ++i)
        if (kSwitchTable[i].control != nullptr)
            bindVoice (switchBindings, i, kSwitchTable[i].voice, kSwitchTable[i].control);
    plugBindings.reset (kVoiceCount);
    for (size_t v = 0; v < kVoiceCount; ++v)
    {
        const std::string own = std::string ("plug_") + kVoiceNames[v];
        bindBoard (plugBindings, v, own);
        bindVoice (plugBindings, v, Voice (v), own);
        bindVoice (plugBindings, v, Voice (v), "plug");
    }
    offsetBinding.reset (1);
    bindVoice (offsetBinding, 0, Voice::Cp, "offset");

    applyControls (controls, nullptr);
    offsetBinding.write (0, cal.cpOffset);
}

void VoiceBoardImpl::applyControls (const Controls& c, const Controls* before) noexcept
{
    // The one circuit that takes a voice's place: the maracas, in the clap's job row.
    static_assert (swapsOnlyTheClapFor (kMaracas), "the board puts only the maracas in a voice's place");
    for (const SwitchRow& row : kSwitchTable)
        if (row.circuit != nullptr)
            maracas = c.*row.member;
    if (! ready)
        return;
    for (size_t k = 0; k < kKnobTable.size(); ++k)
    {
        const KnobRow& row = kKnobTable[k];
        const double x = c.*row.member;
        if (before == nullptr || x != before->*row.member)
            knobBindings.write (k, row.curved ? Calibration::turn (knobCurves[k], x) : x);
    }
    for (size_t i = 0; i < kSwitchTable.size(); ++i)
    {
        const bool on = c.*kSwitchTable[i].member;
        if (kSwitchTable[i].control != nullptr && (before == nullptr || on != before->*kSwitchTable[i].member))
            switchBindings.write (i, on ? 1.0 : 0.0);
    }
}

void VoiceBoardImpl::applyPlug (int v, bool plugged) noexcept
{
    if (ready)
        plugBindings.write (static_cast<size_t> (v), plugged ? 1.0 : 0.0);
}

void VoiceBoardImpl::setOscillators (const Calibration& cal, double rate, bool all)
{
    const double groupRate = rate * group;
    for (size_t i = 0; i < (all ? oscillators.size() : 2); ++i)
    {
        oscillators[i].increment = cal.oscillatorHz[i] / groupRate;
        oscillators[i].duty = cal.oscillatorDuty;
    }
}

void VoiceBoardImpl::setNoiseScale (double noiseRms, double rate)
{
    noiseScale = noNoise ? 0.0 : std::sqrt (rate * 0.5) * noiseRms / kNoiseGain;
}

void VoiceBoardImpl::setControls (const Controls& controls)
{
    if (controls == appliedControls)
        return;
    applyControls (controls, &appliedControls);
    appliedControls = controls;
}

void VoiceBoardImpl::setLines (bool mono, std::uint16_t word)
{
    applyLines (mono, word);
}

void VoiceBoardImpl::applyLines (bool mono, std::uint16_t word)
{
    if (mono && ! monoInput)
        monostableLeft = calibration.monostableMs * 0.001;
    monoInput = mono;
    lines = word;
    paused = false;
}

void VoiceBoardImpl::setTrims (double tm1Hz, double tm2Hz, double noiseRms, double cpOffset)
{
    calibration.oscillatorHz[0] = tm1Hz;
    calibration.oscillatorHz[1] = tm2Hz;
    calibration.noiseRms = noiseRms;
    calibration.cpOffset = cpOffset;
    setOscillators (calibration, internalRate, false);
    setNoiseScale (noiseRms, internalRate);
    if (ready)
        offsetBinding.write (0, cpOffset);
}

void VoiceBoardImpl::setPlugged (Voice v, bool plugged)
{
    if (int (v) < 0 || int (v) >= kVoiceCount)
        return;
    pluggedJacks[static_cast<size_t> (v)] = plugged;
    applyPlug (int (v), plugged);
}

} // namespace tr808::board
