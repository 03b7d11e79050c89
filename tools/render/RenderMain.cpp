// tolvo-render [options] OUTPUT.wav: see the README.

#include "tools/render/Render.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));
    try
    {
        tolvo::render::run(tolvo::render::parse(args));
    }
    catch (const tolvo::render::Failure& e)
    {
        std::cerr << "tolvo-render: " << e.what() << std::endl;
        return 2;
    }
    catch (const std::exception& e)
    {
        std::cerr << "tolvo-render: " << e.what() << std::endl;
        return 2;
    }
    return 0;
}
