// Zip archives in the ROM folder: the ROM scan and the artwork search open them.

#include "FuzzSupport.h"

#include "shell/Artwork.h"
#include "shell/Machines.h"
#include "shell/files/ArtworkFiles.h"
#include "shell/files/RomFolder.h"
#include "shell/files/Sha1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto folder = tolvo::fuzz::scratchFolder().getChildFile("roms");
    folder.deleteRecursively();
    folder.getChildFile("artwork").createDirectory();
    for (const char* name : {"tr808.zip", "artwork/tr808.zip"})
        folder.getChildFile(name).replaceWithData(data, size);

    // ROMs of a few sizes an entry may have, so that entries are read and hashed.
    std::vector<tolvo::RomSpec> specs;
    for (juce::int64 s : {1, 16, 300, 2048})
    {
        tolvo::RomSpec spec;
        spec.name = "rom" + juce::String(s);
        spec.size = s;
        spec.sha1 = tolvo::sha1Hex("", 0);
        specs.push_back(spec);
    }
    std::vector<tolvo::RomSpec> missing;
    tolvo::romfolder::load(folder, specs, &missing);

    const auto& artwork = tolvo::findMachine("tr808")->artwork;
    const auto found = tolvo::romfolder::findAllArtwork(folder, artwork);
    tolvo::RomSet set;
    tolvo::romfolder::addArtwork(set, artwork, found);
    tolvo::Artwork::load(set, artwork);
    return 0;
}
