/*
 * Lists which of a machine's ROMs and artwork files lie in its ROM folder, and lets the user show,
 * change or rescan that folder. startSearch hands the folder to a RomSearch, whose result comes
 * back to found, which either reloads the machine with newly found ROMs or rebuilds the two line
 * lists. layout both measures and draws from those lists and sets the pill rows' positions that
 * resized then reads, so the order after a change is layout, resized, repaint. A Scroller owns the
 * popover given to it and caps its visible height.
 */
#include "shell/editor/RomsPopover.h"

#include "shell/Artwork.h"
#include "shell/OpenExternally.h"
#include "shell/RomLocation.h"
#include "shell/ShellControl.h"
#include "shell/editor/EditorStyle.h"
#include "shell/editor/Texts.h"
#include "shell/files/ArtworkFiles.h"
#include "shell/files/Picture.h"
#include "shell/files/RomFolder.h"

#include <algorithm>
#include <cmath>

namespace ed = tolvo::editor;
namespace rf = tolvo::romfolder;

namespace
{
const juce::String kDot = juce::String::fromUTF8 (" \xc2\xb7 ");
const juce::String kTick = juce::String::fromUTF8 ("\xe2\x9c\x93 ");
const juce::String kTimes = juce::String::fromUTF8 (" \xc3\x97 ");

juce::String sizeText (juce::int64 size)
{
    // Whole KB, rounded down: 16384 gives "16 KB" and 1536 gives "1 KB", while 1000 stays "1000
    // bytes".
    return size < 1024 ? juce::String (size) + " bytes" : juce::String (size / 1024) + " KB";
}

// Opens a folder, making it first when it is the default ROM folder and not there yet. False when
// it could not be shown.
bool showOrMake (const juce::File& folder, const juce::File& made)
{
    if (folder.isDirectory())
        return tolvo::openExternally (folder);
    // Only the default location is made here; a folder the user chose that has since gone is not
    // created again.
    if (folder == rf::defaultLocation() && made.createDirectory().wasOk())
        return tolvo::openExternally (made);
    // No opener was started on this path, so the answer stays true and opened() doesn't go looking
    // for a missing one.
    return true;
}
} // namespace

void RomsPopover::opened (bool ok, const Pill& clicked)
{
    if (ok)
        return;
    if (const auto missing = tolvo::missingOpener(); missing.isNotEmpty())
    {
        openProblem = missing;
        // The pill's address picks the row: layout compares the pill's y with each row's y. The
        // message sits beside the pill and adds no height, so a repaint is enough and no new
        // layout is needed.
        openProblemAt = &clicked;
        repaint();
    }
}

RomsPopover::RomsPopover (tolvo::ShellControl& p, std::function<void (const juce::String&)> onNotify)
    : shell (p), info (p.current()), notify (std::move (onNotify))
{
    setLookAndFeel (&look.get());
    showPill.onClick = [this] { showFolder(); };
    changePill.onClick = [this] { chooseFolder(); };
    rescanPill.onClick = [this] { rescan(); };
    folderPill.onClick = [this] { showArtworkFolder(); };
    addAndMakeVisible (showPill);
    addAndMakeVisible (changePill);
    addAndMakeVisible (rescanPill);
    // Added hidden, since only a machine with artwork places has a folder for this pill to show.
    addChildComponent (folderPill);
    folderPill.setVisible (info != nullptr && ! info->artwork.places.empty());
    refresh(); // its result hands the machine its artwork again, when that changed
}

RomsPopover::~RomsPopover()
{
    // The shared look is a member, gone before the Component base is destroyed, so the component
    // must let go of it first.
    setLookAndFeel (nullptr);
    search.reset();
}

juce::File RomsPopover::romFolder() const
{
    // With no machine loaded the folder chosen last stands in, so the path box and Show still have
    // a folder to work with.
    return info != nullptr ? rf::location (info->id) : rf::lastChosen();
}

void RomsPopover::startSearch (bool rescanned)
{
    // Destroying the old search waits for its thread and drops a result not yet delivered, so an
    // older search can't overwrite a newer one's lines.
    search.reset();
    searching = info != nullptr;
    if (searching)
    {
        // The pointer turns null if the popover is deleted first. rescanned travels with the
        // search, so found can tell a rescan from the search made on opening.
        juce::Component::SafePointer<RomsPopover> self (this);
        search = std::make_unique<RomSearch> (romFolder(), *info, [self, rescanned] (const RomSearch::Found& result)
        {
            if (self != nullptr)
                self->found (result, rescanned);
        });
    }
    setSize (kWidth, layout (nullptr));
    // setSize calls resized() only when the size really changes, but the pill rows may have moved
    // within the same height, so the pills are placed again in any case.
    resized();
    repaint();
}

juce::String RomsPopover::placeSize (const tolvo::ArtworkPlace& place, float pixelsPerMm)
{
    auto text = juce::String ((double) place.width, 1) + kTimes + juce::String ((double) place.height, 1) + " mm";
    if (pixelsPerMm > 0.0f)
    {
        // Rounded to the nearest pixel: 80.4 x 12.2 mm at 9.6 pixels per mm is 771.84 x 117.12,
        // shown as 772 x 117.
        const float w = place.width * pixelsPerMm, h = place.height * pixelsPerMm;
        text << kDot << (int) std::nearbyint (w) << kTimes << (int) std::nearbyint (h) << " px";
    }
    return text;
}

void RomsPopover::refresh()
{
    startSearch (false);
}

void RomsPopover::found (const RomSearch::Found& result, bool rescanned)
{
    search.reset();
    searching = false;
    if (info == nullptr)
        return;
    // A copy, taken before the reload below can change the shell's list: the notice and the status
    // both need the ROMs that were missing until now.
    const auto before = shell.missingOptionalRoms();
    const bool more = std::any_of (before.begin(), before.end(), [&] (const tolvo::RomSpec& rom)
                                   { return result.roms.files.count (rom.name) != 0; });
    // The order of the tests matters: the machine is reloaded only after a rescan that turned up a
    // missing optional ROM, so just opening the call-out doesn't reload it. A reload that fails
    // falls through to the artwork and the status below.
    if (rescanned && more && shell.reloadWithRoms())
    {
        // Asked again after the reload, which may have filled only some of the gaps: with two ROMs
        // missing and one found the text says "has reloaded", with both found "The full ... is
        // running".
        const bool all = shell.missingOptionalRoms().empty();
        if (notify)
            notify (before.front().label + " found. " + (all ? "The full " : "") + info->name
                    + (all ? " is running" : " has reloaded") + "; your settings are kept.");
        if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
            box->dismiss(); // posts the box's own dismiss command
        return;
    }
    // Opening the call-out, as a rescan, reads the artwork again: a changed one reaches the panel.
    const bool changed = shell.useArtwork (result.folder, result.artwork);
    if (rescanned)
    {
        statusIsError = false;
        if (before.empty())
            status = kTick + (changed ? "Read again: the panel has the artwork above." : "Read again: nothing has changed.");
        else
        {
            juce::StringArray names;
            for (const auto& rom : before)
                names.add (rom.name);
            status = "Not found yet: " + names.joinIntoString (", ") + " isn't in that folder."
                     + (changed ? " The artwork is read again." : "");
            statusIsError = true;
        }
    }

    // Both lists and flags are built anew from this result; clearing them first keeps the last
    // search's lines from staying on.
    romLines.clear();
    artLines.clear();
    romMissing = false;
    scanCut = result.cutShort;
    const auto& folder = result.folder;
    const auto& set = result.roms;
    {
        for (const auto& rom : info->roms)
        {
            Line line { rom.name, rom.label + kDot + sizeText (rom.size) + (rom.optional ? kDot + "optional" : ""), {}, {} };
            // A ROM counts as found only when the set has both its data and the path it came from,
            // since the line shows that path.
            if (const auto it = set.sources.find (rom.name); set.files.count (rom.name) != 0 && it != set.sources.end())
            {
                line.status = kTick + shortPath (it->second);
                line.colour = ed::colours::ok;
            }
            else
            {
                // Set for optional ROMs too; it makes layout add the explanation under the list.
                romMissing = true;
                line.status = "not found" + kDot + "CRC " + rom.crc + kDot + "SHA1 " + rom.sha1;
                line.colour = ed::colours::warn;
            }
            romLines.push_back (line);
        }

        const auto& art = info->artwork;
        const auto& artwork = result.artwork;
        // The pack's drawing is parsed once, ahead of the loop, as each place may look for its
        // outline in it; null stands for no pack.
        const auto marks = tolvo::Artwork::parse (artwork.svg.isEmpty() ? nullptr : &artwork.svg);
        for (const auto& place : art.places)
        {
            // Starts out as "none" with the folder to put a file in. The tests below replace that
            // status when the place has a file of its own or an outline in the pack.
            Line line { rf::placeFileName (art, place.key) + ".svg or .png", place.label + kDot + placeSize (place, art.pixelsPerMm),
                        "none" + kDot + "goes in " + shortPath (art.prefix.isNotEmpty() ? folder : rf::placeFolder (folder, art)),
                        ed::colours::muted };
            const tolvo::PlaceFile* own = nullptr;
            // Files are matched to places by key, and the first match wins. A file of the place's
            // own takes precedence over the pack's outline, even when it can't be read, so the
            // user sees what is wrong with it.
            for (const auto& f : artwork.places)
                if (f.key == place.key)
                {
                    own = &f;
                    break;
                }
            if (own != nullptr)
            {
                const auto where = shortPath (folder.getChildFile (own->source));
                // The picture is decoded here only to learn whether it can be; the result is
                // dropped.
                if (tolvo::Picture::load (own->data) != nullptr)
                {
                    line.status = kTick + where;
                    line.colour = ed::colours::ok;
                }
                else
                {
                    line.status = where + ": not an SVG or PNG Tolvo can read (or it draws nothing, or it's over "
                                  + juce::String (8192) + " pixels a side)";
                    line.colour = ed::colours::warn;
                }
            }
            else
            {
                // Outlines are matched by the place's id, not by the key that matches files.
                for (const auto& mark : marks.marks)
                    if (mark.id == place.id)
                    {
                        line.status = "the outline from " + shortPath (folder.getChildFile (artwork.svgSource)) + ", in the print colour";
                        line.colour = ed::colours::inkSoft;
                        break;
                    }
            }
            artLines.push_back (line);
        }
        if (art.file.isNotEmpty())
        {
            // The pack is optional, so its absence is shown muted rather than as a warning, and it
            // leaves romMissing alone.
            const bool has = ! artwork.svg.isEmpty();
            artLines.push_back ({ art.file, "Artwork pack" + kDot + "optional",
                                  has ? kTick + shortPath (folder.getChildFile (artwork.svgSource)) : juce::String ("not found"),
                                  has ? ed::colours::ok : ed::colours::muted });
        }
    }
    setSize (kWidth, layout (nullptr));
    resized();
    repaint();
}

// Walks the content from top to bottom with y as the running position and returns the full height.
// With null it only measures; with a Graphics it draws at the same positions. Both passes must
// take the same steps in y, or the drawing would no longer fit the height set and the pills placed
// from the measuring pass.
int RomsPopover::layout (juce::Graphics* g)
{
    float y = 16;
    // Returns the height without moving y, so the caller adds it along with its own gap. The
    // default column of 600 px at x 16 leaves 16 px on each side of the 632 px width.
    const auto text = [&] (const juce::String& s, const juce::Font& font, juce::Colour colour, float x = 16,
                           float width = 600) {
        const auto t = layoutOf (s, font, colour, width);
        if (g != nullptr)
            t.draw (*g, { x, y, width, t.getHeight() });
        return t.getHeight();
    };
    const auto regular = [] (float size) { return ed::mono (size, false); };
    const auto heavy = [] (float size) { return ed::mono (size, true); };
    // Why a Show opened nothing, beside its pill in the row at rowY, between the title and the
    // row's leftmost pill.
    const auto problem = [&] (const juce::String& title, const juce::Font& font, int rowY, const Pill& leftmost) {
        // Skips rows other than the one whose pill was clicked. The test relies on resized()
        // having put the pill at the y that layout gave the row.
        if (openProblem.isEmpty() || openProblemAt == nullptr || openProblemAt->getY() != rowY)
            return;
        const float left = 16.0f + std::ceil (font.getStringWidthFloat (title)) + 12.0f;
        // What is left between the title and the pill, floored at 0 since a long title or wide
        // pills can use it all up.
        const float width = std::max (0.0f, (float) leftmost.getX() - 10.0f - left);
        const auto t = layoutOf (openProblem, regular (12), ed::colours::warn, width);
        // Centred on the 28 px pill: with the row at 100 a text 16 px high starts at 100 + 14 - 8
        // = 106.
        openProblemArea = { left, (float) rowY + 14.0f - t.getHeight() * 0.5f, width, t.getHeight() };
        if (g != nullptr)
            t.draw (*g, openProblemArea);
    };
    // Draws the rule and the title. A section with pills passes rowY and gets back the y its pills
    // belong at; one without passes null.
    const auto section = [&] (const juce::String& title, int* rowY, const Pill* leftmost) {
        if (g != nullptr)
        {
            g->setColour (ed::colours::rule);
            g->fillRect (16.0f, y, 600.0f, 1.0f);
        }
        y += 12;
        const auto font = heavy (11).withExtraKerningFactor (0.08f);
        if (rowY != nullptr)
        {
            *rowY = (int) y;
            if (leftmost != nullptr)
                problem (title.toUpperCase(), font, *rowY, *leftmost);
            // The title is set 7 px down to sit level with the pills. 7 + 31 = 38 px covers the 28
            // px pill and a 10 px gap, the same gap as after a title without pills.
            y += 7;
            text (title.toUpperCase(), font, ed::colours::muted);
            y += 31;
        }
        else
            y += text (title.toUpperCase(), font, ed::colours::muted) + 10;
    };
    const auto lines = [&] (const std::vector<Line>& all) {
        for (const auto& line : all)
        {
            y += text (line.name, heavy (13), ed::colours::ink) + 2;
            if (line.detail.isNotEmpty())
                y += text (line.detail, regular (12), ed::colours::muted) + 2;
            y += text (line.status, regular (12), line.colour) + 12;
        }
    };

    const juce::String name = info != nullptr ? info->name : juce::String ("machine");
    // Missing optional ROMs turn the opening text into a notice of the reduced mode, worded from
    // the first of them; otherwise the general introduction is shown.
    const auto& missing = shell.missingOptionalRoms();
    if (! missing.empty())
    {
        const auto& M = missing.front();
        y += text (name + " is in " + (M.modeName.isNotEmpty() ? M.modeName.toLowerCase() : juce::String ("a reduced mode")),
                   heavy (15), ed::colours::ink)
             + 6;
        y += text ("It's running without its " + M.label + ": " + M.without + ". Tolvo ships no ROMs; it uses your own dump.",
                   regular (13), ed::colours::inkSoft)
             + 14;
    }
    else
    {
        y += text ("ROMs", heavy (15), ed::colours::ink) + 6;
        y += text ("Tolvo ships no ROMs and no brand artwork: the " + name + " uses yours, from your ROM folder.",
                   regular (13), ed::colours::inkSoft)
             + 14;
    }

    section ("ROM folder", &pillsY, &showPill);
    // The path wraps within 576 px: the 600 px box less 12 px on either side. The box is drawn
    // before the text so that it lies behind it.
    const auto path = layoutOf (shortPath (romFolder()), regular (12), ed::colours::ink, 576);
    if (g != nullptr)
    {
        g->setColour (ed::colours::well);
        g->fillRoundedRectangle ({ 16.0f, y, 600.0f, path.getHeight() + 14.0f }, 8.0f);
        path.draw (*g, { 28.0f, y + 7.0f, 576.0f, path.getHeight() });
    }
    // The first 14 is the box's own padding, 7 px above and below the path; the 16 is the gap to
    // what follows.
    y += path.getHeight() + 14 + 16;
    if (scanCut)
        y += text ("This folder is too large: Tolvo stopped looking before it had seen every file, so a ROM or artwork "
                   "in it may not be found. Pick a smaller folder that holds your ROMs.",
                   regular (12), ed::colours::warn)
             + 14;

    section ("ROMs", nullptr, nullptr);
    // romLines still holds the last result while a search runs, so the note takes its place
    // instead of showing lines that may be out of date.
    if (searching)
        y += text (juce::String::fromUTF8 ("Looking through the ROM folder\xe2\x80\xa6"), regular (12), ed::colours::muted)
             + 14;
    else
        lines (romLines);
    if (romMissing && ! searching)
        y += text (romMissingText(),
                   regular (12), ed::colours::inkSoft)
             + 14;

    if (info != nullptr && info->artwork.file.isNotEmpty())
    {
        const auto& art = info->artwork;
        // The row's y is kept only when there are places, the condition under which the
        // constructor shows folderPill.
        section ("Artwork", art.places.empty() ? nullptr : &folderPillY, &folderPill);
        // The first word of the machine's name; a name without a space is used whole.
        const auto brand = name.upToFirstOccurrenceOf (" ", false, false);
        juce::String note;
        if (! art.places.empty())
        {
            // The advice follows how the files are found: with a prefix they may lie anywhere in
            // the ROM folder, without one they go where each line says. A pack file "panel.svg"
            // would give "artwork/panel.zip" here.
            note << brand << "'s logo and model names aren't included. Put an SVG or PNG of your own for each place "
                 << (art.prefix.isNotEmpty() ? juce::String ("anywhere in your ROM folder, named as below.")
                                             : "where it says (artwork/" + art.file.upToLastOccurrenceOf (".", false, false)
                                                   + ".zip with the same files works too).")
                 << " It's drawn as it looks, fitted to the place; transparent parts show the panel.";
            if (art.pixelsPerMm > 0.0f)
                note << " The pixel sizes keep a PNG sharp in the largest window.";
        }
        else
            note << brand << "'s logo and model names aren't included: they come from " << art.file
                 << " in your ROM folder, if you have one.";
        y += text (note, regular (12), ed::colours::inkSoft) + 12;
        if (! searching)
            lines (artLines);
    }

    if (status.isNotEmpty())
        y += text (status, regular (12), statusIsError ? ed::colours::warn : ed::colours::ok) + 4;
    return (int) std::ceil (y) + 8;
}

void RomsPopover::paint (juce::Graphics& g)
{
    layout (&g);
}

void RomsPopover::resized()
{
    // The pills are laid out from the right edge at 616, each getting at most the room still left,
    // so Rescan keeps its width longest and Show gives way first. With widths of 80, 90 and 60,
    // Rescan starts at 536, Change at 438 and Show at 370, with 8 px between them.
    const int natural[] = { rescanPill.naturalWidth(), changePill.naturalWidth(), showPill.naturalWidth() };
    const int w = std::min (600, natural[0]);
    rescanPill.setBounds (616 - w, pillsY, w, 28);
    int room = std::max (0, 600 - w - 8);
    const int w2 = std::min (room, natural[1]);
    changePill.setBounds (16 + room - w2, pillsY, w2, 28);
    room -= w2;
    // Takes the gap only as far as there is room, so room can't fall below 0 and give Show a
    // negative width.
    room -= std::min (8, room);
    const int w3 = std::min (room, natural[2]);
    showPill.setBounds (16 + room - w3, pillsY, w3, 28);
    const int wf = folderPill.naturalWidth();
    folderPill.setBounds (616 - wf, folderPillY, wf, 28);
}

void RomsPopover::showFolder()
{
    const auto where = romFolder();
    opened (showOrMake (where, where), showPill);
}

void RomsPopover::showArtworkFolder()
{
    if (info == nullptr)
        return;
    const auto where = romFolder();
    const auto pf = rf::placeFolder (where, info->artwork);
    // With a prefix the artwork may lie in the ROM folder itself, so a place folder that isn't
    // there is not made; the ROM folder is shown instead.
    if (info->artwork.prefix.isNotEmpty() && ! pf.isDirectory())
    {
        const auto made = where;
        opened (showOrMake (where, made), folderPill);
        return;
    }
    // createDirectory makes missing parents too, so the ROM folder must exist or be the default
    // one; otherwise a chosen folder that has gone would come back empty.
    if ((where.isDirectory() || where == rf::defaultLocation()) && pf.createDirectory().wasOk())
        opened (tolvo::openExternally (pf), folderPill);
}

void RomsPopover::chooseFolder()
{
    if (info == nullptr)
        return;
    const auto current = rf::location (info->id);
    // Kept in a member because launch reports through a callback, so the chooser has to outlive
    // this method.
    chooser = std::make_unique<FileChoice> (
        "Choose your ROM folder",
        current.isDirectory() ? current : juce::File::getSpecialLocation (juce::File::userHomeDirectory),
        FileChoice::Mode::openFolder, this);
    juce::Component::SafePointer<RomsPopover> self (this);
    chooser->launch ([self] (const juce::File& chosen)
    {
        // The popover may have been closed meanwhile, and an empty or vanished choice leaves the
        // stored location as it was.
        if (self == nullptr || chosen == juce::File() || ! chosen.isDirectory())
            return;
        // Read before setLocation replaces it, since the old folder is needed for the clean-up.
        // Choosing the same folder again skips that and only rescans.
        const auto old = rf::location (self->info->id);
        rf::setLocation (self->info->id, chosen);
        if (old != chosen)
            rf::removeBlankArtwork (old, self->info->artwork);
        self->rescan();
    });
}

void RomsPopover::rescan()
{
    if (info == nullptr)
        return;
    // Cleared before startSearch lays the popover out, so the last rescan's message doesn't stand
    // under the new search.
    status.clear();
    startSearch (true);
}

Scroller::Scroller (RomsPopover* c, int cap) : content (c), maxHeight (cap)
{
    // false keeps the viewport from owning the content; the destructor deletes it.
    viewport.setViewedComponent (content, false);
    viewport.setScrollBarsShown (true, false, false, false);
    viewport.setScrollBarThickness (8);
    addAndMakeVisible (viewport);
    // The content changes height when a search ends, so its size is followed rather than read
    // once.
    content->addComponentListener (this);
    fit();
}

Scroller::~Scroller()
{
    // The order matters: the listener and the viewport let go of the content before it is deleted,
    // so neither is left with a dangling pointer.
    content->removeComponentListener (this);
    viewport.setViewedComponent (nullptr, false);
    delete content;
}

int Scroller::maxHeightFor (int topHeight, int barHeight)
{
    // A window 700 px high with a 40 px bar gives 600. The floor of 220 keeps the cap at 160 or
    // more in a very low window.
    return std::max (topHeight - barHeight, 220) - 60;
}

void Scroller::fit()
{
    const int w = content->getWidth(), h = content->getHeight();
    // Content taller than the cap gets 8 px more width for the scroll bar, the thickness set
    // above, so 632 becomes 640 and the bar covers none of the text.
    setSize (h > maxHeight ? w + 8 : w, std::min (h, maxHeight));
}

void Scroller::resized()
{
    viewport.setBounds (getLocalBounds());
}

void Scroller::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // Scrolling moves the content within the viewport, so plain moves are ignored.
    if (wasResized)
        fit();
}
