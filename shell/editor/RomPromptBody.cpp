/*
 * Builds the card, checks what the user picks and reloads the machine with it. One function,
 * layout(), both measures and draws: it leaves the card and pill rectangles in fields that the
 * mouse handlers and resized() read, so it has to run before the pills are placed. A pick goes
 * from locate() through located() to reload(), which ends in notify; a refusal goes to fail(),
 * which adds a message and lays the card out again. The other way on, useReducedMode(), records
 * the answer and calls dismiss.
 */
#include "shell/editor/RomPromptBody.h"

#include "shell/RomLocation.h"
#include "shell/Settings.h"
#include "shell/ShellControl.h"
#include "shell/editor/EditorStyle.h"
#include "shell/editor/Texts.h"
#include "shell/files/ArtworkFiles.h"
#include "shell/files/FolderWalk.h"
#include "shell/files/OutsideFile.h"
#include "shell/files/PrivateFolder.h"
#include "shell/files/RomFolder.h"

#include <cmath>

namespace ed = tolvo::editor;

namespace
{
const juce::String kDot = juce::String::fromUTF8 (" \xc2\xb7 ");

// Whole KB are rounded down: 1023 gives "1023 bytes", 1536 gives "1 KB".
juce::String sizeText (juce::int64 size)
{
    return size < 1024 ? juce::String (size) + " bytes" : juce::String (size / 1024) + " KB";
}

juce::String capitalised (const juce::String& s)
{
    return s.substring (0, 1).toUpperCase() + s.substring (1);
}

// Compares byte by byte, after the cheap test of the sizes. A file that can't be opened or read
// counts as different, so located() then makes another copy instead of relying on the one that is
// there.
bool sameContent (const juce::File& a, const juce::File& b)
{
    if (a.getSize() != b.getSize())
        return false;
    tolvo::files::OutsideFile x (a), y (b);
    if (! x.openedOk() || ! y.openedOk())
        return false;
    char bx[65536], by[65536];
    for (;;)
    {
        const int nx = x.read (bx, (int) sizeof (bx)), ny = y.read (by, (int) sizeof (by));
        // Both files are read in step, so blocks of unequal length also end the comparison as
        // different.
        if (nx != ny || nx < 0 || x.failed() || y.failed())
            return false;
        // Both files ended together with no difference found; two empty files are the same too.
        if (nx == 0)
            return true;
        if (std::memcmp (bx, by, static_cast<size_t> (nx)) != 0)
            return false;
    }
}
} // namespace

RomPromptBody::RomPromptBody (tolvo::ShellControl& p, std::function<void (const juce::String&)> onNotify,
                              std::function<void()> onDismiss)
    : shell (p), info (p.current()), missing (p.missingOptionalRoms()), notify (std::move (onNotify)),
      dismiss (std::move (onDismiss)), locatePill (juce::String::fromUTF8 ("Locate ROM\xe2\x80\xa6")),
      usePill ({}, Pill::Kind::primary)
{
    // The first missing ROM supplies the texts of mode() and layout(), so the list must not be
    // empty.
    jassert (info != nullptr && ! missing.empty());
    folder = tolvo::romfolder::location (info->id);
    if (info->artwork.file.isNotEmpty())
    {
        const auto found = tolvo::romfolder::findAllArtwork (folder, info->artwork);
        // Set only when no artwork at all was found; a part of it is enough to leave the artwork
        // row out.
        artworkAbsent = found.svg.isEmpty() && found.places.empty();
    }
    // The text has to be set before layout(), which measures it for the pill's width.
    usePill.setButtonText ("Use " + mode());
    locatePill.onClick = [this] { locate(); };
    usePill.onClick = [this] { useReducedMode(); };
    addAndMakeVisible (locatePill);
    addAndMakeVisible (usePill);
    setSize (kWidth, layout (nullptr));
    // setSize() calls resized() only when the size changes, so the pills are placed here as well.
    locatePill.setBounds (locateBounds);
    usePill.setBounds (useBounds);
}

juce::String RomPromptBody::mode() const
{
    const auto& m = missing.front();
    // Without a mode name, a first ROM called "OS.BIN" gives "without os.bin".
    return (m.modeName.isNotEmpty() ? m.modeName : "Without " + m.name).toLowerCase();
}

juce::String RomPromptBody::names() const
{
    juce::StringArray all;
    for (const auto& rom : missing)
        all.add (rom.name);
    return all.joinIntoString (", ");
}

// Runs the same load as a real search and counts what is left over. One hit is enough: with two
// ROMs missing and one found, 1 < 2 gives true.
bool RomPromptBody::hasAny (const juce::File& place) const
{
    std::vector<tolvo::RomSpec> unfound;
    tolvo::romfolder::load (place, missing, &unfound);
    return unfound.size() < missing.size();
}

// Works on a copy under the file's own name, in a folder that holds nothing else, so a hit can
// only come from this file. As in hasAny(), one match among the specs is enough.
bool RomPromptBody::passesCheck (const juce::File& file, const std::vector<tolvo::RomSpec>& specs,
                                 const juce::File& temporaryParent)
{
    // A file no scan could take is not copied at all.
    if (! tolvo::romfolder::mightHold (file, specs))
        return false;
    const tolvo::PrivateFolder temp ("tolvo-rom", temporaryParent);
    if (! temp.copyIn (file, file.getFileName()))
        return false;
    std::vector<tolvo::RomSpec> unfound;
    tolvo::romfolder::load (temp.get(), specs, &unfound);
    return unfound.size() < specs.size();
}

void RomPromptBody::locate()
{
    // Kept in a field because the answer arrives after this method has returned.
    chooser = std::make_unique<FileChoice> ("Locate " + names(),
                                            juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                            FileChoice::Mode::openFileOrFolder, this);
    // The card may be gone by the time the answer comes; the pointer is then null and the answer
    // is dropped.
    juce::Component::SafePointer<RomPromptBody> self (this);
    chooser->launch ([self] (const juce::File& chosen)
    {
        if (self != nullptr && chosen != juce::File())
            self->located (chosen);
    });
}

// A folder becomes the new ROM folder; a file is copied into the present one. Either way the check
// comes before any change, so a wrong pick leaves the setting and the folder as they were.
void RomPromptBody::located (const juce::File& p)
{
    namespace rf = tolvo::romfolder;
    if (p.isDirectory())
    {
        if (! hasAny (p))
        {
            fail (names() + " isn't in " + shortPath (p) + ". Your ROM folder is unchanged.");
            return;
        }
        const auto old = rf::location (info->id);
        rf::setLocation (info->id, p);
        // Picking the present folder again must not remove anything from it.
        if (old != p)
            rf::removeBlankArtwork (old, info->artwork);
        // Updated before the reload, so that if the reload fails the card already names the new
        // folder under "Looked in".
        folder = p;
        if (! reload ("Your ROM folder is " + shortPath (p) + "."))
            fail ("Found in " + shortPath (p) + ", but it didn't load. Try Rescan from the bar.");
        return;
    }
    if (! p.existsAsFile())
        return;
    // Tested before the check below opens the file for its contents.
    if (! tolvo::FolderWalk::isRegularFile (p))
    {
        fail ("Couldn't read " + p.getFileName() + ": it isn't a regular file.");
        return;
    }

    if (! passesCheck (p, missing, temporaryParent))
    {
        fail (p.getFileName() + " isn't " + names() + ": its checksum doesn't match.");
        return;
    }
    // The file keeps its name where it can. If a different file has that name, a free one with a
    // number in brackets is used, so nothing is overwritten. If the target is the chosen file
    // itself or has the same content, it stays and the copy is skipped.
    auto target = folder.getChildFile (p.getFileName());
    if (target.exists() && target != p && ! sameContent (target, p))
        target = folder.getNonexistentChildFile (p.getFileNameWithoutExtension(), p.getFileExtension(), true);
    if (! target.exists())
    {
        // The ROM folder may not exist yet; creating one that does exist also counts as success.
        if (! folder.createDirectory().wasOk() || ! tolvo::files::copyToNew (p, target, 0666))
        {
            fail ("Couldn't copy " + p.getFileName() + " into " + shortPath (folder) + ".");
            return;
        }
    }
    if (! reload (missing.front().label + " copied into your ROM folder, " + shortPath (folder) + "."))
        fail ("Copied into " + shortPath (folder) + ", but it didn't load. Try Rescan from the bar.");
}

// The message makes the card taller, so the size, the card rectangles and the pills are all worked
// out again.
void RomPromptBody::fail (const juce::String& text)
{
    problem = text;
    setSize (kWidth, layout (nullptr));
    locatePill.setBounds (locateBounds);
    usePill.setBounds (useBounds);
    // A new message of the same height leaves the size unchanged, so the repaint is asked for
    // explicitly.
    repaint();
    // The parent scales and centres the card by its size, and its own size hasn't changed, so it
    // has to be told.
    if (auto* parent = getParentComponent())
        parent->resized();
}

// On failure nothing is notified and the caller shows the problem on the card. On success notify
// comes last, and no field is read after it.
bool RomPromptBody::reload (const juce::String& text)
{
    // Copied before the rebuild, so the lines after it don't depend on info.
    const auto id = info->id, name = info->name;
    const bool ok = shell.reloadWithRoms();
    if (! ok)
        return false;
    auto notice = text;
    // Some ROMs may still be missing, as when one of two was found. The prompt then counts as
    // answered, and the notice says that the machine has reloaded.
    if (! shell.missingOptionalRoms().empty())
    {
        tolvo::setRomPromptAnswered (id, true);
        notice << " " << name << " has reloaded.";
    }
    if (notify)
        notify (notice);
    return true;
}

void RomPromptBody::useReducedMode()
{
    tolvo::setRomPromptAnswered (info->id, true);
    if (dismiss)
        dismiss();
}

// Works from top to bottom, as each height depends on wrapped text, and queues the drawing in ops.
// The queue is run at the end, and only with a graphics context, when the total height for the
// panel behind it is known. The rectangles in the fields are set either way.
int RomPromptBody::layout (juce::Graphics* g)
{
    const auto& M = missing.front();
    const auto& name = info->name;
    const auto regular = [] (float size) { return ed::mono (size, false); };
    const auto heavy = [] (float size) { return ed::mono (size, true); };
    std::vector<std::function<void (juce::Graphics&)>> ops;
    // Lays out a text at (x, y), queues its drawing and gives its height.
    const auto text = [&ops] (const juce::String& s, const juce::Font& font, juce::Colour colour, float x, float y,
                              float width) {
        // Shared, so that copying the queued function doesn't copy the laid-out text.
        auto t = std::make_shared<juce::TextLayout> (layoutOf (s, font, colour, width));
        const float h = t->getHeight();
        ops.push_back ([t, x, y, width, h] (juce::Graphics& gc) { t->draw (gc, { x, y, width, h }); });
        return h;
    };
    // Measures without queuing, for boxes whose size is needed before their texts are placed.
    const auto height = [] (const juce::String& s, const juce::Font& font, float width) {
        return layoutOf (s, font, juce::Colours::white, width).getHeight();
    };

    const float titleH = text ("No " + M.label + " found for the " + name, heavy (16), ed::colours::ink, 20, 20, 720);
    const float aboutTop = 20 + titleH + 6;
    const auto about = M.about.isNotEmpty() ? M.about
                                            : "The " + M.label + " holds the " + name
                                                  + "'s own program. It's copyrighted, so Tolvo doesn't include it: it uses your own dump.";
    const float aboutH = text (about, regular (13), ed::colours::inkSoft, 20, aboutTop, 720);

    struct File
    {
        juce::String name, status, detail, note;
    };
    std::vector<File> rows;
    for (const auto& r : missing)
        rows.push_back ({ r.name, "not found",
                          r.label + kDot + sizeText (r.size) + kDot + "CRC " + r.crc + kDot + "SHA1 " + r.sha1, {} });
    if (artworkAbsent)
    {
        const auto& art = info->artwork;
        // The part before the first space, or the whole name if it has none.
        const auto brand = name.upToFirstOccurrenceOf (" ", false, false);
        juce::String note = brand + "'s logo and model names aren't included, so their places on the panel are blank. ";
        // With no separate places, one file fills them all. Otherwise the prefix decides: prefix
        // "abc" and key "logo" give "abc-logo.svg", while no prefix and the file "panel.svg" give
        // "artwork/panel/".
        if (art.places.empty())
            note << "Put your own artwork in " << art.file << " in the ROM folder to fill them.";
        else if (art.prefix.isNotEmpty())
            note << "Your own go in the ROM folder, named like " << art.prefix << "-" << art.places.front().key
                 << ".svg: ROMs on the bar lists them.";
        else
            note << "Your own go in artwork/" << art.file.upToLastOccurrenceOf (".", false, false)
                 << "/ in the ROM folder: ROMs on the bar lists them.";
        rows.push_back ({ art.places.empty() ? art.file : juce::String ("Artwork"), "not found",
                          "Artwork" + kDot + "optional", note });
    }

    const float tableTop = aboutTop + aboutH + 14;
    // Padding of 10 px above and below. This loop must add up the same fonts, widths and gaps as
    // the drawing loop further down, or the rows won't fit their background.
    float tableH = 20;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        tableH += height (rows[i].name, heavy (13), 696) + 2 + height (rows[i].detail, regular (12), 696);
        if (rows[i].note.isNotEmpty())
            tableH += height (rows[i].note, regular (12), 696) + 4;
        if (i > 0)
            tableH += 21;
    }
    // Queued before the rows, so it lies behind them.
    ops.push_back ([tableTop, tableH] (juce::Graphics& gc) {
        gc.setColour (ed::colours::well);
        gc.fillRoundedRectangle ({ 20.0f, tableTop, 720.0f, tableH }, 8.0f);
    });
    float y = tableTop + 10;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        if (i > 0)
        {
            ops.push_back ([y] (juce::Graphics& gc) {
                gc.setColour (ed::colours::panel);
                gc.fillRect (32.0f, y + 10.0f, 696.0f, 1.0f);
            });
            // 10 px, the 1 px line and 10 px again.
            y += 21;
        }
        const float nameH = text (rows[i].name, heavy (13), ed::colours::ink, 32, y, 696);
        ops.push_back ([status = rows[i].status, y, nameH] (juce::Graphics& gc) {
            gc.setColour (ed::colours::warn);
            gc.setFont (ed::mono (12.0f, false));
            gc.drawText (status, juce::Rectangle<float> (32.0f, y, 696.0f, nameH), juce::Justification::centredRight, false);
        });
        y += nameH + 2;
        y += text (rows[i].detail, regular (12), ed::colours::muted, 32, y, 696);
        if (rows[i].note.isNotEmpty())
            y += text (rows[i].note, regular (12), ed::colours::inkSoft, 32, y + 4, 696) + 4;
    }

    const float lookedTop = tableTop + tableH + 6;
    const float lookedH = text ("Looked in " + shortPath (folder), regular (12), ed::colours::muted, 32, lookedTop, 708);
    const float qTop = lookedTop + lookedH + 16;
    const float qH = text ("How do you want to continue?", heavy (14), ed::colours::ink, 20, qTop, 720);
    const float cardTop = qTop + qH + 10;

    const auto pick = romPickText (name);
    const auto runsIn = "Without it, the " + name + " runs in " + mode() + ":";
    const auto later = "You can add the " + M.label + " later from the bar.";

    struct Item
    {
        juce::String text;
        bool works;
    };
    std::vector<Item> items;
    // The first ROM lists what works and what is lacking, or gives its one sentence if it has
    // neither list. Further ROMs add only what is lacking, since what works without one may still
    // need another.
    for (const auto& s : M.worksWithout)
        items.push_back ({ s, true });
    for (const auto& s : M.lacksWithout)
        items.push_back ({ s, false });
    if (M.worksWithout.isEmpty() && M.lacksWithout.isEmpty())
        items.push_back ({ capitalised (M.without), false });
    for (size_t i = 1; i < missing.size(); ++i)
    {
        if (missing[i].lacksWithout.isEmpty())
            items.push_back ({ capitalised (missing[i].without), false });
        for (const auto& s : missing[i].lacksWithout)
            items.push_back ({ s, false });
    }

    // The 28 allows for the heading and the 8 px below it; the text widths must match those used
    // for drawing below.
    const float leftH = height (pick, regular (13), 326) + 28;
    float rightH = height (runsIn, regular (13), 326) + 28 + 8;
    for (const auto& item : items)
        rightH += height (item.text, regular (12), 290) + 3;
    rightH += height (later, regular (12), 326) + 5;
    // Both cards take the taller height, so their pills line up. The 74 is 14 px above the text,
    // 14 below it, 32 for the pill and 14 under that.
    const float cardH = std::max (leftH, rightH) + 74;
    locateCard = { 20, cardTop, 354, cardH };
    useCard = { 386, cardTop, 354, cardH };

    for (int c = 0; c < 2; ++c)
    {
        const auto card = c == 0 ? locateCard : useCard;
        // Card 0 answers to hover 1 and card 1 to hover 2, as 0 means neither.
        const bool hovered = hover == c + 1;
        const auto outline = hovered ? ed::colours::accent : c == 0 ? ed::colours::rule : ed::colours::selection;
        // Behind the cards' texts: queued before them.
        ops.insert (ops.end(), [card, hovered, outline] (juce::Graphics& gc) {
            gc.setColour (hovered ? ed::colours::well.withAlpha ((juce::uint8) 0x80) : ed::colours::ground);
            gc.fillRoundedRectangle (card, 8.0f);
            gc.setColour (outline);
            gc.drawRoundedRectangle (card.reduced (0.5f), 8.0f, 1.0f);
        });
    }

    float ly = cardTop + 14;
    ly += text ("I have the ROM", heavy (14), ed::colours::ink, 34, ly, 326) + 8;
    text (pick, regular (13), ed::colours::inkSoft, 34, ly, 326);

    float ry = cardTop + 14;
    ry += text ("Use " + mode(), heavy (14), ed::colours::ink, 400, ry, 326) + 8;
    ry += text (runsIn, regular (13), ed::colours::inkSoft, 400, ry, 326) + 8;
    for (const auto& item : items)
    {
        ops.push_back ([works = item.works, ry] (juce::Graphics& gc) {
            gc.setColour (works ? ed::colours::ok : ed::colours::muted);
            gc.setFont (ed::mono (12.0f, false));
            gc.drawText (juce::String::fromUTF8 (works ? "[\xe2\x9c\x93]" : "[ ]"),
                         juce::Rectangle<float> (400.0f, ry, 36.0f, 16.0f), juce::Justification::centredLeft, false);
        });
        ry += text (item.text, regular (12), item.works ? ed::colours::ink : ed::colours::inkSoft, 436, ry, 290) + 3;
    }
    text (later, regular (12), ed::colours::muted, 400, ry + 5, 326);

    const int pillTop = (int) (cardTop + cardH - 46);
    // The same sum as Pill::naturalWidth() at size 12, with the heavy font for the primary pill; a
    // change there has to be made here too.
    const int w1 = (int) std::ceil (regular (12).getStringWidthFloat (locatePill.getButtonText())) + (int) (12 * 2.4f);
    const int w2 = (int) std::ceil (heavy (12).getStringWidthFloat (usePill.getButtonText())) + (int) (12 * 2.4f) + 8;
    locateBounds = { 34, pillTop, w1, 32 };
    // Aligned to the right: the card ends at 740, less 14 px of padding.
    useBounds = { 726 - w2, pillTop, w2, 32 };

    float bottom = cardTop + cardH;
    // The problem text takes its height plus a 12 px gap, and only when there is one.
    if (problem.isNotEmpty())
        bottom += 12 + text (problem, regular (12), ed::colours::warn, 20, cardTop + cardH + 12, 720);
    const int total = (int) std::ceil (bottom + 20);

    if (g != nullptr)
    {
        const juce::Rectangle<float> shape (0, 0, (float) getWidth(), (float) total);
        g->setColour (ed::colours::panel);
        g->fillRoundedRectangle (shape, 10.0f);
        if (! ed::colours::rule.isTransparent())
        {
            g->setColour (ed::colours::rule);
            g->drawRoundedRectangle ({ 0.5f, 0.5f, std::max (0.0f, shape.getWidth() - 1.0f),
                                       std::max (0.0f, shape.getHeight() - 1.0f) },
                                     10.0f, 1.0f);
        }
        // In queue order, so later entries cover earlier ones.
        for (const auto& op : ops)
            op (*g);
    }
    return total;
}

void RomPromptBody::paint (juce::Graphics& g)
{
    // Lays everything out afresh, so a changed hover shows without any other update.
    layout (&g);
}

void RomPromptBody::resized()
{
    locatePill.setBounds (locateBounds);
    usePill.setBounds (useBounds);
}

void RomPromptBody::setHover (int h)
{
    // Mouse moves come in quick succession; only a change of card needs a repaint.
    if (h == hover)
        return;
    hover = h;
    setMouseCursor (h != 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void RomPromptBody::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.position;
    // In the card's own coordinates, so the scale set by the parent needs no handling here.
    setHover (locateCard.contains (p) ? 1 : useCard.contains (p) ? 2 : 0);
}

void RomPromptBody::mouseExit (const juce::MouseEvent&)
{
    setHover (0);
}

void RomPromptBody::mouseUp (const juce::MouseEvent& e)
{
    // Letting go after a drag is not taken as a choice.
    if (e.mouseWasDraggedSinceMouseDown())
        return;
    // The whole card acts like its pill. A click on the pill itself goes to the pill, so the
    // action doesn't run twice.
    if (locateCard.contains (e.position))
        locate();
    else if (useCard.contains (e.position))
        useReducedMode();
}
