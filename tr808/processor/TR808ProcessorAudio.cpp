#include "tr808/processor/TR808Processor.h"

#include <cmath>

using tr808::Trimmer;

namespace
{
// Trigger-line bits of the general MIDI drum notes 35 to 75 (0: not played).
constexpr std::uint16_t noteMask(int note)
{
    switch (note)
    {
    case 35: case 36: return 0x001;
    case 38: case 40: return 0x002;
    case 41: case 43: case 64: return 0x004;
    case 45: case 47: case 63: return 0x008;
    case 48: case 50: case 62: return 0x010;
    case 37: case 75: return 0x020;
    case 39: case 70: return 0x040;
    case 56: return 0x080;
    case 49: case 57: return 0x100;
    case 46: return 0x200;
    case 42: case 44: return 0x400;
    default: return 0;
    }
}

struct ControllerRow
{
    int controller;
    const char* id;
};

// MIDI controllers to knob parameters.
constexpr ControllerRow kMap[] = {
    {71, "ac_level"},  {21, "bd_tone"},   {23, "bd_decay"},  {24, "bd_level"}, {25, "sd_tone"},
    {26, "sd_snappy"}, {29, "sd_level"},  {46, "lt_tuning"}, {48, "lt_level"}, {49, "mt_tuning"},
    {51, "mt_level"},  {52, "ht_tuning"}, {54, "ht_level"},  {57, "rs_level"}, {60, "cp_level"},
    {63, "ch_level"},  {81, "oh_decay"},  {82, "oh_level"},  {83, "cy_tone"},  {84, "cy_decay"},
    {85, "cy_level"},  {88, "cb_level"},  {7, "volume"},
};

int selector(const std::atomic<float>* value, int highest)
{
    const float v = value->load();
    if (!(v > 0.0f))
        return 0;
    return std::min(int(v), highest);
}

bool on(const std::atomic<float>* value)
{
    return value->load() > 0.5f;
}
}

tr808::Controls TR808Processor::controlsFromParameters() const
{
    tr808::Controls c;
    for (const auto& k : knobs)
        c.*(k.member) = double(k.value->load());
    c.ltConga = on(lcValue);
    c.mtConga = on(mcValue);
    c.htConga = on(hcValue);
    c.rsClaves = on(clValue);
    c.cpMaracas = on(maValue);
    return c;
}

void TR808Processor::prepareToPlay(double rate, int)
{
    const juce::ScopedLock lock(getCallbackLock());
    sampleRate = rate;
    lastControls = controlsFromParameters();
    voiceBoard.setControls(lastControls);
    if (workers == nullptr)
        startPool();
    voiceBoard.prepare(rate);
    cpuPulse = 0;
    midiPulse = 0;
    midiEdge = false;
    sleeping = false;
    lastStrobes = machine.strobes;
    setLatencySamples(0);
}

void TR808Processor::applyTrimmers(const std::array<float, 6>& values)
{
    const auto at = [&](Trimmer t) { return values[size_t(t)]; };
    voiceBoard.setTrims(trimmedValue(Trimmer::Cb1, at(Trimmer::Cb1)), trimmedValue(Trimmer::Cb2, at(Trimmer::Cb2)),
                        trimmedValue(Trimmer::Noise, at(Trimmer::Noise)), trimmedValue(Trimmer::Cp, at(Trimmer::Cp)));
    applyIntClock(at(Trimmer::Int));
    tempoTrim = at(Trimmer::Tempo);
    tempoAtFactory = at(Trimmer::Tempo) == float(unitTrim.rotation[size_t(Trimmer::Tempo)]);
    lastTrims = values;
    sleeping = false;
}

void TR808Processor::handleMidi(const juce::MidiMessage& message)
{
    if (message.isNoteOn())
    {
        const auto mask = noteMask(message.getNoteNumber());
        if (mask == 0)
            return;
        const int near = int(sampleRate * 0.001) - 1;
        const std::uint16_t keep = (midiPulse >= 1 && midiPulse >= near) ? midiLines : 0;
        midiLines = std::uint16_t(mask | keep | (message.getVelocity() >= 100 ? 0x800 : 0));
        midiPulse = triggerHold();
        midiEdge = false;
        return;
    }
    if (message.isController())
        for (const auto& row : kMap)
            if (row.controller == message.getControllerNumber())
                if (auto* p = parameters.getParameter(row.id))
                    p->setValueNotifyingHost(float(message.getControllerValue()) / 127.0f);
}

void TR808Processor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedLock lock(getCallbackLock());
    const int n = buffer.getNumSamples();
    if (isSuspended())
    {
        buffer.clear();
        midi.clear();
        return;
    }
    juce::ScopedNoDenormals noDenormals;

    // Probe change.
    if (probeChanged.exchange(false))
    {
        std::array<juce::String, 2> names;
        {
            const juce::SpinLock::ScopedLockType probe(probeLock);
            names = probeNames;
        }
        probeActive = false;
        for (size_t i = 0; i < 2; ++i)
        {
            std::string boardName;
            if (names[i] == "tp2")
                probeKind[i] = 2;
            else if (names[i] == "tp3")
                probeKind[i] = 3;
            else
            {
                probeKind[i] = 0;
                boardName = names[i].toStdString();
            }
            voiceBoard.setProbe(int(i), boardName);
        }
        probeActive = names[0].isNotEmpty() || names[1].isNotEmpty();
        if (probeActive)
            sleeping = false;
    }
    if (probeActive)
        for (auto& tp : testPoints)
            if (tp.size() < size_t(n))
                tp.resize(size_t(n));

    // Trimmers.
    std::array<float, 6> trims{};
    bool trimsMoved = false;
    for (size_t i = 0; i < trims.size(); ++i)
    {
        trims[i] = trimParams[i]->load();
        trimsMoved = trimsMoved || !(trims[i] == lastTrims[i]);
    }
    if (trimsMoved)
        applyTrimmers(trims);

    // Knobs and switches.
    const auto controls = controlsFromParameters();
    if (!(controls == lastControls))
    {
        voiceBoard.setControls(controls);
        lastControls = controls;
        sleeping = false;
    }

    // Power.
    const bool powered = power.load();
    if (powered && !wasPowered)
    {
        machine.powerOn();
        voiceBoard.coldStart();
        running = false;
        cpuPulse = midiPulse = 0;
        midiLines = 0;
        midiEdge = sleeping = false;
        voiceBoard.setLines(false, 0);
        lastStrobes = machine.strobes;
    }
    wasPowered = powered;

    // Own tempo and the host's transport.
    const double tempo = tempoValue->load(), fine = fineValue->load();
    const double ownBpm = tempoAtFactory ? tr808::TempoClock::bpm(tempo, fine)
                                         : tr808::TempoClock::bpm(tempo, fine, tempoTrim);
    const bool syncOn = on(syncValue);
    bool synced = false, ownClock = true;
    double ppq = 0.0, bpm = ownBpm;
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
        {
            if (syncOn && position->getBpm())
                bpm = *position->getBpm();
            ppq = position->getPpqPosition().orFallback(0.0);
            if (syncOn && powered && position->getIsPlaying())
            {
                synced = true;
                if (!wasSynced)
                    running = false;
                ownClock = false;
            }
        }
    wasSynced = synced;

    // Panel keys.
    {
        const juce::SpinLock::ScopedLockType keys(keyLock);
        for (const auto& e : keyQueue)
        {
            if (e.id >= 0 && e.id < 16)
                machine.keys[size_t(e.id)] = e.down;
            else if (e.id == 16)
                machine.clearKey = e.down;
            else if (e.id == 17)
            {
                if (e.down && ownClock && powered && romPresent)
                    running = !running;
            }
            else if (e.id == 18)
                tapKey = e.down;
        }
        keyQueue.clear();
    }

    // Selectors.
    machine.mode = std::uint8_t(selector(modeValue, 5));
    machine.instrument = selector(instrumentValue, 11);
    machine.autoFill = std::uint8_t(selector(autofillValue, 5));
    machine.variation = std::uint8_t(selector(variationValue, 2));
    machine.prescale = selector(prescaleValue, 3);
    machine.ifVariation = on(ifvariationValue);
    const bool machineRunning = synced || running;

    // Pads, as notes on channel 10 while the power is on.
    {
        const juce::SpinLock::ScopedLockType pads(padLock);
        if (powered)
            for (const auto& [note, velocity] : padQueue)
                handleMidi(juce::MidiMessage::noteOn(10, note & 0x7F, juce::uint8(juce::jlimit(1, 127, velocity))));
        padQueue.clear();
    }

    // Outputs.
    float* main = buffer.getNumChannels() > 0 ? buffer.getWritePointer(0) : nullptr;
    for (int v = 0; v < tr808::kVoiceCount; ++v)
    {
        const bool cable = plugged[size_t(v)].load();
        if (cable != voiceBoard.pluggedJacks[size_t(v)])
        {
            voiceBoard.setPlugged(tr808::Voice(v), cable);
            sleeping = false;
        }
        voiceOuts[size_t(v)] = nullptr;
        if (v + 1 < getBusCount(false))
        {
            const int channels = getChannelCountOfBus(false, v + 1);
            const int first = getChannelIndexInProcessBlockBuffer(false, v + 1, 0);
            if (channels > 0 && first + channels <= buffer.getNumChannels())
            {
                if (cable)
                    voiceOuts[size_t(v)] = buffer.getWritePointer(first);
                else
                    for (int c = 0; c < channels; ++c)
                        buffer.clear(first + c, 0, n);
            }
        }
    }
    if (main == nullptr)
        return;

    // Sample by sample: MIDI, clocks, the machine, and trigger pulses on the board.
    const int hold = triggerHold();
    auto event = midi.cbegin();
    const auto events = midi.cend();
    int renderedTo = 0;
    for (int j = 0; j < n; ++j)
    {
        for (; event != events && (*event).samplePosition <= j; ++event)
            if (powered)
                handleMidi((*event).getMessage());

        const bool ownLevel = powered && tempoClock.advance(1.0 / sampleRate, ownBpm, running);
        bool clock = ownLevel;
        if (!ownClock)
        {
            const double x = 24.0 * (ppq + j * bpm / 60.0 / sampleRate) - 24.0 * bpm * 0.002 / 60.0;
            clock = x - std::floor(x) < 0.5;
        }

        bool edge = false;
        if (powered && romPresent)
        {
            machine.running = machineRunning;
            machine.clock = clock;
            machine.tap = tapKey;
            machine.tick(sampleRate);
            if (machine.strobes != lastStrobes)
            {
                lastStrobes = machine.strobes;
                cpuPulse = hold;
                edge = true;
            }
        }

        if (probeActive && (probeKind[0] != 0 || probeKind[1] != 0))
        {
            double phase = machine.intPhase;
            if (powered && !romPresent)
            {
                tpPhase += 1.0 / sampleRate;
                if (tpPhase >= machine.intPeriod)
                    tpPhase -= machine.intPeriod;
                phase = tpPhase;
            }
            const float intLevel = powered && phase >= machine.intLow ? 5.0f : 0.0f;
            for (size_t i = 0; i < 2; ++i)
                testPoints[i][size_t(j)] = probeKind[i] == 2 ? intLevel : (probeKind[i] == 3 && ownLevel ? 5.0f : 0.0f);
        }

        if (midiPulse > 0 && !midiEdge)
        {
            midiEdge = true;
            edge = true;
        }
        if (midiPulse <= 0 && cpuPulse <= 0 && !edge)
            continue;

        if (j > renderedTo)
            renderBoard(main + renderedTo, j - renderedTo, renderedTo);
        renderedTo = j;
        const std::uint16_t lines = std::uint16_t((cpuPulse > 0 ? machine.lines : 0) | (midiPulse > 0 ? midiLines : 0));
        voiceBoard.setLines(edge, lines);
        if (edge)
            sleeping = false;

        if (cpuPulse > 0)
            --cpuPulse;
        if (midiPulse > 0 && --midiPulse == 0)
        {
            midiLines = 0;
            midiEdge = false;
        }
        if (cpuPulse <= 0 && midiPulse <= 0)
        {
            renderBoard(main + renderedTo, j + 1 - renderedTo, renderedTo);
            renderedTo = j + 1;
            voiceBoard.setLines(false, 0);
        }
    }
    if (n > renderedTo)
        renderBoard(main + renderedTo, n - renderedTo, renderedTo);

    // Gain ramp over 5 ms towards 1 with the power on, 0 with it off.
    const float target = powered ? 1.0f : 0.0f;
    if (!(powered && gain >= 1.0f))
    {
        const float step = float(1.0 / (sampleRate * 0.005));
        for (int i = 0; i < n; ++i)
        {
            gain = gain < target ? std::min(target, gain + step) : std::max(target, gain - step);
            main[i] *= gain;
            for (auto* out : voiceOuts)
                if (out != nullptr)
                    out[i] *= gain;
        }
    }

    if (!sleeping && !probeActive && cpuPulse == 0 && midiPulse == 0 && voiceBoard.asleep())
        sleeping = true;

    // The main bus's other channels, and channel 1 of stereo voice buses.
    const int mainChannels = std::min(buffer.getNumChannels(), getChannelCountOfBus(false, 0));
    if (mainChannels >= 2 && n >= 1 && !buffer.hasBeenCleared())
        for (int c = 1; c < mainChannels; ++c)
            buffer.copyFrom(c, 0, buffer, 0, 0, n);
    for (int v = 0; v < tr808::kVoiceCount; ++v)
        if (voiceOuts[size_t(v)] != nullptr && getChannelCountOfBus(false, v + 1) >= 2)
        {
            const int first = getChannelIndexInProcessBlockBuffer(false, v + 1, 0);
            buffer.copyFrom(first + 1, 0, buffer, first, 0, n);
        }

    // The panel's snapshot.
    Lights next;
    if (powered && romPresent)
    {
        std::copy(machine.ledLevel.begin(), machine.ledLevel.end(), next.ledLevels.begin());
        std::copy(machine.sideLevel.begin(), machine.sideLevel.end(), next.ledLevels.begin() + 16);
    }
    if (powered && !sleeping)
        for (int v = 0; v < tr808::kVoiceCount; ++v)
            next.voiceLevels[size_t(v)] = float(std::abs(voiceBoard.voiceOut(tr808::Voice(v))));
    next.running = machineRunning && powered;
    next.hostSynced = synced;
    next.powered = powered;
    next.bpm = bpm;
    {
        const juce::SpinLock::ScopedLockType publish(lightsLock);
        lights = next;
    }
}

void TR808Processor::renderBoard(float* main, int n, int offset)
{
    std::array<float*, tr808::kVoiceCount> outs{};
    bool any = false;
    for (size_t v = 0; v < outs.size(); ++v)
        if (voiceOuts[v] != nullptr)
        {
            outs[v] = voiceOuts[v] + offset;
            any = true;
        }
    if (sleeping)
    {
        std::fill(main, main + n, 0.0f);
        for (auto* out : outs)
            if (out != nullptr)
                std::fill(out, out + n, 0.0f);
        return;
    }
    voiceBoard.render(main, n, any ? outs.data() : nullptr);
    if (!probeActive || !probeRings.allocated())
        return;

    const int k = voiceBoard.samplesPerHost;
    const int m = n * k;
    const std::uint32_t w = probeRings.writePosition();
    for (size_t r = 0; r < 2; ++r)
    {
        const float* board = probeKind[r] == 0 ? voiceBoard.probeSamples(int(r)) : nullptr;
        for (int i = 0; i < m; ++i)
            probeRings.put(int(r), w + std::uint32_t(i),
                           probeKind[r] != 0 ? testPoints[r][size_t(offset + i / k)] : (board ? board[i] : 0.0f));
    }
    const std::uint16_t* gates = voiceBoard.gateSamples();
    for (int i = 0; i < m; ++i)
        probeRings.put(2, w + std::uint32_t(i), gates ? float(gates[i]) : 0.0f);
    probeRings.publish(w + std::uint32_t(m));
}
