// The service view's board picture: its frame, zoom and pan, and the picture itself drawn from the boards
// model with the part values as built for the unit's serial number.
#include "tr808/view/HardwareView.h"

#include "tr808/view/Boards.h"
#include "tr808/view/DrawnValues.h"
#include "tr808/view/Fonts.h"
#include "tr808/view/PartDrawings.h"
#include "tr808/view/ServicePalette.h"
#include "tr808/view/ServicePicture.h"

#include <cmath>
#include <mutex>

namespace tr808
{
namespace service
{
// A point m lands at (m - content corner) * kFit * zoom + origin + pan. The corner goes to 0
// before the scaling, so the pan stays in view pixels at any zoom. zoomService works out the same
// formula by hand, and the two must agree.
juce::AffineTransform pictureTransform(float zoom, juce::Point<float> pan)
{
    return juce::AffineTransform::translation(-kContent.getX(), -kContent.getY())
        .scaled(kFit * zoom)
        .translated(kOrigin.x + pan.x, kOrigin.y + pan.y);
}

juce::Point<float> clampPan(juce::Point<float> pan, float zoom)
{
    const float s = kFit * zoom;
    const auto hold = [](float value, float content, float area, float origin) {
        // A picture smaller than its area is centred and can't be panned that way. With an area of
        // 100, content of 60 and origin 10, the result is 10, so the picture runs from 20 to 80.
        if (content <= area)
            return area / 2.0f - content / 2.0f - origin;
        // A larger picture may be pulled until its edge is kPanMargin inside the area, on either
        // side. With an area of 100, content of 150, origin 10 and a margin of 5, the pan stays
        // between -65 and -5, which puts the left edge between -55 and 5.
        const float lo = area - content - origin - kPanMargin;
        const float hi = kPanMargin - origin;
        return value < lo ? lo : (value > hi ? hi : value);
    };
    return {hold(pan.x, kContent.getWidth() * s, kPictureWidth, kOrigin.x),
            hold(pan.y, kContent.getHeight() * s, kPictureHeight, kOrigin.y)};
}
} // namespace service

// Turns a view position into millimetres on whatever is shown. In the service view it undoes the
// current zoom and pan, so the same pixel gives another point after each gesture.
juce::Point<float> HardwareView::panelMm(juce::Point<float> p) const
{
    if (!serviceShown)
        return p / kPixelsPerMm;
    auto m = p;
    service::pictureTransform(zoom, pan).inverted().transformPoint(m.x, m.y);
    return m;
}

// Zooms about p: the point of the boards under p stays under it, as far as the pan limits allow.
void HardwareView::zoomService(float factor, juce::Point<float> p)
{
    const float z = juce::jlimit(service::kMinZoom, service::kMaxZoom, zoom * factor);
    // At a zoom limit nothing changes, so there is no repaint and the settling time does not start
    // again.
    if (z == zoom)
        return;
    // This must use the old zoom and pan, before either is overwritten, to find which point of the
    // boards lies under p.
    auto m = p;
    service::pictureTransform(zoom, pan).inverted().transformPoint(m.x, m.y);
    zoom = z;
    const float s = service::kFit * z;
    // The pan that puts m back under p at the new zoom. With corner and origin at 0 and a scale
    // going from 1 to 2, p at 100 gives m = 100 and a pan of 100 - 200 = -100, and m lands on 100
    // again.
    const juce::Point<float> keep(p.x - ((m.x - service::kContent.getX()) * s + service::kOrigin.x),
                                  p.y - ((m.y - service::kContent.getY()) * s + service::kOrigin.y));
    pan = service::clampPan(keep, z);
    // Starts the settling wait that look() checks before it asks for a sharp picture.
    lastZoomTime = clock();
    repaint();
}

// The parameter hides the member called shown, which holds the last tick's look; only serviceShown
// is set here.
void HardwareView::showService(bool shown)
{
    serviceShown = shown;
    // Leaving the view takes both probes off and ends the running procedure, so neither goes on
    // unseen.
    if (!shown)
    {
        machine.setProbe(0, {});
        machine.setProbe(1, {});
        serviceScope.endProcedure();
    }
    // The hovered index belongs to the view being left and would mark the wrong thing in the new
    // one.
    hover = {};
    repaint();
}

namespace
{
using namespace service;

// Parts with too few pads for their drawing are left out: resistors, diodes and connectors need
// two, integrated circuits three. Only resistors and capacitors get the value text; an integrated
// circuit takes its marking from the part and its board.
void drawPart(juce::Graphics& g, const Part& part, const juce::String& text, const juce::String& boardId)
{
    const auto pads = part.pads.size();
    switch (part.kind)
    {
        case PartKind::resistor:
            if (pads >= 2)
                drawResistor(g, part, text);
            break;
        case PartKind::capacitor: drawCapacitor(g, part, text); break;
        case PartKind::diode:
            if (pads >= 2)
                drawDiode(g, part);
            break;
        case PartKind::transistor: drawTransistor(g, part); break;
        case PartKind::integratedCircuit:
            if (pads >= 3)
                drawIc(g, part, marking(part, boardId));
            break;
        case PartKind::potentiometer: drawPot(g, part); break;
        case PartKind::connector:
            if (pads >= 2)
                drawConnector(g, part);
            break;
        case PartKind::switchPart: drawSwitch(g, part); break;
        case PartKind::jumper: drawJumper(g, part); break;
        case PartKind::testPoint: drawTestPoint(g, part); break;
        case PartKind::transformer: drawIft(g, part); break;
        default: break;
    }
}

// Gives the sweep in which drawBoardParts draws a kind, 0 for the lowest. A kind that returns -1
// matches no sweep, so a new kind needs a case here as well as in drawPart.
int passOf(int kind)
{
    switch (kind)
    {
        case PartKind::resistor:
        case PartKind::diode:
        case PartKind::switchPart:
        case PartKind::jumper:
        case PartKind::testPoint: return 0;
        case PartKind::connector:
        case PartKind::integratedCircuit: return 1;
        case PartKind::capacitor:
        case PartKind::transistor:
        case PartKind::potentiometer:
        case PartKind::transformer: return 2;
        default: return -1;
    }
}

// The value text drawn for a part, and whether it is fitted on this serial.
std::pair<juce::String, bool> textOf(const Part& part, const juce::String& boardId, const DrawnValues& values)
{
    const auto found = values.find({boardId, part.ref});
    // No entry means the part is fitted with the model's own value. An entry with an empty text
    // means that this serial goes without the part.
    if (found == values.end())
        return {part.value, true};
    return {found->second, found->second.isNotEmpty()};
}

// Needs at least one pad, since it divides by their number; callers check that first.
juce::Point<float> centroidOf(const Part& part)
{
    juce::Point<float> c;
    for (const auto& p : part.pads)
        c += p;
    return c / static_cast<float>(part.pads.size());
}

// A board's parts, the low ones first and the tall ones over them.
void drawBoardParts(juce::Graphics& g, const Boards& model, int index, const DrawnValues& values)
{
    const auto& id = model.boards[static_cast<std::size_t>(index)].id;
    // Three sweeps over the parts let a capacitor cover the resistor beside it, whichever comes
    // first in the model.
    for (int pass = 0; pass < 3; ++pass)
        for (const auto& part : model.parts)
        {
            if (part.board != index || passOf(part.kind) != pass)
                continue;
            const auto [text, fitted] = textOf(part, id, values);
            if (fitted)
                drawPart(g, part, text, id);
        }
}

// A board's title along its rear edge (jack boards) or its front edge (the others).
juce::Font titleFont() { return fonts::sans(2.6f, true); }
juce::String titleOf(const Board& b) { return b.name + "  " + b.number; }
juce::Rectangle<float> titleArea(const Board& b)
{
    const auto bounds = b.outline.getBounds();
    // The strip is 4 mm high, so both placements leave 1.5 mm to the edge: 1.5 below the top, or
    // starting 5.5 above the bottom.
    const float y = b.id.startsWith("jack") ? bounds.getY() + 1.5f : bounds.getBottom() - 5.5f;
    return {bounds.getX() + 4.0f, y, 120.0f, 4.0f};
}

void drawBoard(juce::Graphics& g, const Boards& model, int index, const DrawnValues& values)
{
    const auto& b = model.boards[static_cast<std::size_t>(index)];
    // Three copies at about 14 percent black, the farthest first. Where all three overlap they add
    // up to about 37 percent, so the shadow is darkest close to the board and fades outwards.
    const struct
    {
        float x, y;
    } shadow[] = {{1.5f, 2.7f}, {1.0f, 1.8f}, {0.5f, 0.9f}};
    for (const auto& o : shadow)
    {
        g.setColour(juce::Colour(0x24000000));
        g.fillPath(b.outline, juce::AffineTransform::translation(o.x, o.y));
    }
    g.setColour(kMask);
    g.fillPath(b.outline);
    {
        // Holes and traces are cut off at the board's edge. The clip ends with this block because
        // half of the edge stroke below lies outside the outline and would be lost.
        juce::Graphics::ScopedSaveState clip(g);
        g.reduceClipRegion(b.outline);
        g.setColour(kCopperThrough);
        g.fillPath(b.holes);
        // One width for each of the board's first three trace paths, matched by index.
        const float widths[] = {0.5f, 0.65f, 0.8f};
        for (std::size_t w = 0; w < 3; ++w)
            g.strokePath(b.traces[w], juce::PathStrokeType(widths[w], juce::PathStrokeType::curved,
                                                           juce::PathStrokeType::rounded));
    }
    g.setColour(kMaskEdge);
    g.strokePath(b.outline, juce::PathStrokeType(0.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    g.setColour(kSilk.withAlpha(static_cast<juce::uint8>(0xCC)));
    g.setFont(titleFont());
    g.drawText(titleOf(b), titleArea(b), juce::Justification::centredLeft, false);
    drawBoardParts(g, model, index, values);
}

void drawTransformer(juce::Graphics& g, juce::Rectangle<float> box)
{
    juce::Path body;
    body.addRoundedRectangle(box, 1.5f);
    // Two offset copies make the shadow, the farther one fainter. Both come before the body, which
    // covers their inner part.
    g.setColour(juce::Colour(0x47000000));
    g.fillPath(body, juce::AffineTransform::translation(1.04f, 2.04f));
    g.setColour(juce::Colour(0x29000000));
    g.fillPath(body, juce::AffineTransform::translation(2.07f, 3.92f));
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFF6A6E73), box.getTopLeft(), juce::Colour(0xFF3A3D41),
                                           box.getBottomRight(), false));
    g.fillPath(body);
    // The core is centred with 16 percent of the width left at each side and 10 percent of the
    // height above and below. A box of 50 by 40 gives a core of 34 by 32, and the copper block is
    // centred in it the same way.
    const juce::Rectangle<float> core(box.getX() + 0.16f * box.getWidth(), box.getY() + 0.10f * box.getHeight(),
                                      std::max(0.0f, 0.68f * box.getWidth()), std::max(0.0f, 0.80f * box.getHeight()));
    g.setColour(juce::Colour(0xFF2C2F33));
    g.fillRect(core);
    g.setColour(juce::Colour(0xFFB8743A));
    g.fillRect(juce::Rectangle<float>(core.getX() + 0.22f * core.getWidth(), core.getY() + 0.18f * core.getHeight(),
                                      0.56f * core.getWidth(), 0.64f * core.getHeight()));
}

// The detailed print's designators: kinds without one, and each part's spot above its centroid.
bool hasDesignator(const Part& part)
{
    switch (part.kind)
    {
        case PartKind::potentiometer:
        case PartKind::trimmer:
        case PartKind::switchPart:
        case PartKind::led:
        case PartKind::jumper: return false;
        // A part without pads has no centre to place a name by. Turning it away here lets
        // centroidOf and pads.front() count on at least one pad.
        default: return !part.pads.empty();
    }
}

// How far above the centroid the name usually goes, before the further 0.4 mm that
// placeDesignators adds.
float designatorRise(const Part& part, const Boards& model, const DrawnValues& values)
{
    if (part.kind == PartKind::transformer)
        return 5.8f;
    if (part.kind == PartKind::capacitor)
    {
        const auto& board = model.boards[static_cast<std::size_t>(part.board)];
        // Uses the value fitted on this serial, so the same capacitor can have its name higher on
        // one unit than on another.
        return valueOf(textOf(part, board.id, values).first) >= 1e-6 ? 3.6f : 2.2f;
    }
    if (part.kind == PartKind::integratedCircuit)
    {
        float top = part.pads.front().y;
        for (const auto& p : part.pads)
            top = std::min(top, p.y);
        // Measured from the topmost pad. With pads from y 10 to 18 and the centroid at 14, the
        // rise is 14 - 10 + 1.8 = 5.8.
        return centroidOf(part).y - top + 1.8f;
    }
    return 2.2f;
}

juce::Font designatorFont() { return fonts::sans(1.35f, true); }

// What the picture covers, in cells of 1 / kCells mm: the parts' bodies and leads, the trimmers with their
// rings and names, the board titles, everything off the boards, and each designator once it is placed.
class Occupancy
{
public:
    static constexpr float kCells = 4.0f;

    Occupancy(const Boards& model, const DrawnValues& values)
    {
        for (const auto& b : model.boards)
            area = area.isEmpty() ? b.outline.getBounds() : area.getUnion(b.outline.getBounds());
        // At least one cell each way, so that a model without boards still gives valid images.
        // Rounding up keeps the last partly filled cell.
        width = juce::jmax(1, (int) std::ceil(area.getWidth() * kCells));
        height = juce::jmax(1, (int) std::ceil(area.getHeight() * kCells));
        const auto toCells = juce::AffineTransform::translation(-area.getX(), -area.getY()).scaled(kCells);

        // These masks keep only coverage, so colours don't matter. One records what is taken and
        // the other where there is board at all; a name needs a cell that is free in the first and
        // filled in the second.
        juce::Image parts(juce::Image::SingleChannel, width, height, true);
        juce::Image boardArea(juce::Image::SingleChannel, width, height, true);
        {
            juce::Graphics g(parts);
            g.addTransform(toCells);
            drawParts(g, model, values);
            g.setColour(juce::Colours::white);
            for (const auto& b : model.boards)
            {
                const auto title = titleArea(b);
                // The title strip is 120 mm wide, far more than a short title needs. Only the
                // length of the text is marked, which leaves the rest for names.
                g.fillRect(title.withWidth(juce::jmin(title.getWidth(), titleFont().getStringWidthFloat(titleOf(b)))));
            }
            for (const auto& part : model.parts)
                if (part.trimmer >= 0 && !part.pads.empty())
                {
                    // The circle is 8.4 mm across, and the strip for the name runs from 5.5 to 3.3
                    // mm above the centre.
                    const auto m = centroidOf(part);
                    g.fillEllipse(juce::Rectangle<float>(8.4f, 8.4f).withCentre(m));
                    g.fillRect(juce::Rectangle<float>(m.x - 4, m.y - 5.5f, 8, 2.2f));
                }
        }
        {
            juce::Graphics g(boardArea);
            g.addTransform(toCells);
            g.setColour(juce::Colours::white);
            for (const auto& b : model.boards)
                g.fillPath(b.outline);
        }
        covered.resize(static_cast<std::size_t>(width * height));
        const juce::Image::BitmapData p(parts, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData o(boardArea, juce::Image::BitmapData::readOnly);
        // A cell is taken from about 44 percent coverage (0x70 of 255), so faint shadows and soft
        // edges don't block a name. It must also be at least about 94 percent board (0xF0), which
        // keeps names off the edges.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                covered[static_cast<std::size_t>(y * width + x)] =
                    *p.getPixelPointer(x, y) >= 0x70 || *o.getPixelPointer(x, y) < 0xF0;
    }

    // The covered cells under a box in mm; a box reaching off the picture counts its cells outside.
    int cost(juce::Rectangle<float> box) const
    {
        const auto [x0, y0, x1, y1] = cellsOf(box);
        int n = 0;
        // The bounds are tested before the index is used, because cells outside have no entry in
        // the vector. A result of 0 therefore means that the box is wholly on a board and clear.
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += x < 0 || y < 0 || x >= width || y >= height ? 1 : covered[static_cast<std::size_t>(y * width + x)];
        return n;
    }

    // Cuts the box to the grid and marks it, so that later names keep away from this one. The
    // parts outside need no mark, as cost() counts them anyway.
    void take(juce::Rectangle<float> box)
    {
        const auto [x0, y0, x1, y1] = cellsOf(box);
        for (int y = juce::jmax(0, y0); y < juce::jmin(height, y1); ++y)
            for (int x = juce::jmax(0, x0); x < juce::jmin(width, x1); ++x)
                covered[static_cast<std::size_t>(y * width + x)] = 1;
    }

private:
    struct Cells
    {
        int x0, y0, x1, y1;
    };
    Cells cellsOf(juce::Rectangle<float> box) const
    {
        // Rounds outwards, so a cell that is only touched counts: 1.1 to 1.3 mm from the edge is
        // 4.4 to 5.2 cells and gives cells 4 and 5. floor is needed because a cast would turn -0.5
        // into 0 and miss the cell outside.
        return {(int) std::floor((box.getX() - area.getX()) * kCells), (int) std::floor((box.getY() - area.getY()) * kCells),
                (int) std::ceil((box.getRight() - area.getX()) * kCells),
                (int) std::ceil((box.getBottom() - area.getY()) * kCells)};
    }

    juce::Rectangle<float> area;
    int width = 0, height = 0;
    std::vector<std::uint8_t> covered;
};

struct Designator
{
    // Points into the model's part list, so a Designator is valid only while that list stays alive
    // and unchanged.
    const Part* part;
    juce::Rectangle<float> box; // panel mm
    bool halo;                  // no clear place nearby: drawn over what it covers with a dark halo
};

// Each designator at its usual spot above the part when that is clear; else at the nearest clear place above,
// right of, below or left of the part's centre; else where it covers least, with a halo.
std::vector<Designator> placeDesignators(const Boards& model, const DrawnValues& values)
{
    // Names are placed one at a time in the model's order, and a placed name is never moved again.
    // Changing the order of the parts can therefore change the layout.
    Occupancy occupancy(model, values);
    const auto font = designatorFont();
    std::vector<Designator> placed;
    for (const auto& part : model.parts)
    {
        if (!hasDesignator(part))
            continue;
        const auto c = centroidOf(part);
        const float w = font.getStringWidthFloat(part.ref) + 0.3f, h = 1.5f;
        const auto boxAt = [&](juce::Point<float> centre) { return juce::Rectangle<float>(w, h).withCentre(centre); };

        auto best = boxAt({c.x, c.y - 0.4f - designatorRise(part, model, values)});
        int bestCost = occupancy.cost(best);
        // The gap is from the part's centre to the near edge of the box and grows by 0.3 up to 8
        // mm. Only a lower cost replaces the best place, so on a tie the nearer one wins, and at
        // the same gap above comes before right, below and left.
        for (float gap = 0.3f; gap <= 8.0f && bestCost > 0; gap += 0.3f)
            for (const auto centre : {juce::Point<float>(c.x, c.y - gap - h / 2), juce::Point<float>(c.x + gap + w / 2, c.y),
                                      juce::Point<float>(c.x, c.y + gap + h / 2), juce::Point<float>(c.x - gap - w / 2, c.y)})
                if (const auto box = boxAt(centre); occupancy.cost(box) < bestCost)
                {
                    best = box;
                    bestCost = occupancy.cost(box);
                    if (bestCost == 0)
                        break;
                }
        // Taken even when the place is not clear, so that the next names don't pile onto this one.
        occupancy.take(best);
        placed.push_back({&part, best, bestCost > 0});
    }
    return placed;
}
// placeDesignators, kept for the last model and values: every settled zoom or pan draws the picture again with the
// same layout.
std::vector<Designator> designatorsFor(const Boards& model, const DrawnValues& values)
{
    static std::mutex lock;
    static const Boards* lastModel = nullptr;
    static DrawnValues lastValues;
    static std::vector<Designator> last;
    // Held until the result has been copied out, so another thread can't replace the list during
    // the copy.
    const std::lock_guard<std::mutex> hold(lock);
    // The model is compared by its address and the values by content. A model must not be changed
    // in place, or the old layout would stay; two serials with equal values share one layout.
    if (lastModel != &model || lastValues != values)
    {
        last = placeDesignators(model, values);
        lastModel = &model;
        lastValues = values;
    }
    return last;
}
} // namespace

namespace service
{
// The parts without boards, copper or titles. Occupancy draws them into its mask through this, so
// names avoid exactly what the picture shows.
void drawParts(juce::Graphics& g, const Boards& model, const DrawnValues& values)
{
    for (int i = 0; i < (int) model.boards.size(); ++i)
        drawBoardParts(g, model, i, values);
}

void drawDesignators(juce::Graphics& g, const Boards& model, const DrawnValues& values, float pixelsPerMm)
{
    // Above 5 pixels per mm the 1.35 mm names are at least about 7 pixels high and all are drawn.
    // At 5 or below only the test points are named, in larger type.
    if (pixelsPerMm > 5.0f)
    {
        const auto font = designatorFont();
        const auto silk = kSilk.withAlpha(static_cast<juce::uint8>(0xD9));
        for (const auto& d : designatorsFor(model, values))
        {
            if (d.halo)
            {
                juce::GlyphArrangement glyphs;
                // One line with no squeezing, centred in the same box and font as the text drawn
                // over it, so that halo and letters line up. The 0.5 stroke shows 0.25 mm on each
                // side of the letter edges.
                glyphs.addFittedText(font, d.part->ref, d.box.getX(), d.box.getY(), d.box.getWidth(), d.box.getHeight(),
                                     juce::Justification::centred, 1, 1.0f);
                juce::Path outline;
                glyphs.createPath(outline);
                g.setColour(juce::Colour(0xE0061A12));
                g.strokePath(outline, juce::PathStrokeType(0.5f, juce::PathStrokeType::curved,
                                                           juce::PathStrokeType::rounded));
            }
            g.setFont(font);
            g.setColour(silk);
            g.drawText(d.part->ref, d.box, juce::Justification::centred, false);
        }
        return;
    }
    g.setFont(fonts::sans(2.2f, true));
    g.setColour(kSilk.withAlpha(static_cast<juce::uint8>(0xE6)));
    for (const auto& part : model.parts)
        if (part.kind == PartKind::testPoint && !part.pads.empty())
        {
            // Centred over the first pad, in a strip from 3.6 to 1.2 mm above it.
            const auto p = part.pads.front();
            g.drawText(part.ref, juce::Rectangle<float>(p.x - 5.0f, p.y - 3.6f, 10.0f, 2.4f),
                       juce::Justification::centred, false);
        }
}
} // namespace service

void HardwareView::renderUnderside(juce::Graphics& g, const juce::AffineTransform& t) const
{
    drawUnderside(g, t, machine.serialNumber());
}

void HardwareView::drawUnderside(juce::Graphics& g, const juce::AffineTransform& t, int serial)
{
    g.fillAll(juce::Colour(0xFF15171A));
    const auto& model = boards();
    const auto values = drawnValues(serial);
    // The transform's scale in pixels per mm, from the square root of its determinant. A plain
    // scale of 6 gives sqrt(36) = 6; a turn leaves the result as it is, and abs() allows for a
    // mirrored picture.
    const float k = std::sqrt(std::abs(t.mat00 * t.mat11 - t.mat01 * t.mat10));

    juce::Graphics::ScopedSaveState state(g);
    g.addTransform(t);
    const auto level = [&](int wanted) {
        for (int i = 0; i < static_cast<int>(model.boards.size()); ++i)
            if (model.boards[static_cast<std::size_t>(i)].level == wanted)
                drawBoard(g, model, i, values);
    };
    // From the back to the front: level 2, the transformer, level 1, then level 0 on top. A board
    // with another level is not drawn.
    level(2);
    drawTransformer(g, model.transformer);
    level(1);
    level(0);
    // The names come after all the boards, so that none is covered by a board in front. They are
    // placed in millimetres and need the transform still in force.
    drawDesignators(g, model, values, k);
}
} // namespace tr808
