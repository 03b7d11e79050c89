// tolvo-render on large MIDI files (each in a child with a watchdog: linear time, not a hang) and
// the priority of its worker threads.

#include "RenderToolSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace
{
using namespace tolvo::render::test;

// Far beyond a linear render of these files (about half a second each), far short of the minutes
// a quadratic one takes; the sanitizers' own slowdown allowed for.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::chrono::seconds kWatchdog { 80 };
#else
constexpr std::chrono::seconds kWatchdog { 20 };
#endif

// n note-ons on channel 10 in running status, `delta` ticks apart, closed by an end-of-track event.
Bytes notes (size_t n, std::uint32_t delta, std::uint32_t firstDelta = 0)
{
    Bytes t;
    vlq (t, firstDelta);
    t.insert (t.end(), { 0x99, 0x24, 0x64 });
    for (size_t i = 1; i < n; ++i)
    {
        vlq (t, delta);
        t.insert (t.end(), { std::uint8_t (0x24 + i % 12), std::uint8_t (1 + i % 127) });
    }
    t.insert (t.end(), kEnd.begin(), kEnd.end());
    return t;
}

TEST (RenderLimits, ManyEventsRenderInLinearTime)
{
    // Tempo events one tick apart (5 ms a quarter note), then as many notes one tick apart.
    Bytes tempo;
    for (int i = 0; i < 80000; ++i)
        tempo.insert (tempo.end(), { std::uint8_t (i == 0 ? 0 : 1), 0xff, 0x51, 0x03, 0x00, 0x13, 0x88 });
    tempo.insert (tempo.end(), kEnd.begin(), kEnd.end());
    std::vector<Bytes> thousand (1000, notes (1000, 2));

    struct Case
    {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        { "200,000 notes at one tick", smf ({ notes (200000, 0) }) },
        { "80,000 tempo events before 80,000 notes", smf ({ tempo, notes (80000, 1, 80000) }) },
        { "1,000,000 events over 1,000 tracks", smf (thousand) },
    };
    for (const auto& c : cases)
    {
        Folder f;
        writeBytes (f.file ("in.mid"), c.file);
        const auto r =
            render ({ "--midi", f.path ("in.mid"), "--seconds", "0.05", "--workers", "0", f.path ("out.wav") },
                    kWatchdog);
        EXPECT_FALSE (r.hung) << c.name;
        EXPECT_EQ (r.status, 0) << c.name << ": " << r.output;
    }
}

TEST (RenderLimits, ANoteFarBeyondTheRenderIsNotPlayed)
{
    // The slowest tempo and one tick a quarter note: about 2.3e14 s to the bass drum, whose sample
    // number at 48 kHz lies beyond a 64-bit integer.
    Bytes t { 0x00, 0xff, 0x51, 0x03, 0xff, 0xff, 0xff };
    for (int i = 0; i < 50000; ++i)
    {
        vlq (t, 0x0fffffff);
        t.insert (t.end(), { 0xff, 0x01, 0x00 });
    }
    t.insert (t.end(), { 0x00, 0x99, 0x24, 0x7f });
    t.insert (t.end(), kEnd.begin(), kEnd.end());
    Folder f;
    writeBytes (f.file ("far.mid"), smf ({ t }, 0, 1));
    const auto r = render ({ "--midi", f.path ("far.mid"), "--seconds", "0.2", f.path ("out.wav") }, kWatchdog);
    ASSERT_EQ (r.status, 0) << r.output;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (f.file ("out.wav")), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> audio (2, int (reader->lengthInSamples));
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    EXPECT_LT (audio.getMagnitude (0, audio.getNumSamples()), 0.01f);
}

TEST (RenderLimits, AFileBeyondTheBoundsIsRefused)
{
    Folder f;
    writeBytes (f.file ("big.mid"), smf ({ notes (2000000, 1) }));
    const auto r = render ({ "--midi", f.path ("big.mid"), f.path ("out.wav") }, kWatchdog);
    EXPECT_EQ (r.status, 2) << r.output;
    EXPECT_TRUE (r.output.contains ("more than 2000000 events at byte")) << r.output;
    EXPECT_EQ (f.names(), juce::StringArray ("big.mid"));
}

TEST (RenderLimits, ADamagedFileIsRefusedWithItsFaultAndOffset)
{
    Folder f;
    writeBytes (f.file ("cut.mid"), smf ({ { 0x00, 0x99, 0x24, 0x64, 0x00, 0xff, 0x51, 0x03, 0x07, 0xa1 } }));
    const auto r = render ({ "--midi", f.path ("cut.mid"), f.path ("out.wav") });
    EXPECT_EQ (r.status, 2) << r.output;
    EXPECT_TRUE (r.output.contains ("a tempo event cut by the end of its track at byte 27")) << r.output;
    EXPECT_EQ (r.output.trim().indexOfChar ('\n'), -1) << r.output;
    EXPECT_EQ (f.names(), juce::StringArray ("cut.mid"));
}

struct Scheduling
{
    int nice;
    int policy;
};

// The nice value and scheduling policy of every thread of a process.
std::vector<Scheduling> threadsOf (pid_t pid)
{
    std::vector<Scheduling> all;
    const juce::File tasks ("/proc/" + juce::String (pid) + "/task");
    for (const auto& task : tasks.findChildFiles (juce::File::findDirectories, false))
    {
        const auto stat = task.getChildFile ("stat").loadFileAsString();
        juce::StringArray fields;
        fields.addTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");
        if (fields.size() > 38) // the third field onwards: nice is the 19th, policy the 41st
            all.push_back ({ fields[16].getIntValue(), fields[38].getIntValue() });
    }
    return all;
}

TEST (RenderLimits, WorkersKeepTheProcessPriority)
{
    Folder f;
    Child child ({ "--seconds", "600", "--workers", "2", f.path ("out.wav") },
                 [] { setpriority (PRIO_PROCESS, 0, 5); });
    // Looked at once the render runs: audio has reached the temporary file.
    const auto rendering = [&]
    {
        for (const auto& file : f.root.findChildFiles (juce::File::findFiles, false, "*"))
            if (file.getSize() > 65536)
                return true;
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (! rendering() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    ASSERT_TRUE (rendering());
    const auto threads = threadsOf (child.pid);
    EXPECT_GE (threads.size(), 3u);
    for (const auto& t : threads)
    {
        EXPECT_EQ (t.nice, 5);
        EXPECT_EQ (t.policy, 0); // SCHED_OTHER
    }
}
} // namespace
