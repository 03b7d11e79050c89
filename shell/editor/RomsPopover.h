#pragma once

#include "shell/MachineInfo.h"
#include "shell/editor/FileChoice.h"
#include "shell/editor/Pill.h"
#include "shell/editor/RomSearch.h"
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
// or not, and what fills each artwork place. 632 px wide; its height follows its texts. The ROM
// folder is searched on a thread of its own (RomSearch), so the call-out opens at once and shows
// the result when it comes. Message thread only.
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

    // Searches the ROM folder again (the lines say so meanwhile) and lays the popover out.
    void refresh();
    // Builds the lines from a search's result and lays the popover out; after a rescan (rescanned)
    // it also rebuilds the machine when more of its ROMs are there now.
    void found (const RomSearch::Found& result, bool rescanned);
    int layout (juce::Graphics* g);
    void chooseFolder();
    // Rebuilds the machine when more of its ROMs are found now, else reads the artwork again.
    void rescan();
    // Shows the ROM folder in the file browser, making the default one when it is not there yet.
    void showFolder();
    // Shows the folder of the per-place artwork files.
    void showArtworkFolder();
    // After a folder failed to open: when the system's opener is missing, a line beside the pill
    // that was clicked says so.
    void opened (bool ok, const Pill& clicked);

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
    bool scanCut = false;   // the folder was too large to search within the walk's bounds
    bool searching = false; // a search of the ROM folder runs; the lines are those of the last one
    Pill showPill { "Show" };
    Pill changePill { juce::String::fromUTF8 ("Change\xe2\x80\xa6") };
    Pill rescanPill { "Rescan", Pill::Kind::primary };
    Pill folderPill { "Show its folder" };
    int pillsY = 0, folderPillY = 0;
    juce::String status;
    bool statusIsError = false;
    juce::String openProblem;           // why the last Show opened nothing; shown beside its pill
    const Pill* openProblemAt = nullptr; // that pill
    juce::Rectangle<float> openProblemArea; // where layout drew it
    std::unique_ptr<FileChoice> chooser;
    std::unique_ptr<RomSearch> search;

private:
    // Starts a search of the ROM folder; its result goes to found.
    void startSearch (bool rescanned);
    juce::File romFolder() const;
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
