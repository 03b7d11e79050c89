#include "shell/TolvoProcessor.h"

#include "shell/Artwork.h"
#include "shell/ArtworkUser.h"
#include "shell/Machines.h"
#include "shell/RomLocation.h"
#include "shell/Settings.h"
#include "shell/ShellState.h"
#include "shell/files/ArtworkFiles.h"
#include "shell/files/FolderWalk.h"
#include "shell/files/RomFolder.h"

namespace
{
const char* const kDefaultMachine = "tr808";

// Writes the blank artwork template into the ROM folder when no copy of it is there.
void writeBlankTemplate(const juce::File& folder, const tolvo::ArtworkSpec& spec)
{
    const bool isDefault = folder == tolvo::romfolder::defaultLocation();
    if (!folder.isDirectory() && !(isDefault && folder.createDirectory().wasOk()))
        return;
    bool present = false, cut = false;
    tolvo::FolderWalk{}.run(folder, [&](const juce::File& f) {
        present = f.getFileName().equalsIgnoreCase(spec.file);
        return !present;
    }, &cut);
    if (present || cut)
        return;
    const auto target = folder.getChildFile(spec.file);
    juce::TemporaryFile temp(target);
    {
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

juce::AudioProcessor::BusesProperties TolvoProcessor::buses()
{
    auto props = BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true);
    if (const auto* info = tolvo::findMachine(kDefaultMachine))
    {
        for (const auto& voice : info->voices)
            props = props.withOutput(voice,
                                     info->stereoVoices ? juce::AudioChannelSet::stereo()
                                                        : juce::AudioChannelSet::mono(),
                                     false);
        if (info->inputName.isNotEmpty())
            props = props.withInput(info->inputName, juce::AudioChannelSet::stereo(), false);
    }
    return props;
}

TolvoProcessor::TolvoProcessor(tolvo::ShellEditorMaker makeEditor)
    : tolvo::InstrumentProcessor(buses()), editorMaker(std::move(makeEditor))
{
    for (int n = 1; n <= kSlotCount; ++n)
    {
        auto slot = std::make_unique<tolvo::SlotParameter>(n);
        slots[static_cast<size_t>(n - 1)] = slot.get();
        addParameter(slot.release());
    }
    if (const auto* info = tolvo::findMachine(kDefaultMachine))
    {
        if (auto m = createMachine(*info))
            install(*info, std::move(m), false);
        else
            pendingId = info->id;
    }
}

TolvoProcessor::~TolvoProcessor()
{
    if (installed)
        installed->removeListener(this);
    missingOptional.clear();
    pendingState.reset();
    while (!retired.empty())
        retired.pop_back();
    installed.reset();
}

const juce::String TolvoProcessor::getName() const
{
    return tolvo::kPluginName;
}

std::unique_ptr<juce::AudioProcessor> TolvoProcessor::createMachine(const tolvo::MachineInfo& info)
{
    namespace rf = tolvo::romfolder;
    const auto folder = rf::location(info.id);
    std::vector<tolvo::RomSpec> missing;
    auto set = rf::load(folder, info.roms, &missing);
    if (missing.size() < info.roms.size())
        rf::keepLocation(info.id, folder);

    for (const auto& spec : missing)
        if (!spec.optional)
            return nullptr;
    if (missing.empty() && !info.roms.empty() && tolvo::romPromptAnswered(info.id))
        tolvo::setRomPromptAnswered(info.id, false);

    const auto found = rf::findAllArtwork(folder, info.artwork);
    if (!found.svg.isEmpty() || !found.places.empty())
        rf::keepLocation(info.id, folder);
    rf::addArtwork(set, info.artwork, found);

    if (!info.artwork.places.empty())
        rf::removeBlankArtwork(folder, info.artwork);
    else if (found.svg.isEmpty() && info.artwork.file.isNotEmpty() && info.artwork.blank != nullptr)
        writeBlankTemplate(folder, info.artwork);

    auto m = info.create ? info.create(set) : nullptr;
    if (m == nullptr)
        return nullptr;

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
    if (prepared)
        configure(*m);

    std::unique_ptr<juce::AudioProcessor> previous;
    {
        const juce::ScopedLock lock(getCallbackLock());
        const auto& params = m->getParameters();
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
        previous->removeListener(this);
        previous->releaseResources();
        retired.push_back(std::move(previous));
    }

    tailSeconds = installed->getTailLengthSeconds();
    setLatencySamples(installed->getLatencySamples());
    updateHostDisplay(juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged(true).withNonParameterStateChanged(true));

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
    if (entry == nullptr || entry == installedInfo)
        return;
    if (auto m = createMachine(*entry))
        install(*entry, std::move(m), true);
}

bool TolvoProcessor::reloadWithRoms()
{
    if (installedInfo == nullptr || missingOptional.empty())
        return false;
    if (missingRoms(*installedInfo).size() >= missingOptional.size())
        return false;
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
    const auto found = rf::findAllArtwork(folder, installedInfo->artwork);
    if (!found.svg.isEmpty() || !found.places.empty())
        rf::keepLocation(installedInfo->id, folder);
    const auto print = rf::fingerprint(found);
    if (print == artworkFingerprint)
        return false;
    artworkFingerprint = print;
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
    const auto state = pendingState;
    m->setStateInformation(state.getData(), int(state.getSize()));
    install(*info, std::move(m), true);
    return true;
}

bool TolvoProcessor::resetMachine()
{
    if (installedInfo == nullptr)
        return false;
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
        const bool wasSuspended = isSuspended();
        suspendProcessing(true);
        installed->setStateInformation(state.getData(), int(state.getSize()));
        suspendProcessing(wasSuspended);
        updateHostDisplay(juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged(true));
        return true;
    }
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
    tolvo::romfolder::load(tolvo::romfolder::location(info.id), info.roms, &missing);
    return missing;
}

void TolvoProcessor::configure(juce::AudioProcessor& m)
{
    m.setNonRealtime(isNonRealtime());
    if (!m.setBusesLayout(getBusesLayout()))
        m.setPlayConfigDetails(getTotalNumInputChannels(), getTotalNumOutputChannels(), sampleRate, blockSize);
    m.setRateAndBufferSizeDetails(sampleRate, blockSize);
    m.prepareToPlay(sampleRate, blockSize);
}

void TolvoProcessor::prepareToPlay(double rate, int block)
{
    sampleRate = rate;
    blockSize = block;
    prepared = true;
    if (installed)
        configure(*installed);
}

void TolvoProcessor::releaseResources()
{
    prepared = false;
    if (installed)
        installed->releaseResources();
}

void TolvoProcessor::setNonRealtime(bool isNonRealtime) noexcept
{
    juce::AudioProcessor::setNonRealtime(isNonRealtime);
    const juce::ScopedLock lock(getCallbackLock());
    if (installed)
        installed->setNonRealtime(isNonRealtime);
}

void TolvoProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (installed)
    {
        installed->setPlayHead(getPlayHead());
        installed->processBlock(buffer, midi);
        return;
    }
    if (!buffer.hasBeenCleared())
        buffer.clear();
}

juce::AudioProcessorEditor* TolvoProcessor::createEditor()
{
    return editorMaker ? editorMaker(*this, *this) : nullptr;
}

bool TolvoProcessor::isBusesLayoutSupported(const BusesLayout& layout) const
{
    const auto mainSet = layout.outputBuses.isEmpty() ? juce::AudioChannelSet() : layout.outputBuses.getReference(0);
    if (mainSet != juce::AudioChannelSet::mono() && mainSet != juce::AudioChannelSet::stereo())
        return false;
    const auto optional = [](const juce::AudioChannelSet& set) {
        return set.isDisabled() || set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    };
    for (int i = 1; i < layout.outputBuses.size(); ++i)
        if (!optional(layout.outputBuses.getReference(i)))
            return false;
    for (const auto& set : layout.inputBuses)
        if (!optional(set))
            return false;
    return true;
}

void TolvoProcessor::audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value)
{
    if (index < 0 || index >= kSlotCount || tolvo::t_forwarding)
        return;
    slots[static_cast<size_t>(index)]->sendValueChangedMessageToListeners(value);
}

void TolvoProcessor::audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index)
{
    if (index >= 0 && index < kSlotCount)
        slots[static_cast<size_t>(index)]->beginChangeGesture();
}

void TolvoProcessor::audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index)
{
    if (index >= 0 && index < kSlotCount)
        slots[static_cast<size_t>(index)]->endChangeGesture();
}

void TolvoProcessor::audioProcessorChanged(juce::AudioProcessor* processor, const juce::AudioProcessorListener::ChangeDetails& details)
{
    if (processor == nullptr || processor != installed.get())
        return;
    if (details.latencyChanged)
        setLatencySamples(processor->getLatencySamples());
    updateHostDisplay(details.withLatencyChanged(false));
}

void TolvoProcessor::getStateInformation(juce::MemoryBlock& dest)
{
    juce::ValueTree tree(tolvo::state::kStateType);
    tree.setProperty(tolvo::state::kVersion, 1, nullptr);
    tree.setProperty(tolvo::state::kSavedBy, kVersionText, nullptr);
    if (installed != nullptr && installedInfo != nullptr)
    {
        juce::MemoryBlock block;
        installed->getStateInformation(block);
        tree.setProperty(tolvo::state::kMachine, installedInfo->id, nullptr);
        tree.setProperty(tolvo::state::kMachineState, block, nullptr);
    }
    else if (pendingId.isNotEmpty())
    {
        tree.setProperty(tolvo::state::kMachine, pendingId, nullptr);
        tree.setProperty(tolvo::state::kMachineState, pendingState, nullptr);
    }
    dest.reset();
    juce::MemoryOutputStream out(dest, false);
    tree.writeToStream(out);
}

void TolvoProcessor::setStateInformation(const void* data, int size)
{
    const auto tree = tolvo::state::readShellState(data, size > 0 ? static_cast<size_t>(size) : 0);
    if (!tree.isValid())
        return;
    const auto id = tree.getProperty(tolvo::state::kMachine).toString();
    juce::MemoryBlock bytes;
    if (const auto* block = tree.getProperty(tolvo::state::kMachineState).getBinaryData())
        bytes = *block;
    if (id.isEmpty())
        return;

    if (installed != nullptr && installedInfo != nullptr && id == installedInfo->id)
    {
        installed->setStateInformation(bytes.getData(), int(bytes.getSize()));
        return;
    }
    if (const auto* entry = tolvo::findMachine(id))
        if (auto m = createMachine(*entry))
        {
            m->setStateInformation(bytes.getData(), int(bytes.getSize()));
            install(*entry, std::move(m), false);
            return;
        }
    if (installed == nullptr)
    {
        pendingId = id;
        pendingState = bytes;
        sendChangeMessage();
    }
}
