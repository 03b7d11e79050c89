/*
 * Turns a command line into WAV files by running the TR-808 processor offline, block by block.
 * `parse` fills an `Options`; `run` checks the outputs, reads the inputs into one `Inputs`, opens
 * a temporary file for each output, and hands the rendering to one `Pass`, or to two when separate
 * voice files are wanted. The passes share the options and inputs read-only and have their own
 * processor and writers, so they need no locking. Order matters at the end: the passes are joined,
 * then the files are finished, and only then are they moved into place. Faults travel as
 * exceptions, and the destructors of the open outputs clean up on the way out.
 */
#include "tools/render/Render.h"

#include "tools/render/MidiInput.h"
#include "tools/render/OutputFile.h"
#include "tools/render/WavHeader.h"

#include "shell/ShellState.h"
#include "shell/files/BoundedRead.h"
#include "tr808/processor/TR808Description.h"
#include "tr808/processor/TR808Processor.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

namespace tolvo::render
{
namespace
{
// 16 MiB (16,777,216 bytes), the bound given to each `readFile` here: for the ROM, state and MIDI
// inputs, and for an existing file that the saved state would replace.
constexpr juce::int64 kMaxInputBytes = 16 << 20;

// `option` names the value in messages; `shown` is the argument as the user gave it.
double number(const juce::String& option, const juce::String& shown, const juce::String& text, double low, double high)
{
    // A plain decimal number: digits with at most one point, a minus sign in front at most.
    const auto digits = text.startsWithChar('-') ? text.substring(1) : text;
    // With no point both searches give -1, so they agree and the text passes; two points give
    // different positions. "5." and ".5" pass, while "", ".", "1e3", "+5" and " 5" do not. This
    // must come before `getDoubleValue`, which reads a leading number and ignores what follows it.
    const bool plain = digits.containsAnyOf("0123456789") && digits.containsOnly(".0123456789")
                       && digits.indexOfChar('.') == digits.lastIndexOfChar('.');
    if (!plain)
        throw Failure(option.toStdString() + " wants a plain number, not \"" + text.toStdString() + "\"");
    const double v = text.getDoubleValue();
    // Both bounds are allowed values. The finite test matters even for plain digits, since a long
    // enough run of them overflows a double.
    if (!std::isfinite(v) || v < low || v > high)
        throw Failure(shown.toStdString() + " is outside " + juce::String(low).toStdString() + " to "
                      + juce::String(high).toStdString());
    return v;
}

// For options whose whole argument is the number: the range message then shows option and text
// together, as in "--rate 7000". `--set` calls the longer form, because its argument also holds an
// ID.
double number(const juce::String& option, const juce::String& text, double low, double high)
{
    return number(option, option + " " + text, text, low, high);
}

// Judges the value, not the spelling: "512.0" is accepted as 512 and "512.5" refused. The range is
// checked first, so the cast to int cannot overflow while the bounds are ints.
int whole(const juce::String& option, const juce::String& text, int low, int high)
{
    const double v = number(option, text, low, high);
    if (v != std::floor(v))
        throw Failure(option.toStdString() + " wants a whole number, not \"" + text.toStdString() + "\"");
    return int(v);
}

// A file or folder named on the command line, relative to the working folder. An empty name would
// be the working folder itself.
juce::File fileArgument(const juce::String& what, const juce::String& text)
{
    if (text.isEmpty())
        throw Failure(what.toStdString() + " is empty");
    // `getChildFile` returns an absolute path unchanged, so only relative names depend on the
    // working folder.
    return juce::File::getCurrentWorkingDirectory().getChildFile(text);
}

// `what` opens each message, as in "the ROM /path does not exist". `existsAsFile` is false for a
// folder, so a folder is refused here too.
juce::MemoryBlock readInput(const juce::File& file, const char* what)
{
    juce::MemoryBlock bytes;
    if (!file.existsAsFile())
        throw Failure(std::string(what) + " " + file.getFullPathName().toStdString() + " does not exist");
    if (!tolvo::bounded::readFile(file, kMaxInputBytes, bytes))
        throw Failure(std::string(what) + " " + file.getFullPathName().toStdString() + " cannot be read");
    return bytes;
}

// A TR-808 state, bare or inside a shell state file that is the TR-808's.
juce::MemoryBlock machineState(const juce::File& file)
{
    auto bytes = readInput(file, "the state file");
    // For a bare state the tree lacks the machine property, the comparison fails and `bytes` stays
    // the whole file. A shell state of another machine also keeps its bytes, and must then pass
    // `isStateBlob` like any other file.
    const auto tree = tolvo::state::readShellState(bytes.getData(), bytes.getSize());
    if (tree.getProperty(tolvo::state::kMachine).toString() == tolvo::drivers::tr808().id)
        if (const auto* inner = tree.getProperty(tolvo::state::kMachineState).getBinaryData())
            bytes = *inner;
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

    // Every time is derived from `sample`, so the render loop has to set it before each block;
    // nothing here advances it.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(bpm);
        info.setIsPlaying(true);
        info.setTimeInSamples(sample);
        info.setTimeInSeconds(double(sample) / rate);
        // Position in quarter notes: at 48000 Hz and 120 BPM, sample 48000 is 1 second, hence 1 *
        // 120 / 60 = 2 quarter notes.
        info.setPpqPosition(double(sample) / rate * bpm / 60.0);
        return info;
    }
};

// A WAV file of float samples, written beside its target and moved into place by commit.
struct WavOut
{
    WavOut(const juce::File& target, double rate, int channelCount)
        : file(target), channels(channelCount), hz(std::uint32_t(rate))
    {
        // A header for zero frames holds the place until `finish` knows the length. The final
        // header is written over it from byte 0, so both must have the same size. A failure here
        // is kept by `file` and surfaces at the next `write`.
        const auto header = wavHeader(channels, hz, 0);
        file.write(header.data(), header.size());
    }

    void write(const float* const* samples, int n)
    {
        // Four bytes per float, channels interleaved: 512 stereo frames take 4096 bytes. The
        // vector is a member so that later blocks reuse its storage.
        bytes.resize(size_t(n) * size_t(channels) * 4);
        auto* out = bytes.data();
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
            {
                // Shifting the bit pattern gives the same file on any host byte order: 1.0f is
                // 0x3F800000 and is written as 00 00 80 3F.
                const auto bits = std::bit_cast<std::uint32_t>(samples[c][i]);
                for (int b = 0; b < 4; ++b)
                    *out++ = static_cast<unsigned char>(bits >> (8 * b)); // little-endian
            }
        // `throwIfFailed` does not return, so `frames` counts only blocks written whole. Its text
        // is used only when no error code was recorded.
        if (!file.write(bytes.data(), bytes.size()))
            file.throwIfFailed("a write's refusal");
        frames += std::uint64_t(n);
    }

    // Writes the header's final lengths over the first one and checks the file.
    void finish()
    {
        const auto header = wavHeader(channels, hz, frames);
        // The results of the seek and the write go unread on purpose: the first error sticks in
        // `file`, later calls then do nothing, and `file.finish` throws it. No samples may be
        // written after this, as the file is closed.
        file.seek(0);
        file.write(header.data(), header.size());
        file.finish();
    }

    OutputFile file;
    const int channels;
    const std::uint32_t hz;
    // Samples per channel, not bytes. An hour at 384000 Hz is 1,382,400,000 frames, about 11 GB in
    // stereo, so byte counts derived from it need more than 32 bits.
    std::uint64_t frames = 0;
    std::vector<unsigned char> bytes;
};
}

Options parse(const juce::StringArray& args)
{
    Options o;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // Takes the next argument whatever it looks like, so "--seconds -5" reaches the range
        // check instead of being read as an option. It moves `i` on, but `a` still refers to the
        // option, which keeps the messages right.
        const auto value = [&]() -> juce::String {
            if (i + 1 >= args.size())
                throw Failure(a.toStdString() + " wants a value");
            return args[++i];
        };
        if (a == "-h" || a == "--help")
        {
            // Returns at once: later arguments are not looked at and a missing output is no fault,
            // though a bad argument before it has already thrown.
            o.help = true;
            return o;
        }
        if (a == "--midi")
            o.midi = fileArgument("the name after " + a, value());
        else if (a == "--seconds")
            o.seconds = number(a, value(), 0.001, 3600.0);
        else if (a == "--rate")
            o.rate = whole(a, value(), 8000, 384000);
        else if (a == "--block")
            o.block = whole(a, value(), 1, 65536);
        else if (a == "--workers")
            o.workers = whole(a, value(), 0, 16);
        else if (a == "--multi")
            o.multi = fileArgument("the name after " + a, value());
        else if (a == "--rom")
            o.rom = fileArgument("the name after " + a, value());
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
            // Split at the first "@", so in "3@1@2" the time is "1@2", which `number` refuses.
            k.key = whole(a, text.upToFirstOccurrenceOf("@", false, false), 0, 18);
            k.at = number(a, text.fromFirstOccurrenceOf("@", false, false), 0.0, 3600.0);
            o.keys.push_back(k);
        }
        else if (a == "--set")
        {
            const auto text = value();
            if (!text.containsChar('='))
                throw Failure("--set wants ID=VALUE, not \"" + text.toStdString() + "\"");
            const auto id = text.upToFirstOccurrenceOf("=", false, false);
            const auto v = text.fromFirstOccurrenceOf("=", false, false);
            // Only the form and the range are checked here. Whether the ID exists is known once a
            // processor has been built, in `Pass::run`. Settings keep their order, so a repeated
            // ID ends with its last value.
            o.settings.push_back({id, float(number(a + " " + id, a + " " + text, v, 0.0, 1.0))});
        }
        else if (a == "--state")
            o.state = fileArgument("the name after " + a, value());
        else if (a == "--save-state")
            o.saveState = fileArgument("the name after " + a, value());
        else if (a == "--sync")
            o.syncBpm = number(a, value(), 1.0, 999.0);
        else if (a.startsWith("-") && a.length() > 1)
            throw Failure("unknown option " + a.toStdString());
        else if (o.output != juce::File())
            throw Failure("a second path, " + a.toStdString() + ", after the output " + o.output.getFullPathName().toStdString()
                          + ": one output file only, and a MIDI file goes after --midi");
        else
            o.output = fileArgument("the output file name", a);
    }
    // Tested after the loop because the output may stand anywhere among the options.
    if (o.output == juce::File())
        throw Failure("no output file given (tolvo-render [options] OUTPUT.wav)");
    return o;
}

// The limits and the key count are repeated here by hand from `parse`, so a changed bound has to
// be changed in both places.
std::string usage()
{
    return "usage: tolvo-render [options] OUTPUT.wav\n"
           "Renders the TR-808 offline into a 32-bit float stereo WAV file.\n"
           "  --midi FILE        a standard MIDI file to play (all tracks, any channel)\n"
           "  --seconds S        the length (default: the MIDI file's length plus 2 s)\n"
           "  --rate HZ          the sample rate, a whole number from 8000 to 384000 (default 48000)\n"
           "  --block N          the host block size, 1 to 65536 (default 512)\n"
           "  --workers N        voice worker threads, 0 to 16 (default: from the cores)\n"
           "  --multi DIR        also the eleven MULTI OUT signals, DIR/bd.wav ... DIR/ch.wav, each with\n"
           "                     its cable plugged; OUTPUT.wav is then the mix as heard with no cable\n"
           "                     plugged (two renders, run side by side); DIR is made when missing,\n"
           "                     and an existing one (\".\" is the working folder) is written into\n"
           "  --rom FILE         the 2048-byte CPU program\n"
           "  --key K@T          panel key K (0 to 18; 17 is START/STOP) pressed at T seconds\n"
           "  --key K@T:up       the same key released\n"
           "  --set ID=VALUE     a parameter, normalised 0 to 1, at time 0 (an unknown ID lists them all)\n"
           "  --state FILE       a saved TR-808 state, bare or inside a Tolvo state file\n"
           "  --save-state FILE  the TR-808 state at the end, as a Tolvo state file (an existing FILE\n"
           "                     must be a state file or empty)\n"
           "  --sync BPM         a playing host transport at that tempo\n"
           "  -h, --help         this text\n"
           "A bad option, an unusable file, an output that exists and is not a WAV (or state) file, a failed\n"
           "render or a failed write prints one line and exits with status 2; no output file is left\n"
           "behind then.\n";
}

namespace
{
// What every pass reads: the checked inputs.
struct Inputs
{
    // An empty block means that the option was not given or, for the state, that there is nothing
    // to load.
    juce::MemoryBlock rom, state;
    MidiInput midi;
    juce::int64 total = 0; // samples
};

[[noreturn]] void refuseToReplace(const juce::File& file, const std::string& kind)
{
    throw Failure(file.getFullPathName().toStdString() + " exists and is not " + kind + ", so it is left as it is");
}

// Whether an existing output may be replaced: a WAV file, or an empty file.
void checkReplaceable(const juce::File& wav)
{
    juce::FileInputStream in(wav);
    if (!in.openedOk())
        return; // gone, or checked again when it is replaced
    char bytes[12] = {};
    const int n = in.read(bytes, sizeof(bytes));
    // Bytes 4 to 7 hold the size and are not compared. A file of 1 to 11 bytes cannot match and is
    // refused, while one of 0 bytes passes the next test as empty.
    const bool riff = n == 12 && (std::memcmp(bytes, "RIFF", 4) == 0 || std::memcmp(bytes, "RF64", 4) == 0)
                      && std::memcmp(bytes + 8, "WAVE", 4) == 0;
    if (n != 0 && !riff)
        refuseToReplace(wav, std::string("a WAV file") + (wav.hasFileExtension(".mid;.midi") ? " (a MIDI file goes after --midi)" : ""));
}

// Whether an existing file may take the saved state: a state file (of any machine, or a bare TR-808
// state), or an empty file.
void checkStateReplaceable(const juce::File& file)
{
    if (!file.exists())
        return;
    juce::MemoryBlock bytes;
    // A file that cannot be read within the bound is refused just as one of the wrong kind: its
    // contents are unknown, so it is not replaced.
    if (!tolvo::bounded::readFile(file, kMaxInputBytes, bytes))
        refuseToReplace(file, "a state file");
    if (bytes.getSize() > 0 && !tolvo::state::readShellState(bytes.getData(), bytes.getSize()).isValid()
        && !TR808Processor::isStateBlob(bytes.getData(), bytes.getSize()))
        refuseToReplace(file, "a state file");
}

// One render of the whole length by a processor of its own. The mix pass writes the main output as
// heard (with no cable plugged when stems are asked for) and the saved state; the stems pass plugs
// every cable and writes the MULTI OUT signals.
struct Pass
{
    const Options& o;
    const Inputs& in;
    // A null pointer means that the pass does not produce that output. The objects belong to
    // `run`, which outlives the threads because they are joined before it goes on.
    WavOut* main = nullptr;
    std::vector<std::unique_ptr<WavOut>>* voices = nullptr;
    juce::MemoryBlock* savedState = nullptr;

    void run() const
    {
        // `stems` tells which pass this is; `multi` is true in both passes of a `--multi` render,
        // since the mix pass has to unplug its cables.
        const bool stems = voices != nullptr;
        const bool multi = o.multi != juce::File();
        // An offline render: the workers keep the process's own priority.
        TR808Processor p(o.rom != juce::File() ? &in.rom : nullptr, {}, o.workers, false);

        // Bus 0 is the stereo mix and bus v + 1 belongs to voice v. The mix pass disables the
        // voice buses, which leaves its buffer with two channels.
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add(juce::AudioChannelSet::stereo());
        for (int v = 0; v < tr808::kVoiceCount; ++v)
            layout.outputBuses.add(stems ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::disabled());
        if (!p.setBusesLayout(layout))
            throw Failure("the processor refused its bus layout");

        // The saved state goes in first, so that `--set` values and then the cables override what
        // it holds.
        if (in.state.getSize() > 0)
            p.setStateInformation(in.state.getData(), int(in.state.getSize()));
        for (const auto& s : o.settings)
        {
            auto* param = p.parameters.getParameter(s.id);
            if (param == nullptr)
            {
                // The parameters are listed from the processor itself; the cast passes over any
                // that has no ID to show.
                juce::StringArray ids;
                for (const auto* each : p.getParameters())
                    if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(each))
                        ids.add(ranged->getParameterID());
                throw Failure("--set: no parameter \"" + s.id.toStdString() + "\"; the ids are "
                              + ids.joinIntoString(", ").toStdString());
            }
            param->setValueNotifyingHost(s.value);
        }
        // Toggling only where the cable differs from what this pass wants makes the result
        // independent of the loaded state. Without `--multi` the cables stay as the state or the
        // defaults have them.
        if (multi)
            for (int v = 0; v < tr808::kVoiceCount; ++v)
                if (p.plugged(tr808::Voice(v)) != stems)
                    p.togglePlugged(tr808::Voice(v));

        HostClock host;
        host.bpm = o.syncBpm;
        host.rate = o.rate;
        // A tempo of 0 or less means no `--sync`, as `parse` accepts nothing below 1; the
        // processor then gets no play head.
        if (o.syncBpm > 0.0)
            p.setPlayHead(&host);
        // Offline mode, rate and block size are set before `prepareToPlay`, which is where a
        // processor sets itself up for them. `o.block` is the largest block that will follow; the
        // last may be shorter.
        p.setNonRealtime(true);
        p.setRateAndBufferSizeDetails(o.rate, o.block);
        p.prepareToPlay(o.rate, o.block);

        // A copy, since the options are shared with the other pass. The stable sort keeps keys of
        // equal time in command-line order, so a press given before its release stays before it.
        auto keys = o.keys;
        std::stable_sort(keys.begin(), keys.end(), [](const KeyPress& a, const KeyPress& b) { return a.at < b.at; });
        size_t nextKey = 0;
        size_t nextEvent = 0;
        const auto& events = in.midi.events;
        juce::AudioBuffer<float> buffer(p.getTotalNumOutputChannels(), o.block);
        juce::MidiBuffer midi;
        for (juce::int64 start = 0; start < in.total; start += o.block)
        {
            // With 1000 samples to render and blocks of 512, the blocks are 512 and 488 long.
            const int n = int(std::min<juce::int64>(o.block, in.total - start));
            // An event belongs to this block when its time rounds to a sample before the block's end;
            // compared in doubles, so that an event far beyond the render never becomes a sample count.
            const double end = double(start + n) - 0.5;
            // The last flag keeps the allocation when the final block is shorter, so the processor
            // sees exactly `n` samples.
            buffer.setSize(buffer.getNumChannels(), n, false, false, true);
            buffer.clear();
            // `pushKey` is given no time, so a key's time only selects the block before which it
            // is pushed. With a smaller `--block` keys land closer to their time.
            for (; nextKey < keys.size() && keys[nextKey].at * o.rate < end; ++nextKey)
                p.pushKey(keys[nextKey].key, keys[nextKey].down);
            midi.clear();
            // `nextEvent` never goes back, which relies on the events being in time order. For the
            // first block of 512 the end is 511.5: an event at 511.4 samples is taken at 511, one
            // at 511.5 rounds to 512 and waits.
            for (; nextEvent < events.size() && events[nextEvent].seconds * o.rate < end; ++nextEvent)
            {
                // The buffer wants an offset within the block: 0.011 s at 48000 Hz is sample 528,
                // offset 16 in the block that starts at 512.
                const auto at = std::llround(events[nextEvent].seconds * o.rate);
                appendInOrder(midi, events[nextEvent].message, int(std::max<juce::int64>(0, at - start)));
            }
            host.sample = start;
            p.processBlock(buffer, midi);
            // Checked after each block and before it is written, so a failed engine ends the
            // render instead of filling the file.
            if (const auto& status = p.snapshot(); status.failed || status.failedBlocks > 0)
            {
                p.setPlayHead(nullptr);
                // The engine's own sentence, as the panel's bar shows it.
                const std::string sentence = status.errorText();
                throw Failure(!sentence.empty() ? sentence : "No sound: the voice board could not be prepared.");
            }

            if (main != nullptr)
            {
                const float* stereo[] = {buffer.getReadPointer(0), buffer.getReadPointer(1)};
                main->write(stereo, n);
            }
            if (stems)
                for (int v = 0; v < int(voices->size()); ++v)
                {
                    // The bus number is turned into a buffer channel: after the two mix channels,
                    // voice 0 is channel 2. `voices` must therefore be in the order of the voice
                    // buses.
                    const float* one[] = {buffer.getReadPointer(p.getChannelIndexInProcessBlockBuffer(false, v + 1, 0))};
                    (*voices)[static_cast<size_t>(v)]->write(one, n);
                }
        }
        // `host` is declared after `p` and is destroyed before it, so the pointer is taken back
        // first.
        p.setPlayHead(nullptr);
        // Read after the last block, so the saved state includes what the keys and MIDI events
        // changed.
        if (savedState != nullptr)
            p.getStateInformation(*savedState);
    }
};

// Runs the passes side by side, each on a thread of its own; the first failure is thrown.
void runSideBySide(const std::vector<Pass>& passes)
{
    // One slot per pass: each thread writes only its own, and they are read after the joins, so no
    // lock is needed.
    std::vector<std::exception_ptr> failures(passes.size());
    std::vector<std::thread> threads;
    // Pass 0 runs on the calling thread, so a plain render starts no extra thread here. At least
    // one pass is required.
    for (size_t i = 1; i < passes.size(); ++i)
        threads.emplace_back([&, i] {
            // An exception that left the thread function would end the program through
            // `std::terminate`, so it is carried over to the caller.
            try
            {
                passes[i].run();
            }
            catch (...)
            {
                failures[i] = std::current_exception();
            }
        });
    try
    {
        passes[0].run();
    }
    catch (...)
    {
        failures[0] = std::current_exception();
    }
    // Both passes are waited for even when one has failed: destroying a joinable thread also
    // terminates, and the other pass still uses the caller's writers.
    for (auto& t : threads)
        t.join();
    // First in pass order, not in time: when both fail, the mix pass is the one reported.
    for (const auto& f : failures)
        if (f != nullptr)
            std::rethrow_exception(f);
}
}

bool nothingToPlay(const Options& o)
{
    // `--set`, `--sync` and `--seconds` do not count, as they start nothing by themselves.
    return o.midi == juce::File() && o.keys.empty() && o.state == juce::File() && o.rom == juce::File();
}

void run(const Options& o)
{
    // The outputs first: nothing is read or rendered for an output that cannot be written.
    const bool multi = o.multi != juce::File();
    // Decided once, before the folder is made: the later steps depend on whether it was missing at
    // the start.
    const bool makeMulti = multi && !o.multi.exists();
    if (multi && !makeMulti && !o.multi.isDirectory())
        throw Failure(o.multi.getFullPathName().toStdString() + " is not a folder");
    // A folder still to be made stands in for its voice files, which `checkOutputs` would refuse
    // for lack of a parent. This checks the folder's own parent and catches an output or state
    // file of the same name.
    std::vector<juce::File> outputs{o.output};
    if (makeMulti)
        outputs.push_back(o.multi);
    else if (multi)
        for (const char* name : tr808::kVoiceNames)
            outputs.push_back(o.multi.getChildFile(juce::String(name) + ".wav"));
    if (o.saveState != juce::File())
        outputs.push_back(o.saveState);
    checkOutputs(outputs, {{o.midi, "the MIDI file"}, {o.state, "the state file"}, {o.rom, "the ROM"}});
    // Runs after `checkOutputs`, which has already refused anything but regular files, so opening
    // the path here does not wait on a pipe.
    checkReplaceable(o.output);
    if (o.saveState != juce::File())
        checkStateReplaceable(o.saveState);
    if (multi && !makeMulti)
        for (const char* name : tr808::kVoiceNames)
            checkReplaceable(o.multi.getChildFile(juce::String(name) + ".wav"));

    // Then the inputs, so that a bad file costs no rendering.
    Inputs in;
    if (o.rom != juce::File())
    {
        in.rom = readInput(o.rom, "the ROM");
        if (in.rom.getSize() != static_cast<size_t>(tr808::Machine::kRomSize))
            throw Failure("the ROM " + o.rom.getFullPathName().toStdString() + " is not 2048 bytes");
    }
    if (o.state != juce::File())
        in.state = machineState(o.state);
    if (o.midi != juce::File())
    {
        const auto bytes = readInput(o.midi, "the MIDI file");
        in.midi = MidiInput::read(bytes.getData(), bytes.getSize(),
                                  "the MIDI file " + o.midi.getFullPathName().toStdString());
    }
    // A negative value means that `--seconds` was not given. Without a MIDI file the length is 0
    // and the render lasts 2 seconds.
    const double seconds = o.seconds >= 0.0 ? o.seconds : in.midi.length + 2.0;
    // A MIDI file's length plus 2 s can exceed the option's limit, so the sum is tested. Half a
    // sample of slack admits rounding errors, and the negated form also refuses a NaN. The product
    // below then stays near 1.4 billion samples at most.
    if (!(seconds <= 3600.0 + 0.5 / o.rate))
        throw Failure("more than an hour to render");
    in.total = juce::int64(std::llround(seconds * o.rate));

    // Every output's temporary file is made now, beside its target, so that an unwritable folder
    // fails before the render.
    removeTemporariesOnSignals();
    // Declared before the writers so that it is destroyed after them: on a failure their temporary
    // files go first, and the folder is then empty, as `rmdir` requires.
    std::unique_ptr<MadeFolder> madeMulti;
    if (makeMulti)
        madeMulti = std::make_unique<MadeFolder>(o.multi);
    WavOut main(o.output, o.rate, 2);
    std::vector<std::unique_ptr<WavOut>> voices;
    if (multi)
        for (const char* name : tr808::kVoiceNames)
            voices.push_back(std::make_unique<WavOut>(o.multi.getChildFile(juce::String(name) + ".wav"), o.rate, 1));
    std::unique_ptr<OutputFile> savedState;
    if (o.saveState != juce::File())
        savedState = std::make_unique<OutputFile>(o.saveState);

    juce::MemoryBlock saved;
    // The mix pass comes first and alone fills `saved`, which is not read until the passes have
    // been joined.
    std::vector<Pass> passes{{o, in, &main, nullptr, savedState != nullptr ? &saved : nullptr}};
    if (multi)
        passes.push_back({o, in, nullptr, &voices, nullptr});
    runSideBySide(passes);

    // Every file is checked whole before any is moved into place.
    for (auto& v : voices)
        v->finish();
    main.finish();
    if (savedState != nullptr)
    {
        // A Tolvo state file, as the application saves it, so that both programs load it.
        juce::MemoryBlock file;
        tolvo::state::writeShellState(file, tolvo::drivers::tr808().id, saved);
        // The result is not tested here because `finish` throws any recorded write error.
        savedState->write(file.getData(), file.getSize());
        savedState->finish();
    }
    for (auto& v : voices)
        v->file.commit();
    if (savedState != nullptr)
        savedState->commit();
    // Moved last, so a new file at the main output's name means that the other outputs are already
    // in place.
    main.file.commit();
    if (madeMulti != nullptr)
        madeMulti->keep();
}
}
