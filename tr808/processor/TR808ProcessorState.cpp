#include "tr808/processor/TR808Processor.h"

#include "shell/StateCheck.h"
#include "tr808/machine/Machine.h"

#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

namespace
{
constexpr int kLayout = 1; // the saved state's layout, stored as its "model"
const juce::Identifier kModel{"model"}, kMachine{"machine"}, kSerial{"serial"}, kPortion{"portion"}, kCables{"cables"};
const juce::Identifier kParam{"PARAM"}, kId{"id"}, kValue{"value"};
constexpr char kMagic[4] = {'V', 'C', '2', '!'};

// A PARAM value that is a finite number.
bool finiteValue(const juce::var& v)
{
    const auto text = v.toString().trim();
    if (!tolvo::state::isPlainNumber(text.toStdString()))
        return false;
    return std::isfinite(text.getDoubleValue());
}

// The voices whose bus names the comma-separated list holds, read in one pass without a piece
// for each comma.
std::array<bool, tr808::kVoiceCount> cablesIn(const juce::String& list)
{
    std::array<bool, tr808::kVoiceCount> plugged{};
    const std::string_view text(list.toRawUTF8(), list.getNumBytesAsUTF8());
    for (size_t start = 0; start <= text.size();)
    {
        const auto comma = std::min(text.find(',', start), text.size());
        const auto piece = text.substr(start, comma - start);
        for (int v = 0; v < tr808::kVoiceCount && !piece.empty(); ++v)
            if (piece == tr808::kVoiceTable[static_cast<size_t>(v)].busName)
                plugged[static_cast<size_t>(v)] = true;
        start = comma + 1;
    }
    return plugged;
}

// The sequencer's memory a state's text holds: none for an empty text, false for one that is no
// whole machine state.
bool memoryIn(const juce::String& text, std::vector<unsigned char>& ram)
{
    ram.clear();
    if (text.isEmpty())
        return true;
    juce::MemoryOutputStream decoded;
    if (!juce::Base64::convertFromBase64(decoded, text))
        return false;
    const auto* p = static_cast<const unsigned char*>(decoded.getData());
    ram.assign(p, p + decoded.getDataSize());
    return tr808::Machine::isState(ram);
}

// The stored serial number; one with more digits than an int holds reads as the default.
int serialIn(const juce::var& v, int fallback)
{
    const auto text = v.toString().trim().trimCharactersAtStart("+-");
    if (text.initialSectionContainingOnly("0123456789").length() > 9)
        return fallback;
    return std::max(1, v.toString().getIntValue());
}
}

void TR808Processor::getStateInformation(juce::MemoryBlock& dest)
{
    applyControllerMoves(); // the knobs as they sound
    auto copy = parameters.copyState();
    std::vector<unsigned char> ram;
    engine->saveMachineState(ram); // as a block boundary left it
    copy.setProperty(kModel, kLayout, nullptr);
    copy.setProperty(kMachine, juce::Base64::toBase64(ram.data(), ram.size()), nullptr);
    copy.setProperty(kSerial, serial, nullptr);
    copy.setProperty(kPortion, portion ? "changed" : "drawn", nullptr);
    juce::StringArray cables;
    for (int v = 0; v < tr808::kVoiceCount; ++v)
        if (engine->plugged(tr808::Voice(v)))
            cables.add(tr808::kVoiceTable[static_cast<size_t>(v)].busName);
    copy.setProperty(kCables, cables.joinIntoString(","), nullptr);
    if (auto xml = copy.createXml())
        copyXmlToBinary(*xml, dest);
}

std::unique_ptr<juce::XmlElement> TR808Processor::stateXml(const void* data, size_t size)
{
    if (data == nullptr || size <= 8 || size > tolvo::state::kMaxStateBytes || std::memcmp(data, kMagic, 4) != 0)
        return nullptr;
    const auto* bytes = static_cast<const char*>(data);
    const int length = int(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (length <= 0)
        return nullptr;
    const int textBytes = std::min(length, int(size) - 8);
    // The framework's XML reader expands entities and recurses without a bound: check first.
    if (!tolvo::state::isSafeXml(std::string_view(bytes + 8, static_cast<size_t>(textBytes))))
        return nullptr;
    auto xml = juce::parseXML(juce::String::fromUTF8(bytes + 8, textBytes));
    std::vector<unsigned char> ram;
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase("TR808")
        || !memoryIn(xml->getStringAttribute(kMachine.toString()), ram))
        return nullptr;
    return xml;
}

bool TR808Processor::isStateBlob(const void* data, size_t size)
{
    return stateXml(data, size) != nullptr;
}

void TR808Processor::setStateInformation(const void* data, int size)
{
    const auto xml = size > 0 ? stateXml(data, static_cast<size_t>(size)) : nullptr;
    if (xml == nullptr)
        return;
    applyControllerMoves(); // earlier than the state: it overrides them

    juce::ValueTree tree(parameters.state.getType());
    tree.copyPropertiesAndChildrenFrom(juce::ValueTree::fromXml(*xml), nullptr);

    const auto ramText = tree.getProperty(kMachine).toString();
    tree.removeProperty(kMachine, nullptr);
    tree.removeProperty(kModel, nullptr);

    const auto plugged = cablesIn(tree.getProperty(kCables).toString());
    for (int v = 0; v < tr808::kVoiceCount; ++v)
        engine->setPlugged(tr808::Voice(v), plugged[static_cast<size_t>(v)]);
    tree.removeProperty(kCables, nullptr);

    const int newSerial = tree.hasProperty(kSerial) ? serialIn(tree.getProperty(kSerial), kDefaultSerial) : kDefaultSerial;
    const bool newPortion = !tree.hasProperty(kPortion) || tree.getProperty(kPortion).toString() != "drawn";
    tree.removeProperty(kSerial, nullptr);
    tree.removeProperty(kPortion, nullptr);
    const bool newBoard = newSerial != serial || newPortion != portion;
    serial = newSerial;
    portion = newPortion;

    // A parameter missing from the tree, or with a value that is no finite number, returns to
    // its default (the framework would keep its current value).
    for (auto* p : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
        if (ranged == nullptr)
            continue;
        auto child = tree.getChildWithProperty(kId, ranged->getParameterID());
        if (!child.isValid())
        {
            child = juce::ValueTree(kParam);
            child.setProperty(kId, ranged->getParameterID(), nullptr);
            tree.appendChild(child, nullptr);
        }
        if (!finiteValue(child.getProperty(kValue)))
            child.setProperty(kValue, ranged->convertFrom0to1(ranged->getDefaultValue()), nullptr);
    }
    parameters.replaceState(tree);
    if (newBoard)
    {
        // The state's board is ready before the call returns; the audio thread takes it at its next block.
        rebuild(false);
        engine->waitForBoards();
    }

    std::vector<unsigned char> ram;
    if (memoryIn(ramText, ram) && !ram.empty())
        engine->loadMachineState(ram); // taken at a block boundary
}
