/*
 * Turns the bytes of a PNG or an SVG into a shared picture cropped to its visible part, and draws
 * it into a given area. load sends data with the PNG signature to the bitmap path, which keeps a
 * chain of halved copies, and everything else to the SVG path, which keeps the drawable. An SVG is
 * rendered twice to measure its visible part, and before each of those renders its work and edge
 * tables are estimated, since the render itself has no limit of its own here. drawWithin repeats
 * the edge table estimate for the real size on screen, because the estimates made at loading hold
 * only for the two measuring sizes.
 */
#include "shell/files/Picture.h"

#include "shell/files/Png.h"
#include "shell/files/SafeSvg.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tolvo
{
namespace
{
const juce::uint8 kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};

// A copy of part of an image in pixel memory of its own.
juce::Image copyOf(juce::Image src, juce::Rectangle<int> r)
{
    juce::Image out(juce::Image::ARGB, r.getWidth(), r.getHeight(), true);
    // Rows are copied one by one because the two images may have different line strides. The byte
    // count uses the source's pixel stride, so src must be ARGB like out, as the result of
    // Png::decode is, and r must lie within src.
    const juce::Image::BitmapData from(src, r.getX(), r.getY(), r.getWidth(), r.getHeight(),
                                       juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to(out, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < r.getHeight(); ++y)
        std::memcpy(to.getLinePointer(y), from.getLinePointer(y), static_cast<size_t> (r.getWidth() * from.pixelStride));
    return out;
}

// Counts, row by row, the edge points the renderer's edge table gets for one path, stepping down
// each flattened line in 1/256 rows as the renderer does.
class EdgeCount
{
public:
    // addRows writes its closing difference at to + 1, which is index rows for a span that reaches
    // the last row, so perRow must be longer than rows.
    EdgeCount(int top, int rows) : top(top), rows(rows), perRow(static_cast<size_t> (rows) + 2, 0) {}

    // Adds the path; the total of edge points added so far.
    juce::int64 add(const juce::Path& path, const juce::AffineTransform& t)
    {
        juce::PathFlatteningIterator it(path, t);
        const double limit = 256.0 * rows;
        // Gives y in 1/256 rows below top: with top 10, y 12.5 becomes 640. The clamp keeps the
        // value within an int and lets a line wholly above or wholly below the clip collapse to
        // two equal ends, which the loop skips.
        const auto sub = [&](float y) {
            return (int) std::lround(std::clamp(256.0 * ((double) y - top), -1.0, limit + 1.0));
        };
        // Stopping early still gives the right answer: the loop ends only once total is over
        // kGiveUp, the same number edgeTablesFit compares the total with.
        while (it.next() && total <= kGiveUp)
        {
            int y1 = sub(it.y1), y2 = sub(it.y2);
            if (y1 == y2)
                continue;
            // The ends differ here, since equal floats would have given equal rounded values, so
            // this never divides by zero. The slope comes from the unclamped line; clamping
            // changes only which rows are counted.
            const double slope = std::abs(((double) it.x2 - it.x1) / ((double) it.y2 - it.y1));
            if (y1 > y2)
                std::swap(y1, y2);
            y1 = std::max(y1, 0);
            y2 = std::min(y2, 256 * rows);
            if (y1 >= y2)
                continue;
            // A flatter line gets smaller steps: slope 0 gives 256, one point per row, slope 3.5
            // gives 256 / 4 = 64, four per row, and from 255 on the step is 1. A slope that is not
            // finite is caught first because it cannot be cast to int.
            const int step = slope >= 255.0 || !std::isfinite(slope) ? 1 : std::clamp(256 / (1 + (int) slope), 1, 256);
            addSpan(y1, y2, step);
        }
        return total;
    }

    // Twice the most edge points of any row, or the renderer's first guess when that is larger.
    juce::int64 edgesPerRow(const juce::Path& path) const
    {
        // The first guess grows with the path's stored size, counted as one for each element plus
        // two for each of its points. A path of 100 lines has 300, whose root is cut to 17, so the
        // guess is 68.
        juce::int64 stored = 0;
        for (juce::Path::Iterator i(path); i.next();)
            stored += i.elementType == juce::Path::Iterator::closePath     ? 1
                      : i.elementType == juce::Path::Iterator::quadraticTo ? 5
                      : i.elementType == juce::Path::Iterator::cubicTo     ? 7
                                                                          : 3;
        juce::int64 most = 0, running = 0;
        // The running sum turns the differences in perRow back into each row's count.
        for (int r = 0; r < rows; ++r)
            most = std::max(most, running += perRow[static_cast<size_t> (r)]);
        return std::max<juce::int64>({16, 4 * (juce::int64) std::sqrt((double) stored), 2 * most});
    }

    static constexpr juce::int64 kGiveUp = Picture::kMaxEdgePoints;

private:
    // Edge points of a line from y1 to y2 (1/256 rows, y1 < y2) in steps of at most `step`, never
    // across a row's edge. perRow holds differences: a row's count is the sum up to it.
    void addSpan(int y1, int y2, int step)
    {
        // Rounds up, so a rest shorter than a step still counts as one: length 100 in steps of 64
        // gives 2.
        const auto steps = [step](int length) { return (juce::int64) ((length + step - 1) / step); };
        // The last row is taken from y2 - 1, so a line that ends exactly on a row's edge does not
        // reach into the next row: 0 to 256 lies in row 0 alone.
        const int first = y1 >> 8, last = (y2 - 1) >> 8;
        const auto addRows = [&](int from, int to, juce::int64 n) {
            perRow[static_cast<size_t> (from)] += n;
            perRow[static_cast<size_t> (to) + 1] -= n;
            total += n * (to - from + 1);
        };
        if (first == last)
            return addRows(first, first, steps(y2 - y1));
        // The first and last rows are partly covered and counted on their own; the full rows
        // between share one count. From 200 to 700 in steps of 64, row 0 gets 1 (56 long), row 1
        // gets 4 and row 2 gets 3 (188 long), together 8.
        addRows(first, first, steps(256 * (first + 1) - y1));
        if (last > first + 1)
            addRows(first + 1, last - 1, steps(256));
        addRows(last, last, steps(y2 - 256 * last));
    }

    const int top, rows;
    std::vector<juce::int64> perRow;
    juce::int64 total = 0;
};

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
    // Each copy is made from the one before until the width is under 32 or the height under 8: 100
    // x 40 gives 50 x 20 and 25 x 10, then stops. drawWithin relies on the order from large to
    // small.
    while (pic->images.back().getWidth() >= 32 && pic->images.back().getHeight() >= 8)
    {
        // This reference points into the vector, so it must not be used after the push_back below,
        // which may move the images.
        const auto& last = pic->images.back();
        auto half = last.rescaled(last.getWidth() / 2, last.getHeight() / 2, juce::Graphics::highResamplingQuality);
        pic->images.push_back(half.convertedToFormat(juce::Image::ARGB));
    }
    return pic;
}

// The transform visibleArea draws area with, its longer side `pixels` long.
juce::AffineTransform toImage(juce::Rectangle<float> area, int pixels)
{
    // Must stay the same mapping as in visibleArea, or the edge tables would be estimated for
    // another size than the one rendered. The tiny lower limit avoids a division by zero for an
    // empty area.
    const float longer = std::max(area.getWidth(), area.getHeight());
    return juce::AffineTransform::translation(-area.getX(), -area.getY()).scaled((float) pixels / std::max(longer, 1e-30f));
}

bool fitsAt(const juce::Drawable& d, juce::Rectangle<float> area, int pixels)
{
    // One row more than pixels, since visibleArea rounds the image's height up.
    return Picture::edgeTablesFit(d, toImage(area, pixels), 0, pixels + 1);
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
    // Written as a negated comparison so that a size that is not a number is refused too.
    if (!(bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f) || !Picture::saneBounds(bounds))
        return nullptr;

    // The first, coarse pass looks at the bounds with a margin of 5% on each side, so the longer
    // side is 1.1 times that of the bounds. Both estimates must come before visibleArea, which
    // really renders; the negated comparison also refuses infinite work.
    const auto coarseArea = bounds.expanded(bounds.getWidth() * 0.05f, bounds.getHeight() * 0.05f);
    if (!(Picture::drawingWork(*drawable, coarseArea) <= Picture::kMaxDrawingWork)
        || !fitsAt(*drawable, coarseArea, 1024))
        return nullptr;
    const auto coarse = Picture::visibleArea(*drawable, coarseArea, 1024);
    if (coarse.isEmpty())
        return nullptr;
    // Two coarse pixels: each is 1.1 times the longer side over 1024, so bounds 100 long grow by
    // about 0.21 on each side. This keeps edges that the coarse pass placed a pixel off.
    const float grow = 2.0f * 1.1f * std::max(bounds.getWidth(), bounds.getHeight()) / 1024.0f;
    auto fineArea = coarse.expanded(grow);
    fineArea.setSize(std::max(0.0f, fineArea.getWidth()), std::max(0.0f, fineArea.getHeight()));
    // Estimated anew because the fine area can be far smaller than the coarse one: each shape then
    // covers a larger share of it, and the paths are drawn at a larger scale.
    if (!(Picture::drawingWork(*drawable, fineArea) <= Picture::kMaxDrawingWork) || !fitsAt(*drawable, fineArea, 2048))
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
    // The size is tested first so that the comparison never reads past the end of a short block.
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
    // A result of 0 here means there is no area to measure against, not that the drawing is cheap.
    if (!(whole > 0.0) || !saneBounds(area))
        return 0.0;
    double work = 0.0;
    // An explicit stack instead of recursion, so deep nesting does not use up the call stack. Each
    // entry carries the transform from that drawable to the space of area.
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
        // A group draws only through its children, which are on the stack by now, so it adds no
        // work itself, even when it is empty.
        if (group || dynamic_cast<const juce::DrawableComposite*>(drawable) != nullptr)
            continue;
        const auto r = drawable->getDrawableBounds().transformedBy(transform);
        if (!saneBounds(r))
            return std::numeric_limits<double>::infinity();
        const auto covered = r.getIntersection(area);
        // A shape over half the area adds 0.5, and one outside it still adds 1/1024. A limit of 64
        // therefore allows 64 layers over the whole area, or 65536 tiny shapes.
        work += std::max(kMinShapeWork, (double) covered.getWidth() * (double) covered.getHeight() / whole);
    }
    return work;
}

bool Picture::edgeTablesFit(const juce::Drawable& d, const juce::AffineTransform& toPixels, int top, int rows)
{
    if (rows <= 0)
        return true;
    juce::int64 total = 0;
    std::vector<std::pair<const juce::Drawable*, juce::AffineTransform>> stack{{&d, d.getTransform().followedBy(toPixels)}};
    while (!stack.empty())
    {
        const auto [drawable, transform] = stack.back();
        stack.pop_back();
        for (auto* c : drawable->getChildren())
            if (const auto* child = dynamic_cast<const juce::Drawable*>(c))
                stack.push_back({child, child->getTransform().followedBy(transform)});
        const auto* shape = dynamic_cast<const juce::DrawablePath*>(drawable);
        if (shape == nullptr)
            continue;
        // Fill and outline are both counted, whether or not either is visible. Each path gets a
        // count of its own, because the cell limit is for one table, while total runs on over all
        // paths.
        for (const auto* path : {&shape->getPath(), &shape->getStrokePath()})
        {
            EdgeCount count(top, rows);
            total += count.add(*path, transform);
            // A row takes two numbers per edge point and one more. With 1025 rows and the least
            // count of 16, that is 33 * 1027 = 33891 cells.
            if (total > kMaxEdgePoints || (2 * count.edgesPerRow(*path) + 1) * (rows + 2) > kMaxEdgeCells)
                return false;
        }
    }
    return true;
}

juce::Rectangle<int> Picture::visiblePixels(const juce::Image& image)
{
    if (!image.isValid())
        return {};
    const int w = image.getWidth(), h = image.getHeight();
    // RGB has no alpha, so every pixel is visible.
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
            // An image that is neither RGB nor ARGB has a single channel, whose one byte is the
            // alpha itself.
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
        // The inner scope ends the Graphics before the pixels are read, so all drawing has reached
        // the image by then.
        juce::Graphics g(image);
        d.draw(g, 1.0f, juce::AffineTransform::translation(-area.getX(), -area.getY()).scaled(scale));
    }
    const auto r = visiblePixels(image);
    if (r.isEmpty())
        return {};
    // Maps pixels back to the drawing: for an area from x 10 that is 100 long, rendered 1024 long,
    // pixel 512 lies at 10 + 512 / 10.24 = 60.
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
        // Drawn only where the renderer's edge tables stay within their bounds at this size.
        const auto clip = g.getClipBounds();
        // The estimate must be in physical pixels, as that is what the renderer fills: on a
        // display of scale 2 a clip 100 high has 200 rows. One more row covers a clip that starts
        // between two pixels. When the estimate is over a limit, nothing is drawn.
        const float pixels = g.getInternalContext().getPhysicalPixelScaleFactor();
        const int rows = (int) std::ceil((float) clip.getHeight() * pixels) + 1;
        if (!clip.isEmpty() && rows <= kMaxSide
            && edgeTablesFit(*drawable, t.scaled(pixels), (int) std::floor((float) clip.getY() * pixels), rows))
            drawable->draw(g, 1.0f, t);
        return;
    }
    if (images.empty())
        return;
    // Picks the smallest copy still at least as wide as needed: from widths 400, 200, 100 and 50,
    // a target of 120 takes 200. A target above the original's width takes the original, which is
    // then enlarged.
    const float target = visible.getWidth() * s * g.getInternalContext().getPhysicalPixelScaleFactor();
    size_t pick = 0;
    while (pick + 1 < images.size() && (float) images[pick + 1].getWidth() >= target)
        ++pick;
    const auto& image = images[pick];
    juce::Graphics::ScopedSaveState state(g);
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    // The copy is first stretched to the original's size, with its own factor for each axis
    // because halving rounds odd sides down, so one transform t places every copy alike.
    g.drawImageTransformed(image,
                           juce::AffineTransform::scale(visible.getWidth() / (float) image.getWidth(),
                                                        visible.getHeight() / (float) image.getHeight())
                               .followedBy(t));
}
}
