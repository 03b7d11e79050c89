#pragma once

// A fake xdg-open (and open) first on PATH that appends its argument count and each argument in
// brackets to a record file; the working directory is a scratch folder while it is in place.

#include "ShellTestSupport.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace tolvo::test
{
class FakeOpener
{
public:
    FakeOpener()
    {
        folders.write ("scratch/.keep", juce::String());
        record = folders().getChildFile ("bin/record");
        // One write per call, so two openers started at once never interleave their lines.
        const juce::String script =
            "#!/bin/sh\nout=\"$#\"\nfor a in \"$@\"; do out=\"$out\n[$a]\"; done\nprintf '%s\\n' \"$out\" >> '"
            + record.getFullPathName() + "'\n";
        for (const char* name : { "xdg-open", "open" })
        {
            auto f = folders.write (juce::String ("bin/") + name, script);
            f.setExecutePermission (true);
        }
        if (const char* p = std::getenv ("PATH"))
            oldPath = p;
        setenv ("PATH", (folders().getChildFile ("bin").getFullPathName().toStdString() + ":" + oldPath).c_str(), 1);
        oldCwd = juce::File::getCurrentWorkingDirectory();
        scratch().setAsCurrentWorkingDirectory();
    }

    ~FakeOpener()
    {
        setenv ("PATH", oldPath.c_str(), 1);
        oldCwd.setAsCurrentWorkingDirectory();
    }

    juce::File scratch() const { return folders().getChildFile ("scratch"); }

    // The record once it holds at least the given number of lines (waits up to 10 s for the fake).
    juce::StringArray recorded (int lines) const
    {
        // Nothing expected: give a wrongly started opener time to show up.
        const auto end = juce::Time::getMillisecondCounter() + (lines == 0 ? 300 : 10000);
        juce::StringArray got;
        while (juce::Time::getMillisecondCounter() < end)
        {
            got = juce::StringArray::fromLines (record.loadFileAsString().trimEnd());
            if (lines > 0 && record.existsAsFile() && got.size() >= lines)
                break;
            juce::Thread::sleep (20);
        }
        return record.existsAsFile() ? got : juce::StringArray();
    }

    // The record lines of one call with one argument per given text.
    static juce::StringArray call (const juce::String& argument)
    {
        juce::StringArray lines;
        lines.add ("1");
        lines.add ("[" + argument + "]");
        return lines;
    }
    static juce::StringArray calls (const juce::String& first, const juce::String& second)
    {
        auto lines = call (first);
        lines.addArray (call (second));
        return lines;
    }

    bool pwned() const
    {
        return scratch().getChildFile ("pwned").exists() || folders().getChildFile ("pwned").exists();
    }

private:
    TempFolder folders;
    juce::File record, oldCwd;
    std::string oldPath;
};
} // namespace tolvo::test
