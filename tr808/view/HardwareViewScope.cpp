// The service scope's tick, its captions' menus and the trimmer setter.
#include "tr808/view/HardwareView.h"

#include "tr808/view/ServiceDrawer.h"

#include "tr808/board/BoardCircuits.h"
#include "tr808/board/VoiceBoard.h"
#include "tr808/view/Boards.h"

namespace tr808
{
using namespace service;

// Probe 0 is the one the scope reads, and it is the same slot scopeChoice and the SET UP buttons
// write. An empty name means no probe, which the menu shows as "off".
juce::String HardwareView::probeName() const
{
    return machine.probeName (0);
}

void HardwareView::serviceTick (juce::uint32 now)
{
    // A new serial number can bring another board picture, so both cached images are dropped.
    // drawService renders the underside again when its layer is invalid, and a zoomLayerZoom of 0
    // can never equal a live zoom above 1.001, so the sharp zoomed image is refused as well.
    if (machine.serialNumber() != undersideSerial)
    {
        undersideSerial = machine.serialNumber();
        undersideLayer = {};
        zoomLayerZoom = 0;
    }
    // The scope asks for samples through this callback and so needs no knowledge of the machine.
    // It is handed over afresh on each tick together with the probe name, the current position and
    // the rate.
    const auto read = [this] (int ring, float* dest, int n, std::uint32_t end) { machine.readProbe (ring, dest, n, end); };
    serviceScope.acquire (probeName(), machine.probePosition(), lights.internalRate, read);
    if (serviceScope.clapDue (now))
        machine.pushPad (39, 50);
}

// The board drag, the wheel and the double click all set trimmers through here. The index is
// limited to the table but the value is passed on as it comes. Callers wrap the call in a
// parameter gesture, either begin and end around a drag or changeInGesture for a single step.
void HardwareView::setTrim (int trimmer, float value)
{
    const int i = juce::jlimit (0, (int) MachineControl::kTrimIds.size() - 1, trimmer);
    setParamValue (MachineControl::kTrimIds[static_cast<size_t> (i)], value);
    repaint();
}

namespace
{
// Part pins in the probe menu: id kPartIds + kPinsPerPart * part + pin.
constexpr int kPartIds = 1000, kPinsPerPart = 8;

// The probe menu's fixed signals: item id, probe name, item text.
struct Signal
{
    // Ids must stay below kPartIds, where scopeChoice starts to decode part pins. They must also
    // lie outside the ranges probeOf tests first: 220 is free only while there are at most 20
    // voices counted up from 200.
    int id;
    // The machine's probe name. The menu ticks the item when it equals the current probe.
    const char* name;
    // Menu wording only; the scope's caption after a choice comes from probeText.
    const char* text;
};

constexpr std::array<Signal, 4> kLines { {
    { 220, "acc", "ACCENT DATA (PF3)" },
    { 221, "mono", "IC6 pin 10: the 1 ms" },
    { 222, "trig", "COMMON TRIG" },
    { 223, "ntrig", "IC2a: the narrowed trig (CB, CY, OH, CH)" },
} };
constexpr std::array<Signal, 2> kMaster { { { 300, "out", "MASTER OUT HI" }, { 301, "mix.lo", "MASTER OUT LO" } } };

// The probe name of a probe menu id below 1000; empty for "off" and unknown ids.
juce::String probeOf (int id)
{
    // The ranges mirror the ids scopeMenuFor hands out, so 100 is voice 0's jack and 203 is voice
    // 3's data line. A base changed here must change there too.
    if (id >= 100 && id < 100 + (int) kVoiceLower.size())
        return juce::String ("jack.") + kVoiceLower[static_cast<size_t> (id - 100)];
    if (id >= 200 && id < 200 + (int) kVoiceLower.size())
        return juce::String ("data.") + kVoiceLower[static_cast<size_t> (id - 200)];
    if (id >= 400 && id < 400 + (int) kTrims.size())
        return kTrims[static_cast<size_t> (id - 400)].probe;
    for (const auto& s : kLines)
        if (s.id == id)
            return s.name;
    for (const auto& s : kMaster)
        if (s.id == id)
            return s.name;
    return {};
}
// The circuits' parts by kind, each part a submenu of its pins: id 1000 + 8 part + pin.
void addCircuits (juce::PopupMenu& menu, const juce::String& name)
{
    // The prefix must match in full, so "C" does not collect the ICs. The order here is the order
    // of the submenus, and a part whose prefix is not listed gets no entry.
    static constexpr std::array<std::pair<const char*, const char*>, 7> kinds { {
        { "IC", "ICs" },
        { "Q", "transistors" },
        { "D", "diodes" },
        { "R", "resistors" },
        { "C", "capacitors" },
        { "VR", "pots" },
        { "TM", "trimmers" },
    } };
    const auto& parts = VoiceBoard::parts();
    const auto& index = partIndex();
    // Takes the letters before the first digit, so "IC24" gives "IC". Without a digit the search
    // returns npos, and the min turns that into the whole designator.
    const auto prefixOf = [] (const std::string& ref)
    { return ref.substr (0, std::min (ref.size(), ref.find_first_of ("0123456789"))); };

    // The voices' circuits first, then the board's own.
    std::vector<const board::CircuitRow*> owners;
    // The first pass takes the rows with a unit of 0 or more, the second those with a negative
    // one; within each pass the table's order is kept.
    for (const bool units : { true, false })
        for (const board::CircuitRow& row : board::kCircuits)
            if ((row.unit >= 0) == units)
                owners.push_back (&row);
    for (const board::CircuitRow* row : owners)
    {
        const char* const title = row->title;
        // A circuit with no indexed parts gets no submenu.
        const auto found = index.byOwner.find (row->owner);
        if (found == index.byOwner.end())
            continue;
        juce::PopupMenu ownerMenu;
        for (const auto& [prefix, kindTitle] : kinds)
        {
            juce::PopupMenu kindMenu;
            for (const int p : found->second)
            {
                const auto& part = parts[static_cast<size_t> (p)];
                if (prefixOf (part.designator) != prefix)
                    continue;
                juce::PopupMenu pins;
                // Pins past the eighth are left out, because an offset of 8 would give the id of
                // the next part's first pin.
                for (int j = 0; j < (int) part.pins.size() && j < kPinsPerPart; ++j)
                {
                    const auto& [pinName, node] = part.pins[static_cast<size_t> (j)];
                    // Only what follows the first dot is shown, since the submenu already names
                    // the circuit: "mix.lo" would read "lo". A node without a dot leaves the label
                    // blank after the colon.
                    const auto dot = node.find ('.');
                    juce::String text =
                        juce::String (pinName) + ": "
                        + (dot == std::string::npos ? juce::String() : juce::String (node.substr (dot + 1)));
                    juce::StringArray others;
                    // Lists the neighbours on the same node, so the reader can see what the pin is
                    // wired to.
                    if (const auto touching = index.byNode.find (node); touching != index.byNode.end())
                        for (const auto& [other, otherPin] : touching->second)
                        {
                            if (other == p)
                                continue;
                            // Four neighbours are enough to keep the item short; further ones are
                            // dropped without a mark.
                            if (others.size() == 4)
                                break;
                            const auto& o = parts[static_cast<size_t> (other)];
                            others.add (juce::String (o.designator) + " "
                                        + o.pins[static_cast<size_t> (otherPin)].first);
                        }
                    if (! others.isEmpty())
                        text << "  (" << others.joinIntoString (", ") << ")";
                    // p is the index into VoiceBoard::parts(), which scopeChoice uses to find the
                    // pin again. The tick follows the node and not the pin, so every listed pin on
                    // the probed node is ticked.
                    pins.addItem (kPartIds + kPinsPerPart * p + j, text, true, name == juce::String (node));
                }
                kindMenu.addSubMenu (juce::String (part.designator) + "  " + part.value, pins);
            }
            if (kindMenu.getNumItems() > 0)
                ownerMenu.addSubMenu (kindTitle, kindMenu);
        }
        menu.addSubMenu (title, ownerMenu);
    }
}
} // namespace

// Captions 2 and 3 give the time base and the volts, 0 the probe, and any other the trigger. Item
// ids start at 1 because a popup menu reports 0 when it is dismissed; scopeChoice undoes each
// offset.
juce::PopupMenu HardwareView::scopeMenuFor (int caption) const
{
    const auto name = probeName();
    const auto& settings = serviceScope.settings();
    juce::PopupMenu menu;
    if (caption == 2)
    {
        for (int k = 0; k < (int) kTimes.size(); ++k)
            menu.addItem (k + 1, timeText (kTimes[static_cast<size_t> (k)]) + "/div", true, settings.timeBase == k);
        return menu;
    }
    if (caption == 3)
    {
        for (int k = 0; k < (int) kVolts.size(); ++k)
            menu.addItem (k + 1, voltText (kVolts[static_cast<size_t> (k)]) + "/div", true, settings.voltsPerDiv == k);
        return menu;
    }
    if (caption != 0)
    {
        // The settings hold -1 for free running, -2 for auto and otherwise a voice index. Voice v
        // therefore takes id v + 3, so id 3 comes back as voice 0.
        menu.addItem (1, "free running", true, settings.trigger == -1);
        menu.addItem (2, "auto: the probe's own rise", true, settings.trigger == -2);
        for (int v = 0; v < (int) kVoiceUpper.size(); ++v)
            menu.addItem (v + 3, juce::String (kVoiceUpper[static_cast<size_t> (v)]) + " TRIG (its gate)", true,
                          settings.trigger == v);
        return menu;
    }

    // Id 1 lies in none of probeOf's ranges, so choosing it yields an empty name and clears the
    // probe.
    menu.addItem (1, "off", true, name.isEmpty());
    juce::PopupMenu jacks;
    // The shown names and the probe names come from two tables, kVoiceUpper and kVoiceLower, which
    // must list the voices in the same order.
    for (int v = 0; v < (int) kVoiceUpper.size(); ++v)
        jacks.addItem (100 + v, juce::String (kVoiceUpper[static_cast<size_t> (v)]) + " MULTI OUT", true,
                       name == probeOf (100 + v));
    menu.addSubMenu ("MULTI OUT jacks", jacks);
    for (const auto& s : kMaster)
        menu.addItem (s.id, s.text, true, name == s.name);
    juce::PopupMenu lines;
    for (int v = 0; v < (int) kVoiceUpper.size(); ++v)
        lines.addItem (200 + v,
                       juce::String (kVoiceUpper[static_cast<size_t> (v)]) + " DATA ("
                           + kDataPin[static_cast<size_t> (v)] + ")",
                       true, name == probeOf (200 + v));
    for (const auto& s : kLines)
        lines.addItem (s.id, s.text, true, name == s.name);
    menu.addSubMenu ("trigger lines (the instrument data, the common trig)", lines);
    juce::PopupMenu points;
    for (int i = 0; i < (int) kTrims.size(); ++i)
        points.addItem (400 + i,
                        juce::String (kTrims[static_cast<size_t> (i)].testPoint) + "  "
                            + kTrims[static_cast<size_t> (i)].label,
                        true, name == kTrims[static_cast<size_t> (i)].probe);
    menu.addSubMenu ("test points (TP2-TP7)", points);
    menu.addSeparator();
    addCircuits (menu, name);
    return menu;
}

// Takes an id made by scopeMenuFor for the same caption.
void HardwareView::scopeChoice (int caption, int id)
{
    if (id == 0)
        return;
    if (caption == 3)
        serviceScope.setVoltsPerDiv (id - 1);
    else if (caption == 2)
        serviceScope.setTimeBase (id - 1);
    else if (caption != 0)
        serviceScope.setTrigger (id == 1 ? -1 : id == 2 ? -2 : id - 3);
    else
    {
        // Inside this block caption is the scope's text and hides the int parameter, which is 0
        // here.
        juce::String name, caption;
        const auto& parts = VoiceBoard::parts();
        // Undoes the id packing: 1099 gives part 12, pin 3. Below kPartIds both numbers are
        // meaningless and go unread. An id beyond the parts or pins leaves the name empty, which
        // switches the probe off.
        const int p = (id - kPartIds) / kPinsPerPart, j = (id - kPartIds) % kPinsPerPart;
        if (id < kPartIds)
        {
            name = probeOf (id);
            caption = probeText (name);
        }
        else if (p < (int) parts.size() && j < (int) parts[static_cast<size_t> (p)].pins.size())
        {
            const auto& part = parts[static_cast<size_t> (p)];
            name = part.pins[static_cast<size_t> (j)].second;
            caption = juce::String (part.designator) + " " + part.pins[static_cast<size_t> (j)].first;
        }
        serviceScope.probeChosen (name.isNotEmpty() ? caption : juce::String());
        machine.setProbe (0, name);
    }
    // Any change of probe, scale or trigger rearms the scope.
    serviceScope.rearm();
    repaint();
}

void HardwareView::scopeMenu (int caption)
{
    // The menu is placed against the caption in screen coordinates; an empty area is passed on
    // without conversion.
    const auto area = captionArea (caption).toNearestInt();
    auto options = juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (
        area.isEmpty() ? area : localAreaToGlobal (area));
    // The menu answers later, when the view may already be gone, so the callback holds a
    // SafePointer and checks it before use.
    scopeMenuFor (caption).showMenuAsync (options,
                                          [view = juce::Component::SafePointer<HardwareView> (this), caption] (int id)
                                          {
                                              if (id != 0 && view != nullptr)
                                                  view->scopeChoice (caption, id);
                                          });
}
} // namespace tr808
