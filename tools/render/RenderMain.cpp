// tolvo-render [options] OUTPUT.wav: see the README.

#include "shell/StateCheck.h"
#include "tools/render/Render.h"

#include <juce_events/juce_events.h>

#include <cstring>
#include <iostream>

int main(int argc, char** argv)
{
    // The framework's UTF-8 conversion sizes a string by decoding and fills it by copying to the NUL:
    // bytes that are not valid UTF-8 never reach it.
    for (int i = 1; i < argc; ++i)
        if (!tolvo::state::isUtf8(argv[i], std::strlen(argv[i])))
        {
            std::cerr << "tolvo-render: argument " << i << " is not valid UTF-8" << std::endl;
            return 2;
        }
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));
    try
    {
        const auto options = tolvo::render::parse(args);
        if (options.help)
        {
            std::cout << tolvo::render::usage() << std::flush;
            return 0;
        }
        tolvo::render::run(options);
        if (tolvo::render::nothingToPlay(options))
            std::cerr << "tolvo-render: nothing to play (no --midi, --key, --state or --rom): "
                      << options.output.getFileName() << " is silence" << std::endl;
    }
    catch (const tolvo::render::Failure& e)
    {
        std::cerr << "tolvo-render: " << e.what() << std::endl;
        if (args.isEmpty())
            std::cerr << tolvo::render::usage() << std::flush;
        return 2;
    }
    catch (const std::exception& e)
    {
        std::cerr << "tolvo-render: " << e.what() << std::endl;
        return 2;
    }
    return 0;
}
