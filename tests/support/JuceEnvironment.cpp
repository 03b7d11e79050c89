// Starts JUCE's message manager once for the whole test run (components and images need it).

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
struct JuceEnvironment : testing::Environment
{
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> init;
    void SetUp() override { init = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { init.reset(); }
};

[[maybe_unused]] testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new JuceEnvironment);
}
