// tolvo-jack-xruns --server NAME [--seconds S] [--workers N] [--feed-only] [--wait S]: hosts the TR-808
// processor as a JACK client of a running server (never starting one), feeds it all eleven voices on every
// sixteenth through a JACK MIDI client, and prints one line of counts: callbacks, late callbacks, the
// longest, 99th and 99.9th percentile and mean callback, the server's xruns and the processor time the
// process used while measuring (in cores: 1 is one core's whole time). --workers takes a whole decimal
// number (-1 for the machine's default). With --feed-only only the feed runs. tools/jack-xruns/run
// starts the servers and makes the table.

#include "tools/jack-xruns/Clients.h"
#include "tr808/processor/TR808Processor.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace
{
using namespace tolvo::jackxruns;

struct Options
{
    std::string server;
    double seconds = 60.0;
    int workers = -1; // the machine's default
    bool feedOnly = false;
    double wait = 10.0; // for the server to answer
};

const char* kUsage = "usage: tolvo-jack-xruns --server NAME [--seconds S] [--workers N] [--feed-only] [--wait S]\n";

/** A plain decimal number from low to high (digits with one point at most: no sign, exponent or hex). */
double number (const std::string& option, const char* text, double low, double high)
{
    const std::string t = text;
    const bool plain = ! t.empty() && t.find_first_not_of ("0123456789.") == std::string::npos
                       && t.find ('.') == t.rfind ('.') && t.find_first_of ("0123456789") != std::string::npos;
    char* end = nullptr;
    const double v = plain ? std::strtod (text, &end) : 0.0;
    if (! plain || *end != '\0' || ! (v >= low && v <= high))
        throw std::invalid_argument (option + " takes a decimal number from " + std::to_string (int (low)) + " to "
                                     + std::to_string (int (high)) + ", not \"" + t + "\"");
    return v;
}

/** A whole decimal number from low to high: digits with an optional minus sign, nothing else. */
int wholeNumber (const std::string& option, const char* text, int low, int high)
{
    const std::string t = text;
    const size_t digits = t.size() - (t.rfind ('-', 0) == 0 ? 1 : 0);
    bool plain = digits > 0 && digits <= 9;
    for (size_t i = t.size() - digits; plain && i < t.size(); ++i)
        plain = t[i] >= '0' && t[i] <= '9';
    const long v = plain ? std::stol (t) : 0;
    if (! plain || v < low || v > high)
        throw std::invalid_argument (option + " takes a whole decimal number from " + std::to_string (low) + " to "
                                     + std::to_string (high) + ", not \"" + t + "\"");
    return int (v);
}

Options parse (int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const auto value = [&]
        {
            if (i + 1 >= argc)
                throw std::invalid_argument (a + " needs a value");
            return argv[++i];
        };
        if (a == "--server")
            o.server = value();
        else if (a == "--seconds")
            o.seconds = number (a, value(), 1.0, 86400.0);
        else if (a == "--workers")
            o.workers = wholeNumber (a, value(), -1, 64);
        else if (a == "--wait")
            o.wait = number (a, value(), 0.0, 600.0);
        else if (a == "--feed-only")
            o.feedOnly = true;
        else
            throw std::invalid_argument ("unknown option " + a);
    }
    if (o.server.empty())
        throw std::invalid_argument ("--server is needed");
    return o;
}

void quiet (const char*) {}

/** The feed's client, once the server answers (it may still be starting); the JACK library's complaints
    meanwhile are not shown. */
std::unique_ptr<Feed> openFeed (const Options& o)
{
    jack_set_error_function (quiet);
    jack_set_info_function (quiet);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double> (o.wait);
    for (;;)
    {
        try
        {
            return std::make_unique<Feed> (o.server);
        }
        catch (const std::runtime_error&)
        {
            if (std::chrono::steady_clock::now() >= until)
                throw;
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
    }
}

/** The processor prepared for the server's rate and period, its board built and past its cold start. */
std::unique_ptr<TR808Processor> preparedProcessor (jack_client_t* server, int workers)
{
    const double rate = jack_get_sample_rate (server);
    const int period = int (jack_get_buffer_size (server));
    auto p = std::make_unique<TR808Processor> (nullptr, tolvo::Artwork {}, workers);
    p->setRateAndBufferSizeDetails (rate, period);
    p->prepareToPlay (rate, period);
    p->engine->waitForBoards();
    juce::AudioBuffer<float> buffer (2, period);
    juce::MidiBuffer none;
    for (int done = 0; done < int (2.0 * rate); done += period)
        p->processBlock (buffer, none);
    return p;
}

/** The processor time this process has used, in seconds. */
double processorSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return double (t.tv_sec) + 1e-6 * double (t.tv_usec); };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

/** Measures for `seconds`; returns the processor time the process used meanwhile, in cores. */
double measure (Counts& counts, double seconds)
{
    std::this_thread::sleep_for (std::chrono::seconds (1)); // connections settle
    const double before = processorSeconds();
    counts.measuring = true;
    std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
    counts.measuring = false;
    return (processorSeconds() - before) / seconds;
}

void print (const Counts& c, jack_client_t* server, int workers, double seconds, double cores)
{
    const auto callbacks = c.callbacks.load();
    std::printf ("period=%u rate=%u workers=%d seconds=%.1f callbacks=%lld late=%lld worst_ms=%.3f p99_ms=%.3f "
                 "p999_ms=%.3f mean_ms=%.3f xruns=%lld cpu_cores=%.3f\n",
                 jack_get_buffer_size (server), jack_get_sample_rate (server), workers, seconds, (long long) callbacks,
                 (long long) c.late.load(), double (c.worstMicros.load()) / 1000.0, c.percentileMs (0.99),
                 c.percentileMs (0.999),
                 callbacks > 0 ? double (c.busyMicros.load()) / 1000.0 / double (callbacks) : 0.0,
                 (long long) c.xruns.load(), cores);
    std::fflush (stdout);
}
} // namespace

int main (int argc, char** argv)
{
    try
    {
        const Options o = parse (argc, argv);
        juce::ScopedJuceInitialiser_GUI juce;
        auto feed = openFeed (o);
        if (o.feedOnly)
        {
            feed->start();
            const double cores = measure (feed->counts, o.seconds);
            print (feed->counts, feed->client.get(), -1, o.seconds, cores);
            return 0;
        }
        auto processor = preparedProcessor (feed->client.get(), o.workers);
        {
            Host host (o.server, *processor);
            feed->start();
            host.start (feed->outputName());
            const double cores = measure (host.counts, o.seconds);
            print (host.counts, host.client.get(), processor->workerCount(), o.seconds, cores);
            host.stop(); // the host closes before the processor goes
        }
        feed.reset();
        return 0;
    }
    catch (const std::invalid_argument& e)
    {
        std::fprintf (stderr, "tolvo-jack-xruns: %s\n%s", e.what(), kUsage);
        return 2;
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "tolvo-jack-xruns: %s\n", e.what());
        return 1;
    }
}
