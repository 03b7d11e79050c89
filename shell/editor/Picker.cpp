/*
 * Lets the user search the known machines, see which ROMs and artwork each has, load one, or point
 * them all at another ROM folder. The constructor builds entries once; filter() collects pointers
 * to the matching ones in matches and hands them to the list, and select() must follow to set the
 * selection, the scroll position and the load button together. Loading goes to the shell, while a
 * rescan or a new folder goes to the refresh callback. resized() and paint() both take their areas
 * from layout(), so the child controls and the painted text stay aligned.
 */
#include "shell/editor/Picker.h"

#include "shell/Machines.h"
#include "shell/OpenExternally.h"
#include "shell/RomLocation.h"
#include "shell/ShellControl.h"
#include "shell/editor/EditorStyle.h"
#include "shell/editor/Texts.h"
#include "shell/files/ArtworkFiles.h"
#include "shell/files/RomFolder.h"

#include <cmath>

namespace ed = tolvo::editor;

namespace
{
int widthOf (const juce::Font& font, const juce::String& text)
{
    return (int) std::ceil (font.getStringWidthFloat (text));
}

bool hasArtworkIn (const juce::File& folder, const tolvo::ArtworkSpec& spec)
{
    // A machine whose spec names no artwork file counts as having none, without a search of the
    // folder.
    if (spec.file.isEmpty())
        return false;
    const auto found = tolvo::romfolder::findAllArtwork (folder, spec);
    return ! found.svg.isEmpty() || ! found.places.empty();
}

juce::String sizeText (juce::int64 size)
{
    // Whole kilobytes, rounded down: 8192 gives "8 KB", 1536 gives "1 KB" and 1023 stays "1023
    // bytes".
    return size >= 1024 ? juce::String (size / 1024) + " KB" : juce::String (size) + " bytes";
}
} // namespace

Picker::Picker (tolvo::ShellControl& p, std::function<void()> onRefresh)
    : shell (p), refresh (std::move (onRefresh))
{
    setLookAndFeel (&look.get());
    folder = tolvo::romfolder::lastChosen();

    juce::String requested;
    if (shell.pendingMachineId().isNotEmpty())
    {
        requested = shell.pendingMachineId();
        if (const auto* info = tolvo::findMachine (requested))
            message = "This session uses the " + info->name
                      + ", but its ROMs aren't in your ROM folder. Its settings are kept: add them and Rescan.";
        else
            message = "This session uses a machine this build doesn't have (\"" + requested
                      + "\"). Its settings are kept until you pick another.";
    }

    for (const auto& info : tolvo::machines())
    {
        Entry e;
        // Only the address is kept, so the list behind machines() has to outlive this picker.
        e.info = &info;
        e.missing = shell.missingRoms (info);
        e.hasArtwork = hasArtworkIn (tolvo::romfolder::location (info.id), info.artwork);
        entries.push_back (std::move (e));
    }

    searchField.setFont (ed::mono (14.0f, false));
    searchField.setIndents (14, 0);
    searchField.setJustification (juce::Justification::centredLeft);
    searchField.setTextToShowWhenEmpty ("Search machines", ed::colours::muted);
    searchField.addListener (this);
    searchField.onMove = [this] (int step)
    {
        // select() clamps the index, so moving past either end stays on the first or last row
        // instead of wrapping.
        if (! matches.empty())
            select (selected + step);
    };
    addAndMakeVisible (searchField);

    list.onSelect = [this] (int row) { select (row); };
    list.onLoad = [this] { loadSelection(); };
    // The false keeps ownership of the list here; the viewport must not delete it.
    viewport.setViewedComponent (&list, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8);
    addAndMakeVisible (viewport);

    loadPill.onClick = [this] { loadSelection(); };
    showPill.onClick = [this]
    {
        // Creates the folder first if it isn't there, so that there is something to open.
        if (! folder.isDirectory())
            folder.createDirectory();
        tolvo::openExternally (folder);
    };
    changePill.onClick = [this] { chooseFolder(); };
    rescanPill.onClick = [this]
    {
        if (refresh)
            refresh();
    };
    for (auto* pill : { &loadPill, &showPill, &changePill, &rescanPill })
        addAndMakeVisible (pill);

    // Must come after entries is complete: matches and the list's rows point into that vector, and
    // a later push_back could move its elements. The search is still empty, so every machine
    // matches, in its original order.
    filter();
    int first = 0;
    // A machine the session asks for is selected even when it can't load, so its missing files are
    // on view. Otherwise the first loadable one is chosen: if only the third is ready, first
    // becomes 2. With no hit in either case it stays at 0.
    if (requested.isNotEmpty())
    {
        for (int i = 0; i < (int) matches.size(); ++i)
            if (matches[static_cast<size_t> (i)]->info->id == requested)
            {
                first = i;
                break;
            }
    }
    else
    {
        for (int i = 0; i < (int) matches.size(); ++i)
            if (matches[static_cast<size_t> (i)]->ready())
            {
                first = i;
                break;
            }
    }
    select (first);
}

Picker::~Picker()
{
    // A component must let go of its look before that look can be destroyed.
    setLookAndFeel (nullptr);
    searchField.removeListener (this);
}

// Leaves the list with no selection and doesn't touch the picker's own selected, which may then be
// out of range for the new matches; each caller runs select() straight afterwards. The list keeps
// at least one row of height so that its "No machine matches." text has room when nothing is
// found.
void Picker::filter()
{
    const auto query = searchField.getText().trim();
    matches.clear();
    for (auto& e : entries)
        if (query.isEmpty() || e.info->name.containsIgnoreCase (query) || e.info->description.containsIgnoreCase (query)
            || e.info->id.containsIgnoreCase (query))
            matches.push_back (&e);
    list.rows = matches;
    list.selected = -1;
    list.setSize (list.getWidth(), MachineList::rowHeight * std::max (1, (int) matches.size()));
    list.repaint();
}

void Picker::select (int index)
{
    const int n = (int) matches.size();
    // An empty result is handled apart because jlimit needs a lower bound no greater than the
    // upper one. With five matches, -1 becomes 0 and 9 becomes 4.
    const int i = n == 0 ? -1 : juce::jlimit (0, n - 1, index);
    selected = i;
    list.selected = i;
    list.repaint();
    if (i >= 0)
        if (auto* view = list.findParentComponentOfClass<juce::Viewport>())
        {
            // Scrolls by the least amount that shows the whole row, and not at all if it is
            // already visible. In a view 320 high at the top, row 10 spans 320 to 352, so the view
            // moves to 32.
            const int top = MachineList::rowHeight * i, bottom = top + MachineList::rowHeight;
            const int viewTop = view->getViewPositionY(), viewH = view->getViewHeight();
            if (top < viewTop)
                view->setViewPosition (0, top);
            else if (bottom > viewTop + viewH)
                view->setViewPosition (0, bottom - viewH);
        }

    if (i < 0)
        loadPill.setVisible (false);
    else
    {
        const auto& e = *matches[static_cast<size_t> (i)];
        juce::String text = "Load " + e.info->name;
        bool enabled = true;
        // Uses the same test as Entry::ready(), but stops at the first required ROM so the
        // disabled button can name it. Missing optional ROMs leave the button enabled.
        for (const auto& rom : e.missing)
            if (! rom.optional)
            {
                text = "Needs its " + rom.label;
                enabled = false;
                break;
            }
        loadPill.setVisible (true);
        loadPill.setEnabled (enabled);
        if (loadPill.getButtonText() != text)
        {
            loadPill.setButtonText (text);
            loadPill.repaint();
        }
    }
    // The details of the selected machine are painted by the picker itself, so repainting the list
    // alone would leave the old ones on screen.
    repaint();
}

// Also reached by Return and by a double click, which bypass the disabled button, so the range and
// readiness are checked again here.
void Picker::loadSelection()
{
    if (selected < 0 || selected >= (int) matches.size() || ! matches[static_cast<size_t> (selected)]->ready())
        return;
    shell.selectMachine (matches[static_cast<size_t> (selected)]->info->id);
}

// Counts all entries rather than the matches, so the total stays put during a search. Machines
// lacking only optional ROMs aren't counted as blocked. With twelve machines, one of them blocked,
// it reads "12 machines · 1 needs a ROM".
juce::String Picker::countText() const
{
    const int n = (int) entries.size();
    int blocked = 0;
    for (const auto& e : entries)
        blocked += e.ready() ? 0 : 1;
    auto text = n == 1 ? juce::String ("1 machine") : juce::String (n) + " machines";
    if (blocked > 0)
        text << juce::String::fromUTF8 (" \xc2\xb7 ") << blocked << (blocked == 1 ? " needs a ROM" : " need ROMs");
    return text;
}

void Picker::textEditorTextChanged (juce::TextEditor&)
{
    // Taken before filter() rebuilds matches, while selected still fits the old ones. Entries
    // don't move, so the same address can be looked up afterwards: a machine on row 4 that is now
    // on row 1 stays selected. If it was filtered out, the first match is taken.
    const Entry* before = selected >= 0 && selected < (int) matches.size() ? matches[static_cast<size_t> (selected)] : nullptr;
    filter();
    int index = 0;
    for (int i = 0; i < (int) matches.size(); ++i)
        if (matches[static_cast<size_t> (i)] == before)
            index = i;
    select (matches.empty() ? -1 : index);
}

void Picker::textEditorReturnKeyPressed (juce::TextEditor&)
{
    loadSelection();
}

void Picker::visibilityChanged()
{
    // Becoming visible isn't enough, since a parent may still be hidden; a component can take the
    // keyboard only when it is really on screen.
    if (isShowing())
        searchField.grabKeyboardFocus();
}

void Picker::chooseFolder()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    chooser = std::make_unique<FileChoice> ("Choose your ROM folder", folder.isDirectory() ? folder : home,
                                            FileChoice::Mode::openFolder, this);
    // The choice can arrive after this picker is gone, so the callback holds a pointer that turns
    // null on deletion and tests it before anything else.
    juce::Component::SafePointer<Picker> self (this);
    chooser->launch ([self] (const juce::File& chosen)
    {
        if (self == nullptr || chosen == juce::File() || ! chosen.isDirectory())
            return;
        for (const auto& info : tolvo::machines())
        {
            // Read before setLocation() overwrites it. One chosen folder serves every machine, and
            // the blank artwork is removed from the old place only if the machine really moved, so
            // choosing the same folder again leaves its files alone.
            const auto old = tolvo::romfolder::location (info.id);
            tolvo::romfolder::setLocation (info.id, chosen);
            if (old != chosen)
                tolvo::romfolder::removeBlankArtwork (old, info.artwork);
        }
        if (self->refresh)
            self->refresh();
    });
}

// Slices areas off the window in a fixed order: header, footer, detail column, then the list side.
// Taking a slice is limited to what is left, so a small window gives empty areas, not negative
// ones. At 1000 by 700 without a message, the footer starts at y 620, the detail column at x 670,
// and the list at y 104 with a height of 508; a message pushes the list down by 44.
Picker::Layout Picker::layout() const
{
    Layout l;
    const int W = getWidth(), H = getHeight();
    const int header = std::min (H, 64);
    juce::Rectangle<int> inner (20, 16, std::max (0, W - 40), std::max (0, header - 32));
    l.titleArea = inner.removeFromLeft (widthOf (ed::mono (16.0f, true), tolvo::kPluginName) + 4);
    inner.removeFromLeft (16);
    l.countArea = inner.removeFromRight (widthOf (ed::mono (12.0f, false), countText()) + 4);
    inner.removeFromRight (16);
    l.searchArea = inner;

    juce::Rectangle<int> body (0, header, W, std::max (0, H - header));
    l.footerArea = body.removeFromBottom (std::min (body.getHeight(), 80));
    juce::Rectangle<int> row (20, l.footerArea.getY(), std::max (0, W - 40), std::min (l.footerArea.getHeight(), 44));
    l.folderLabelArea = row.removeFromLeft (90);
    // The 24 covers three gaps of 8, since resized() takes one after each pill, the last included.
    // Change both together.
    const int pillsWidth = showPill.naturalWidth() + changePill.naturalWidth() + rescanPill.naturalWidth() + 24;
    l.pillsArea = row.removeFromRight (pillsWidth);
    l.folderPathArea = row.withWidth (std::max (0, row.getWidth() - 12));
    l.disclaimerArea = { 20, l.footerArea.getY() + l.folderLabelArea.getHeight(), std::max (0, W - 40),
                         std::min (l.footerArea.getHeight() - l.folderLabelArea.getHeight(), 30) };

    l.detailArea = body.removeFromRight (std::min (W, 330));
    auto left = body;
    if (message.isNotEmpty())
    {
        const auto m = left.removeFromTop (44);
        l.messageArea = { 20, m.getY(), std::max (0, m.getWidth() - 40), m.getHeight() };
    }
    left.removeFromTop (8);
    l.columnsArea = left.removeFromTop (32);
    l.listArea = left.withHeight (std::max (0, left.getHeight() - 8));
    return l;
}

void Picker::resized()
{
    const auto l = layout();
    searchField.setBounds (l.searchArea);
    viewport.setBounds (l.listArea);
    // Leaves 8 pixels for the vertical scroll bar, matching its thickness. The height is passed
    // back unchanged because filter() sets it from the number of matches.
    list.setSize (std::max (0, l.listArea.getWidth() - 8), list.getHeight());

    auto detail = l.detailArea.reduced (20);
    loadPill.setBounds (detail.removeFromBottom (40));

    auto area = l.pillsArea;
    const int y = area.getY() + (area.getHeight() - 26) / 2;
    // Placed from the right edge inwards, so on screen the order reads show, change, rescan.
    for (auto* pill : { &rescanPill, &changePill, &showPill })
    {
        const int natural = pill->naturalWidth();
        const auto slot = area.removeFromRight (natural);
        pill->setBounds (slot.getX() + (slot.getWidth() - natural) / 2, y, natural, 26);
        area.removeFromRight (8);
    }
}

void Picker::paint (juce::Graphics& g)
{
    const auto l = layout();
    g.fillAll (ed::colours::ground);

    g.setColour (ed::colours::title);
    g.setFont (ed::mono (16.0f, true));
    g.drawText (tolvo::kPluginName, l.titleArea, juce::Justification::centredLeft, false);
    g.setColour (ed::colours::muted);
    g.setFont (ed::mono (12.0f, false));
    g.drawText (countText(), l.countArea, juce::Justification::centredRight, true);
    g.setColour (ed::colours::rule);
    g.fillRect (0, 63, getWidth(), 1);

    // Without a message layout() never sets this area, so it stays empty and nothing is drawn.
    if (l.messageArea.getWidth() > 0 && l.messageArea.getHeight() > 0)
    {
        const auto text = layoutOf (message, ed::mono (12.0f, false), ed::colours::warn, (float) l.messageArea.getWidth());
        text.draw (g, { (float) l.messageArea.getX(), (float) l.messageArea.getY() + 6.0f,
                        (float) l.messageArea.getWidth(), text.getHeight() });
    }

    // Must be the width resized() gives the list, with the same 8 taken off, or the headings would
    // drift from the columns below them.
    const auto c = MachineList::columns (l.listArea.getWidth() - 8);
    const int x0 = l.columnsArea.getX(), cy = l.columnsArea.getY(), ch = l.columnsArea.getHeight();
    tolvo::style::drawLabel (g, "Machine", juce::Rectangle<int> (x0 + c.nameX, cy, c.nameW, ch).toFloat(), ed::colours::muted);
    tolvo::style::drawLabel (g, "Year", juce::Rectangle<int> (x0 + c.yearX, cy, c.yearW, ch).toFloat(), ed::colours::muted);
    tolvo::style::drawLabel (g, "ROMs", juce::Rectangle<int> (x0 + c.statusX, cy, c.statusW, ch).toFloat(), ed::colours::muted);

    g.setColour (ed::colours::panel);
    g.fillRect (l.detailArea);
    paintDetail (g, l.detailArea);

    g.setColour (ed::colours::panel);
    g.fillRect (l.footerArea);
    g.setColour (ed::colours::rule);
    g.fillRect (l.footerArea.getX(), l.footerArea.getY(), l.footerArea.getWidth(), 1);
    g.setFont (ed::mono (12.0f, false));
    g.setColour (ed::colours::muted);
    g.drawText ("ROM folder", l.folderLabelArea, juce::Justification::centredLeft, false);
    g.setColour (ed::colours::inkSoft);
    g.drawText (folder.getFullPathName(), l.folderPathArea, juce::Justification::centredLeft, true);
    g.setColour (ed::colours::muted);
    g.setFont (ed::mono (11.0f, false));
    g.drawFittedText (kDisclaimer, l.disclaimerArea, juce::Justification::topLeft, 2, 1.0f);
}

void Picker::paintDetail (juce::Graphics& g, juce::Rectangle<int> area) const
{
    if (selected < 0 || selected >= (int) matches.size())
        return;
    const auto& e = *matches[static_cast<size_t> (selected)];
    const auto& info = *e.info;
    const float x = (float) area.getX() + 20.0f, w = (float) std::max (0, area.getWidth() - 40);
    // A cursor that runs down the column: each block is drawn at y and then moves it by its own
    // measured height, so wrapped text pushes the rest down. The card lambda captures it by
    // reference and advances it as well.
    float y = (float) area.getY() + 20.0f;

    const auto drawText = [&] (const juce::String& text, const juce::Font& font, juce::Colour colour, float at) {
        const auto t = layoutOf (text, font, colour, w);
        t.draw (g, { x, at, w, t.getHeight() });
        return t.getHeight();
    };
    y += drawText (info.name, ed::mono (16.0f, true), ed::colours::ink, y) + 4.0f;
    y += drawText (info.description, ed::mono (13.0f, false), ed::colours::inkSoft, y) + 18.0f;
    tolvo::style::drawLabel (g, "Files", { x, y, w, 16.0f }, ed::colours::muted);
    y += 24.0f;

    const auto card = [&] (const juce::String& title, const juce::String& status, juce::Colour statusColour,
                           const juce::String& detail, const juce::String& note) {
        const float ix = x + 12.0f, iw = w - 24.0f;
        const auto d = layoutOf (detail, ed::mono (12.0f, false), ed::colours::muted, iw);
        const auto n = layoutOf (note, ed::mono (12.5f, false), ed::colours::inkSoft, iw);
        // Title row of 32, the detail text, the note with a gap of 6 if there is one, and 10 at
        // the bottom. A detail 16 high gives 58, and a note of 16 makes it 80. The drawing offsets
        // below repeat these numbers.
        const float h = d.getHeight() + 32.0f + (note.isNotEmpty() ? n.getHeight() + 6.0f : 0.0f) + 10.0f;
        g.setColour (ed::colours::well);
        g.fillRoundedRectangle ({ x, y, w, h }, 8.0f);
        const auto font = ed::mono (13.0f, false);
        // The status is measured first and kept whole; the title gets the remaining width and is
        // shortened if it doesn't fit.
        const float s = std::ceil (font.getStringWidthFloat (status)) + 2.0f;
        g.setFont (font);
        g.setColour (statusColour);
        g.drawText (status, juce::Rectangle<float> (ix + iw - s, y + 10.0f, s, 20.0f), juce::Justification::centredRight, false);
        g.setColour (ed::colours::ink);
        g.drawText (title, juce::Rectangle<float> (ix, y + 10.0f, iw - s - 8.0f, 20.0f), juce::Justification::centredLeft, true);
        d.draw (g, { ix, y + 32.0f, iw, d.getHeight() });
        if (note.isNotEmpty())
            n.draw (g, { ix, y + 32.0f + d.getHeight() + 6.0f, iw, n.getHeight() });
        y += h + 8.0f;
    };

    for (const auto& rom : info.roms)
    {
        // A ROM counts as found unless its name is in the entry's missing list, so this shows the
        // state from when the entry was built and reads no files while painting.
        bool found = true;
        for (const auto& m : e.missing)
            if (m.name == rom.name)
                found = false;
        auto detail = rom.label + juce::String::fromUTF8 (" \xc2\xb7 ") + sizeText (rom.size)
                      + juce::String::fromUTF8 (" \xc2\xb7 CRC ") + rom.crc;
        if (rom.optional)
            detail << juce::String::fromUTF8 (" \xc2\xb7 optional");
        const juce::String note = found         ? juce::String()
                                  : rom.optional ? "Without it: " + rom.without + "."
                                                 : "Needed to load the " + info.name + ".";
        card (rom.name, found ? "found" : "not found", found ? ed::colours::ok : ed::colours::warn, detail, note);
    }
    if (info.artwork.file.isNotEmpty())
    {
        const bool places = ! info.artwork.places.empty();
        // Absent artwork is muted, not a warning, because it has no part in whether the machine
        // can load.
        card (places ? juce::String ("Artwork") : info.artwork.file, e.hasArtwork ? "found" : "not found",
              e.hasArtwork ? ed::colours::ok : ed::colours::muted,
              juce::String::fromUTF8 (places ? "Your own, per place \xc2\xb7 optional" : "Artwork pack \xc2\xb7 optional"),
              {});
    }
    // No card was drawn in this case, so y is still just below the "Files" label.
    if (info.roms.empty() && info.artwork.file.isEmpty())
        drawText ("No ROMs needed.", ed::mono (13.0f, false), ed::colours::inkSoft, y);
}
