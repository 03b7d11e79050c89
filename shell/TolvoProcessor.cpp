#include "shell/TolvoProcessor.h"

#include "shell/Artwork.h"
#include "shell/ArtworkUser.h"
#include "shell/Machines.h"
#include "shell/Settings.h"
#include "shell/StateCheck.h"
#include "shell/editor/TolvoEditor.h"
#include "shell/files/ArtworkFiles.h"
#include "shell/files/FolderWalk.h"
#include "shell/files/RomFolder.h"

const juce::Identifier TolvoProcessor::kStateType{"TOLVO"};
const juce::Identifier TolvoProcessor::kVersion{"version"};
const juce::Identifier TolvoProcessor::kSavedBy{"savedBy"};
const juce::Identifier TolvoProcessor::kMachine{"machine"};
const juce::Identifier TolvoProcessor::kMachineState{"state"};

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

TolvoProcessor::TolvoProcessor() : tolvo::InstrumentProcessor(buses())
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
            pendingMachineId = info->id;
    }
}

TolvoProcessor::~TolvoProcessor()
{
    if (machine)
        machine->removeListener(this);
    missingOptionalRoms.clear();
    pendingState.reset();
    while (!retired.empty())
        retired.pop_back();
    machine.reset();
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
    romNote = lines.joinIntoString("\n");
    missingOptionalRoms = missing;
    artworkStatus = rf::artworkNote(info.artwork, found);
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
        previous = std::move(machine);
        machine = std::move(m);
        current = &info;
        pendingMachineId.clear();
        pendingState.reset();
    }

    if (previous)
    {
        previous->removeListener(this);
        previous->releaseResources();
        retired.push_back(std::move(previous));
    }

    tailSeconds = machine->getTailLengthSeconds();
    setLatencySamples(machine->getLatencySamples());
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
    if (entry == nullptr || entry == current)
        return;
    if (auto m = createMachine(*entry))
        install(*entry, std::move(m), true);
}

bool TolvoProcessor::reloadWithRoms()
{
    if (current == nullptr || missingOptionalRoms.empty())
        return false;
    if (missingRoms(*current).size() >= missingOptionalRoms.size())
        return false;
    juce::MemoryBlock state;
    machine->getStateInformation(state);
    auto m = createMachine(*current);
    if (m == nullptr)
        return false;
    m->setStateInformation(state.getData(), int(state.getSize()));
    install(*current, std::move(m), true);
    return true;
}

bool TolvoProcessor::reloadArtwork()
{
    namespace rf = tolvo::romfolder;
    if (current == nullptr || machine == nullptr)
        return false;
    const auto folder = rf::location(current->id);
    const auto found = rf::findAllArtwork(folder, current->artwork);
    if (!found.svg.isEmpty() || !found.places.empty())
        rf::keepLocation(current->id, folder);
    const auto print = rf::fingerprint(found);
    if (print == artworkFingerprint)
        return false;
    artworkFingerprint = print;
    if (auto* user = dynamic_cast<tolvo::ArtworkUser*>(machine.get()))
    {
        tolvo::RomSet set;
        rf::addArtwork(set, current->artwork, found);
        user->setArtwork(tolvo::Artwork::load(set, current->artwork));
    }
    artworkStatus = rf::artworkNote(current->artwork, found);
    ++artworkGeneration;
    sendChangeMessage();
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
    if (machine)
        configure(*machine);
}

void TolvoProcessor::releaseResources()
{
    prepared = false;
    if (machine)
        machine->releaseResources();
}

void TolvoProcessor::setNonRealtime(bool isNonRealtime) noexcept
{
    juce::AudioProcessor::setNonRealtime(isNonRealtime);
    const juce::ScopedLock lock(getCallbackLock());
    if (machine)
        machine->setNonRealtime(isNonRealtime);
}

void TolvoProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (machine)
    {
        machine->setPlayHead(getPlayHead());
        machine->processBlock(buffer, midi);
        return;
    }
    if (!buffer.hasBeenCleared())
        buffer.clear();
}

juce::AudioProcessorEditor* TolvoProcessor::createEditor()
{
    return new TolvoEditor(*this);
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
    if (processor == nullptr || processor != machine.get())
        return;
    if (details.latencyChanged)
        setLatencySamples(processor->getLatencySamples());
    updateHostDisplay(details.withLatencyChanged(false));
}

void TolvoProcessor::getStateInformation(juce::MemoryBlock& dest)
{
    juce::ValueTree tree(kStateType);
    tree.setProperty(kVersion, 1, nullptr);
    tree.setProperty(kSavedBy, kVersionText, nullptr);
    if (machine != nullptr && current != nullptr)
    {
        juce::MemoryBlock block;
        machine->getStateInformation(block);
        tree.setProperty(kMachine, current->id, nullptr);
        tree.setProperty(kMachineState, block, nullptr);
    }
    else if (pendingMachineId.isNotEmpty())
    {
        tree.setProperty(kMachine, pendingMachineId, nullptr);
        tree.setProperty(kMachineState, pendingState, nullptr);
    }
    dest.reset();
    juce::MemoryOutputStream out(dest, false);
    tree.writeToStream(out);
}

juce::ValueTree TolvoProcessor::readState(const void* data, size_t size)
{
    // Hosts, files and the wrapper's Load menu hand us these bytes: check their shape before
    // the framework's reader, which trusts counts and sizes, sees them.
    if (data == nullptr || size == 0 || !tolvo::state::isSafeValueTree(data, size))
        return {};
    auto tree = juce::ValueTree::readFromData(data, size);
    if (!tree.isValid() || tree.getType() != kStateType)
        return {};
    return tree;
}

void TolvoProcessor::setStateInformation(const void* data, int size)
{
    const auto tree = readState(data, size > 0 ? static_cast<size_t>(size) : 0);
    if (!tree.isValid())
        return;
    const auto id = tree.getProperty(kMachine).toString();
    juce::MemoryBlock bytes;
    if (const auto* block = tree.getProperty(kMachineState).getBinaryData())
        bytes = *block;
    if (id.isEmpty())
        return;

    if (machine != nullptr && current != nullptr && id == current->id)
    {
        machine->setStateInformation(bytes.getData(), int(bytes.getSize()));
        return;
    }
    if (const auto* entry = tolvo::findMachine(id))
        if (auto m = createMachine(*entry))
        {
            m->setStateInformation(bytes.getData(), int(bytes.getSize()));
            install(*entry, std::move(m), false);
            return;
        }
    if (machine == nullptr)
    {
        pendingMachineId = id;
        pendingState = bytes;
        sendChangeMessage();
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TolvoProcessor();
}
