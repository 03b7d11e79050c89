#pragma once

// The harness's JACK clients: a MIDI feed and the TR-808 processor's host. Each process callback runs on its
// client's JACK thread and neither allocates, locks nor waits; the xrun callback runs on the client's
// notification thread. The main thread only switches measuring on and off and reads the counts.

#include <jack/jack.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

class TR808Processor;

namespace tolvo::jackxruns
{

/** A client's callbacks while measuring: one writer each (the process thread, the notification thread). */
struct Counts
{
    std::atomic<bool> measuring { false };
    std::atomic<std::int64_t> callbacks { 0 };
    std::atomic<std::int64_t> late { 0 };        // finished after the cycle's end
    std::atomic<std::int64_t> busyMicros { 0 };  // time spent in the callbacks
    std::atomic<std::int64_t> worstMicros { 0 }; // the longest callback
    std::atomic<std::int64_t> xruns { 0 };       // the server's xrun notifications
    // The callbacks by their length in whole microseconds; the last bucket holds every longer one.
    static constexpr int kBuckets = 50000;
    std::array<std::atomic<std::uint32_t>, kBuckets> lengths {};

    /** A callback that ran from start to end in a cycle that ends at deadline (JACK's microseconds). */
    void record (jack_time_t start, jack_time_t end, jack_time_t deadline) noexcept;
    /** The length in milliseconds that `fraction` of the recorded callbacks do not pass (the worst for a
        callback in the last bucket); 0 with none recorded. Read once measuring has stopped. */
    double percentileMs (double fraction) const;
};

/** An open client of the named server (never started by it), closed on destruction. Throws
    std::runtime_error when the server does not answer. */
class Client
{
public:
    Client (const std::string& server, const char* name);
    ~Client();
    Client (const Client&) = delete;
    Client& operator= (const Client&) = delete;

    jack_client_t* get() const { return client; }
    /** Registers a port; throws std::runtime_error when the server refuses. */
    jack_port_t* port (const char* name, const char* type, unsigned long flags);
    /** Counts the server's xruns into counts while it is measuring. */
    void countXruns (Counts& counts);
    /** Activates the client; throws std::runtime_error when the server refuses. */
    void activate();

private:
    jack_client_t* client = nullptr;
    bool active = false;
};

/** Every sixteenth at 120 BPM, a note-on of velocity 110 on channel 10 for each of the eleven voices. */
class Feed
{
public:
    explicit Feed (const std::string& server);
    /** "client:port" of the MIDI output. */
    std::string outputName() const;
    void start() { client.activate(); }

    Client client;
    Counts counts;

private:
    static int process (jack_nframes_t n, void* self);
    jack_port_t* out = nullptr;
    std::uint64_t stepFrames = 6000;
};

/** The processor's client: MIDI in, stereo out, processBlock in the process callback. The processor must be
    prepared for the server's rate and period before start. */
class Host
{
public:
    Host (const std::string& server, TR808Processor& processor);
    /** Stops calling the processor first: JACK cancels a real-time client's thread when it deactivates. */
    ~Host();
    std::string inputName() const;
    /** Activates, then connects the feed's output to the MIDI input and the outputs to the first two
        playback ports when the server has them. */
    void start (const std::string& feedOutput);
    /** Waits (at most 2 s) until a callback has seen the stop; from then on callbacks write silence. */
    void stop();

    Client client;
    Counts counts;

private:
    static int process (jack_nframes_t n, void* self);
    TR808Processor& processor;
    jack_port_t* in = nullptr;
    jack_port_t* outs[2] {};
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::atomic<bool> stopping { false };
    std::atomic<bool> stopped { false };
};

} // namespace tolvo::jackxruns
