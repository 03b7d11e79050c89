/*
 * One layout pass serves both measuring and painting: layout() walks the card from top to bottom,
 * and with a null graphics context it only adds up heights. The constructor takes the card's size
 * from such a dry run, and paint() repeats the walk with a context, so text lands where it was
 * measured. The run also leaves the button row's top in buttonsY, which resized() reads, so a
 * layout has to come before the first resize.
 */
#include "shell/editor/WhatsNewBody.h"

#include "shell/BuildInfo.h"
#include "shell/Machines.h"
#include "shell/OpenExternally.h"
#include "shell/Settings.h"
#include "shell/editor/EditorStyle.h"
#include "shell/editor/Texts.h"

#include <cmath>

namespace ed = tolvo::editor;

namespace
{
// One block of text at (x, y): measured, and drawn when there is a graphics context.
float block (juce::Graphics* g, const juce::String& text, const juce::Font& font, juce::Colour colour, float x, float y,
             float width)
{
    // The same text layout gives the height and the drawing, so lines wrap identically in both
    // passes.
    const auto layout = layoutOf (text, font, colour, width);
    if (g != nullptr)
        layout.draw (*g, { x, y, width, layout.getHeight() });
    return layout.getHeight();
}
} // namespace

WhatsNewBody::WhatsNewBody (const tolvo::updates::Release& release, std::function<void()> onDismiss)
    : version (release.version), url (release.url), changes (release.changes), dismiss (std::move (onDismiss))
{
    downloadPill.onClick = [this]
    {
        tolvo::openExternally (url);
        // dismiss() comes last in each handler, so nothing of the card is touched after the
        // callback.
        dismiss();
    };
    remindPill.onClick = [this] { dismiss(); };
    skipPill.onClick = [this]
    {
        auto s = tolvo::settings();
        s->setValue (tolvo::updates::kSkipped, version);
        s->saveIfNeeded();
        dismiss();
    };
    for (auto* p : { &downloadPill, &remindPill, &skipPill })
        addAndMakeVisible (p);
    // layout() is evaluated before setSize() starts, so buttonsY is ready when setSize() calls
    // resized().
    setSize (kWidth, layout (nullptr));
}

int WhatsNewBody::layout (juce::Graphics* g)
{
    const auto ink = ed::colours::ink, soft = ed::colours::inkSoft, muted = ed::colours::muted;
    const auto text13 = ed::mono (13.0f, false), bold13 = ed::mono (13.0f, true), text12 = ed::mono (12.0f, false);
    constexpr float w = 560.0f;

    if (g != nullptr)
    {
        const auto card = getLocalBounds().toFloat();
        g->setColour (ed::colours::panel);
        g->fillRoundedRectangle (card, 10.0f);
        g->setColour (ed::colours::rule);
        // Half a pixel in, so the 1 px stroke stays inside the card; max keeps a card without a
        // size from giving a negative width.
        g->drawRoundedRectangle (
            { 0.5f, 0.5f, std::max (0.0f, card.getWidth() - 1.0f), std::max (0.0f, card.getHeight() - 1.0f) }, 10.0f,
            1.0f);
    }

    const auto titleText = juce::String (tolvo::kPluginName) + " " + version + " is out";
    const float title = block (g, titleText, ed::mono (16.0f, true), ink, 20.0f, 20.0f, w);
    const float installed = block (g, juce::String ("You have ") + tolvo::build::kVersion + ".", text13, soft, 20.0f,
                                   20.0f + title + 6.0f, w);
    const float top = 20.0f + title + 6.0f + installed + 16.0f;

    float body = 0.0f;
    if (changes.empty())
    {
        body = block (g, "What's new is on its page.", text13, soft, 20.0f, top, w);
    }
    else
    {
        // Measured first so the well can be drawn under the texts.
        const auto changesBlock = [&] (juce::Graphics* gc)
        {
            // With one change whose version line and single note are 16 high each, y goes from top
            // + 12 to top + 52 and the well is 64 high: 12 of padding, 16 + 4, 16 + 4, and 12 of
            // padding.
            float y = top + 12.0f;
            const int shown = std::min ((int) changes.size(), kShownChanges);
            for (int i = 0; i < shown; ++i)
            {
                if (i > 0)
                    y += 12.0f;
                y += block (gc, changes[static_cast<size_t> (i)].version, bold13, ink, 34.0f, y, 532.0f) + 4.0f;
                for (const auto& note : changes[static_cast<size_t> (i)].notes)
                {
                    if (gc != nullptr)
                    {
                        gc->setColour (ed::colours::accent);
                        gc->setFont (text13);
                        gc->drawText (juce::CharPointer_UTF8 ("\xc2\xb7"),
                                      juce::Rectangle<float> (34.0f, y, 18.0f, 18.0f), juce::Justification::centredLeft,
                                      false);
                    }
                    y += block (gc, note, text13, soft, 52.0f, y, 514.0f) + 4.0f;
                }
            }
            float end = y - top + 12.0f;
            // The closing line starts below the 12 px already counted in end, then adds its own 12
            // px under it.
            if ((int) changes.size() > kShownChanges)
                end += block (gc, "Earlier versions are on its page.", text12, muted, 34.0f, y + 12.0f, 532.0f) + 12.0f;
            return end;
        };
        body = changesBlock (nullptr);
        if (g != nullptr)
        {
            g->setColour (ed::colours::well);
            g->fillRoundedRectangle (20.0f, top, 560.0f, body, 8.0f);
            changesBlock (g);
        }
    }

    const float buttons = top + body + 16.0f;
    buttonsY = (int) buttons;
    // 44 is the 32 px button height set in resized() plus a 12 px gap, so the two change together.
    const float foot =
        block (g, "Remind me later shows this again in a week. The bar keeps the update until you have it.", text12,
               muted, 20.0f, buttons + 44.0f, w);
    return (int) std::ceil (buttons + 44.0f + foot + 20.0f);
}

void WhatsNewBody::paint (juce::Graphics& g)
{
    layout (&g);
}

void WhatsNewBody::resized()
{
    // The primary button takes its width first. With a natural width of 100 it spans 472 to 580
    // and leaves 452 px from x = 20 for the other two, each cut to what remains so that wide texts
    // do not overlap.
    const int download = std::min (downloadPill.naturalWidth(), 552);
    downloadPill.setBounds (572 - download, buttonsY, download + 8, 32);
    int room = 552 - download;

    const int skip = std::min (skipPill.naturalWidth(), room);
    skipPill.setBounds (20, buttonsY, skip, 32);
    room -= skip;

    const int gap = std::min (8, room);
    remindPill.setBounds (20 + skip + gap, buttonsY, std::min (remindPill.naturalWidth(), room - gap), 32);
}
