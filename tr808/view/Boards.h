#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tr808
{

// A board part's kind, chosen by its designator's prefix; scoped names for the int a Part holds.
struct PartKind
{
    enum : int
    {
        resistor = 0,
        capacitor = 1,
        diode = 2,
        transistor = 3,
        integratedCircuit = 4,
        potentiometer = 5,
        trimmer = 6,
        connector = 7,
        switchPart = 8,
        led = 9,
        jumper = 10,
        testPoint = 11,
        transformer = 12,
        other = 13,
    };
};

// One part on a circuit board, in panel millimetres.
struct Part
{
    juce::String ref;                       // designator as printed: "R49", "IC12", "TM1"
    juce::String value;                     // value text of the first linked circuit part
    int kind = PartKind::other;                      // PartKind
    int board = 0;                          // index in Boards::boards
    std::vector<juce::Point<float>> pads;   // pad centres, never empty
    bool pin1 = false;                      // the first pad is pin 1
    std::vector<int> circuit;               // indices into VoiceBoard::parts()
    int trimmer = -1;                       // service trimmer 0..5, else -1
};

// One circuit board.
struct Board
{
    juce::String id;     // "jacka", "jackb", "main", "voicing" or "switch"
    juce::String name;   // "MAIN BOARD"
    juce::String number; // "OP3116-130"
    juce::Path outline;
    float yOffset = 0.0f;
    int level = 1;       // 0 is nearest the top panel
    juce::Path holes;
    std::array<juce::Path, 3> traces;
};

// The service view's boards: five boards in the order jacka, jackb, main, voicing, switch, their parts and the
// mains transformer, in panel millimetres.
struct Boards
{
    std::vector<Board> boards;
    std::vector<Part> parts;
    juce::Rectangle<float> transformer;
};

// Look-ups over VoiceBoard::parts(): owner netlist to part indices, node to (part, pin) pairs.
struct PartIndex
{
    std::map<std::string, std::vector<int>> byOwner;
    std::map<std::string, std::vector<std::pair<int, int>>> byNode;
};

// The model of the embedded boards description, built once on first use.
const Boards& boards();

// The index of the voice board's parts list, built once on first use.
const PartIndex& partIndex();

// A designator's kind by its prefix (the letters before its first digit).
int partKindOf(const juce::String& ref);

// Builds a model from a parsed description; LEDs holds the centres of the panel LEDs that a main-board diode
// within 4 mm of turns into an LED.
Boards loadBoards(const juce::var& description, const std::vector<juce::Point<float>>& leds);

// Fills a board's holes and generated copper from the description's drilled holes and the model's parts.
void makeCopper(Boards& model, int board, const juce::var& description);

} // namespace tr808
