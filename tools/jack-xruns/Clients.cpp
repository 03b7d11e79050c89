/*
 * Runs a TR808Processor under a JACK server and measures whether its callbacks keep to time. One
 * client sends notes for the whole voice table at a steady step, the other passes them to the
 * processor and plays the result, and each keeps its own Counts. Ports and callbacks are set in
 * the constructors, before activation. The feed must be active before the host starts, since
 * starting connects the two. At the end the host's stop flags take the processor out of the
 * callback before the client closes.
 */
#include "tools/jack-xruns/Clients.h"

#include "tr808/panel/PanelTable.h"
#include "tr808/processor/TR808Processor.h"

#include <jack/midiport.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

namespace tolvo::jackxruns
{

// Runs in the real-time callback, so it takes no lock. The separate loads and stores lose no count
// only because a single thread writes each Counts: its client's process callback.
void Counts::record (jack_time_t start, jack_time_t end, jack_time_t deadline) noexcept
{
    if (! measuring.load (std::memory_order_relaxed))
        return;
    const auto took = std::int64_t (end - start);
    callbacks.store (callbacks.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (end > deadline)
        late.store (late.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    busyMicros.store (busyMicros.load (std::memory_order_relaxed) + took, std::memory_order_relaxed);
    if (took > worstMicros.load (std::memory_order_relaxed))
        worstMicros.store (took, std::memory_order_relaxed);
    // One bucket a microsecond; the last one gathers everything of kBuckets - 1 microseconds or
    // longer.
    auto& bucket = lengths[static_cast<size_t> (std::clamp<std::int64_t> (took, 0, kBuckets - 1))];
    bucket.store (bucket.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// Walks the buckets upwards until enough callbacks are covered. With 5 callbacks and a fraction of
// 0.5, ceil (2.5) = 3, so the third shortest gives the answer. Without callbacks it is 0.
double Counts::percentileMs (double fraction) const
{
    std::uint64_t all = 0;
    for (const auto& b : lengths)
        all += b.load();
    if (all == 0)
        return 0.0;
    // The smallest length with at least ceil(fraction * all) callbacks at or below it.
    const auto wanted = std::max<std::uint64_t> (1, std::uint64_t (std::ceil (fraction * double (all))));
    std::uint64_t below = 0;
    for (int us = 0; us < kBuckets - 1; ++us)
    {
        below += lengths[static_cast<size_t> (us)].load();
        if (below >= wanted)
            return double (us) / 1000.0;
    }
    // The wanted callback lies in the last bucket, which has no exact length, so the longest one
    // measured stands in.
    return double (worstMicros.load()) / 1000.0;
}

namespace
{
// Unlike the counts in record, this one is a true atomic add, so it does not rely on running on
// the process thread.
int onXrun (void* arg)
{
    auto& counts = *static_cast<Counts*> (arg);
    if (counts.measuring.load (std::memory_order_relaxed))
        counts.xruns.fetch_add (1, std::memory_order_relaxed);
    return 0;
}

/** The end of the current cycle, in JACK's microseconds: read at the callback's start, since the server may
    begin the next cycle while a callback still runs. */
jack_time_t cycleEnd (jack_client_t* client)
{
    jack_nframes_t frames = 0;
    jack_time_t now = 0, next = 0;
    float period = 0.0f;
    // Without cycle times the deadline becomes the largest value, so the callback is not counted
    // as late.
    if (jack_get_cycle_times (client, &frames, &now, &next, &period) != 0)
        return ~jack_time_t (0);
    return next;
}
} // namespace

Client::Client (const std::string& server, const char* name)
{
    jack_status_t status {};
    // The server must already run, as none is started here, and a name already taken is an error
    // instead of being altered. JackServerName is what makes JACK read the extra server argument.
    client = jack_client_open (name, jack_options_t (JackNoStartServer | JackServerName | JackUseExactName), &status,
                               server.c_str());
    if (client == nullptr)
        throw std::runtime_error ("no JACK server \"" + server + "\" answers (status 0x"
                                  + juce::String::toHexString (int (status)).toStdString() + ")");
}

Client::~Client()
{
    // Deactivating first ends the callbacks before the client is closed.
    if (active)
        jack_deactivate (client);
    jack_client_close (client);
}

jack_port_t* Client::port (const char* name, const char* type, unsigned long flags)
{
    jack_port_t* p = jack_port_register (client, name, type, flags, 0);
    if (p == nullptr)
        throw std::runtime_error (std::string ("the JACK server refused the port ") + name);
    return p;
}

void Client::countXruns (Counts& counts)
{
    jack_set_xrun_callback (client, onXrun, &counts);
}

void Client::activate()
{
    if (jack_activate (client) != 0)
        throw std::runtime_error ("the JACK server refused to activate a client");
    active = true;
}

Feed::Feed (const std::string& server) : client (server, "tolvo-feed")
{
    out = client.port ("midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    // 120 BPM is 2 beats a second with 4 steps each, so 8 steps a second: 6000 frames at 48 kHz.
    // At least 1, because process divides by it.
    stepFrames = std::max<std::uint64_t> (1, std::uint64_t (jack_get_sample_rate (client.get()) / 8)); // 120 BPM
    jack_set_process_callback (client.get(), process, this);
    client.countXruns (counts);
}

std::string Feed::outputName() const
{
    return jack_port_name (out);
}

int Feed::process (jack_nframes_t n, void* self)
{
    auto& f = *static_cast<Feed*> (self);
    const jack_time_t start = jack_get_time();
    const jack_time_t deadline = cycleEnd (f.client.get());
    void* buffer = jack_port_get_buffer (f.out, n);
    // JACK wants a MIDI output buffer cleared in each cycle before events are written, also in
    // cycles without a step.
    jack_midi_clear_buffer (buffer);
    const std::uint64_t first = jack_last_frame_time (f.client.get());
    // Steps lie on multiples of stepFrames in the server's frame time, so no state is carried
    // between cycles. With first = 11776, n = 256 and 6000 frames a step, rounding up gives 12000,
    // which is written at offset 224.
    for (std::uint64_t s = (first + f.stepFrames - 1) / f.stepFrames * f.stepFrames; s < first + n; s += f.stepFrames)
        for (const auto& row : tr808::kVoiceTable)
        {
            // Note on, channel 10, velocity 110.
            const jack_midi_data_t note[3] = { 0x99, jack_midi_data_t (row.notes[0]), 110 };
            jack_midi_event_write (buffer, jack_nframes_t (s - first), note, sizeof (note));
        }
    f.counts.record (start, jack_get_time(), deadline);
    return 0;
}

Host::Host (const std::string& server, TR808Processor& p) : client (server, "tolvo-tr808"), processor (p), buffer (2, 0)
{
    in = client.port ("midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    outs[0] = client.port ("out_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    outs[1] = client.port ("out_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    // Reserved here so that adding events in the callback need not allocate.
    midi.ensureSize (8192);
    jack_set_process_callback (client.get(), process, this);
    client.countXruns (counts);
}

Host::~Host()
{
    stop();
}

// Asks the callback to go silent and waits until it has answered, for at most 200 x 10 ms = 2 s.
// After the answer no callback enters the processor.
void Host::stop()
{
    stopping = true;
    for (int i = 0; i < 200 && ! stopped; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
}

std::string Host::inputName() const
{
    return jack_port_name (in);
}

void Host::start (const std::string& feedOutput)
{
    // JACK connects only ports of active clients, so this comes first.
    client.activate();
    if (jack_connect (client.get(), feedOutput.c_str(), inputName().c_str()) != 0)
        throw std::runtime_error ("cannot connect " + feedOutput + " to " + inputName());
    const char** playback =
        jack_get_ports (client.get(), nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput | JackPortIsPhysical);
    // Without physical outputs the list is null and the host runs unconnected; with one, only the
    // left side is connected.
    for (int c = 0; playback != nullptr && c < 2 && playback[c] != nullptr; ++c)
        jack_connect (client.get(), jack_port_name (outs[c]), playback[c]);
    jack_free (playback);
}

int Host::process (jack_nframes_t n, void* self)
{
    auto& h = *static_cast<Host*> (self);
    const jack_time_t start = jack_get_time();
    const jack_time_t deadline = cycleEnd (h.client.get());
    float* channels[2] = { static_cast<float*> (jack_port_get_buffer (h.outs[0], n)),
                           static_cast<float*> (jack_port_get_buffer (h.outs[1], n)) };
    // These cycles are left out of the counts. A wrong period alone leaves stopped false, since it
    // copies stopping.
    if (h.stopping || int (n) != h.processor.getBlockSize())
    {
        // stopping, or a period the processor was not prepared for: silence
        std::fill (channels[0], channels[0] + n, 0.0f);
        std::fill (channels[1], channels[1] + n, 0.0f);
        h.stopped = h.stopping.load();
        return 0;
    }
    void* input = jack_port_get_buffer (h.in, n);
    h.midi.clear();
    const auto events = jack_midi_get_event_count (input);
    for (std::uint32_t i = 0; i < events; ++i)
    {
        jack_midi_event_t e {};
        if (jack_midi_event_get (&e, input, i) == 0)
            h.midi.addEvent (e.buffer, int (e.size), int (e.time));
    }
    // The processor writes straight into JACK's port buffers, which are fetched anew each cycle.
    h.buffer.setDataToReferTo (channels, 2, int (n));
    h.processor.processBlock (h.buffer, h.midi);
    h.counts.record (start, jack_get_time(), deadline);
    return 0;
}

} // namespace tolvo::jackxruns
