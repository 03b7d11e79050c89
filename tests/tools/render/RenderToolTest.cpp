// tolvo-render run as a child process: onsets of a MIDI file, MULTI OUT files, its command line and errors.

#include "RenderToolSupport.h"

#include "shell/StateCheck.h"
#include "shell/TolvoProcessor.h"
#include "shell/editor/StateFiles.h"
#include "tests/shell/ShellTestSupport.h"
#include "tr808/processor/TR808Processor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>

#include <unistd.h>

namespace
{
using namespace tolvo::render::test;

// The reader owns the input stream, and the true has the stream deleted as well when no reader can
// be made. The result is null for a file that is not a readable WAV, so callers check it before
// use.
std::unique_ptr<juce::AudioFormatReader> readWav(const juce::File& file)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader>(wav.createReaderFor(new juce::FileInputStream(file), true));
}

// Renders two bass drums and looks for the first sample that moves after each note's time. The
// times fall on whole MIDI ticks, 96 and 576, so rounding in the MIDI file adds nothing to the
// distance measured.
TEST(RenderTool, QuarterNoteBassDrumsStartAtTheirNotes)
{
    Folder f;
    const std::vector<double> times{0.1, 0.6};
    writeMidi(f.file("bd.mid"), {{times[0], 36}, {times[1], 36}});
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
    // Checked first because comparisons with NaN are false: a broken sample could slip through the
    // searches for peak and onset below.
    for (int i = 0; i < 48000; ++i)
        ASSERT_TRUE(std::isfinite(x[i])) << i;
    for (double t : times)
    {
        // The note's time as a sample number: 0.1 s is 4800 and 0.6 s is 28800.
        const int note = int(std::lround(t * 48000.0));
        // Quiet just before the note (the first note's tail has faded below a tenth of its peak).
        float before = 0.0f, after = 0.0f;
        for (int i = note - 480; i < note; ++i)
            before = std::max(before, std::abs(x[i] - x[note - 481]));
        // -1 means no onset was found, and the ASSERT_GE below fails on it as well as on an early
        // one.
        int onset = -1;
        for (int i = note; i < note + 4800; ++i)
        {
            after = std::max(after, std::abs(x[i]));
            // Measured from the last sample before the note and not from zero, so what is left of
            // the previous drum's tail does not count as an onset. The first sample more than
            // 0.005 away is kept.
            if (onset < 0 && std::abs(x[i] - x[note - 1]) > 0.005f)
                onset = i;
        }
        EXPECT_GT(after, 0.05f) << t;
        ASSERT_GE(onset, note) << t;
        EXPECT_LE(onset - note, 48) << t; // within 1 ms
    }
}

// Every sample of a WAV file's channel 0.
std::vector<float> samplesOf(const juce::File& file)
{
    // A file that cannot be read gives an empty vector, whose peak is 0.
    const auto reader = readWav(file);
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio(int(reader->numChannels), int(reader->lengthInSamples));
    reader->read(&audio, 0, int(reader->lengthInSamples), 0, true, true);
    // Two pointers as a range: the samples are copied out, since the buffer ends with this
    // function.
    return {audio.getReadPointer(0), audio.getReadPointer(0) + audio.getNumSamples()};
}

float peakOf(const std::vector<float>& x)
{
    float peak = 0.0f;
    for (float v : x)
        peak = std::max(peak, std::abs(v));
    return peak;
}

// Each stem must exist, be mono and have the full length of 4800 samples, also the ten whose voice
// has no note. Note 38 is the snare, so its stem is the one checked for sound.
TEST(RenderTool, MultiWritesElevenFiles)
{
    Folder f;
    writeMidi(f.root.getChildFile("n.mid"), {{0.01, 38}});
    const auto r = render({"--midi", f.path("n.mid"), "--seconds", "0.1", "--multi", f.path("multi"),
                           f.path("out.wav")});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(r.output.contains("nothing to play")) << r.output;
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

TEST(RenderTool, MultiDotIsTheWorkingFolder)
{
    Folder f;
    const auto here = f.root.getFullPathName().toStdString();
    // The working folder is changed in the child alone. In the test process it would also shift
    // the relative paths of every later test.
    const auto r = Child(juce::StringArray{"--seconds", "0.01", "--multi", ".", "out.wav"}, [here] { (void) chdir(here.c_str()); }).finish();
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(f.names(), juce::StringArray({"bd.wav", "cb.wav", "ch.wav", "cp.wav", "cy.wav", "ht.wav", "lt.wav",
                                            "mt.wav", "oh.wav", "out.wav", "rs.wav", "sd.wav"}));
}

// The chunks of a RIFF file: name and the first four bytes of each one's content.
std::map<std::string, std::uint32_t> chunksOf(const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    const auto* b = static_cast<const unsigned char*>(bytes.getData());
    // RIFF numbers have their lowest byte first. The top byte is made unsigned before the shift,
    // because 128 or more shifted by 24 does not fit a signed int.
    const auto word = [&](size_t at) { return std::uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24); };
    std::map<std::string, std::uint32_t> chunks;
    // Starts after the 12 bytes of RIFF, size and WAVE. Each step passes the 8-byte chunk header,
    // the content and a padding byte when the size is odd: a size of 5 moves on by 8 + 5 + 1 = 14.
    // The condition leaves room for the four content bytes read, so a shorter remainder at the end
    // is not listed.
    for (size_t at = 12; at + 12 <= bytes.getSize(); at += 8 + word(at + 4) + (word(at + 4) & 1))
        chunks[std::string(reinterpret_cast<const char*>(b + at), 4)] = word(at + 8);
    return chunks;
}

TEST(RenderTool, AFloatWavCarriesItsFactChunkAndSoxReadsIt)
{
    Folder f;
    const auto r = render({"--seconds", "0.1", "--rate", "44100", "--multi", f.path("multi"), f.path("out.wav")});
    ASSERT_EQ(r.status, 0) << r.output;
    for (const auto& file : {f.file("out.wav"), f.file("multi/cy.wav")})
    {
        const auto chunks = chunksOf(file);
        ASSERT_TRUE(chunks.count("fmt ") && chunks.count("fact") && chunks.count("data")) << file.getFileName();
        // The format tag is the lower half of the word and the channel count the upper half: a
        // stereo file reads 0x00020003, a mono stem 0x00010003.
        EXPECT_EQ(chunks.at("fmt ") & 0xFFFF, 3u); // WAVE_FORMAT_IEEE_FLOAT
        // The fact chunk counts samples per channel, 0.1 s * 44100 = 4410, so the stereo mix and
        // the mono stem carry the same number.
        EXPECT_EQ(chunks.at("fact"), 4410u);
        const auto reader = readWav(file);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->lengthInSamples, 4410);
        EXPECT_EQ(reader->sampleRate, 44100.0);
        EXPECT_TRUE(reader->usesFloatingPointData);
    }

    // Comes after the checks that need no other program, so they have run even where the test is
    // then marked as skipped.
    if (!juce::File("/usr/bin/sox").existsAsFile())
        GTEST_SKIP() << "no sox here";
    juce::ChildProcess sox;
    ASSERT_TRUE(sox.start(juce::StringArray{"/usr/bin/sox", "--info", f.path("out.wav")}));
    const auto info = sox.readAllProcessOutput();
    EXPECT_EQ(sox.getExitCode(), 0u) << info;
    EXPECT_TRUE(info.contains("4410 samples")) << info;
    EXPECT_TRUE(info.contains("32-bit Floating Point PCM")) << info;
    EXPECT_TRUE(info.contains("Sample Rate    : 44100")) << info;
}

// Each row has one fault and must give status 2, one line that names it, and no output file. Many
// of the number rows begin with a valid number, such as 1e3, 0x10 or 1..5, and a reader that stops
// at the first odd character would accept them.
TEST(RenderTool, BadInputsExitWithStatusTwoAndLeaveNoFile)
{
    Folder f;
    // Begins with the right four letters, so the fault is found one step later: the next four
    // bytes, " thi", are read as the chunk's length, 0x20746869, far more than the file holds.
    f.root.getChildFile("corrupt.mid").replaceWithText("MThd this is not a MIDI file");
    // Serves two rows: as a ROM it has four bytes where the message speaks of 2048, and as a MIDI
    // file it lacks the MThd header.
    f.root.getChildFile("short.rom").replaceWithText("tiny");
    struct Case
    {
        juce::StringArray args;
        const char* says;
    };
    const Case cases[] = {
        {{"--midi", f.path("corrupt.mid")}, "the header chunk cut by the end of the file at byte 0"},
        {{"--midi", f.path("short.rom")}, "no MThd header at byte 0"},
        {{"--midi", f.path("missing.mid")}, "does not exist"},
        {{"--rom", f.path("short.rom")}, "2048"},
        {{"--state", f.path("corrupt.mid")}, "not a TR-808 state"},
        {{"--seconds", "abc"}, "number"},
        {{"--seconds", "1-2"}, "plain number"},
        {{"--seconds", "1e3"}, "plain number"},
        {{"--seconds", "0x10"}, "plain number"},
        {{"--seconds", "1..5"}, "plain number"},
        {{"--seconds", " 1"}, "plain number"},
        {{"--seconds", "."}, "plain number"},
        {{"--rate", "inf"}, "plain number"},
        {{"--key", "17@0.5s"}, "plain number"},
        {{"--set", "nope=0.5"}, "no parameter \"nope\"; the ids are ac_level, bd_level, bd_tone, "},
        {{"--set", "=0.5"}, "no parameter \"\"; the ids are ac_level, bd_level, bd_tone, "},
        {{"--set", "bd_level=2"}, "--set bd_level=2 is outside 0 to 1"},
        {{"--set", "bd_level=x"}, "--set bd_level wants a plain number"},
        {{"--rate", "44100.5"}, "--rate wants a whole number, not \"44100.5\""},
        {{""}, "the output file name is empty"},
        {{"--multi", ""}, "the name after --multi is empty"},
        {{"--save-state", ""}, "the name after --save-state is empty"},
        {{"--midi", ""}, "the name after --midi is empty"},
        {{"--frobnicate"}, "unknown option"},
        {{"--key", "17"}, "KEY@SECONDS"},
    };
    for (const auto& c : cases)
    {
        auto args = c.args;
        // A valid output name closes every command line, so a missing output is not what gets
        // reported. In the row with the empty name it becomes a second path, yet the empty name
        // has to be the fault reported.
        args.add(f.path("out.wav"));
        const auto r = render(args);
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_TRUE(r.output.contains(c.says)) << r.output;
        EXPECT_EQ(r.output.trim().indexOfChar('\n'), -1) << r.output; // one line
        EXPECT_FALSE(f.root.getChildFile("out.wav").exists()) << c.says;
    }
}

// An argument is turned into text only when its bytes are valid UTF-8: an overlong NUL (C0 80, E0 80 80)
// would otherwise size the string short of the bytes copied into it.
TEST(RenderTool, ArgumentsThatAreNotUtf8AreRefused)
{
    Folder f;
    const std::string out = f.path("out.wav").toStdString();
    // The strings are put together from pieces because a hexadecimal escape takes in every
    // hexadecimal digit after it: "\x80b" in one literal would be a single escape. The rows cover
    // an option's file name, the output name and a number.
    const std::vector<std::vector<std::string>> rows = {
        {"--midi", f.path("a").toStdString() + "\xC0\x80" + std::string(64, 'b') + ".mid", out},
        {"--state", f.path("a").toStdString() + "\xE0\x80\x80" + std::string(64, 'b'), out},
        {f.path("a").toStdString() + "\xC0\x80" + std::string(64, 'b') + ".wav"},
        {"--seconds", "\xFF", out},
    };
    for (const auto& args : rows)
    {
        // Goes through Child with plain byte strings, since a juce::StringArray holds text and
        // could not carry these arguments unchanged.
        const auto r = tolvo::render::test::Child(args).finish();
        // Looked at apart from the status, so that a crash on such bytes shows the signal that
        // ended the program.
        EXPECT_EQ(r.signal, 0) << args.front();
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_TRUE(r.output.contains("not valid UTF-8")) << r.output;
        EXPECT_TRUE(f.names().isEmpty()) << f.names().joinIntoString(" ");
    }
}

TEST(RenderTool, ASavedStateLoadsInTheToolAndInTheApplication)
{
    Folder f;
    auto r = render({"--seconds", "0.05", "--set", "bd_tone=0.25", "--save-state", f.path("s.tolvo"), f.path("a.wav")});
    ASSERT_EQ(r.status, 0) << r.output;
    // Loads the first state and saves it at once. The two files must then be equal byte for byte,
    // so that saving and loading again and again changes nothing.
    r = render({"--seconds", "0.05", "--state", f.path("s.tolvo"), "--save-state", f.path("t.tolvo"), f.path("b.wav")});
    ASSERT_EQ(r.status, 0) << r.output;
    juce::MemoryBlock s, t;
    f.root.getChildFile("s.tolvo").loadFileAsData(s);
    f.root.getChildFile("t.tolvo").loadFileAsData(t);
    EXPECT_GT(s.getSize(), 5468u);
    EXPECT_EQ(s, t);

    // The application's own check and loader take it, knobs and all.
    EXPECT_TRUE(tolvo::state::isSafeValueTree(s.getData(), s.getSize()));
    tolvo::test::TempHome home;
    TolvoProcessor app;
    EXPECT_EQ(tolvo::stateFiles::load(app, f.file("s.tolvo")), "");
    ASSERT_NE(app.machine(), nullptr);
    // The cast to a reference throws if the machine is of another type, so the test fails there
    // and does not read a wrong object.
    const auto* tone = dynamic_cast<TR808Processor&>(*app.machine()).parameters.getParameter("bd_tone");
    ASSERT_NE(tone, nullptr);
    // getValue() gives the position in the range 0 to 1, the same scale as the 0.25 given to
    // --set.
    EXPECT_NEAR(tone->getValue(), 0.25f, 1e-6f);

    // A state the application saved is one the tool reads, and may write over.
    juce::MemoryBlock saved;
    app.getStateInformation(saved);
    ASSERT_TRUE(f.file("app.tolvo").replaceWithData(saved.getData(), saved.getSize()));
    r = render({"--seconds", "0.05", "--state", f.path("app.tolvo"), "--save-state", f.path("t.tolvo"), f.path("b.wav")});
    ASSERT_EQ(r.status, 0) << r.output;
    r = render({"--seconds", "0.05", "--save-state", f.path("app.tolvo"), f.path("b.wav")});
    ASSERT_EQ(r.status, 0) << r.output;
}

TEST(RenderTool, HelpPrintsEveryOptionAndExitsZero)
{
    const char* options[] = {"--midi",  "--seconds", "--rate",  "--block",      "--workers", "--multi", "--rom",
                             "--key",   "--set",     "--state", "--save-state", "--sync",    "--help",  "-h"};
    juce::String usage;
    for (const char* flag : {"-h", "--help"})
    {
        Folder f;
        // The flag stands between valid arguments that would make a render by themselves. Help has
        // to win over them and write nothing, which the empty folder shows.
        const auto r = render({"--seconds", "1", flag, f.path("out.wav")});
        EXPECT_EQ(r.status, 0) << flag << r.output;
        for (const char* o : options)
            EXPECT_TRUE(r.output.contains(o)) << flag << " lacks " << o;
        EXPECT_TRUE(f.names().isEmpty()) << flag;
        usage = r.output;
    }
    // The bare call: one error line, then the same usage.
    const auto bare = render({});
    EXPECT_EQ(bare.status, 2);
    EXPECT_TRUE(bare.output.upToFirstOccurrenceOf("\n", false, false).contains("no output file")) << bare.output;
    EXPECT_EQ(bare.output.fromFirstOccurrenceOf("\n", false, false), usage);
}

// The likely slip of giving the MIDI file without --midi. The first path then counts as the
// output, so the MIDI file itself is what a render would replace: its bytes are compared before
// and after.
TEST(RenderTool, ASecondPathSaysWhereTheMidiFileGoes)
{
    Folder f;
    writeMidi(f.file("beat.mid"), {{0.01, 36}});
    const auto before = f.file("beat.mid").loadFileAsString();
    const auto r = render({f.path("beat.mid"), f.path("out.wav")});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.output.contains("second path")) << r.output;
    EXPECT_TRUE(r.output.contains("after --midi")) << r.output;
    EXPECT_EQ(r.output.trim().indexOfChar('\n'), -1) << r.output;
    EXPECT_EQ(f.names(), juce::StringArray("beat.mid"));
    EXPECT_EQ(f.file("beat.mid").loadFileAsString(), before);
}

TEST(RenderTool, WithStemsTheMainOutputIsTheMixAsHeardWithNoCablePlugged)
{
    Folder f;
    writeMidi(f.file("n.mid"), {{0.01, 36}, {0.05, 38}});
    ASSERT_EQ(render({"--midi", f.path("n.mid"), "--seconds", "0.3", f.path("alone.wav")}).status, 0);
    const auto r = render({"--midi", f.path("n.mid"), "--seconds", "0.3", "--multi", f.path("multi"), f.path("mix.wav")});
    ASSERT_EQ(r.status, 0) << r.output;
    const auto alone = samplesOf(f.file("alone.wav")), mix = samplesOf(f.file("mix.wav"));
    // Stops the test on a difference, since the loop below uses one index for both vectors.
    ASSERT_EQ(mix.size(), alone.size());
    EXPECT_GT(peakOf(mix), 0.1f);
    float most = 0.0f;
    for (size_t i = 0; i < mix.size(); ++i)
        most = std::max(most, std::abs(mix[i] - alone[i]));
    // The mix must peak above 0.1, so this allows a difference of less than a thousandth of the
    // peak. Without the check of the peak, two silent files would pass.
    EXPECT_LT(most, 1e-4f);
    for (const char* stem : {"bd", "sd"})
        EXPECT_GT(peakOf(samplesOf(f.file("multi").getChildFile(juce::String(stem) + ".wav"))), 0.01f) << stem;
    // No note plays the cymbal, so its stem must be almost silent. The bound is small but not
    // zero, which leaves room for a faint residue from the circuit.
    EXPECT_LT(peakOf(samplesOf(f.file("multi/cy.wav"))), 0.001f);
}

TEST(RenderTool, NothingToPlayIsSaidOnStandardError)
{
    Folder f;
    auto r = render({"--seconds", "0.01", f.path("out.wav")});
    // Having nothing to play is a remark and not an error: the status stays 0 and the file is
    // still written.
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(r.output.contains("nothing to play")) << r.output;
    EXPECT_EQ(r.output.trim().indexOfChar('\n'), -1) << r.output;
    // One key at time 0 is enough to make the remark go away, and no other output may take its
    // place.
    r = render({"--seconds", "0.01", "--key", "17@0", f.path("out.wav")});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(r.output.isEmpty()) << r.output;
}

TEST(RenderTool, ABoardThatFailsExitsWithStatusTwoAndTheEnginesSentence)
{
    // A replacement netlist folder with one netlist that cannot be read: the sentence names it.
    for (const char* netlist : {"bd", "models"})
    {
        Folder f;
        f.file("netlists").createDirectory();
        // A resistor with its two nodes but no value. The message must quote this line, so that a
        // user can find it in the file.
        f.file("netlists").getChildFile(juce::String(netlist) + ".cir").replaceWithText("R1 a b\n");
        const auto folder = f.path("netlists").toStdString();
        // Set in the child alone, so later tests do not inherit the damaged folder.
        const auto r = Child({"--seconds", "0.05", f.path("out.wav")}, [folder] { setenv("TR808_NETLISTS", folder.c_str(), 1); })
                           .finish();
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_TRUE(r.output.startsWith("tolvo-render: No sound: the netlist " + juce::String(netlist) + ".cir: "))
            << r.output;
        EXPECT_TRUE(r.output.contains("R1 a b")) << r.output;
        EXPECT_TRUE(r.output.trim().endsWithChar('.')) << r.output;
        EXPECT_EQ(r.output.trim().indexOfChar('\n'), -1) << r.output;
        EXPECT_FALSE(f.file("out.wav").exists());
    }
}
}
