/*
 * Gives stock controls the shell's colours and font, and replaces the drawing of text fields and
 * call-out boxes. The constructor sets the colours that stock drawing code looks up by id; the
 * overrides cover the shapes that colours alone can't change.
 */
#include "shell/editor/TolvoLook.h"

#include "shell/editor/EditorStyle.h"

namespace colours = tolvo::editor::colours;

TolvoLook::TolvoLook()
{
    const juce::Colour clear { 0x00000000 };
    setColour (juce::TextEditor::backgroundColourId, colours::well);
    setColour (juce::TextEditor::textColourId, colours::ink);
    setColour (juce::TextEditor::highlightColourId, colours::selection);
    setColour (juce::TextEditor::highlightedTextColourId, colours::ink);
    setColour (juce::TextEditor::outlineColourId, clear);
    setColour (juce::TextEditor::focusedOutlineColourId, clear);
    setColour (juce::CaretComponent::caretColourId, colours::accent);
    setColour (juce::ScrollBar::thumbColourId, colours::well);
    setColour (juce::ToggleButton::textColourId, colours::inkSoft);
    setColour (juce::ToggleButton::tickColourId, colours::accent);
    setColour (juce::ToggleButton::tickDisabledColourId, colours::muted);
    setColour (juce::HyperlinkButton::textColourId, colours::accent);
    setColour (juce::Label::textColourId, colours::ink);
}

// Keeps only the height and whether one word of the style is "bold", in either case: "Bold Italic"
// gives the heavy face without the slant, "Semibold" the regular one.
juce::Typeface::Ptr TolvoLook::getTypefaceForFont (const juce::Font& font)
{
    bool heavy = false;
    for (const auto& word : juce::StringArray::fromTokens (font.getTypefaceStyle(), " ", ""))
        heavy = heavy || word.equalsIgnoreCase ("bold");
    return tolvo::editor::mono (font.getHeight(), heavy).getTypefacePtr();
}

void TolvoLook::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (colours::well);
    // A radius of half the height makes the ends round: 12 px for a field 24 px high.
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, (float) height * 0.5f);
}

// Left empty so that fields have no outline, focused or not.
void TolvoLook::drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) {}

// Draws straight from the outline each time, so the cached image stays unused.
void TolvoLook::drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics& g, const juce::Path& outline, juce::Image&)
{
    g.setColour (colours::panel);
    g.fillPath (outline);
    g.setColour (colours::rule);
    g.strokePath (outline, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

int TolvoLook::getCallOutBoxBorderSize (const juce::CallOutBox&)
{
    return 18;
}
