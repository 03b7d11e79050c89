#pragma once

#include "shell/MachineInfo.h"
#include "shell/editor/FileChoice.h"
#include "shell/editor/Pill.h"
#include "shell/editor/TolvoLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tolvo
{
class ShellControl;
}

// The ROMs call-out: the ROM folder with Show, Change… and Rescan, each ROM of the machine found
// or not, and what fills each artwork place. 632 px wide; its height follows its texts.
class RomsPopover : public juce::Component
{
public:
    RomsPopover (tolvo::ShellControl& shell, std::function<void (const juce::String&)> notify);
    ~RomsPopover() override;

    struct Line
    {
        juce::String name, detail, status;
        juce::Colour colour;
    };

    // Reads the ROM folder again and lays the popover out.
    void refresh();
    int layout (juce::Graphics* g);
    void chooseFolder();
    // Rebuilds the machine when more of its ROMs are found now, else reads the artwork again.
    void rescan();
    // Shows the ROM folder in the file browser, making the default one when it is not there yet.
    void showFolder();
    // Shows the folder of the per-place artwork files.
    void showArtworkFolder();
    // After a folder failed to open: when the system's opener is missing, the status says so.
    void opened (bool ok);

    // "80.4 × 12.2 mm", with " · 772 × 117 px" when pixelsPerMm is above 0.
    static juce::String placeSize (const tolvo::ArtworkPlace& place, float pixelsPerMm);

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int kWidth = 632;

    tolvo::ShellControl& shell;
    const tolvo::MachineInfo* info;
    std::function<void (const juce::String&)> notify;
    juce::SharedResourcePointer<TolvoLook> look;
    std::vector<Line> romLines, artLines;
    bool romMissing = false;
    bool scanCut = false; // the folder was too large to search within the walk's bounds
    Pill showPill { "Show" };
    Pill changePill { juce::String::fromUTF8 ("Change\xe2\x80\xa6") };
    Pill rescanPill { "Rescan", Pill::Kind::primary };
    Pill folderPill { "Show its folder" };
    int pillsY = 0, folderPillY = 0;
    juce::String status;
    bool statusIsError = false;
    std::unique_ptr<FileChoice> chooser;
};

// Holds the ROMs popover in a viewport no taller than the window allows.
class Scroller : public juce::Component, public juce::ComponentListener
{
public:
    Scroller (RomsPopover* content, int maxHeight);
    ~Scroller() override;

    // The height cap for a window whose top-level component is topHeight px high above a bar.
    static int maxHeightFor (int topHeight, int barHeight);

    void resized() override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    RomsPopover* content;
    juce::Viewport viewport;
    int maxHeight;

private:
    void fit();
};
