#include "shell/files/Picture.h"

#include "shell/files/Png.h"
#include "shell/files/SafeSvg.h"

#include <cmath>
#include <limits>
#include <cstring>

namespace tolvo
{
namespace
{
const juce::uint8 kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};

// A copy of part of an image in pixel memory of its own.
juce::Image copyOf(juce::Image src, juce::Rectangle<int> r)
{
    juce::Image out(juce::Image::ARGB, r.getWidth(), r.getHeight(), true);
    const juce::Image::BitmapData from(src, r.getX(), r.getY(), r.getWidth(), r.getHeight(),
                                       juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to(out, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < r.getHeight(); ++y)
        std::memcpy(to.getLinePointer(y), from.getLinePointer(y), (size_t) (r.getWidth() * from.pixelStride));
    return out;
}

std::shared_ptr<const Picture> loadBitmap(const juce::MemoryBlock& data)
{
    const auto image = Png::decode(data.getData(), data.getSize(), Picture::kMaxSide);
    if (!image.isValid())
        return nullptr;
    const auto r = Picture::visiblePixels(image);
    if (r.isEmpty())
        return nullptr;

    auto pic = std::make_shared<Picture>();
    pic->images.push_back(copyOf(image, r));
    pic->visible = {0.0f, 0.0f, (float) r.getWidth(), (float) r.getHeight()};
    while (pic->images.back().getWidth() >= 32 && pic->images.back().getHeight() >= 8)
    {
        const auto& last = pic->images.back();
        auto half = last.rescaled(last.getWidth() / 2, last.getHeight() / 2, juce::Graphics::highResamplingQuality);
        pic->images.push_back(half.convertedToFormat(juce::Image::ARGB));
    }
    return pic;
}

std::shared_ptr<const Picture> loadSvg(const juce::MemoryBlock& data)
{
    auto root = SafeSvg::parse(data);
    if (root == nullptr || !root->getTagNameWithoutNamespace().equalsIgnoreCase("svg"))
        return nullptr;
    auto drawable = juce::Drawable::createFromSVG(*root);
    if (drawable == nullptr)
        return nullptr;
    const auto bounds = drawable->getDrawableBounds().transformedBy(drawable->getTransform());
    if (!(bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f) || !Picture::saneBounds(bounds))
        return nullptr;

    const auto coarseArea = bounds.expanded(bounds.getWidth() * 0.05f, bounds.getHeight() * 0.05f);
    if (!(Picture::drawingWork(*drawable, coarseArea) <= Picture::kMaxDrawingWork))
        return nullptr;
    const auto coarse = Picture::visibleArea(*drawable, coarseArea, 1024);
    if (coarse.isEmpty())
        return nullptr;
    const float grow = 2.0f * 1.1f * std::max(bounds.getWidth(), bounds.getHeight()) / 1024.0f;
    auto fineArea = coarse.expanded(grow);
    fineArea.setSize(std::max(0.0f, fineArea.getWidth()), std::max(0.0f, fineArea.getHeight()));
    if (!(Picture::drawingWork(*drawable, fineArea) <= Picture::kMaxDrawingWork))
        return nullptr;
    const auto fine = Picture::visibleArea(*drawable, fineArea, 2048);
    if (fine.isEmpty())
        return nullptr;

    auto pic = std::make_shared<Picture>();
    pic->drawable = std::move(drawable);
    pic->visible = fine;
    return pic;
}
}

std::shared_ptr<const Picture> Picture::load(const juce::MemoryBlock& data)
{
    if (data.getSize() >= 25 && std::memcmp(data.getData(), kPngSignature, 8) == 0)
        return loadBitmap(data);
    return loadSvg(data);
}

bool Picture::saneBounds(juce::Rectangle<float> r)
{
    const auto inRange = [](float v) { return std::isfinite(v) && std::abs(v) <= kMaxCoordinate; };
    return inRange(r.getX()) && inRange(r.getY()) && inRange(r.getRight()) && inRange(r.getBottom());
}

double Picture::drawingWork(const juce::Drawable& d, juce::Rectangle<float> area)
{
    const double whole = (double) area.getWidth() * (double) area.getHeight();
    if (!(whole > 0.0) || !saneBounds(area))
        return 0.0;
    double work = 0.0;
    std::vector<std::pair<const juce::Drawable*, juce::AffineTransform>> stack{{&d, d.getTransform()}};
    while (!stack.empty())
    {
        const auto [drawable, transform] = stack.back();
        stack.pop_back();
        bool group = false;
        for (auto* c : drawable->getChildren())
            if (const auto* child = dynamic_cast<const juce::Drawable*>(c))
            {
                group = true;
                stack.push_back({child, child->getTransform().followedBy(transform)});
            }
        if (group || dynamic_cast<const juce::DrawableComposite*>(drawable) != nullptr)
            continue;
        const auto r = drawable->getDrawableBounds().transformedBy(transform);
        if (!saneBounds(r))
            return std::numeric_limits<double>::infinity();
        const auto covered = r.getIntersection(area);
        work += std::max(kMinShapeWork, (double) covered.getWidth() * (double) covered.getHeight() / whole);
    }
    return work;
}

juce::Rectangle<int> Picture::visiblePixels(const juce::Image& image)
{
    if (!image.isValid())
        return {};
    const int w = image.getWidth(), h = image.getHeight();
    if (image.getFormat() == juce::Image::RGB)
        return {0, 0, w, h};

    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    const bool argb = image.getFormat() == juce::Image::ARGB;
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; ++y)
    {
        const auto* line = data.getLinePointer(y);
        int first = -1, last = -1;
        for (int x = 0; x < w; ++x)
        {
            const auto* px = line + x * data.pixelStride;
            const bool seen = argb ? reinterpret_cast<const juce::PixelARGB*>(px)->getAlpha() != 0 : *px != 0;
            if (seen)
            {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first >= 0)
        {
            left = std::min(left, first);
            right = std::max(right, last);
            top = std::min(top, y);
            bottom = y;
        }
    }
    if (right < 0)
        return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

juce::Rectangle<float> Picture::visibleArea(const juce::Drawable& d, juce::Rectangle<float> area, int pixels)
{
    const float longer = std::max(area.getWidth(), area.getHeight());
    if (!(longer > 0.0f) || pixels <= 0)
        return {};
    const float scale = (float) pixels / longer;
    const int w = std::max(1, (int) std::ceil(area.getWidth() * scale));
    const int h = std::max(1, (int) std::ceil(area.getHeight() * scale));
    juce::Image image(juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g(image);
        d.draw(g, 1.0f, juce::AffineTransform::translation(-area.getX(), -area.getY()).scaled(scale));
    }
    const auto r = visiblePixels(image);
    if (r.isEmpty())
        return {};
    return {area.getX() + (float) r.getX() / scale, area.getY() + (float) r.getY() / scale,
            (float) r.getWidth() / scale, (float) r.getHeight() / scale};
}

void Picture::drawWithin(juce::Graphics& g, juce::Rectangle<float> area) const
{
    if (visible.getWidth() <= 0.0f || visible.getHeight() <= 0.0f || area.getWidth() <= 0.0f
        || area.getHeight() <= 0.0f)
        return;
    const float s = std::min(area.getWidth() / visible.getWidth(), area.getHeight() / visible.getHeight());
    const auto t = juce::RectanglePlacement(juce::RectanglePlacement::centred).getTransformToFit(visible, area);

    if (drawable != nullptr)
    {
        drawable->draw(g, 1.0f, t);
        return;
    }
    if (images.empty())
        return;
    const float target = visible.getWidth() * s * g.getInternalContext().getPhysicalPixelScaleFactor();
    size_t pick = 0;
    while (pick + 1 < images.size() && (float) images[pick + 1].getWidth() >= target)
        ++pick;
    const auto& image = images[pick];
    juce::Graphics::ScopedSaveState state(g);
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    g.drawImageTransformed(image,
                           juce::AffineTransform::scale(visible.getWidth() / (float) image.getWidth(),
                                                        visible.getHeight() / (float) image.getHeight())
                               .followedBy(t));
}
}
