/*
 * Wraps one machine processor for the host: audio, MIDI, realtime mode and state pass through to
 * the installed machine, and its parameter events come back out through the slots of the same
 * index. Without a machine the output is silent, and the wanted machine's id and state wait in
 * pendingId and pendingState, so a save made in the meantime loses neither. A machine is built by
 * createMachine, given its state and then put in place by install. prepareToPlay stores the rate
 * and block size first because configure reads them, for the current machine and for later ones.
 */
#include "shell/TolvoProcessor.h"

#include "shell/Machines.h"
#include "shell/ShellState.h"

namespace
{
const char* const kDefaultMachine = "tr808";
}

// The bus list comes from the default machine and stays as it is when another machine is
// installed. Voice outputs and the optional input start disabled, so a host sees a plain stereo
// instrument until it enables more.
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
        // addParameter takes ownership, so the raw pointer kept here stays valid for as long as
        // the processor lives. Slot n sits at index n - 1, which is also the machine's parameter
        // index.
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
    // Done first, so nothing the machine reports while it is torn down reaches this object.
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

void TolvoProcessor::configure(juce::AudioProcessor& m)
{
    m.setNonRealtime(isNonRealtime());
    // A machine may refuse the shell's bus arrangement. It then gets only the channel totals: a
    // stereo main output with two enabled mono voices becomes 4 outputs.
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
    // Keeps install from exchanging the machine between the test and the call.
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
    // A layout without output buses yields a disabled set here and is refused, because the main
    // output must be mono or stereo.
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
    // Parameters past the 128 slots have no host counterpart. A change that arrives while
    // t_forwarding is set is not reported back to the host.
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
    // install registers this listener before the machine becomes the installed one, so reports
    // made during its preparation are dropped here; install reads the latency itself afterwards.
    if (processor == nullptr || processor != installed.get())
        return;
    if (details.latencyChanged)
        setLatencySamples(processor->getLatencySamples());
    // setLatencySamples already tells the host when the value differs, so the flag is taken out to
    // avoid a second notice.
    updateHostDisplay(details.withLatencyChanged(false));
}

void TolvoProcessor::getStateInformation(juce::MemoryBlock& dest)
{
    juce::String id;
    juce::MemoryBlock block;
    if (installed != nullptr && installedInfo != nullptr)
    {
        installed->getStateInformation(block);
        id = installedInfo->id;
    }
    else if (pendingId.isNotEmpty())
    {
        id = pendingId;
        block = pendingState;
    }
    tolvo::state::writeShellState(dest, id, block);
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

    // The same machine takes the state in place, which spares a rebuild and adds nothing to
    // retired.
    if (installed != nullptr && installedInfo != nullptr && id == installedInfo->id)
    {
        installed->setStateInformation(bytes.getData(), int(bytes.getSize()));
        return;
    }
    if (const auto* entry = tolvo::findMachine(id))
        if (auto m = createMachine(*entry))
        {
            // The state goes in before install, so the first block the new machine renders already
            // uses it.
            m->setStateInformation(bytes.getData(), int(bytes.getSize()));
            install(*entry, std::move(m), false);
            return;
        }
    // With no machine to play, the request is remembered for installPending and for the next save.
    // If one is installed, it stays and the request is dropped.
    if (installed == nullptr)
    {
        pendingId = id;
        pendingState = bytes;
        sendChangeMessage();
    }
}
