#include "shell/editor/FileChoice.h"

#include "shell/files/FolderWalk.h"

#include <cstring>

namespace
{
FileChoice::Answer& testAnswer()
{
    static FileChoice::Answer answer;
    return answer;
}
} // namespace

FileChoice::FileChoice (const juce::String& t, const juce::File& s, Mode m) : title (t), start (s), mode (m) {}

FileChoice::~FileChoice()
{
    *alive = false;
}

void FileChoice::answerForTests (Answer answer)
{
    testAnswer() = std::move (answer);
}

void FileChoice::launch (std::function<void (const juce::File&)> done)
{
    if (testAnswer())
    {
        const auto file = testAnswer() (*this);
        std::weak_ptr<bool> weak = alive;
        juce::MessageManager::callAsync ([weak, file, done = std::move (done)] {
            if (const auto a = weak.lock(); a && *a)
                done (file);
        });
        return;
    }

    using F = juce::FileBrowserComponent;
    int flags = 0;
    switch (mode)
    {
        case Mode::openFile: flags = F::openMode | F::canSelectFiles; break;
        case Mode::openFolder: flags = F::openMode | F::canSelectDirectories; break;
        case Mode::openFileOrFolder: flags = F::openMode | F::canSelectFiles | F::canSelectDirectories; break;
        case Mode::save: flags = F::saveMode | F::canSelectFiles | F::warnAboutOverwriting; break;
    }
    chooser = std::make_unique<juce::FileChooser> (title, start, juce::String(), true);
    chooser->launchAsync (flags, [done = std::move (done)] (const juce::FileChooser& fc) {
        // A path that is not valid UTF-8 is dropped as a cancel: no text may be made of it.
        const auto path = fc.getResult().getFullPathName();
        done (tolvo::FolderWalk::isUsableName (path.toRawUTF8(), std::strlen (path.toRawUTF8())) ? fc.getResult() : juce::File());
    });
}
