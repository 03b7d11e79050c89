/*
 * Audio-thread side of the processor: each block turns its MIDI into a note list and controller
 * posts, gathers parameters, trimmers and host position into one Settings, and has the engine
 * render. handleMidi runs before settingsFromParameters, so a controller move sounds in the block
 * that brings it. The controller slots are shared with the message thread through atomics, the
 * trimmer parts through a try-lock. The engine writes one channel per bus, and processBlock copies
 * it to the others afterwards.
 */
#include "tr808/processor/TR808Processor.h"

#include "tr808/machine/TempoClock.h"

#include <cmath>

using tr808::Trimmer;

namespace
{
int selector(const std::atomic<float>* value, int highest)
{
    const float v = value->load();
    // Written as a negated test so that NaN also lands on 0 before the int conversion; a fraction
    // truncates, 2.9 to 2.
    if (!(v > 0.0f))
        return 0;
    return std::min(int(v), highest);
}

bool on(const std::atomic<float>* value)
{
    return value->load() > 0.5f;
}

bool goodRate(double rate)
{
    // NaN fails the comparison, infinity the second test.
    return rate > 0.0 && std::isfinite(rate);
}
}

void TR808Processor::prepareToPlay(double rate, int)
{
    const juce::ScopedLock lock(getCallbackLock());
    // A rate that fails the test leaves the last good sampleRate in place.
    if (goodRate(rate))
        sampleRate = rate;
    engine->prepare(rate, settingsFromParameters());
    setLatencySamples(engine->latencySamples());
    // A JUCE timer needs the message manager; without one the poll is not started.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        controllerPoll.startTimer(30);
    audioPrepared = true;
}

tr808::engine::Settings TR808Processor::settingsFromParameters()
{
    tr808::engine::Settings s;
    for (size_t i = 0; i < knobValues.size(); ++i)
    {
        // A controller's value until the message thread has set the parameter to it.
        const auto& slot = controllerSlots[i];
        // The two counts differ while a posted move has not reached its parameter. With controller
        // value 64 the knob reads 64/127, about 0.504, instead of the parameter's old value.
        const bool pending = slot.applied.load(std::memory_order_acquire) != slot.posted.load(std::memory_order_relaxed);
        s.controls.*(tr808::kKnobTable[i].member) =
            double(pending ? slot.value.load(std::memory_order_relaxed) : knobValues[i]->load());
    }
    for (size_t i = 0; i < switchValues.size(); ++i)
        s.controls.*(tr808::kSwitchTable[i].member) = on(switchValues[i]);

    // The trimmers: their values follow from the serial's parts, taken over without waiting.
    const int edition = trimsEdition.load();
    bool fresh = false;
    if (edition != seenEdition)
    {
        // Never waits on the audio thread. When the lock is taken, seenEdition stays behind, so
        // the old parts serve this block and the next call tries again.
        const juce::SpinLock::ScopedTryLockType lock(trimLock);
        if (lock.isLocked())
        {
            trimAudio = trimShared;
            seenEdition = edition;
            fresh = true;
        }
    }
    std::array<float, 6> rotations{};
    for (size_t i = 0; i < rotations.size(); ++i)
    {
        rotations[i] = trimParams[i]->load();
        // One moved trimmer is enough to recompute the whole set below; otherwise the cached
        // fields are reused.
        fresh = fresh || !(rotations[i] == lastRotations[i]);
    }
    if (fresh)
    {
        const auto value = [&](Trimmer t) {
            return trimmedValue(t, rotations[static_cast<size_t>(t)], trimAudio.parts, trimAudio.unit);
        };
        trimValues = {value(Trimmer::Cb1), value(Trimmer::Cb2), value(Trimmer::Noise), value(Trimmer::Cp)};
        intPeriod = value(Trimmer::Int);
        intLow = tr808::intClockLow(rotations[static_cast<size_t>(Trimmer::Int)], trimAudio.parts);
        tempoTrim = rotations[static_cast<size_t>(Trimmer::Tempo)];
        // Compared as floats, the type the parameter holds; the result picks the bpm overload
        // below.
        tempoAtFactory = rotations[static_cast<size_t>(Trimmer::Tempo)] == float(trimAudio.unit.rotation[static_cast<size_t>(Trimmer::Tempo)]);
        lastRotations = rotations;
    }
    s.trims = trimValues;
    s.intPeriod = intPeriod;
    s.intLow = intLow;

    const double tempo = tempoValue->load(), fine = fineValue->load();
    s.bpm = tempoAtFactory ? tr808::TempoClock::bpm(tempo, fine) : tr808::TempoClock::bpm(tempo, fine, tempoTrim);
    // The second argument is the highest index, not a count: mode runs from 0 to 5.
    s.mode = selector(modeValue, 5);
    s.instrument = selector(instrumentValue, 11);
    s.autoFill = selector(autofillValue, 5);
    s.variation = selector(variationValue, 2);
    s.prescale = selector(prescaleValue, 3);
    s.ifVariation = on(ifvariationValue);
    s.sync = on(syncValue);
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
        {
            // Tells only that a position was given: a missing tempo or beat position still arrives
            // as 0.0.
            s.hostKnown = true;
            s.hostBpm = position->getBpm().orFallback(0.0);
            s.hostPpq = position->getPpqPosition().orFallback(0.0);
            s.hostPlaying = position->getIsPlaying();
        }
    return s;
}

// Note-ons for the engine; controllers move their knobs at once and are posted for the message thread.
void TR808Processor::handleMidi(const juce::MidiBuffer& midi, int n)
{
    noteCount = 0;
    for (const auto metadata : midi)
    {
        // Shorter messages have no third byte to read.
        if (metadata.numBytes < 3)
            continue;
        // Drops the channel, so 0x93 counts as 0x90 and every channel plays alike.
        const int status = metadata.data[0] & 0xF0;
        const int number = metadata.data[1] & 0x7F;
        const int value = metadata.data[2] & 0x7F;
        // A note-on with velocity 0 is a note-off in MIDI and is ignored.
        if (status == 0x90 && value > 0)
        {
            // Notes at or past the block's end, or beyond the array's capacity, are dropped;
            // negative positions move to 0.
            if (metadata.samplePosition < n && noteCount < int(notes.size()))
                notes[static_cast<size_t>(noteCount++)] = {std::max(metadata.samplePosition, 0), number, value};
        }
        else if (status == 0xB0)
            for (size_t i = 0; i < tr808::kKnobTable.size(); ++i)
                if (tr808::kKnobTable[i].controller == number)
                {
                    // The loop does not stop at a match, so knobs sharing a controller number all
                    // move. Sample positions are ignored: the last value in the block wins.
                    auto& slot = controllerSlots[i];
                    slot.value.store(float(value) / 127.0f, std::memory_order_relaxed);
                    // Released after the value, so a thread that acquires the new count also sees
                    // its value. The separate load and store rely on there being a single writer.
                    slot.posted.store(slot.posted.load(std::memory_order_relaxed) + 1, std::memory_order_release);
                }
    }
}

void TR808Processor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    if (isSuspended())
    {
        buffer.clear();
        midi.clear();
        return;
    }
    juce::ScopedNoDenormals noDenormals;

    handleMidi(midi, n);
    const auto settings = settingsFromParameters();

    float* main = buffer.getNumChannels() > 0 ? buffer.getWritePointer(0) : nullptr;
    std::array<float*, tr808::kVoiceCount> outs{};
    for (int v = 0; v < tr808::kVoiceCount; ++v)
        if (v + 1 < getBusCount(false))
        {
            // Voice v owns output bus v + 1, since bus 0 is the main one. A bus without channels,
            // or outside the buffer, leaves its entry null.
            const int channels = getChannelCountOfBus(false, v + 1);
            const int first = getChannelIndexInProcessBlockBuffer(false, v + 1, 0);
            if (channels > 0 && first + channels <= buffer.getNumChannels())
            {
                outs[static_cast<size_t>(v)] = buffer.getWritePointer(first);
                // The engine gets only the bus's first channel, so the rest would keep stale
                // input.
                for (int c = 1; c < channels; ++c)
                    buffer.clear(first + c, 0, n);
            }
        }
    engine->process(settings, notes.data(), noteCount, main, outs.data(), n);
    // Null only when the buffer has no channels, so no voice bus has anything to copy either.
    if (main == nullptr)
        return;

    // The main bus's other channels, and channel 1 of stereo voice buses.
    const int mainChannels = std::min(buffer.getNumChannels(), getChannelCountOfBus(false, 0));
    if (mainChannels >= 2 && n >= 1 && !buffer.hasBeenCleared())
        for (int c = 1; c < mainChannels; ++c)
            buffer.copyFrom(c, 0, buffer, 0, 0, n);
    // A non-null entry means the bus range was checked above. An unplugged voice's second channel
    // keeps its zeros.
    for (int v = 0; v < tr808::kVoiceCount; ++v)
        if (outs[static_cast<size_t>(v)] != nullptr && engine->plugged(tr808::Voice(v)) && getChannelCountOfBus(false, v + 1) >= 2)
        {
            const int first = getChannelIndexInProcessBlockBuffer(false, v + 1, 0);
            buffer.copyFrom(first + 1, 0, buffer, first, 0, n);
        }
}
