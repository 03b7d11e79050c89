/*
 * Parses the panel JSON built into the program and turns it into numbers, points, colours and
 * element records. document() holds the one parsed tree, and elements(), colourAt() and
 * paletteColour() all read from it. The small readers num() and at() absorb missing or wrongly
 * typed values, so the functions above them need no checks of their own.
 */
#include "tr808/view/PanelDescription.h"

#include "TR808PanelData.h"

namespace tr808::panel
{
const juce::var& document()
{
    // Text that does not parse leaves a void var here, from which elements() is an empty list and
    // the colour lookups give their fallbacks.
    static const juce::var parsed =
        juce::JSON::parse(juce::String::fromUTF8(TR808Panel::panel_json, TR808Panel::panel_jsonSize));
    return parsed;
}

const std::vector<Element>& elements()
{
    static const std::vector<Element> list = readElements(document());
    return list;
}

float num(const juce::var& value, float fallback)
{
    // Strings and booleans fail this test, so "12" in quotes gives the fallback.
    if (value.isInt() || value.isInt64() || value.isDouble())
        return static_cast<float>(static_cast<double>(value));
    return fallback;
}

const juce::var& at(const juce::var& array, int index)
{
    // Returned by reference for a miss, so it must outlive the call.
    static const juce::var none;
    const auto* items = array.getArray();
    if (items == nullptr || index < 0 || index >= items->size())
        return none;
    return items->getReference(index);
}

juce::Point<float> pointOf(const juce::var& value)
{
    return {num(at(value, 0), 0.0f), num(at(value, 1), 0.0f)};
}

juce::Colour colourOf(const juce::var& document, const juce::var& value, juce::Colour fallback)
{
    if (!value.isString() || value.toString().isEmpty())
        return fallback;
    const auto* colours = document.getProperty("colours", {}).getDynamicObject();
    if (colours == nullptr)
        return fallback;
    const auto entry = colours->getProperty(juce::Identifier(value.toString()));
    if (!entry.isObject())
        return fallback;
    // "#D8352A" becomes "ffD8352A", an opaque colour.
    const auto hex = "ff" + entry.getProperty("hex", {}).toString().removeCharacters("#");
    return juce::Colour(static_cast<juce::uint32>(hex.getHexValue32()));
}

juce::Colour colourAt(const juce::var& object, const char* key, juce::Colour fallback)
{
    return colourOf(document(), prop(object, key), fallback);
}

juce::Colour paletteColour(const char* name, juce::Colour fallback)
{
    return colourOf(document(), juce::var(name), fallback);
}

Element readElement(const juce::var& object)
{
    Element e;
    e.type = object.getProperty("type", {}).toString();
    e.id = object.getProperty("id", {}).toString();
    const auto* obj = object.getDynamicObject();
    // Presence decides, not content: an empty "param" still wins over "param_hint".
    e.param = (obj != nullptr && obj->hasProperty("param") ? object.getProperty("param", {})
                                                            : object.getProperty("param_hint", {}))
                  .toString();
    e.label = object.getProperty("label", {}).toString();

    // The box is two corners, not a size: [10, 20, 30, 26] becomes 20 by 6 with its default centre
    // at (20, 23).
    const auto& box = object.getProperty("bbox", {});
    const float x0 = num(at(box, 0), 0.0f), y0 = num(at(box, 1), 0.0f);
    const float x1 = num(at(box, 2), 0.0f), y1 = num(at(box, 3), 0.0f);
    e.bbox = {x0, y0, x1 - x0, y1 - y0};
    e.centre = {num(object.getProperty("x", {}), x0 + (x1 - x0) / 2),
                num(object.getProperty("y", {}), y0 + (y1 - y0) / 2)};
    e.json = object;
    return e;
}

std::vector<Element> readElements(const juce::var& document)
{
    std::vector<Element> list;
    if (const auto* items = document.getProperty("elements", {}).getArray())
    {
        list.reserve(static_cast<size_t>(items->size()));
        for (const auto& item : *items)
            list.push_back(readElement(item));
    }
    return list;
}
}
