#pragma once

#include "shell/MachineInfo.h"
#include "shell/files/ArtworkFiles.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

// A search of a machine's ROM folder for its ROMs and artwork on a thread of its own, so that a
// large folder never stalls the message thread. The whole search stops after kMillis (it then
// says it was cut short). Made and destroyed on the message thread; the result reaches the message
// thread through an asynchronous call, and only while the search still exists: destroying it asks
// the thread to stop (the walks stop at their next entry) and waits for it, and a result posted
// before that is dropped.
class RomSearch : private juce::Thread
{
public:
    // What a search found.
    struct Found
    {
        juce::File folder;
        tolvo::RomSet roms;
        tolvo::romfolder::ArtworkFound artwork;
        bool cutShort = false; // a bound stopped it before it had seen every file
    };

    static constexpr int kMillis = 500;

    // The search itself, on the calling thread (any thread).
    static Found search (const juce::File& folder, const tolvo::MachineInfo& info);

    // Starts searching folder for info's ROMs and artwork; done gets the result later, on the
    // message thread, unless the search has been destroyed by then. info outlives the search.
    RomSearch (const juce::File& folder, const tolvo::MachineInfo& info, std::function<void (const Found&)> done);
    ~RomSearch() override;

private:
    void run() override;

    const juce::File folder;
    const tolvo::MachineInfo& info;
    std::function<void (const Found&)> done;
    Found found; // written by the thread before it posts, read on the message thread after
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
