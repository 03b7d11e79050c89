#include "tools/render/Render.h"

#include "shell/StateCheck.h"
#include "shell/files/BoundedRead.h"
#include "tr808/processor/TR808Processor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>

namespace tolvo::render
{
namespace
{
constexpr juce::int64 kMaxInputBytes = 16 << 20;

double number(const juce::String& option, const juce::String& text, double low, double high)
{
    const auto t = text.trim();
    if (t.isEmpty() || !t.containsOnly("-+.0123456789eE"))
        throw Failure(option.toStdString() + " wants a number, not \"" + text.toStdString() + "\"");
    const double v = t.getDoubleValue();
    if (!std::isfinite(v) || v < low || v > high)
        throw Failure(option.toStdString() + " " + text.toStdString() + " is outside " + juce::String(low).toStdString()
                      + " to " + juce::String(high).toStdString());
    return v;
}

int whole(const juce::String& option, const juce::String& text, int low, int high)
{
    const double v = number(option, text, low, high);
    if (v != std::floor(v))
        throw Failure(option.toStdString() + " wants a whole number, not \"" + text.toStdString() + "\"");
    return int(v);
}

juce::File fileArgument(const juce::String& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(text);
}

juce::MemoryBlock readInput(const juce::File& file, const char* what)
{
    juce::MemoryBlock bytes;
    if (!file.existsAsFile())
        throw Failure(std::string(what) + " " + file.getFullPathName().toStdString() + " does not exist");
    if (!tolvo::bounded::readFile(file, kMaxInputBytes, bytes))
        throw Failure(std::string(what) + " " + file.getFullPathName().toStdString() + " cannot be read");
    return bytes;
}

// A TR-808 state, bare or inside the shell's "TOLVO" state.
juce::MemoryBlock machineState(const juce::File& file)
{
    auto bytes = readInput(file, "the state file");
    if (tolvo::state::isSafeValueTree(bytes.getData(), bytes.getSize()))
    {
        const auto tree = juce::ValueTree::readFromData(bytes.getData(), bytes.getSize());
        if (tree.hasType("TOLVO") && tree.getProperty("machine").toString() == "tr808")
            if (const auto* inner = tree.getProperty("state").getBinaryData())
                bytes = *inner;
    }
    if (!TR808Processor::isStateBlob(bytes.getData(), bytes.getSize()))
        throw Failure("the state file " + file.getFullPathName().toStdString() + " is not a TR-808 state");
    return bytes;
}

// A transport that plays from the start at a fixed tempo.
struct HostClock : juce::AudioPlayHead
{
    double bpm = 120.0;
    double rate = 48000.0;
    juce::int64 sample = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(bpm);
        info.setIsPlaying(true);
        info.setTimeInSamples(sample);
        info.setTimeInSeconds(double(sample) / rate);
        info.setPpqPosition(double(sample) / rate * bpm / 60.0);
        return info;
    }
};

// A WAV file written to a temporary file (a random name, so that renders running at once never share one)
// and moved to its place only when everything succeeded.
struct WavOut
{
    WavOut(const juce::File& target, double rate, int channels)
        : target(target), temp(target, juce::File::createTempFile(".wav"))
    {
        auto stream = std::make_unique<juce::FileOutputStream>(temp.getFile());
        if (!stream->openedOk())
            throw Failure("cannot write " + temp.getFile().getFullPathName().toStdString());
        juce::WavAudioFormat wav;
        writer.reset(wav.createWriterFor(stream.get(), rate, unsigned(channels), 32, {}, 0));
        if (writer == nullptr)
            throw Failure("cannot write a WAV file at " + juce::String(rate).toStdString() + " Hz");
        stream.release();
    }
    ~WavOut() { writer.reset(); } // the temporary file deletes itself

    void write(const float* const* channels, int n)
    {
        if (!writer->writeFromFloatArrays(channels, int(writer->getNumChannels()), n))
            throw Failure("cannot write " + target.getFullPathName().toStdString());
    }

    void finish()
    {
        writer.reset();
        if (!temp.overwriteTargetFileWithTemporary())
            throw Failure("cannot write " + target.getFullPathName().toStdString());
    }

    juce::File target;
    juce::TemporaryFile temp;
    std::unique_ptr<juce::AudioFormatWriter> writer;
};
}

Options parse(const juce::StringArray& args)
{
    Options o;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        const auto value = [&]() -> juce::String {
            if (i + 1 >= args.size())
                throw Failure(a.toStdString() + " wants a value");
            return args[++i];
        };
        if (a == "--midi")
            o.midi = fileArgument(value());
        else if (a == "--seconds")
            o.seconds = number(a, value(), 0.001, 3600.0);
        else if (a == "--rate")
            o.rate = number(a, value(), 8000.0, 384000.0);
        else if (a == "--block")
            o.block = whole(a, value(), 1, 65536);
        else if (a == "--workers")
            o.workers = whole(a, value(), 0, 16);
        else if (a == "--multi")
            o.multi = fileArgument(value());
        else if (a == "--rom")
            o.rom = fileArgument(value());
        else if (a == "--key")
        {
            auto text = value();
            KeyPress k;
            if (text.endsWith(":up"))
            {
                k.down = false;
                text = text.dropLastCharacters(3);
            }
            if (!text.containsChar('@'))
                throw Failure("--key wants KEY@SECONDS or KEY@SECONDS:up, not \"" + text.toStdString() + "\"");
            k.key = whole(a, text.upToFirstOccurrenceOf("@", false, false), 0, 18);
            k.at = number(a, text.fromFirstOccurrenceOf("@", false, false), 0.0, 3600.0);
            o.keys.push_back(k);
        }
        else if (a == "--set")
        {
            const auto text = value();
            if (!text.containsChar('='))
                throw Failure("--set wants ID=VALUE, not \"" + text.toStdString() + "\"");
            o.settings.push_back({text.upToFirstOccurrenceOf("=", false, false),
                                  float(number(a, text.fromFirstOccurrenceOf("=", false, false), 0.0, 1.0))});
        }
        else if (a == "--state")
            o.state = fileArgument(value());
        else if (a == "--save-state")
            o.saveState = fileArgument(value());
        else if (a == "--sync")
            o.syncBpm = number(a, value(), 1.0, 999.0);
        else if (a.startsWith("-") && a.length() > 1)
            throw Failure("unknown option " + a.toStdString());
        else if (o.output != juce::File())
            throw Failure("one output file only, not also " + a.toStdString());
        else
            o.output = fileArgument(a);
    }
    if (o.output == juce::File())
        throw Failure("no output file given (tolvo-render [options] OUTPUT.wav)");
    return o;
}

void run(const Options& o)
{
    if (!o.output.getParentDirectory().isDirectory())
        throw Failure("the folder of " + o.output.getFullPathName().toStdString() + " does not exist");
    if (o.multi != juce::File() && !o.multi.isDirectory() && !o.multi.getParentDirectory().isDirectory())
        throw Failure("the folder " + o.multi.getFullPathName().toStdString() + " cannot be made");

    // Inputs first, so that a bad file costs no rendering.
    juce::MemoryBlock rom;
    if (o.rom != juce::File())
    {
        rom = readInput(o.rom, "the ROM");
        if (rom.getSize() != size_t(tr808::Machine::kRomSize))
            throw Failure("the ROM " + o.rom.getFullPathName().toStdString() + " is not 2048 bytes");
    }
    juce::MemoryBlock state;
    if (o.state != juce::File())
        state = machineState(o.state);
    juce::MidiMessageSequence events;
    double midiSeconds = 0.0;
    if (o.midi != juce::File())
    {
        const auto bytes = readInput(o.midi, "the MIDI file");
        juce::MemoryInputStream in(bytes, false);
        juce::MidiFile file;
        if (!file.readFrom(in, false) || file.getTimeFormat() == 0)
            throw Failure("the MIDI file " + o.midi.getFullPathName().toStdString() + " is not a standard MIDI file");
        file.convertTimestampTicksToSeconds();
        for (int t = 0; t < file.getNumTracks(); ++t)
            events.addSequence(*file.getTrack(t), 0.0);
        events.sort();
        for (int i = 0; i < events.getNumEvents(); ++i)
            if (!std::isfinite(events.getEventPointer(i)->message.getTimeStamp()))
                throw Failure("the MIDI file " + o.midi.getFullPathName().toStdString() + " has unreadable times");
        midiSeconds = std::max(0.0, events.getEndTime());
    }
    const double seconds = o.seconds >= 0.0 ? o.seconds : midiSeconds + 2.0;
    const auto total = juce::int64(std::llround(seconds * o.rate));
    if (total > juce::int64(o.rate * 3600.0) + 1)
        throw Failure("more than an hour to render");

    TR808Processor p(o.rom != juce::File() ? &rom : nullptr, {}, o.workers);

    const bool multi = o.multi != juce::File();
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    for (int v = 0; v < tr808::kVoiceCount; ++v)
        layout.outputBuses.add(multi ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::disabled());
    if (!p.setBusesLayout(layout))
        throw Failure("the processor refused its bus layout");

    if (state.getSize() > 0)
        p.setStateInformation(state.getData(), int(state.getSize()));
    for (const auto& s : o.settings)
    {
        auto* param = p.parameters.getParameter(s.id);
        if (param == nullptr)
            throw Failure("no parameter " + s.id.toStdString());
        param->setValueNotifyingHost(s.value);
    }
    if (multi)
        for (int v = 0; v < tr808::kVoiceCount; ++v)
            if (!p.plugged(tr808::Voice(v)))
                p.togglePlugged(tr808::Voice(v));

    HostClock host;
    host.bpm = o.syncBpm;
    host.rate = o.rate;
    if (o.syncBpm > 0.0)
        p.setPlayHead(&host);
    p.setRateAndBufferSizeDetails(o.rate, o.block);
    p.prepareToPlay(o.rate, o.block);

    WavOut main(o.output, o.rate, 2);
    std::vector<std::unique_ptr<WavOut>> voices;
    if (multi)
        for (const char* name : tr808::kVoiceNames)
            voices.push_back(std::make_unique<WavOut>(o.multi.getChildFile(juce::String(name) + ".wav"), o.rate, 1));

    auto keys = o.keys;
    std::stable_sort(keys.begin(), keys.end(), [](const KeyPress& a, const KeyPress& b) { return a.at < b.at; });
    size_t nextKey = 0;
    int nextEvent = 0;
    juce::AudioBuffer<float> buffer(p.getTotalNumOutputChannels(), o.block);
    for (juce::int64 start = 0; start < total; start += o.block)
    {
        const int n = int(std::min<juce::int64>(o.block, total - start));
        buffer.setSize(buffer.getNumChannels(), n, false, false, true);
        buffer.clear();
        for (; nextKey < keys.size() && std::llround(keys[nextKey].at * o.rate) < start + n; ++nextKey)
            p.pushKey(keys[nextKey].key, keys[nextKey].down);
        juce::MidiBuffer midi;
        for (; nextEvent < events.getNumEvents(); ++nextEvent)
        {
            const auto& m = events.getEventPointer(nextEvent)->message;
            const auto at = std::llround(m.getTimeStamp() * o.rate);
            if (at >= start + n)
                break;
            if (!m.isMetaEvent())
                midi.addEvent(m, int(std::max<juce::int64>(0, at - start)));
        }
        host.sample = start;
        p.processBlock(buffer, midi);

        const float* stereo[] = {buffer.getReadPointer(0), buffer.getReadPointer(1)};
        main.write(stereo, n);
        for (int v = 0; v < int(voices.size()); ++v)
        {
            const float* one[] = {buffer.getReadPointer(p.getChannelIndexInProcessBlockBuffer(false, v + 1, 0))};
            voices[size_t(v)]->write(one, n);
        }
    }
    p.setPlayHead(nullptr);

    juce::MemoryBlock saved;
    if (o.saveState != juce::File())
        p.getStateInformation(saved);

    if (multi && !o.multi.isDirectory() && !o.multi.createDirectory().wasOk())
        throw Failure("the folder " + o.multi.getFullPathName().toStdString() + " cannot be made");
    for (auto& v : voices)
        v->finish();
    main.finish();
    if (o.saveState != juce::File() && !o.saveState.replaceWithData(saved.getData(), saved.getSize()))
        throw Failure("cannot write " + o.saveState.getFullPathName().toStdString());
}
}
