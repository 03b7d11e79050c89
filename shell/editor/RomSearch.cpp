#include "shell/editor/RomSearch.h"

#include "shell/files/FolderWalk.h"
#include "shell/files/RomFolder.h"

RomSearch::Found RomSearch::search (const juce::File& folder, const tolvo::MachineInfo& info)
{
    const tolvo::FolderWalk::SharedBound bound (kMillis);
    Found result;
    result.folder = folder;
    bool romsCut = false;
    result.roms = tolvo::romfolder::load (folder, info.roms, nullptr, &romsCut);
    result.artwork = tolvo::romfolder::findAllArtwork (folder, info.artwork);
    result.cutShort = romsCut || result.artwork.cutShort;
    return result;
}

RomSearch::RomSearch (const juce::File& f, const tolvo::MachineInfo& i, std::function<void (const Found&)> d)
    : juce::Thread ("ROM folder search"), folder (f), info (i), done (std::move (d))
{
    startThread();
}

RomSearch::~RomSearch()
{
    *alive = false;
    // The walks look for this between entries, so the wait is for one file at most.
    stopThread (-1);
}

void RomSearch::run()
{
    found = search (folder, info);
    if (threadShouldExit())
        return;
    std::weak_ptr<bool> weak = alive;
    juce::MessageManager::callAsync ([weak, this]
    {
        // Checked on the message thread, where the search is destroyed: while alive, this exists.
        // done may destroy the search: what it needs is moved out first.
        if (const auto a = weak.lock(); a && *a)
        {
            const auto callback = done;
            const auto result = std::move (found);
            callback (result);
        }
    });
}
