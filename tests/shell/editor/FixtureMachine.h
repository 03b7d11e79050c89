#pragma once

// A small machine for the shell editor's tests: one optional ROM (a 1000-byte fixture known by
// its size and SHA-1) and a processor that only keeps a memory text as its state.

#include "shell/MachineInfo.h"
#include "shell/files/Sha1.h"

#include "TestProcessor.h"

namespace tolvo::test
{
class FixtureProcessor : public TestProcessor
{
public:
    explicit FixtureProcessor (bool rom) : hasRom (rom) {}

    const juce::String getName() const override { return "Fixture"; }
    void getStateInformation (juce::MemoryBlock& m) override { m.replaceAll (memory.toRawUTF8(), memory.getNumBytesAsUTF8()); }
    void setStateInformation (const void* d, int n) override { memory = juce::String::fromUTF8 ((const char*) d, n); }

    bool hasRom;
    juce::String memory { "factory" };
};

// The fixture ROM's bytes.
inline juce::MemoryBlock fixtureRom()
{
    juce::MemoryBlock b (1000);
    for (size_t i = 0; i < b.getSize(); ++i)
        b[i] = (char) ((i * 131 + 7) & 0xff);
    return b;
}

// The fixture machine, id "fixture": lives for the whole test run, as the registry's do.
inline const tolvo::MachineInfo& fixtureMachine()
{
    static const tolvo::MachineInfo info = []
    {
        tolvo::MachineInfo m;
        m.id = "fixture";
        m.name = "Acme Fixture";
        m.description = "Test drum machine (1999)";
        tolvo::RomSpec rom;
        rom.name = "fixture.bin";
        const auto bytes = fixtureRom();
        rom.size = (juce::int64) bytes.getSize();
        rom.sha1 = tolvo::sha1Hex (bytes.getData(), bytes.getSize());
        rom.crc = "0badf00d";
        rom.optional = true;
        rom.without = "no sequencer";
        rom.label = "Fixture ROM";
        rom.modeName = "Demo mode";
        rom.worksWithout.add ("Voices from MIDI");
        rom.lacksWithout.add ("The sequencer");
        m.roms.push_back (rom);
        m.create = [] (const tolvo::RomSet& set) -> std::unique_ptr<juce::AudioProcessor>
        { return std::make_unique<FixtureProcessor> (set.files.count ("fixture.bin") != 0); };
        return m;
    }();
    return info;
}
} // namespace tolvo::test
