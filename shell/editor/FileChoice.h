#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// A file or folder chooser opened asynchronously: the desktop's own dialog where the framework
// finds one (zenity or kdialog on Linux), else the framework's. Its answer arrives later on the
// message thread; destroying the chooser closes it and drops the answer.
class FileChoice
{
public:
    enum class Mode
    {
        openFile,
        openFolder,
        openFileOrFolder,
        save // warns before overwriting
    };

    FileChoice (const juce::String& title, const juce::File& start, Mode mode);
    ~FileChoice();

    // Opens the chooser; done receives the chosen file, or an empty File when it was cancelled.
    void launch (std::function<void (const juce::File&)> done);

    const juce::String title;
    const juce::File start;
    const Mode mode;

    // While set, no dialog opens: every launch posts what this gives for it instead.
    using Answer = std::function<juce::File (const FileChoice&)>;
    static void answerForTests (Answer answer);

private:
    std::unique_ptr<juce::FileChooser> chooser;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
