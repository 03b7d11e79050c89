/*
 * Runs the tolvo-render program as a child process for the tests and builds the scratch folders
 * and MIDI files they give it. A Child starts the program in its constructor, with standard output
 * and error on one pipe. finish() empties that pipe while it waits and turns the way the program
 * ended into a Result; render() does both in one call. A Child destroyed without finish() is
 * killed and reaped, so a failed assertion leaves no process behind. A Folder likewise removes its
 * directory when it goes out of scope.
 */
#pragma once

// tolvo-render run as a child process with a watchdog, scratch folders and MIDI file builders.

#include "check/MidiBytes.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvo::render::test
{
// After a hang both status and signal keep their defaults, -1 and 0, so a test that expects status
// 0 fails on a hang too.
struct Result
{
    int status = -1;     // exit status, -1 when it did not exit
    int signal = 0;      // the signal that ended it
    bool hung = false;   // killed by the watchdog
    juce::String output; // standard output and error
};

// A started tolvo-render; `setup` runs in the child before the program starts.
class Child
{
public:
    explicit Child (const juce::StringArray& args, const std::function<void()>& setup = {})
        : Child (bytesOf (args), setup)
    {
    }

    // The arguments as bytes, which need not be valid UTF-8.
    explicit Child (const std::vector<std::string>& args, const std::function<void()>& setup = {})
    {
        std::vector<std::string> words { TOLVO_RENDER_PATH };
        words.insert (words.end(), args.begin(), args.end());
        int fds[2];
        // With no pipe, pid stays -1 and finish() returns a Result with status -1.
        if (pipe (fds) != 0)
            return;
        std::fflush (nullptr);
        pid = fork();
        if (pid == 0)
        {
            dup2 (fds[1], 1);
            dup2 (fds[1], 2);
            close (fds[0]);
            close (fds[1]);
            // A signal ignored by the parent stays ignored across exec, as SIGHUP does under
            // nohup. The signal tests need the default action at the start.
            for (const int s : { SIGINT, SIGTERM, SIGHUP })
                std::signal (s, SIG_DFL);
            // Runs after the redirection and the signal reset, so whatever setup changes has the
            // last word.
            if (setup)
                setup();
            std::vector<char*> argv;
            for (auto& w : words)
                argv.push_back (w.data());
            argv.push_back (nullptr);
            // Returns only on failure. _exit then ends the copy of the test process without
            // running its exit handlers, and the test sees status 127.
            execv (argv[0], argv.data());
            _exit (127);
        }
        // While the parent held the writing end open, reading could not reach the end of the
        // stream.
        close (fds[1]);
        out = fds[0];
        // drain() must come back when the pipe is empty, or the timeout in finish() would not be
        // looked at.
        fcntl (out, F_SETFL, O_NONBLOCK);
    }
    ~Child()
    {
        // Once reaped, the number may belong to another process and must not be signalled.
        if (pid > 0 && ! reaped)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
        if (out >= 0)
            close (out);
    }

    // Waits for the end, killing the child when it takes longer than `timeout`.
    Result finish (std::chrono::seconds timeout = std::chrono::seconds (120))
    {
        Result r;
        if (pid <= 0)
            return r;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        for (;;)
        {
            // Emptied on each round, because a child that fills the pipe blocks in its write and
            // would seem to hang.
            drain();
            const pid_t done = waitpid (pid, &status, WNOHANG);
            if (done == pid)
                break;
            if (std::chrono::steady_clock::now() > deadline)
            {
                kill (pid, SIGKILL);
                waitpid (pid, &status, 0);
                r.hung = true;
                break;
            }
            pollfd p { out, POLLIN, 0 };
            poll (&p, 1, 5);
        }
        reaped = true;
        // Picks up what the child wrote between the last round's read and its end.
        drain();
        if (WIFEXITED (status) && ! r.hung)
            r.status = WEXITSTATUS (status);
        if (WIFSIGNALED (status) && ! r.hung)
            r.signal = WTERMSIG (status);
        r.output = juce::String::fromUTF8 (text.data(), int (text.size()));
        return r;
    }

    pid_t pid = -1;

private:
    static std::vector<std::string> bytesOf (const juce::StringArray& args)
    {
        std::vector<std::string> bytes;
        for (const auto& a : args)
            bytes.push_back (a.toStdString());
        return bytes;
    }

    void drain()
    {
        char buffer[4096];
        for (ssize_t n; (n = read (out, buffer, sizeof (buffer))) > 0;)
            text.append (buffer, static_cast<size_t> (n));
    }

    int out = -1;
    bool reaped = false;
    std::string text;
};

inline Result render (const juce::StringArray& args, std::chrono::seconds timeout = std::chrono::seconds (120))
{
    return Child (args).finish (timeout);
}

struct Folder
{
    // createTempFile just chooses an unused name; the constructor makes the directory.
    juce::File root = juce::File::createTempFile ("tolvo-render-test");
    Folder() { root.createDirectory(); }
    ~Folder() { root.deleteRecursively(); }
    juce::File file (const char* name) const { return root.getChildFile (name); }
    juce::String path (const char* name) const { return file (name).getFullPathName(); }
    // Every name in the folder, hidden ones too.
    juce::StringArray names() const
    {
        juce::StringArray all;
        for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            all.add (f.getFileName());
        // Directory order is not defined, so the names are sorted for comparison with fixed lists.
        all.sort (false);
        return all;
    }
};

// A MIDI file of notes (seconds, note) at 120 BPM, 480 ticks a quarter note.
inline void writeMidi (const juce::File& file, const std::vector<std::pair<double, int>>& notes)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
    for (const auto& [t, note] : notes)
    {
        // 120 BPM is two quarter notes a second, so 2 * 480 = 960 ticks: 0.1 s becomes tick 96.
        const double ticks = t * 960.0;
        track.addEvent (juce::MidiMessage::noteOn (10, note, juce::uint8 (110)), ticks);
        track.addEvent (juce::MidiMessage::noteOff (10, note), ticks + 60);
    }
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    // FileOutputStream appends to an existing file, so the old one has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    midi.writeTo (out);
}

inline void writeBytes (const juce::File& file, const Bytes& b)
{
    file.replaceWithData (b.data(), b.size());
}
} // namespace tolvo::render::test
