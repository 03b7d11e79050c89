#include "shell/editor/FileChoice.h"

#include "shell/editor/FolderBrowser.h"
#include "shell/editor/ShellAlert.h"
#include "shell/files/FolderWalk.h"

#include <cstring>

namespace
{
FileChoice::Answer& testAnswer()
{
    static FileChoice::Answer answer;
    return answer;
}

bool& ownForTests()
{
    static bool own = false;
    return own;
}

// Calls done with file later on the message thread, unless the chooser is gone by then.
void post (const std::shared_ptr<bool>& alive, const juce::File& file, const std::function<void (const juce::File&)>& done)
{
    std::weak_ptr<bool> weak = alive;
    juce::MessageManager::callAsync ([weak, file, done]
    {
        if (const auto a = weak.lock(); a && *a)
            done (file);
    });
}
// Gives done the file with the extension added when it lacks it, asking first when that names a
// file that exists already.
void withExtension (const juce::File& file, const juce::String& extension, const std::shared_ptr<bool>& alive,
                    const std::function<void (const juce::File&)>& done)
{
    if (file == juce::File() || file.isDirectory() || file.getFileName().endsWithIgnoreCase (extension))
        return done (file);
    const auto named = file.getSiblingFile (file.getFileName() + extension);
    if (! named.exists() && ! named.isSymbolicLink())
        return done (named);
    std::weak_ptr<bool> weak = alive;
    ShellAlert::show ("Replace " + named.getFileName() + "?",
                      named.getFileName() + " already exists in " + named.getParentDirectory().getFullPathName()
                          + ". Replace it?",
                      { "Replace", "Cancel" }, nullptr,
                      [weak, named, done] (int answer)
                      {
                          if (const auto a = weak.lock(); a && *a)
                              done (answer == 1 ? named : juce::File());
                      });
}
} // namespace

FileChoice::FileChoice (const juce::String& t, const juce::File& s, Mode m, juce::Component* o, const juce::String& e)
    : title (t), start (s), mode (m), extension (e), over (o)
{
}

FileChoice::~FileChoice()
{
    *alive = false;
}

void FileChoice::answerForTests (Answer answer)
{
    testAnswer() = std::move (answer);
}

void FileChoice::useOwnChooserForTests (bool own)
{
    ownForTests() = own;
}

void FileChoice::launch (std::function<void (const juce::File&)> done)
{
    if (mode == Mode::save && extension.isNotEmpty())
        done = [extension = extension, alive = alive, done = std::move (done)] (const juce::File& f)
        { withExtension (f, extension, alive, done); };

    if (testAnswer())
        return post (alive, testAnswer() (*this), done);

    // The framework's own browser lists folders with text made of every name, which overruns on
    // names that are not valid UTF-8; the shell's lists them through FolderWalk.
    if (ownForTests() || ! juce::FileChooser::isPlatformDialogAvailable())
    {
        juce::Component* place = over.getComponent();
        if (place == nullptr)
            place = juce::TopLevelWindow::getActiveTopLevelWindow();
        if (place == nullptr && juce::TopLevelWindow::getNumTopLevelWindows() > 0)
            place = juce::TopLevelWindow::getTopLevelWindow (0);
        if (place == nullptr)
            return post (alive, {}, done); // no window to show it in: a cancel
        browser = std::make_unique<FolderBrowser> (title, start, mode, [this, done] (const juce::File& file)
        {
            post (alive, file, done);
        }, extension);
        browser->showOver (*place);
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
