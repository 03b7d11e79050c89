/*
 * Composes one block of text, a column of links and the update-check switch, and sizes the box to
 * fit them. The constructor measures the text before anything is placed, because its height sets
 * both the box's size and where resized() starts the links. Link clicks report to opened(), which
 * on the first failure that has a message stores it and makes the box taller; paint() then draws
 * it under the switch. The switch writes the same setting that Bar reads before it starts a check.
 */
#include "shell/editor/AboutBox.h"

#include "shell/BuildInfo.h"
#include "shell/Machines.h"
#include "shell/OpenExternally.h"
#include "shell/RomLocation.h"
#include "shell/Settings.h"
#include "shell/Updates.h"
#include "shell/editor/EditorStyle.h"
#include "shell/editor/Texts.h"

#include <cmath>

namespace ed = tolvo::editor;

namespace
{
constexpr float kTextWidth = 380.0f;
constexpr int kLinkHeight = 22;

const char* const kLicence = "Free software under the GNU General Public License, version 3 or later.";

constexpr int kProblemHeight = 22;

// Shows the folder; the default ROM folder is made first when it is missing. False when it exists
// and could not be shown.
bool showFolder (const juce::File& folder)
{
    // Only the default folder is created. Another folder that is missing stays missing and counts
    // as a success below, so no message appears.
    if (folder == tolvo::romfolder::defaultLocation())
        folder.createDirectory();
    return ! folder.isDirectory() || tolvo::openExternally (folder);
}
} // namespace

AboutBox::AboutBox (const tolvo::MachineInfo& info, const juce::String& notes)
{
    setLookAndFeel (&look.get());
    const auto folder = tolvo::romfolder::location (info.id);
    const juce::String site = tolvo::build::kSite;
    const juce::String name = tolvo::kPluginName;

    text << name << " " << tolvo::build::kVersion << " " << tolvo::build::kStage;
    text << "\n" << info.name << " emulation (" << info.description << ")";
    text << "\n" << kLicence << "\n\n";
    text << "ROM folder: " << shortPath (folder) << "\n\n";
    if (notes.isNotEmpty())
        text << notes << "\n\n";
    text << kDisclaimer;

    const auto link = [this] (juce::HyperlinkButton& button, const juce::String& caption, const juce::String& address)
    {
        button.setButtonText (caption);
        // address is copied into the handler, since the argument is gone by the time of a click.
        // The button gets no URL of its own, so opening goes through openExternally and its result
        // reaches opened().
        button.onClick = [this, address] { opened (tolvo::openExternally (address)); };
    };
    folderLink.setButtonText ("Show ROM folder");
    folderLink.onClick = [this, folder] { opened (showFolder (folder)); };
    link (guideLink, "User guide", site + "/" + name + "/guide");
    link (siteLink, site.fromFirstOccurrenceOf ("://", false, false), site);
    link (helpLink, "Help and support", site + "/support");
    link (forumLink, "Forum", tolvo::build::kForum);
    link (creditsLink, "Credits and licences", site + "/licences");
    link (sourceLink, "Source code", tolvo::build::kSource);

    links.addArray ({ &folderLink, &guideLink, &siteLink, &helpLink, &forumLink, &creditsLink, &sourceLink });
    for (auto* c : links)
    {
        // The cast holds only while links contains nothing but HyperlinkButtons.
        auto* button = static_cast<juce::HyperlinkButton*> (c);
        button->setFont (ed::mono (13.0f, false), false, juce::Justification::centredLeft);
        addAndMakeVisible (button);
    }

    updateSwitch.setToggleState (tolvo::settings()->getBoolValue (tolvo::updates::kCheck, true),
                                 juce::dontSendNotification);
    updateSwitch.onClick = [this]
    {
        auto s = tolvo::settings();
        s->setValue (tolvo::updates::kCheck, updateSwitch.getToggleState());
        s->saveIfNeeded();
    };
    addAndMakeVisible (updateSwitch);

    // kTextWidth has to equal the box width less both 14 px margins, 408 - 28 = 380, or paint()
    // would break lines differently from this measurement.
    textHeight =
        (int) std::ceil (layoutOf (text, ed::mono (13.0f, false), ed::colours::ink, kTextWidth).getHeight()) + 12;
    // 62 is 28 for the margins, 6 for the gap, 26 for the switch and 2 to spare; seven links add
    // 154. This comes last because setSize() runs resized(), which needs textHeight and links.
    setSize (408, textHeight + kLinkHeight * links.size() + 62);
}

AboutBox::~AboutBox()
{
    setLookAndFeel (nullptr);
}

void AboutBox::opened (bool ok)
{
    // A message already shown stays, so the box grows by kProblemHeight once at most.
    if (ok || problem.isNotEmpty())
        return;
    problem = tolvo::missingOpener();
    if (problem.isNotEmpty())
        setSize (getWidth(), getHeight() + kProblemHeight);
}

void AboutBox::paint (juce::Graphics& g)
{
    const float w = (float) std::max (0, getWidth() - 28);
    const auto layout = layoutOf (text, ed::mono (13.0f, false), ed::colours::ink, w);
    layout.draw (g, { 14.0f, 14.0f, w, std::max (0.0f, layout.getHeight()) });
    if (problem.isNotEmpty())
    {
        g.setColour (ed::colours::warn);
        g.setFont (ed::mono (12.0f, false));
        g.drawFittedText (problem, 14, updateSwitch.getBottom() + 4, (int) w, kProblemHeight - 4,
                          juce::Justification::centredLeft, 1, 0.9f);
    }
}

void AboutBox::resized()
{
    auto free = juce::Rectangle<int> (14, 14, std::max (0, getWidth() - 28), std::max (0, getHeight() - 28));
    free.removeFromTop (std::min (textHeight, free.getHeight()));
    for (auto* c : links)
    {
        const int h = std::min (kLinkHeight, free.getHeight());
        c->setBounds (free.getX() - 4, free.getY(), 244, h);
        free.removeFromTop (h);
    }
    free.removeFromTop (std::min (6, free.getHeight()));
    updateSwitch.setBounds (free.getX(), free.getY(), free.getWidth(), std::min (26, free.getHeight()));
}
