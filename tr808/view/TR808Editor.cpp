/*
 * Holds the view at its fixed design size and fits it to the window with one scale factor, which
 * each resize hands back to the machine. Construction restores that factor and, in the standalone
 * application, may start a snapshot: arguments are parsed, the window is resized, and a delayed
 * callback renders the image, writes it through a temporary file and stops the message loop.
 */
#include "tr808/view/TR808Editor.h"

#include <cmath>

namespace
{
constexpr int kWidth = tr808::HardwareView::kWidth, kHeight = tr808::HardwareView::kHeight;
}

TR808Editor::TR808Editor(juce::AudioProcessor& p, tr808::MachineControl& m)
    : juce::AudioProcessorEditor(p), machine(m), view(m)
{
    // Read before setSize, whose call to resized() overwrites the stored scale.
    const double scale = saneScale(machine.editorScale());
    addAndMakeVisible(view);
    setResizable(true, true);
    setResizeLimits(kWidth / 2, kHeight / 2, kWidth * 2, kHeight * 2);
    if (auto* constrainer = getConstrainer())
        constrainer->setFixedAspectRatio((double) kWidth / kHeight);
    setSize(juce::roundToInt(kWidth * scale), juce::roundToInt(kHeight * scale));
    view.grabKeyboardFocus();
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone ||
        juce::JUCEApplicationBase::isStandaloneApp())
        runSnapshotIfAsked();
}

TR808Editor::~TR808Editor() = default;

void TR808Editor::resized()
{
    // A zero width would store a scale of 0 and give the view a transform that can't be inverted.
    if (getWidth() <= 0)
        return;
    const float s = (float) getWidth() / kWidth;
    view.setBounds(0, 0, kWidth, kHeight);
    view.setTransform(juce::AffineTransform::scale(s));
    machine.setEditorScale((double) s);
}

double TR808Editor::saneScale(double scale)
{
    if (!std::isfinite(scale))
        return 1.0;
    return juce::jlimit(0.25, 3.0, scale);
}

std::optional<TR808Editor::Snapshot> TR808Editor::snapshotOf(const juce::StringArray& args,
                                                             const juce::File& workingDirectory)
{
    const int at = args.indexOf("--snapshot");
    if (at < 0 || at + 1 >= args.size())
        return std::nullopt;
    Snapshot shot;
    // An absolute path replaces the working directory.
    shot.file = workingDirectory.getChildFile(args[at + 1]);
    const int scaleAt = args.indexOf("--scale");
    if (scaleAt >= 0 && scaleAt + 1 < args.size())
    {
        // Text that is no number reads as 0, which saneScale raises to 0.25.
        shot.scale = saneScale(args[scaleAt + 1].getDoubleValue());
    }
    shot.run = args.contains("--run");
    return shot;
}

bool TR808Editor::writePng(const juce::Image& image, const juce::File& file)
{
    return image.isValid() &&
           writeVia(file, [&](juce::OutputStream& out) { return juce::PNGImageFormat().writeImageToStream(image, out); });
}

bool TR808Editor::writeVia(const juce::File& file, const std::function<bool(juce::OutputStream&)>& write)
{
    // Its destructor deletes the temporary file, which cleans up after the early returns.
    const juce::TemporaryFile temporary(file);
    {
        juce::FileOutputStream out(temporary.getFile(), 16384);
        if (!out.openedOk() || !write(out))
            return false;
        // Buffered bytes may fail only when flushed, so the status is checked afterwards. The end
        // of the block then closes the stream, as an open file can't be replaced on Windows.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

void TR808Editor::runSnapshotIfAsked()
{
    const auto shot = snapshotOf(juce::JUCEApplicationBase::getCommandLineParameterArray(),
                                 juce::File::getCurrentWorkingDirectory());
    if (!shot)
        return;
    setSize(juce::roundToInt(kWidth * shot->scale), juce::roundToInt(kHeight * shot->scale));
    if (shot->run)
        for (const bool down : {true, false})
            machine.pushKey(17, down);
    // The editor may be closed during the delay; the callback then returns without touching it or
    // stopping the loop.
    juce::Component::SafePointer<TR808Editor> editor(this);
    const auto file = shot->file;
    juce::Timer::callAfterDelay(2500, [editor, file] {
        if (editor == nullptr)
            return;
        const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 2.0f);
        if (!writePng(image, file))
            std::fprintf(stderr, "snapshot: could not write %s\n", file.getFullPathName().toRawUTF8());
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });
}
