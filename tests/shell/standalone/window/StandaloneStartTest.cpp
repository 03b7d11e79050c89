// The application itself, started on the virtual display (and once without one), in a fresh home.

#include "ShellTestSupport.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using namespace std::chrono_literals;

struct Run
{
    bool windowSeen = false; // within the time given
    juce::String status;     // "exit N", "signal N" or "hung"
    juce::String log;        // standard output and error
};

// Lists the windows under the root and looks for the title with its quotes, so a longer title does
// not match. If xwininfo can't be started the answer is false, the same as for a window not there
// yet.
bool windowShown()
{
    juce::ChildProcess xwininfo;
    if (! xwininfo.start (juce::StringArray { "xwininfo", "-root", "-tree" }))
        return false;
    return xwininfo.readAllProcessOutput().contains ("\"mv-beatbox-1\"");
}

// Two cases are enough, because the waitpid calls below do not ask for stopped children.
juce::String ended (int status)
{
    if (WIFSIGNALED (status))
        return "signal " + juce::String (WTERMSIG (status));
    return "exit " + juce::String (WEXITSTATUS (status));
}

// Starts the application with args and the environment changes given; when wait is set, waits up
// to that long for its window and then asks it to quit (SIGINT); else waits for it to end.
Run start (const juce::File& home, const juce::StringArray& args, std::chrono::milliseconds wait,
           const char* display = nullptr)
{
    const auto log = home.getChildFile ("app.log");
    // fork copies the stdio buffers, so they are emptied first and the child holds no pending
    // output of the test run.
    std::fflush (nullptr);
    const pid_t pid = fork();
    if (pid == 0)
    {
        // Set after the fork, so the environment and working directory of the test process stay as
        // they were.
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        // Its own audio world: no JACK server or PipeWire of the machine it runs on answers.
        const auto runtime = home.getChildFile ("run");
        runtime.createDirectory();
        runtime.setExecutePermission (true);
        setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
        // The process id makes the server name unlike any in use, and the next setting keeps the
        // library from starting a server itself.
        setenv ("JACK_DEFAULT_SERVER", ("tolvo-test-none-" + std::to_string (getpid())).c_str(), 1);
        setenv ("JACK_NO_START_SERVER", "1", 1);
        setenv ("PIPEWIRE_REMOTE", "tolvo-test-none", 1);
        if (display != nullptr)
            setenv ("DISPLAY", display, 1);
        // Relative paths in args, such as shot.png, then land in the temporary home. A failure
        // here shows as "exit 120", and a failed execv as "exit 121".
        if (chdir (home.getFullPathName().toRawUTF8()) != 0)
            _exit (120);
        const int fd = open (log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Both streams share one open file and its offset, so neither writes over the other.
        dup2 (fd, 1);
        dup2 (fd, 2);
        std::vector<std::string> strings { TOLVO_STANDALONE_APP };
        for (const auto& a : args)
            strings.push_back (a.toStdString());
        // The pointers are taken only once strings is complete, since adding to it could move the
        // text they point at. execv needs the null pointer at the end.
        std::vector<char*> argv;
        for (auto& s : strings)
            argv.push_back (s.data());
        argv.push_back (nullptr);
        execv (argv[0], argv.data());
        _exit (121);
    }
    Run run;
    int status = 0;
    // True only when the process has ended, with status filled in; false when done() is met or the
    // time runs out. The process is looked at first, so an early crash ends the wait at once.
    const auto until = [&] (std::chrono::milliseconds limit, const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end)
        {
            if (waitpid (pid, &status, WNOHANG) == pid)
                return true;
            if (done && done())
                return false;
            std::this_thread::sleep_for (50ms);
        }
        return false;
    };
    bool over = false;
    if (display == nullptr)
    {
        // The assignment is meant: it records the result and also ends the wait.
        over = until (wait, [&] { return run.windowSeen = windowShown(); });
        if (! over)
        {
            // Sent whether or not the window came, so a run can end with "exit 0" and windowSeen
            // still false. Callers that need the window check both.
            kill (pid, SIGINT);
            over = until (15s, {});
        }
    }
    else
    {
        // With a display given no window is looked for, and wait is the time the process has to
        // end by itself.
        over = until (wait, {});
    }
    if (! over)
    {
        // SIGKILL can't be caught, so the blocking waitpid returns and no zombie is left. The
        // status reads "hung", not "signal 9".
        kill (pid, SIGKILL);
        waitpid (pid, &status, 0);
        run.status = "hung";
    }
    else
    {
        run.status = ended (status);
    }
    // Read only after the process has ended, so its last output is included.
    run.log = log.loadFileAsString();
    return run;
}

TEST (StandaloneStart, WithEachHostileSettingsFileTheWindowOpensWithinFiveSecondsAndQuitsCleanly)
{
    const auto states = tolvo::test::stateWithProperties (400000).toBase64Encoding();
    const std::pair<const char*, std::string> rows[] = {
        { "no settings", "" },
        { "processing instructions", "<?\?><PROPERTIES><?\?>1" },
        { "recursive entities",
          "<!DOCTYPE P [<!ENTITY a \"&b;&b;\"><!ENTITY b \"&a;&a;\">]>\n<PROPERTIES>&a;</PROPERTIES>\n" },
        { "a state of 400,000 properties",
          "<PROPERTIES><VALUE name=\"filterState\" val=\"" + states.toStdString() + "\"/></PROPERTIES>" },
    };
    for (const auto& [what, text] : rows)
    {
        SCOPED_TRACE (what);
        tolvo::test::TempFolder home;
        const auto file = home().getChildFile (".config/mv-beatbox-1.settings");
        const juce::MemoryBlock bytes (text.data(), text.size());
        // An empty text stands for no file at all, not for an empty one.
        if (! text.empty())
        {
            file.getParentDirectory().createDirectory();
            file.replaceWithData (bytes.getData(), bytes.getSize());
        }
        // Five seconds is the limit for the window alone; quitting has up to 15 more.
        const auto run = start (home(), {}, 5s);
        EXPECT_TRUE (run.windowSeen) << run.log;
        EXPECT_EQ (run.status, "exit 0") << run.log;
        if (! text.empty())
        {
            juce::MemoryBlock aside;
            home().getChildFile (".config/mv-beatbox-1.settings.bad").loadFileAsData (aside);
            EXPECT_TRUE (aside == bytes) << "the file was not set aside as it was";
        }
        // Without a JACK server the terminal stays quiet.
        EXPECT_FALSE (run.log.containsIgnoreCase ("jack")) << run.log;
    }
}

TEST (StandaloneStart, AskedForDiagnosticsTheJackLibrarySpeaks)
{
    tolvo::test::TempFolder home;
    // The counterpart of the quiet check above: it shows that the library does have something to
    // say in this environment when diagnostics are asked for.
    const auto run = start (home(), { "--diagnostics" }, 5s);
    EXPECT_EQ (run.status, "exit 0");
    // No JACK server answers in the test's own environment, and the library says so.
    EXPECT_TRUE (run.log.containsIgnoreCase ("jack")) << run.log;
}

TEST (StandaloneStart, WithoutADisplayOneLineNamesTheProblemAndTheStatusIsOne)
{
    for (const auto& args : { juce::StringArray(), juce::StringArray { "--snapshot", "shot.png" } })
    {
        SCOPED_TRACE (args.joinIntoString (" "));
        tolvo::test::TempFolder home;
        // The test relies on no X server answering at :97. Here 20 seconds is the limit for the
        // application to give up and exit.
        const auto run = start (home(), args, 20s, ":97");
        EXPECT_EQ (run.status, "exit 1");
        // Trimmed first, because the newline that ends the message would otherwise count as a
        // second, empty line.
        const auto lines = juce::StringArray::fromLines (run.log.trimEnd());
        EXPECT_EQ (lines.size(), 1) << run.log;
        EXPECT_TRUE (run.log.contains ("no display")) << run.log;
        EXPECT_TRUE (run.log.contains ("xvfb-run")) << run.log;
    }
}
} // namespace
