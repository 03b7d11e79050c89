/*
 * Lays out pills from the right and fills the space left of them with text that shortens as room
 * runs out. resized() places the visible pills and records pillsLeft; texts() reads it to decide
 * what fits, and paint() asks texts() afresh each time. A change in which pills are visible
 * therefore needs resized() and then a repaint. The checker, shared between bars, works on its own
 * thread and reports by change message, upon which showRelease() rereads the stored release.
 * About, State and ROMs open their boxes through launch().
 */
#include "shell/editor/Bar.h"

#include "shell/BuildInfo.h"
#include "shell/Machines.h"
#include "shell/Settings.h"
#include "shell/ShellControl.h"
#include "shell/editor/AboutBox.h"
#include "shell/editor/EditorStyle.h"
#include "shell/editor/PanelFocus.h"
#include "shell/editor/RomsPopover.h"
#include "shell/editor/StatePopover.h"

#include <cmath>

namespace ed = tolvo::editor;

namespace
{
constexpr juce::int64 kDayMs = 86400000;

int widthOf (const juce::Font& font, const juce::String& text)
{
    return (int) std::ceil (font.getStringWidthFloat (text));
}

// A decimal int64, or 0 when the text is not one.
juce::int64 storedTime (const juce::String& text)
{
    const auto t = text.trim();
    const auto digits = t.startsWithChar ('-') ? t.substring (1) : t;
    // Eighteen digits at most keep the value inside int64, whose maximum has nineteen. The test is
    // strict because getLargeIntValue() would read "12ab" as 12; here it gives 0, which
    // startCheckIfDue() sees as long ago.
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 18)
        return 0;
    return t.getLargeIntValue();
}
} // namespace

Bar::Bar (tolvo::ShellControl& p, const juce::String& n, int noticeMs,
                       std::function<void (const juce::String&)> onNotify, std::function<void()> whatsNew)
    : shell (p), info (p.current()), missing (p.missingOptionalRoms()), notice (n), notify (std::move (onNotify)),
      onWhatsNew (std::move (whatsNew))
{
    aboutPill.onClick = [this] { showAbout(); };
    statePill.onClick = [this] { launch (std::make_unique<StatePopover> (shell), statePill); };
    romsPill.onClick = [this]
    {
        const int top = getTopLevelComponent()->getHeight();
        launch (std::make_unique<Scroller> (new RomsPopover (shell, notify), Scroller::maxHeightFor (top, getHeight())),
                romsPill);
    };
    addAndMakeVisible (aboutPill);
    addAndMakeVisible (statePill);
    addChildComponent (romsPill);
    romsPill.setVisible (info != nullptr && (! info->roms.empty() || info->artwork.file.isNotEmpty()));

    if (! missing.empty())
    {
        romsPill.setButtonText ("Add " + missing.front().label + juce::String::fromUTF8 ("\xe2\x80\xa6"));
        romsPill.kind = Pill::Kind::tinted;
        romsPill.colour = ed::colours::warn;
        romsPill.repaint();
    }

    updatePill.onClick = [this]
    {
        if (onWhatsNew)
            onWhatsNew();
    };
    addChildComponent (updatePill);

    // The stored release is shown at once. The listener is added before a check starts, so this
    // bar is registered when the answer comes.
    showRelease();
    checker->addChangeListener (this);
    startCheckIfDue();

    if (notice.isNotEmpty())
        startTimer (std::max (1, noticeMs));
}

Bar::~Bar()
{
    // The checker is shared and can outlive this bar, so it must not keep a pointer to it.
    checker->removeChangeListener (this);
}

void Bar::startCheckIfDue()
{
    {
        auto s = tolvo::settings();
        if (! s->getBoolValue (tolvo::updates::kCheck, true) || checker->isThreadRunning())
            return;
        const auto now = juce::Time::currentTimeMillis();
        const auto since = now - storedTime (s->getValue (tolvo::updates::kCheckedAt));
        // A check 5 hours ago gives 18,000,000 ms, less than a day, so none is due. A negative
        // value means the stored time lies ahead of the clock, say after the clock was set back;
        // the check then runs and stores the present time instead of waiting for the clock to
        // catch up.
        if (since >= 0 && since < kDayMs)
            return;
        // Stored before the check runs, not after it succeeds, so the day counts from the attempt.
        s->setValue (tolvo::updates::kCheckedAt, juce::String (now));
        s->saveIfNeeded();
    }
    checker->startThread (juce::Thread::Priority::normal);
}

void Bar::showRelease()
{
    release = tolvo::updates::newer();
    const auto caption = juce::String (tolvo::kPluginName) + " " + release.version + " is out";
    if (updatePill.getButtonText() != caption)
    {
        updatePill.setButtonText (caption);
        updatePill.repaint();
    }
    updatePill.setVisible (release.version.isNotEmpty());
    // Showing or hiding a pill does not resize the bar, so the layout is redone here to move
    // pillsLeft.
    resized();
    repaint();
}

void Bar::changeListenerCallback (juce::ChangeBroadcaster*)
{
    showRelease();
    // showRelease() has to come first, because popUpDue() judges the release it has just stored.
    if (tolvo::updates::popUpDue (release) && onWhatsNew)
        onWhatsNew();
}

void Bar::timerCallback()
{
    // JUCE timers repeat until stopped, and this one is wanted once. With the notice gone, texts()
    // can show the chip for a missing ROM in its place.
    stopTimer();
    notice.clear();
    repaint();
}

void Bar::resized()
{
    auto free = juce::Rectangle<int> (6, 0, std::max (0, getWidth() - 12), std::max (0, getHeight()));
    // Runs from right to left. In a 600 px bar free spans 6 to 594: an About pill of 70 px takes
    // 524 to 594 and, after the 8 px gap, the next pill ends at 516.
    for (auto* pill : { &aboutPill, &statePill, &romsPill, &updatePill })
    {
        if (! pill->isVisible())
            continue;
        const int w = pill->naturalWidth();
        const auto slice = free.removeFromRight (std::min (w, free.getWidth()));
        // A pill keeps its natural width when the slice is narrower and is centred on it: 60 px on
        // a 40 px slice sticks out by 10 on each side.
        pill->setBounds (slice.getX() + (slice.getWidth() - w) / 2, slice.getY() + (slice.getHeight() - 24) / 2, w, 24);
        free.removeFromRight (std::min (8, free.getWidth()));
    }
    pillsLeft = free.getRight();
}

std::vector<Bar::Text> Bar::texts() const
{
    using Kind = Text::Kind;
    std::vector<Text> out;
    const int H = getHeight(), P = pillsLeft;
    // The text normally runs from 12 to 12 px short of pillsLeft: with P = 516, avail is 492 and
    // ends at 504. Below P = 24 avail is 0 and x moves left with P.
    float x = (float) (std::min (P, 24) - 12);
    const int avail = std::max (P, 24) - 24;

    const auto nameFont = ed::mono (13.0f, true);
    const juce::String name = tolvo::kPluginName;
    const int nameSlot = widthOf (nameFont, name) + 8;
    const auto badgeFont = ed::mono (10.0f, true).withExtraKerningFactor (0.08f);
    const auto badge = juce::String (tolvo::build::kStage).toUpperCase();
    const int bw = widthOf (badgeFont, badge);
    const int badgeW = bw + 14;
    const int badgeSlot = badge.isEmpty() ? 4 : bw + 26;

    const auto machineName = info != nullptr ? info->name : juce::String();
    auto subtitle = machineName + " emulation";
    // Room is found in steps: the word "emulation" goes first, then the name and badge, then the
    // font shrinks. Say the name and badge slots take 118, the long subtitle 170 and the short one
    // 90. With avail at 280 the long form needs 302, so the short one is used and needs 222. At
    // 200 the name and badge go too. At 90 even 90 + 14 is too wide, so the size drops to 11.
    if (widthOf (ed::mono (13.0f, false), subtitle) + nameSlot + badgeSlot + 14 > avail)
        subtitle = machineName;
    const int subW = widthOf (ed::mono (13.0f, false), subtitle);

    float remaining;
    float size = 13.0f;
    if (nameSlot + badgeSlot + 14 + subW <= avail)
    {
        const int used = std::min (avail, nameSlot + badgeSlot);
        out.push_back ({ Kind::name,
                         name,
                         { x, 0.0f, (float) std::min (nameSlot, used), (float) H },
                         nameFont,
                         ed::colours::title,
                         false });
        if (badge.isNotEmpty())
        {
            const float bx = x + (float) std::min (nameSlot, used), by = (float) (H / 2 - 9);
            out.push_back (
                { Kind::badge, badge, { bx, by, (float) badgeW, 18.0f }, badgeFont, ed::colours::accent, false });
        }
        x += (float) used;
        remaining = (float) (avail - used);
    }
    else
    {
        remaining = (float) avail;
        size = subW + 14 > avail ? 11.0f : 13.0f;
    }

    const auto subFont = ed::mono (size, false);
    const float sw = std::min (remaining, (float) (widthOf (subFont, subtitle) + 14));
    out.push_back ({ Kind::subtitle, subtitle, { x, 0.0f, sw, (float) H }, subFont, ed::colours::ink, true });
    x += sw;
    remaining -= sw;

    if (notice.isNotEmpty())
    {
        out.push_back ({ Kind::notice,
                         juce::String::fromUTF8 ("\xe2\x9c\x93 ") + notice,
                         { x, 0.0f, remaining, (float) H },
                         ed::mono (12.0f, false),
                         ed::colours::ok,
                         true });
    }
    else if (! missing.empty())
    {
        const auto& m = missing.front();
        const auto chip = (m.modeName.isNotEmpty() ? m.modeName : "Without " + m.name).toUpperCase();
        const auto chipFont = ed::mono (11.0f, true).withExtraKerningFactor (0.08f);
        const float cw = (float) (widthOf (chipFont, chip) + 18);
        // A chip that does not fit would be drawn over the pills.
        if (cw > remaining)
            return out;
        out.push_back (
            { Kind::chip, chip, { x, (float) (H / 2 - 11), cw, 22.0f }, chipFont, ed::colours::warn, false });
        const float step = std::min (remaining, (float) ((int) cw + 12));
        x += step;
        remaining -= step;
        out.push_back ({ Kind::sentence,
                         "Without its " + m.label + ": " + m.without,
                         { x, 0.0f, remaining, (float) H },
                         ed::mono (12.0f, false),
                         ed::colours::muted,
                         true });
    }
    return out;
}

void Bar::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.fillAll (ed::colours::panel);
    g.setColour (ed::colours::rule);
    g.fillRect (0, H - 1, W, 1);

    for (const auto& t : texts())
    {
        using Kind = Text::Kind;
        if (t.kind == Kind::badge || t.kind == Kind::chip)
        {
            const float r = t.area.getHeight() / 2.0f;
            g.setColour (t.colour.withAlpha ((juce::uint8) 0x1f));
            g.fillRoundedRectangle (t.area, r);
            g.setColour (t.colour.withAlpha ((juce::uint8) 0x99));
            // Half a pixel in, so that the 1 px line stays inside the shape.
            g.drawRoundedRectangle ({ t.area.getX() + 0.5f, t.area.getY() + 0.5f,
                                      std::max (0.0f, t.area.getWidth() - 1.0f), t.area.getHeight() - 1.0f },
                                    r, 1.0f);
            g.setColour (t.colour);
            g.setFont (t.font);
            g.drawText (t.text, t.area, juce::Justification::centred, false);
            continue;
        }
        g.setColour (t.colour);
        g.setFont (t.font);
        g.drawText (t.text, t.area, juce::Justification::centredLeft, t.ellipsis);
    }
}

void Bar::showAbout()
{
    if (info == nullptr)
        return;
    juce::StringArray notes;
    for (const auto& note : { shell.romNote(), shell.artworkStatus() })
        if (note.trim().isNotEmpty())
            notes.add (note);
    launch (std::make_unique<AboutBox> (*info, notes.joinIntoString ("\n\n")), aboutPill);
}

void Bar::launch (std::unique_ptr<juce::Component> content, juce::Component& anchor)
{
    auto* top = getTopLevelComponent();
    // The call-out becomes a child of the top-level component, so the anchor's area has to be in
    // that component's coordinates.
    const auto area = top->getLocalArea (&anchor, anchor.getLocalBounds());
    // The call-out takes over the content and deletes itself when dismissed, so the bar keeps no
    // pointer to it.
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (content), area, top);
    box.setLookAndFeel (&look.get());
    // When the box closes, the keyboard goes back to the panel.
    if (auto* host = findParentComponentOfClass<PanelFocus>())
        host->focusPanelWhenGone (box);
}
