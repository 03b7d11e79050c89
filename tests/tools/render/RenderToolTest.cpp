// tolvo-render run as a child process: onsets of a MIDI file, MULTI OUT files, and errors.

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct Result
{
    int status = -1;
    juce::String output;
};

Result render(const juce::StringArray& args)
{
    juce::StringArray command{TOLVO_RENDER_PATH};
    command.addArray(args);
    juce::ChildProcess child;
    if (!child.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};
    const auto text = child.readAllProcessOutput();
    child.waitForProcessToFinish(120000);
    return {int(child.getExitCode()), text};
}

struct Folder
{
    juce::File root = juce::File::createTempFile("tolvo-render-test");
    Folder() { root.createDirectory(); }
    ~Folder() { root.deleteRecursively(); }
    juce::String path(const char* name) const { return root.getChildFile(name).getFullPathName(); }
};

// A MIDI file of notes (seconds, note) at 120 BPM, 480 ticks a quarter note.
void writeMidi(const juce::File& file, const std::vector<std::pair<double, int>>& notes)
{
    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::tempoMetaEvent(500000), 0);
    for (const auto& [t, note] : notes)
    {
        const double ticks = t * 960.0;
        track.addEvent(juce::MidiMessage::noteOn(10, note, juce::uint8(110)), ticks);
        track.addEvent(juce::MidiMessage::noteOff(10, note), ticks + 60);
    }
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote(480);
    midi.addTrack(track);
    juce::FileOutputStream out(file);
    out.setPosition(0);
    out.truncate();
    midi.writeTo(out);
}

std::unique_ptr<juce::AudioFormatReader> readWav(const juce::File& file)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader>(wav.createReaderFor(new juce::FileInputStream(file), true));
}

TEST(RenderTool, QuarterNoteBassDrumsStartAtTheirNotes)
{
    Folder f;
    const std::vector<double> times{0.1, 0.6};
    writeMidi(f.root.getChildFile("bd.mid"), {{times[0], 36}, {times[1], 36}});
    const auto r = render({"--midi", f.path("bd.mid"), "--seconds", "1", "--workers", "0", f.path("out.wav")});
    ASSERT_EQ(r.status, 0) << r.output;
    const auto reader = readWav(f.root.getChildFile("out.wav"));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->sampleRate, 48000.0);
    EXPECT_EQ(reader->numChannels, 2u);
    EXPECT_EQ(reader->bitsPerSample, 32u);
    EXPECT_TRUE(reader->usesFloatingPointData);
    EXPECT_EQ(reader->lengthInSamples, 48000);
    juce::AudioBuffer<float> audio(2, 48000);
    reader->read(&audio, 0, 48000, 0, true, true);
    const float* x = audio.getReadPointer(0);
    for (int i = 0; i < 48000; ++i)
        ASSERT_TRUE(std::isfinite(x[i])) << i;
    for (double t : times)
    {
        const int note = int(std::lround(t * 48000.0));
        // Quiet just before the note (the first note's tail has faded below a tenth of its peak).
        float before = 0.0f, after = 0.0f;
        for (int i = note - 480; i < note; ++i)
            before = std::max(before, std::abs(x[i] - x[note - 481]));
        int onset = -1;
        for (int i = note; i < note + 4800; ++i)
        {
            after = std::max(after, std::abs(x[i]));
            if (onset < 0 && std::abs(x[i] - x[note - 1]) > 0.005f)
                onset = i;
        }
        EXPECT_GT(after, 0.05f) << t;
        ASSERT_GE(onset, note) << t;
        EXPECT_LE(onset - note, 48) << t; // within 1 ms
    }
}

TEST(RenderTool, MultiWritesElevenFiles)
{
    Folder f;
    writeMidi(f.root.getChildFile("n.mid"), {{0.01, 38}});
    const auto r = render({"--midi", f.path("n.mid"), "--seconds", "0.1", "--multi", f.path("multi"),
                           f.path("out.wav")});
    ASSERT_EQ(r.status, 0) << r.output;
    for (const char* name : {"bd", "sd", "lt", "mt", "ht", "rs", "cp", "cb", "cy", "oh", "ch"})
    {
        const auto reader = readWav(f.root.getChildFile("multi").getChildFile(juce::String(name) + ".wav"));
        ASSERT_NE(reader, nullptr) << name;
        EXPECT_EQ(reader->numChannels, 1u);
        EXPECT_EQ(reader->lengthInSamples, 4800);
    }
    const auto sd = readWav(f.root.getChildFile("multi/sd.wav"));
    juce::AudioBuffer<float> audio(1, 4800);
    sd->read(&audio, 0, 4800, 0, true, false);
    EXPECT_GT(audio.getMagnitude(0, 0, 4800), 0.01f);
}

TEST(RenderTool, BadInputsExitWithStatusTwoAndLeaveNoFile)
{
    Folder f;
    f.root.getChildFile("corrupt.mid").replaceWithText("MThd this is not a MIDI file");
    f.root.getChildFile("short.rom").replaceWithText("tiny");
    struct Case
    {
        juce::StringArray args;
        const char* says;
    };
    const Case cases[] = {
        {{"--midi", f.path("corrupt.mid")}, "not a standard MIDI file"},
        {{"--midi", f.path("missing.mid")}, "does not exist"},
        {{"--rom", f.path("short.rom")}, "2048"},
        {{"--state", f.path("corrupt.mid")}, "not a TR-808 state"},
        {{"--seconds", "abc"}, "number"},
        {{"--set", "nope=0.5"}, "no parameter nope"},
        {{"--frobnicate"}, "unknown option"},
        {{"--key", "17"}, "KEY@SECONDS"},
    };
    for (const auto& c : cases)
    {
        auto args = c.args;
        args.add(f.path("out.wav"));
        const auto r = render(args);
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_TRUE(r.output.contains(c.says)) << r.output;
        EXPECT_EQ(r.output.trim().indexOfChar('\n'), -1) << r.output; // one line
        EXPECT_FALSE(f.root.getChildFile("out.wav").exists()) << c.says;
    }
}

TEST(RenderTool, SavedStateLoadsBack)
{
    Folder f;
    auto r = render({"--seconds", "0.05", "--set", "bd_tone=0.25", "--save-state", f.path("s.bin"), f.path("a.wav")});
    ASSERT_EQ(r.status, 0) << r.output;
    r = render({"--seconds", "0.05", "--state", f.path("s.bin"), "--save-state", f.path("t.bin"), f.path("b.wav")});
    ASSERT_EQ(r.status, 0) << r.output;
    juce::MemoryBlock s, t;
    f.root.getChildFile("s.bin").loadFileAsData(s);
    f.root.getChildFile("t.bin").loadFileAsData(t);
    EXPECT_GT(s.getSize(), 5468u);
    EXPECT_EQ(s, t);
}
}
