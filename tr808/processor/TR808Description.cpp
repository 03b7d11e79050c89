/*
 * Fills in one MachineInfo record for the shell: identity, CPU ROM, artwork slots, voice outputs,
 * and the two callbacks that create a processor and recognise its saved state. build() assembles
 * the record once and tr808() hands out that single copy. When the shell calls create,
 * makeProcessor looks up the ROM in the given set, loads the artwork against the same record, and
 * attaches the editor. The processor therefore never has to name a view class.
 */
#include "tr808/processor/TR808Description.h"

#include "tr808/processor/TR808Processor.h"
#include "tr808/view/TR808Editor.h"

namespace tolvo::drivers
{
const char* const kTR808BlankArtwork = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<!--
  Artwork for the panel of the Roland TR-808 in Tolvo.

  Tolvo does not include the panel's brand marks. This file is blank: it has one
  slot per mark, and each slot is commented out, so it draws nothing. To fill a
  slot, take out its comment markers and replace the box in it with your artwork;
  an uncommented slot as it is draws a solid box.
  Units are the panel's millimetres (508 x 305) from its top-left corner. Artwork
  is drawn where it is, so it belongs inside its slot. A mark is the element with
  the slot's id and everything in it (paths, shapes, text or groups, with any
  transforms); its shapes are filled in the panel's print colour, and colours and
  strokes in this file are ignored.
  Tolvo writes this file into your ROM folder when the folder has no tr808.svg and
  does not change it afterwards; a deleted file comes back blank. A tr808.svg
  anywhere in the ROM folder, or an SVG in tr808.zip, is used.
-->
<svg xmlns="http://www.w3.org/2000/svg" width="508mm" height="305mm" viewBox="0 0 508 305">

<!-- Slot "roland": x 330.80 to 411.20, y 31.50 to 43.70 (80.40 x 12.20)
  <g id="roland">
    <rect x="330.80" y="31.50" width="80.40" height="12.20"/>
  </g>
-->

<!-- Slot "rhythm_composer": x 262.40 to 367.30, y 165.60 to 179.00 (104.90 x 13.40)
  <g id="rhythm_composer">
    <rect x="262.40" y="165.60" width="104.90" height="13.40"/>
  </g>
-->

<!-- Slot "tr808": x 381.50 to 412.20, y 168.80 to 175.80 (30.70 x 7.00)
  <g id="tr808">
    <rect x="381.50" y="168.80" width="30.70" height="7.00"/>
  </g>
-->

<!-- Slot "computer_controlled": x 350.60 to 412.10, y 179.90 to 187.35 (61.50 x 7.45)
  <g id="computer_controlled">
    <rect x="350.60" y="179.90" width="61.50" height="7.45"/>
  </g>
-->

</svg>
)svg";

namespace
{
// The processor on the set's CPU ROM (if any) and artwork, with the hardware view as its editor.
std::unique_ptr<juce::AudioProcessor> makeProcessor(const RomSet& set)
{
    // The ROM is optional: a set without it leaves the pointer null, and the processor then gives
    // the engine no bytes and a size of 0.
    const auto it = set.files.find(TR808Processor::kRomName);
    const juce::MemoryBlock* rom = it != set.files.end() ? &it->second : nullptr;
    // Calling tr808() here is sound only because create runs after build() has returned; reached
    // from inside build(), it would re-enter the static's own initialisation.
    auto p = std::make_unique<TR808Processor>(rom, Artwork::load(set, tr808().artwork));
    // The processor passes itself twice, as the AudioProcessor and as the MachineControl; whoever
    // asks for the editor owns the new object.
    p->setEditorMaker([](juce::AudioProcessor& processor, tr808::MachineControl& machine) {
        return new TR808Editor(processor, machine);
    });
    return p;
}

MachineInfo build()
{
    MachineInfo m;
    m.id = "tr808";
    m.name = "Roland TR-808";
    m.description = "Rhythm Composer drum machine (1980)";

    RomSpec rom;
    rom.name = TR808Processor::kRomName;
    // In bytes: the 2 KB of the mask ROM.
    rom.size = 2048;
    rom.sha1 = "eddac7af6396c3f220914d9cad2c9e398872b034";
    rom.crc = "06f0c405";
    rom.optional = true;
    rom.without = "voices only, played from MIDI, no sequencer";
    rom.label = "CPU ROM";
    rom.modeName = "Voice mode";
    rom.about = "The sequencer program, in the uPD650C-085 CPU's 2 KB mask ROM (IC4). Roland's copyrighted "
                "work, not included: Tolvo uses your own dump.";
    rom.worksWithout = {"Sound: the same as with the ROM", "MIDI: notes; velocity 100 or more accents",
                        "Controls: every knob, with automation"};
    rom.lacksWithout = {"Sequencer: none (pattern and track write and play, tap, the factory rhythms)",
                        "Panel keys: no response", "Sync: none (host transport)"};
    m.roms.push_back(rom);

    m.artwork.file = "tr808.svg";
    m.artwork.blank = kTR808BlankArtwork;
    // The second field is the id of a group in the blank template, and the sizes are that slot's
    // width and height in millimetres: "roland" runs from x 330.80 to 411.20, hence 80.4. Change
    // both together.
    m.artwork.places = {
        {"maker", "roland", "Roland logo", 80.4f, 12.2f},
        {"name", "rhythm_composer", "Rhythm Composer", 104.9f, 13.4f},
        {"model", "tr808", "TR-808", 30.7f, 7.0f},
        {"tagline", "computer_controlled", "Computer Controlled", 61.5f, 7.45f},
    };
    m.artwork.pixelsPerMm = 9.6f;

    m.create = [](const RomSet& set) { return makeProcessor(set); };
    m.isState = [](const void* data, size_t size) { return TR808Processor::isStateBlob(data, size); };

    // Pushed in Voice order, the order in which the processor adds its mono buses after the main
    // output, so entry 0 ("BD") belongs to output bus 1.
    for (const auto& voice : tr808::kVoiceTable)
        m.voices.push_back(voice.busName);
    m.stereoVoices = false;
    return m;
}
}

const MachineInfo& tr808()
{
    // A function-local static is built on the first call, even when several threads arrive at
    // once, and the reference stays valid until the program ends.
    static const MachineInfo info = build();
    return info;
}
}
