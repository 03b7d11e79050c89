// The processor the standalone wrapper hosts: the shell processor, which makes the shell editor.

#include "shell/TolvoProcessor.h"
#include "shell/editor/TolvoEditor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TolvoProcessor([](juce::AudioProcessor& processor, tolvo::ShellControl& shell) {
        return new TolvoEditor(processor, shell);
    });
}
