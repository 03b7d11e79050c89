#include "shell/standalone/AudioSettings.h"

#include <gtest/gtest.h>

namespace
{
using tolvo::standalone::AudioSettings;

// With no device open the settings say what is missing and what to do; with a device open, or
// with a device listed to choose, they do not send the user elsewhere.
TEST (AudioSettings, WithNoDeviceTheWordsSayWhatIsMissingAndWhatToDo)
{
    const struct
    {
        std::vector<std::pair<juce::String, int>> types;
        bool open;
        std::vector<const char*> says; // empty: says nothing
    } cases[] = {
        { { { "ALSA", 0 }, { "JACK", 0 } }, false,
          { "No audio device: ", "ALSA finds no sound card", "no JACK server is running", "Connect a sound card",
            "start a JACK server", "open this window again" } },
        { { { "ALSA", 0 } }, false, { "ALSA finds no sound card", "open this window again" } },
        { { { "JACK", 0 } }, false, { "no JACK server is running" } },
        { {}, false, { "No audio device.", "Connect a sound card" } },
        { { { "ALSA", 2 }, { "JACK", 0 } }, false, { "No audio device is open: choose a device type and a device below." } },
        { { { "ALSA", 2 }, { "JACK", 0 } }, true, {} },
        { { { "ALSA", 0 }, { "JACK", 0 } }, true, {} },
    };
    for (const auto& c : cases)
    {
        const auto text = AudioSettings::missingText (c.types, c.open);
        if (c.says.empty())
            EXPECT_TRUE (text.isEmpty()) << text;
        for (const auto* words : c.says)
            EXPECT_TRUE (text.contains (words)) << text << "\n  lacks: " << words;
        if (c.types.size() == 1 && c.types[0].first == "ALSA")
            EXPECT_FALSE (text.contains ("JACK server is running")) << text;
    }
}
} // namespace
