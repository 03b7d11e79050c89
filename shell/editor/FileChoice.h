#pragma once

#include "shell/editor/FileChoiceMode.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class FolderBrowser;

// A file or folder chooser opened asynchronously: the desktop's own dialog where the framework
// finds one (zenity or kdialog on Linux), else the shell's own (FolderBrowser) over the window of
// the component given, or of the active window. Its answer arrives later on the message thread;
// destroying the chooser closes it and drops the answer.
class FileChoice
{
public:
    using Mode = FileChoiceMode;

    // extension (e.g. ".tolvo"), when given, is added to a file chosen for saving without it; an
    // existing file of that name is replaced only after a question.
    FileChoice (const juce::String& title, const juce::File& start, Mode mode, juce::Component* over = nullptr,
                const juce::String& extension = {});
    ~FileChoice();

    // Opens the chooser; done receives the chosen file, or an empty File when it was cancelled.
    void launch (std::function<void (const juce::File&)> done);

    const juce::String title;
    const juce::File start;
    const Mode mode;
    const juce::String extension;

    // While set, no dialog opens: every launch posts what this gives for it instead.
    using Answer = std::function<juce::File (const FileChoice&)>;
    static void answerForTests (Answer answer);

    // While set, the shell's own chooser opens even where the desktop has one.
    static void useOwnChooserForTests (bool own);

private:
    juce::Component::SafePointer<juce::Component> over;
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<FolderBrowser> browser;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
