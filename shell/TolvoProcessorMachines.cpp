// The shell processor's machines: building one from its ROM folder, installing it, and the editor's
// commands that select, reload, reset or load one. Message thread.

#include "shell/TolvoProcessor.h"

#include "shell/Artwork.h"
#include "shell/ArtworkUser.h"
#include "shell/Machines.h"
#include "shell/RomLocation.h"
#include "shell/Settings.h"
#include "shell/files/ArtworkFiles.h"
#include "shell/files/FolderWalk.h"
#include "shell/files/RomFolder.h"

namespace
{
// Writes the blank artwork template into the ROM folder when no copy of it is there.
void writeBlankTemplate(const juce::File& folder, const tolvo::ArtworkSpec& spec)
{
    // Only the default location is created on demand; any other folder must already exist.
    const bool isDefault = folder == tolvo::romfolder::defaultLocation();
    if (!folder.isDirectory() && !(isDefault && folder.createDirectory().wasOk()))
        return;
    bool present = false, cut = false;
    // The walk ends at the first file with the template's name, compared without case, so present
    // keeps its true value. A walk reported as cut proves nothing about absence, so no file is
    // written then either.
    tolvo::FolderWalk{}.run(folder, [&](const juce::File& f) {
        present = f.getFileName().equalsIgnoreCase(spec.file);
        return !present;
    }, &cut);
    if (present || cut)
        return;
    const auto target = folder.getChildFile(spec.file);
    juce::TemporaryFile temp(target);
    {
        // The inner scope closes the stream before the temporary file replaces the target. An
        // early return leaves the target untouched, so a half-written template never appears under
        // the real name.
        juce::FileOutputStream out(temp.getFile());
        if (!out.openedOk())
            return;
        juce::String text = juce::String::fromUTF8(spec.blank).replace("\r\n", "\n");
        if (!out.write(text.toRawUTF8(), text.getNumBytesAsUTF8()))
            return;
        out.flush();
        if (out.getStatus().failed())
            return;
    }
    temp.overwriteTargetFileWithTemporary();
}
}

std::unique_ptr<juce::AudioProcessor> TolvoProcessor::createMachine(const tolvo::MachineInfo& info)
{
    namespace rf = tolvo::romfolder;
    const auto folder = rf::location(info.id);
    std::vector<tolvo::RomSpec> missing;
    auto set = rf::load(folder, info.roms, &missing);
    // Finding at least one ROM is enough to keep the folder: with 3 listed and 2 missing it is
    // kept, with all 3 missing it is not.
    if (missing.size() < info.roms.size())
        rf::keepLocation(info.id, folder);

    // Missing optional ROMs do not stop the build; they end up in romText and missingOptional
    // below.
    for (const auto& spec : missing)
        if (!spec.optional)
            return nullptr;
    // With the set complete the stored answer is cleared, so a ROM that goes missing later does
    // not meet an old answer.
    if (missing.empty() && !info.roms.empty() && tolvo::romPromptAnswered(info.id))
        tolvo::setRomPromptAnswered(info.id, false);

    const auto found = rf::findAllArtwork(folder, info.artwork);
    if (!found.svg.isEmpty() || !found.places.empty())
        rf::keepLocation(info.id, folder);
    rf::addArtwork(set, info.artwork, found);

    // Artwork made of places has its blank files removed from the folder. Otherwise a template is
    // written, but only when no drawing was found and the machine supplies a blank.
    if (!info.artwork.places.empty())
        rf::removeBlankArtwork(folder, info.artwork);
    else if (found.svg.isEmpty() && info.artwork.file.isNotEmpty() && info.artwork.blank != nullptr)
        writeBlankTemplate(folder, info.artwork);

    auto m = info.create ? info.create(set) : nullptr;
    if (m == nullptr)
        return nullptr;

    // The notes change only after the build succeeded, so a failed attempt leaves those of the
    // installed machine in place. Callers install the result straight away, which keeps notes and
    // machine in step.
    juce::StringArray lines;
    for (const auto& spec : missing)
        lines.add("Without " + spec.name + ": " + spec.without + ".");
    romText = lines.joinIntoString("\n");
    missingOptional = missing;
    artworkText = rf::artworkNote(info.artwork, found);
    artworkFingerprint = rf::fingerprint(found);
    return m;
}

void TolvoProcessor::install(const tolvo::MachineInfo& info, std::unique_ptr<juce::AudioProcessor> m, bool announce)
{
    jassert(m != nullptr);
    m->addListener(this);
    // Preparing happens before the exchange and outside the lock, so the audio thread does not
    // wait for it. Before the host's first prepareToPlay there is no setup to hand over, and that
    // call configures the machine later.
    if (prepared)
        configure(*m);

    std::unique_ptr<juce::AudioProcessor> previous;
    {
        // JUCE's plug-in wrappers hold this lock around processBlock, so a block sees either the
        // old machine or the new one. Slot targets, machine and info change together for the same
        // reason.
        const juce::ScopedLock lock(getCallbackLock());
        const auto& params = m->getParameters();
        // Slots beyond the machine's parameter count get a null target: with 40 parameters, slots
        // 0 to 39 are bound and 40 to 127 are empty.
        for (int i = 0; i < kSlotCount; ++i)
            slots[static_cast<size_t>(i)]->exchangeTarget(i < params.size() ? params[i] : nullptr);
        previous = std::move(installed);
        installed = std::move(m);
        installedInfo = &info;
        pendingId.clear();
        pendingState.reset();
    }

    if (previous)
    {
        // The old machine stops reporting before it is released, so its shutdown cannot reach the
        // host as a change of the new one.
        previous->removeListener(this);
        previous->releaseResources();
        retired.push_back(std::move(previous));
    }

    tailSeconds = installed->getTailLengthSeconds();
    setLatencySamples(installed->getLatencySamples());
    updateHostDisplay(juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged(true).withNonParameterStateChanged(true));

    // Each bound slot reports its new value inside a gesture, so the host takes it up like a
    // user's edit. Restoring a host session passes false, because the values then come from the
    // host's own saved state.
    if (announce)
        for (auto* slot : slots)
            if (auto* target = slot->getTarget())
            {
                slot->beginChangeGesture();
                slot->sendValueChangedMessageToListeners(target->getValue());
                slot->endChangeGesture();
            }
    sendChangeMessage();
}

void TolvoProcessor::selectMachine(const juce::String& id)
{
    const auto* entry = tolvo::findMachine(id);
    // Entries are compared by address, which works because installedInfo points into the machine
    // table. Choosing the current machine again does nothing; resetMachine is the way to start it
    // afresh.
    if (entry == nullptr || entry == installedInfo)
        return;
    if (auto m = createMachine(*entry))
        install(*entry, std::move(m), true);
}

bool TolvoProcessor::reloadWithRoms()
{
    if (installedInfo == nullptr || missingOptional.empty())
        return false;
    // Only the counts are compared: with 2 optional ROMs missing at build time, the machine is
    // rebuilt when at most 1 is missing now.
    if (missingRoms(*installedInfo).size() >= missingOptional.size())
        return false;
    // The state is read from the running machine before the rebuild and given to its replacement,
    // so the user's settings survive the reload.
    juce::MemoryBlock state;
    installed->getStateInformation(state);
    auto m = createMachine(*installedInfo);
    if (m == nullptr)
        return false;
    m->setStateInformation(state.getData(), int(state.getSize()));
    install(*installedInfo, std::move(m), true);
    return true;
}

bool TolvoProcessor::reloadArtwork()
{
    namespace rf = tolvo::romfolder;
    if (installedInfo == nullptr || installed == nullptr)
        return false;
    const auto folder = rf::location(installedInfo->id);
    return useArtwork(folder, rf::findAllArtwork(folder, installedInfo->artwork));
}

bool TolvoProcessor::useArtwork(const juce::File& folder, const tolvo::romfolder::ArtworkFound& found)
{
    namespace rf = tolvo::romfolder;
    if (installedInfo == nullptr || installed == nullptr)
        return false;
    if (!found.svg.isEmpty() || !found.places.empty())
        rf::keepLocation(installedInfo->id, folder);
    const auto print = rf::fingerprint(found);
    // The fingerprint was left by createMachine or by the last call here. Equal prints mean the
    // same artwork, so nothing is redrawn and false tells the caller so.
    if (print == artworkFingerprint)
        return false;
    artworkFingerprint = print;
    // The artwork goes to the running machine without a rebuild, so sound and state continue. A
    // machine that is not an ArtworkUser keeps its look, but the note and the generation count
    // still move on.
    if (auto* user = dynamic_cast<tolvo::ArtworkUser*>(installed.get()))
    {
        tolvo::RomSet set;
        rf::addArtwork(set, installedInfo->artwork, found);
        user->setArtwork(tolvo::Artwork::load(set, installedInfo->artwork));
    }
    artworkText = rf::artworkNote(installedInfo->artwork, found);
    ++artworkCount;
    sendChangeMessage();
    return true;
}

bool TolvoProcessor::installPending()
{
    if (pendingId.isEmpty())
        return false;
    const auto* info = tolvo::findMachine(pendingId);
    if (info == nullptr)
        return false;
    auto m = createMachine(*info);
    if (m == nullptr)
        return false;
    // A working copy, since install clears pendingState. The earlier returns leave both pending
    // members alone, so a failed try can be repeated.
    const auto state = pendingState;
    m->setStateInformation(state.getData(), int(state.getSize()));
    install(*info, std::move(m), true);
    return true;
}

bool TolvoProcessor::resetMachine()
{
    if (installedInfo == nullptr)
        return false;
    // The reference stays valid through install because it names a table element, not something
    // the old machine owns. No state is passed on, so the new machine starts with its defaults.
    const auto& info = *installedInfo;
    auto m = createMachine(info);
    if (m == nullptr)
        return false;
    install(info, std::move(m), true);
    return true;
}

bool TolvoProcessor::loadMachineState(const tolvo::MachineInfo& info, const juce::MemoryBlock& state)
{
    if (&info == installedInfo && installed != nullptr)
    {
        // The machine takes a state while blocks run: what it must build (a board for another
        // serial) is built off the audio thread and swapped in at a block boundary.
        installed->setStateInformation(state.getData(), int(state.getSize()));
        updateHostDisplay(juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged(true));
        return true;
    }
    // Another machine is built and given its state before install, so a failed build leaves the
    // current one playing.
    auto m = createMachine(info);
    if (m == nullptr)
        return false;
    m->setStateInformation(state.getData(), int(state.getSize()));
    install(info, std::move(m), true);
    return true;
}

std::vector<tolvo::RomSpec> TolvoProcessor::missingRoms(const tolvo::MachineInfo& info)
{
    std::vector<tolvo::RomSpec> missing;
    // The loaded set is discarded; only the list of what could not be found matters here.
    tolvo::romfolder::load(tolvo::romfolder::location(info.id), info.roms, &missing);
    return missing;
}
