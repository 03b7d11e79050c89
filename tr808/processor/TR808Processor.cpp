/*
 * Adapts the engine to a JUCE plug-in. The buses and the parameter layout come from the panel
 * tables, and the constructor caches a pointer to each parameter's value before it builds the
 * engine from them. A new serial number or PORTION variant goes through rebuild(), which works out
 * the trimmers again, publishes them for the audio thread, moves the trimmer parameters and only
 * then gives the engine a new recipe. Knob moves from MIDI controllers travel the other way: a
 * timer copies them from atomic slots into the parameters.
 */
#include "tr808/processor/TR808Processor.h"

#include <cmath>
#include <iterator>

using tr808::Controls;
using tr808::Trimmer;

// Indexed by Trimmer, in step with kTrimIds: createLayout() pairs the two by position. The board
// in brackets tells apart the two TM1s and the two TM2s.
const std::array<const char*, 6> TR808Processor::trimNames{
    "TM1 INT Clock (main)",    "TM2 Tempo Clock (main)",       "TM3 C.P. Offset (main)",
    "TM4 W.N. Level (main)",   "TM1 Cowbell Freq.1 (voicing)", "TM2 Cowbell Freq.2 (voicing)"};

// The main stereo output is bus 0 and on by default; the voices follow in table order as mono
// buses, off until the host enables them. busEnabled() relies on this order.
juce::AudioProcessor::BusesProperties TR808Processor::buses()
{
    auto props = BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true);
    for (const auto& voice : tr808::kVoiceTable)
        props = props.withOutput(voice.busName, juce::AudioChannelSet::mono(), false);
    return props;
}

namespace
{

// The number at the start of a text after dropping everything but sign, point and digits.
float numberIn(const juce::String& text)
{
    // "62.5 %" gives 62.5; a text with no digits gives 0.
    return text.retainCharacters("-+.0123456789").getFloatValue();
}

juce::String dialText(float value, int)
{
    return juce::String(value * 10.0f, 1);
}

// Stored as 0 to 1 but shown as 0 to 10: 0.75 reads "7.5", and typing "12" is held to 1.0.
std::unique_ptr<juce::AudioParameterFloat> knob(const char* id, const char* name, float def)
{
    return std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{id, 1}, name, juce::NormalisableRange<float>(0.0f, 1.0f), def,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction(dialText).withValueFromStringFunction(
            [](const juce::String& t) { return juce::jlimit(0.0f, 1.0f, numberIn(t) / 10.0f); }));
}

std::unique_ptr<juce::AudioParameterFloat> dial(const char* id, const char* name, float def)
{
    return std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{id, 1}, name, juce::NormalisableRange<float>(0.0f, 1.0f), def,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction(dialText));
}

// Stored as 0 to 1 but shown as a percentage: 0.625 reads "62.5 %", and typed text is divided by
// 100 and clamped.
std::unique_ptr<juce::AudioParameterFloat> trimmer(const char* id, const char* name, float def)
{
    return std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{id, 1}, name, juce::NormalisableRange<float>(0.0f, 1.0f), def,
        juce::AudioParameterFloatAttributes()
            .withStringFromValueFunction([](float v, int) { return juce::String(v * 100.0f, 1) + " %"; })
            .withValueFromStringFunction(
                [](const juce::String& t) { return juce::jlimit(0.0f, 1.0f, numberIn(t) / 100.0f); }));
}

void addChoice(juce::AudioProcessorValueTreeState::ParameterLayout& layout, const char* id, const char* name,
               const juce::StringArray& choices, int def)
{
    layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{id, 1}, name, choices, def));
}

// The instrument selector's positions, numbered as on the panel: the accent, then the voices.
juce::StringArray instrumentChoices()
{
    juce::StringArray choices{juce::String("1 ") + tr808::kAccentCode};
    // The number is taken from the list's length before the add: with "1 AC" already there, the
    // first voice becomes "2 BD" and the last "12 CH".
    for (const auto& voice : tr808::kVoiceTable)
        choices.add(juce::String(choices.size() + 1) + " " + voice.code);
    return choices;
}

void addBool(juce::AudioProcessorValueTreeState::ParameterLayout& layout, const char* id, const char* name,
             bool def = false)
{
    layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{id, 1}, name, def));
}

// False at either end stop, where the rotation can't be taken as proof that the wanted value was
// reached.
bool strictlyInside(double r)
{
    return r > 0.0 && r < 1.0;
}


}

// Finds the position by bisection, which needs bpm() to rise with the dial. The first probe is
// 0.5; if that is below 120 the search goes on between 0.5 and 1. Sixty halvings narrow the
// interval far beyond a float's precision.
float TR808Processor::tempoDefault()
{
    double low = 0.0, high = 1.0;
    for (int i = 0; i < 60; ++i)
    {
        const double m = (low + high) / 2.0;
        if (tr808::TempoClock::bpm(m, 0.5) < 120.0)
            low = m;
        else
            high = m;
    }
    return float((low + high) / 2.0);
}

// For each trimmer, works out the rotation that gives this unit's wanted value and the value that
// then applies. `exact` marks the entries whose stored value trimmedValue() may return unchanged.
TR808Processor::UnitTrims TR808Processor::unitTrims(const tr808::TrimParts& parts)
{
    const auto u = tr808::unitCalibration();
    UnitTrims t;
    const auto set = [&](Trimmer which, double wanted, bool alwaysExact) {
        const auto i = static_cast<size_t>(which);
        t.rotation[i] = tr808::trimmerRotation(which, wanted, parts);
        // A rotation of 0.4 is exact and keeps the wanted value; at 1.0 the value is instead what
        // the trimmer gives at that stop, unless the caller asked for alwaysExact.
        t.exact[i] = alwaysExact || strictlyInside(t.rotation[i]);
        t.trimValue[i] = t.exact[i] ? wanted : tr808::trimmerValue(which, t.rotation[i], parts);
    };
    set(Trimmer::Int, 0.0019, false);
    // Tempo runs the other way round: the rotation is fixed at the centre and the value follows
    // from it.
    t.rotation[static_cast<size_t>(Trimmer::Tempo)] = 0.5;
    t.exact[static_cast<size_t>(Trimmer::Tempo)] = true;
    t.trimValue[static_cast<size_t>(Trimmer::Tempo)] = tr808::trimmerValue(Trimmer::Tempo, 0.5, parts);
    set(Trimmer::Cp, u.cpOffset, true);
    set(Trimmer::Noise, u.noiseRms, false);
    set(Trimmer::Cb1, u.oscillatorHz[0], false);
    set(Trimmer::Cb2, u.oscillatorHz[1], false);
    return t;
}

// Static because it runs in the constructor's initialiser list. The constructor looks the
// parameters up by these same ids, so an id changed here must change there too.
juce::AudioProcessorValueTreeState::ParameterLayout TR808Processor::createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& row : tr808::kKnobTable)
        layout.add(knob(row.id, row.name, tr808::knobDefault(row)));
    layout.add(dial("tempo", "Tempo", tempoDefault()));
    layout.add(dial("fine", "Fine", 0.5f));
    // The last argument is an index into the list, so 3 selects "Manual Play".
    addChoice(layout, "mode", "Mode", {"Pattern Clear", "1st Part", "2nd Part", "Manual Play", "Play", "Compose"}, 3);
    addChoice(layout, "instrument", "Instrument / Rhythm Track", instrumentChoices(), 0);
    addChoice(layout, "autofill", "Auto Fill In", {"Manual", "16", "12", "8", "4", "2"}, 0);
    addChoice(layout, "variation", "Basic Variation", {"A", "AB", "B"}, 0);
    addChoice(layout, "ifvariation", "I/F Variation", {"A", "B"}, 0);
    addChoice(layout, "prescale", "Pre-Scale", {"1", "2", "3", "4"}, 2);
    for (const auto& row : tr808::kSwitchTable)
        addBool(layout, row.id, row.name, tr808::kDefaultControls.*row.member);
    addBool(layout, "sync", "Sync to Host");
    // Defaults come from the default parts, not from a serial number's; rebuild() moves the
    // parameters to a unit's own settings.
    const auto factory = unitTrims(tr808::TrimParts{});
    for (size_t i = 0; i < kTrimIds.size(); ++i)
        layout.add(trimmer(kTrimIds[i], trimNames[i],
                           i == static_cast<size_t>(Trimmer::Tempo) ? 0.5f : float(factory.rotation[i])));
    return layout;
}

TR808Processor::TR808Processor(const juce::MemoryBlock* rom, tolvo::Artwork artwork, int workers, bool raisePriority)
    : tolvo::InstrumentProcessor(buses()),
      parameters(*this, nullptr, "TR808", createLayout()),
      panelArtwork(std::move(artwork))
{
    // Looking parameters up by id once lets later reads be plain atomic loads. These pointers must
    // be set before recipeFor() runs below, since it reads through them.
    for (size_t i = 0; i < tr808::kKnobTable.size(); ++i)
    {
        knobValues[i] = parameters.getRawParameterValue(tr808::kKnobTable[i].id);
        knobParameters[i] = parameters.getParameter(tr808::kKnobTable[i].id);
    }
    for (size_t i = 0; i < tr808::kSwitchTable.size(); ++i)
        switchValues[i] = parameters.getRawParameterValue(tr808::kSwitchTable[i].id);
    tempoValue = parameters.getRawParameterValue("tempo");
    fineValue = parameters.getRawParameterValue("fine");
    modeValue = parameters.getRawParameterValue("mode");
    instrumentValue = parameters.getRawParameterValue("instrument");
    autofillValue = parameters.getRawParameterValue("autofill");
    variationValue = parameters.getRawParameterValue("variation");
    ifvariationValue = parameters.getRawParameterValue("ifvariation");
    prescaleValue = parameters.getRawParameterValue("prescale");
    syncValue = parameters.getRawParameterValue("sync");
    for (size_t i = 0; i < kTrimIds.size(); ++i)
        trimParams[i] = parameters.getRawParameterValue(kTrimIds[i]);

    // The trimmer state has to be ready before the engine is made, because calibration() uses it.
    serialParts = tr808::TrimParts::forSerial(serial);
    serialTrims = unitTrims(serialParts);
    trimShared = {serialParts, serialTrims};
    // Moves the edition to 1, while the audio side's seenEdition starts at -1.
    ++trimsEdition;

    const auto* bytes = rom != nullptr ? static_cast<const unsigned char*>(rom->getData()) : nullptr;
    tr808::engine::Engine::PoolMaker plainPool;
    if (!raisePriority)
        plainPool = [](int n) { return std::make_unique<tr808::Parallel>(n, nullptr, &tr808::Parallel::joinWorkgroup); };
    // recipeFor() runs while `engine` is still null, so this first recipe starts from a default
    // BoardRecipe.
    engine = std::make_unique<tr808::engine::Engine>(bytes, rom != nullptr ? rom->getSize() : 0, recipeFor(), workers,
                                                      std::move(plainPool));
    // JUCE timers need a message loop, so without a message manager the poll isn't started.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        controllerPoll.startTimer(30);
}

TR808Processor::~TR808Processor()
{
    // Stops callbacks into this object before its members are destroyed.
    controllerPoll.stopTimer();
}

void TR808Processor::applyControllerMoves()
{
    const juce::SpinLock::ScopedLockType lock(controllerLock);
    for (size_t i = 0; i < controllerSlots.size(); ++i)
    {
        auto& slot = controllerSlots[i];
        // The count is read before the value. If the audio thread posts again in between,
        // `applied` receives the older count, still differs, and the next poll picks the move up.
        // Several moves between polls collapse into the latest: posted 7 against applied 5 sets
        // the parameter once.
        const auto posted = slot.posted.load(std::memory_order_acquire);
        if (posted == slot.applied.load(std::memory_order_relaxed))
            continue;
        if (auto* parameter = knobParameters[i])
            parameter->setValueNotifyingHost(slot.value.load(std::memory_order_relaxed));
        // Stored last: until it matches, the audio thread plays the slot's value, so marking it
        // sooner could let the old parameter value sound briefly.
        slot.applied.store(posted, std::memory_order_release);
    }
}

double TR808Processor::trimmedValue(Trimmer t, float rotation, const tr808::TrimParts& parts,
                                    const UnitTrims& unit) const
{
    const auto i = static_cast<size_t>(t);
    // The comparison uses the same float cast that rebuild() and createLayout() apply to the
    // rotation. An untouched trimmer thus yields its wanted value itself, for example 0.0019 for
    // Int, not one recomputed from a rounded rotation.
    if (rotation == float(unit.rotation[i]) && unit.exact[i])
        return unit.trimValue[i];
    return tr808::trimmerValue(t, rotation, parts);
}

// Starts from the common unit calibration, lays the part values of this serial number's revision
// over it, then the PORTION variant and four trimmers. Int and Tempo are not set here.
tr808::Calibration TR808Processor::calibration() const
{
    auto c = tr808::unitCalibration();
    for (const auto& [name, value] : tr808::revisionParts(serial))
        c.partValues[name] = value;
    c.sdPortionChanged = c.cpPortionChanged = portion;
    const auto trim = [&](Trimmer t) { return trimmedValue(t, trimParams[static_cast<size_t>(t)]->load(), serialParts, serialTrims); };
    c.cpOffset = trim(Trimmer::Cp);
    c.noiseRms = trim(Trimmer::Noise);
    c.oscillatorHz[0] = trim(Trimmer::Cb1);
    c.oscillatorHz[1] = trim(Trimmer::Cb2);
    return c;
}

tr808::engine::BoardRecipe TR808Processor::recipeFor() const
{
    // Starting from the engine's current recipe carries over whatever is not replaced below; only
    // the calibration and the knob controls are refreshed.
    auto r = engine != nullptr ? engine->recipe() : tr808::engine::BoardRecipe{};
    r.calibration = calibration();
    for (size_t i = 0; i < knobValues.size(); ++i)
        r.controls.*(tr808::kKnobTable[i].member) = double(knobValues[i]->load());
    return r;
}

// Needs `serial` and `portion` already updated. The trimmer parameters must move before
// recipeFor(), which reads them back through calibration().
void TR808Processor::rebuild(bool resetTrims)
{
    serialParts = tr808::TrimParts::forSerial(serial);
    serialTrims = unitTrims(serialParts);
    {
        const juce::SpinLock::ScopedLockType lock(trimLock);
        trimShared = {serialParts, serialTrims};
    }
    // Raised after the copy is in place, so a reader that sees the new number finds the new state
    // under the lock.
    ++trimsEdition;
    if (resetTrims)
        for (size_t i = 0; i < kTrimIds.size(); ++i)
            if (auto* p = parameters.getParameter(kTrimIds[i]))
                p->setValueNotifyingHost(float(serialTrims.rotation[i]));
    engine->rebuild(recipeFor());
}

void TR808Processor::setSerial(int s)
{
    // Zero and negative numbers become 1. Returning early on an unchanged number matters, because
    // a rebuild would throw away the user's trimmer settings.
    s = std::max(s, 1);
    if (s == serial)
        return;
    serial = s;
    rebuild(true);
}

// The variant reaches the board through calibration(). The trimmers return to factory settings
// here too, although their rotations depend on the serial number alone.
void TR808Processor::setPortion(bool changed)
{
    if (changed == portion)
        return;
    portion = changed;
    rebuild(true);
}

void TR808Processor::releaseResources()
{
    // A processor the shell retires is released and kept: its threads and its timer stop here and
    // start again at the next prepareToPlay.
    controllerPoll.stopTimer();
    // Keeps the audio callback out while the engine is released.
    const juce::ScopedLock lock(getCallbackLock());
    engine->release();
    audioPrepared = false;
}

// Reported only in the standalone application; inside a host, being unprepared doesn't count.
bool TR808Processor::noAudioDevice() const
{
    return !audioPrepared && juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone;
}

juce::AudioProcessorEditor* TR808Processor::createEditor()
{
    return editorMaker ? editorMaker(*this, *this) : nullptr;
}

bool TR808Processor::busEnabled(tr808::Voice v) const
{
    // Bus 0 is the main output, so Ch, voice 10, is bus 11.
    const auto* bus = getBus(false, int(v) + 1);
    return bus != nullptr && bus->isEnabled();
}

double TR808Processor::editorScale() const
{
    // A property of the state tree and not a parameter, so the host can't automate it; 1.0 when
    // never set.
    return parameters.state.getProperty("scale", 1.0);
}

void TR808Processor::setEditorScale(double scale)
{
    parameters.state.setProperty("scale", scale, nullptr);
}

// The main output must be mono or stereo and can't be switched off, since a disabled set is
// neither. Each voice bus may be disabled, mono or stereo.
bool TR808Processor::isBusesLayoutSupported(const BusesLayout& layout) const
{
    if (layout.outputBuses.isEmpty())
        return false;
    const auto monoOrStereo = [](const juce::AudioChannelSet& s) {
        return s == juce::AudioChannelSet::mono() || s == juce::AudioChannelSet::stereo();
    };
    if (!monoOrStereo(layout.outputBuses.getReference(0)))
        return false;
    for (int i = 1; i < layout.outputBuses.size(); ++i)
        if (!layout.outputBuses.getReference(i).isDisabled() && !monoOrStereo(layout.outputBuses.getReference(i)))
            return false;
    return true;
}

