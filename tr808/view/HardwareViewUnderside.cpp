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

namespace tr808
{
namespace service
{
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
        if (content <= area)
            return area / 2.0f - content / 2.0f - origin;
        const float lo = area - content - origin - kPanMargin;
        const float hi = kPanMargin - origin;
        return value < lo ? lo : (value > hi ? hi : value);
    };
    return {hold(pan.x, kContent.getWidth() * s, kPictureWidth, kOrigin.x),
            hold(pan.y, kContent.getHeight() * s, kPictureHeight, kOrigin.y)};
}
} // namespace service

juce::Point<float> HardwareView::panelMm(juce::Point<float> p) const
{
    if (!serviceShown)
        return p / kPixelsPerMm;
    auto m = p;
    service::pictureTransform(zoom, pan).inverted().transformPoint(m.x, m.y);
    return m;
}

void HardwareView::zoomService(float factor, juce::Point<float> p)
{
    const float z = juce::jlimit(service::kMinZoom, service::kMaxZoom, zoom * factor);
    if (z == zoom)
        return;
    auto m = p;
    service::pictureTransform(zoom, pan).inverted().transformPoint(m.x, m.y);
    zoom = z;
    const float s = service::kFit * z;
    const juce::Point<float> keep(p.x - ((m.x - service::kContent.getX()) * s + service::kOrigin.x),
                                  p.y - ((m.y - service::kContent.getY()) * s + service::kOrigin.y));
    pan = service::clampPan(keep, z);
    lastZoomTime = juce::Time::getMillisecondCounter();
    repaint();
}

void HardwareView::showService(bool shown)
{
    serviceShown = shown;
    if (!shown)
    {
        processor.setProbe(0, {});
        processor.setProbe(1, {});
        scope.testing = false;
        scope.procedure = -1;
    }
    hover = {};
    repaint();
}

namespace
{
using namespace service;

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
    if (found == values.end())
        return {part.value, true};
    return {found->second, found->second.isNotEmpty()};
}

juce::Point<float> centroidOf(const Part& part)
{
    juce::Point<float> c;
    for (const auto& p : part.pads)
        c += p;
    return c / static_cast<float>(part.pads.size());
}

void drawBoard(juce::Graphics& g, const Boards& model, int index, const DrawnValues& values)
{
    const auto& b = model.boards[static_cast<std::size_t>(index)];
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
        juce::Graphics::ScopedSaveState clip(g);
        g.reduceClipRegion(b.outline);
        g.setColour(kCopperThrough);
        g.fillPath(b.holes);
        const float widths[] = {0.5f, 0.65f, 0.8f};
        for (std::size_t w = 0; w < 3; ++w)
            g.strokePath(b.traces[w], juce::PathStrokeType(widths[w], juce::PathStrokeType::curved,
                                                           juce::PathStrokeType::rounded));
    }
    g.setColour(kMaskEdge);
    g.strokePath(b.outline, juce::PathStrokeType(0.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    const auto bounds = b.outline.getBounds();
    const float y = b.id.startsWith("jack") ? bounds.getY() + 1.5f : bounds.getBottom() - 5.5f;
    g.setColour(kSilk.withAlpha(static_cast<juce::uint8>(0xCC)));
    g.setFont(fonts::sans(2.6f, true));
    g.drawText(b.name + "  " + b.number, juce::Rectangle<float>(bounds.getX() + 4.0f, y, 120.0f, 4.0f),
               juce::Justification::centredLeft, false);

    for (int pass = 0; pass < 3; ++pass)
        for (const auto& part : model.parts)
        {
            if (part.board != index || passOf(part.kind) != pass)
                continue;
            const auto [text, fitted] = textOf(part, b.id, values);
            if (fitted)
                drawPart(g, part, text, b.id);
        }
}

void drawTransformer(juce::Graphics& g, juce::Rectangle<float> box)
{
    juce::Path body;
    body.addRoundedRectangle(box, 1.5f);
    g.setColour(juce::Colour(0x47000000));
    g.fillPath(body, juce::AffineTransform::translation(1.04f, 2.04f));
    g.setColour(juce::Colour(0x29000000));
    g.fillPath(body, juce::AffineTransform::translation(2.07f, 3.92f));
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFF6A6E73), box.getTopLeft(), juce::Colour(0xFF3A3D41),
                                           box.getBottomRight(), false));
    g.fillPath(body);
    const juce::Rectangle<float> core(box.getX() + 0.16f * box.getWidth(), box.getY() + 0.10f * box.getHeight(),
                                      std::max(0.0f, 0.68f * box.getWidth()), std::max(0.0f, 0.80f * box.getHeight()));
    g.setColour(juce::Colour(0xFF2C2F33));
    g.fillRect(core);
    g.setColour(juce::Colour(0xFFB8743A));
    g.fillRect(juce::Rectangle<float>(core.getX() + 0.22f * core.getWidth(), core.getY() + 0.18f * core.getHeight(),
                                      0.56f * core.getWidth(), 0.64f * core.getHeight()));
}

void drawDesignators(juce::Graphics& g, const Boards& model, const DrawnValues& values, float pixelsPerMm)
{
    if (pixelsPerMm > 5.0f)
    {
        g.setFont(fonts::sans(1.35f, true));
        g.setColour(kSilk.withAlpha(static_cast<juce::uint8>(0xD9)));
        for (const auto& part : model.parts)
        {
            switch (part.kind)
            {
                case PartKind::potentiometer:
                case PartKind::trimmer:
                case PartKind::switchPart:
                case PartKind::led:
                case PartKind::jumper: continue;
                default: break;
            }
            const auto c = centroidOf(part);
            float f = 2.2f;
            if (part.kind == PartKind::transformer)
                f = 5.8f;
            else if (part.kind == PartKind::capacitor)
            {
                const auto& board = model.boards[static_cast<std::size_t>(part.board)];
                f = valueOf(textOf(part, board.id, values).first) >= 1e-6 ? 3.6f : 2.2f;
            }
            else if (part.kind == PartKind::integratedCircuit)
            {
                float top = part.pads.front().y;
                for (const auto& p : part.pads)
                    top = std::min(top, p.y);
                f = c.y - top + 1.8f;
            }
            g.drawText(part.ref, juce::Rectangle<float>(c.x - 6.0f, c.y - 0.4f - f - 0.8f, 12.0f, 1.6f),
                       juce::Justification::centred, false);
        }
        return;
    }
    g.setFont(fonts::sans(2.2f, true));
    g.setColour(kSilk.withAlpha(static_cast<juce::uint8>(0xE6)));
    for (const auto& part : model.parts)
        if (part.kind == PartKind::testPoint)
        {
            const auto p = part.pads.front();
            g.drawText(part.ref, juce::Rectangle<float>(p.x - 5.0f, p.y - 3.6f, 10.0f, 2.4f),
                       juce::Justification::centred, false);
        }
}
} // namespace

void HardwareView::renderUnderside(juce::Graphics& g, const juce::AffineTransform& t) const
{
    drawUnderside(g, t, processor.serial);
}

void HardwareView::drawUnderside(juce::Graphics& g, const juce::AffineTransform& t, int serial)
{
    g.fillAll(juce::Colour(0xFF15171A));
    const auto& model = boards();
    const auto values = drawnValues(serial);
    const float k = std::sqrt(std::abs(t.mat00 * t.mat11 - t.mat01 * t.mat10));

    juce::Graphics::ScopedSaveState state(g);
    g.addTransform(t);
    const auto level = [&](int wanted) {
        for (int i = 0; i < static_cast<int>(model.boards.size()); ++i)
            if (model.boards[static_cast<std::size_t>(i)].level == wanted)
                drawBoard(g, model, i, values);
    };
    level(2);
    drawTransformer(g, model.transformer);
    level(1);
    level(0);
    drawDesignators(g, model, values, k);
}
} // namespace tr808
