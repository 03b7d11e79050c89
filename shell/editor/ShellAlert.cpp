/*
 * Shows a modal alert box in the shell's palette and fonts. show is the way in, as the constructor
 * is private: it creates the box on the heap, gives each button an answer and a key, and starts
 * the modal state, which passes the answer on and deletes the box. The colours and fonts come from
 * a Look shared between the boxes.
 */
#include "shell/editor/ShellAlert.h"

#include "shell/editor/EditorStyle.h"

namespace ed = tolvo::editor;

ShellAlert::Look::Look()
{
    setColour (juce::AlertWindow::backgroundColourId, ed::colours::panel);
    setColour (juce::AlertWindow::textColourId, ed::colours::ink);
    setColour (juce::AlertWindow::outlineColourId, ed::colours::rule);
    setColour (juce::TextButton::buttonColourId, ed::colours::well);
    setColour (juce::TextButton::buttonOnColourId, ed::colours::accent);
    setColour (juce::TextButton::textColourOffId, ed::colours::ink);
    setColour (juce::TextButton::textColourOnId, ed::colours::onAccent);
    setColour (juce::ComboBox::outlineColourId, ed::colours::rule); // the buttons' outline
}

void ShellAlert::Look::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                     juce::TextLayout& text)
{
    const auto box = alert.getLocalBounds().toFloat();
    g.setColour (ed::colours::panel);
    g.fillRect (box);
    g.setColour (ed::colours::rule);
    g.drawRect (box, 1.0f);
    text.draw (g, textArea.toFloat());
}

juce::Font ShellAlert::Look::getAlertWindowTitleFont()
{
    return ed::mono (15.0f, true);
}

juce::Font ShellAlert::Look::getAlertWindowMessageFont()
{
    return ed::mono (13.0f, false);
}

juce::Font ShellAlert::Look::getAlertWindowFont()
{
    return ed::mono (12.0f, false);
}

juce::Font ShellAlert::Look::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Six tenths of the button's height, up to 14: a 20 px button gets 12, one of 24 px or more
    // gets 14.
    return ed::mono (std::min (14.0f, (float) buttonHeight * 0.6f), false);
}

ShellAlert::ShellAlert (const juce::String& title, const juce::String& message, juce::Component* over)
    : juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, over)
{
    setLookAndFeel (&look.get());
}

ShellAlert::~ShellAlert()
{
    // The look is a member and goes before the base class does, so it is detached first.
    setLookAndFeel (nullptr);
}

void ShellAlert::show (const juce::String& title, const juce::String& message, const juce::StringArray& buttons,
                       juce::Component* over, std::function<void (int)> done)
{
    auto* alert = new ShellAlert (title, message, over);
    const int n = buttons.size();
    for (int i = 0; i < n; ++i)
    {
        // Three buttons answer 1, 2 and 0 in order; a lone button answers 0.
        const int answer = (n == 1 || i == n - 1) ? 0 : i + 1;
        const auto key = n == 1 ? juce::KeyPress (juce::KeyPress::returnKey)
                         : i == 0 ? juce::KeyPress (juce::KeyPress::returnKey)
                         : i == n - 1 ? juce::KeyPress (juce::KeyPress::escapeKey)
                                      : juce::KeyPress();
        // A lone button takes both Return and Escape, so either key closes the box.
        alert->addButton (buttons[i], answer, key, n == 1 ? juce::KeyPress (juce::KeyPress::escapeKey) : juce::KeyPress());
    }
    // The last argument has the box deleted once dismissed, which is why nothing here keeps the
    // pointer.
    alert->enterModalState (true, done ? juce::ModalCallbackFunction::create (std::move (done)) : nullptr, true);
}
