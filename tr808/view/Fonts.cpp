/*
 * Makes the TR-808 views' fonts from font data compiled into the program. Each typeface is made
 * once, in a function-local static, and shared by later calls. The sans functions size text by its
 * capitals: sans turns a nominal height into a cap height, and sansForCapHeight divides that by
 * the ratio measured from the face.
 */
#include "tr808/view/Fonts.h"

#include "shell/FontHelpers.h"

#include <TolvoFonts.h>

namespace tr808::fonts
{
namespace
{
struct Sans
{
    juce::Typeface::Ptr face;
    float capHeight = 0;
};

// Both weights are loaded and measured on the first call, whichever one is asked for.
const Sans& sansFace(bool bold)
{
    static const Sans regular = [] {
        auto face = tolvo::fonts::typefaceFrom(TolvoFonts::texgyreherosregular_otf,
                                               TolvoFonts::texgyreherosregular_otfSize);
        return Sans{face, tolvo::fonts::capHeightRatio(face)};
    }();
    static const Sans heavy = [] {
        auto face = tolvo::fonts::typefaceFrom(TolvoFonts::texgyreherosbold_otf, TolvoFonts::texgyreherosbold_otfSize);
        return Sans{face, tolvo::fonts::capHeightRatio(face)};
    }();
    return bold ? heavy : regular;
}
}

juce::Font mono(float height, Weight weight)
{
    static const juce::Typeface::Ptr regular =
        tolvo::fonts::typefaceFrom(TolvoFonts::IBMPlexMonoRegular_ttf, TolvoFonts::IBMPlexMonoRegular_ttfSize);
    static const juce::Typeface::Ptr medium =
        tolvo::fonts::typefaceFrom(TolvoFonts::IBMPlexMonoMedium_ttf, TolvoFonts::IBMPlexMonoMedium_ttfSize);
    static const juce::Typeface::Ptr semi =
        tolvo::fonts::typefaceFrom(TolvoFonts::IBMPlexMonoSemiBold_ttf, TolvoFonts::IBMPlexMonoSemiBold_ttfSize);
    switch (weight)
    {
    case Weight::SemiBold: return tolvo::fonts::fontOf(semi, height);
    case Weight::Medium: return tolvo::fonts::fontOf(medium, height);
    default: return tolvo::fonts::fontOf(regular, height);
    }
}

// Weight has a fixed int type, so the cast takes any number; one outside 0 to 2 ends in mono's
// default case, Regular.
const std::function<juce::Font(float, int)> kMono = [](float height, int weight) {
    return mono(height, static_cast<Weight>(weight));
};

juce::Font sansForCapHeight(float capHeight, bool bold)
{
    const auto& face = sansFace(bold);
    // With a face ratio of 0.7, for example, capitals 7 units tall need a font height of 10.
    return tolvo::fonts::fontOf(face.face, capHeight / face.capHeight);
}

juce::Font sans(float height, bool bold)
{
    return sansForCapHeight(height * kDesignCapHeight, bold);
}

float capHeightOf(const juce::Font& font)
{
    const auto typeface = font.getTypefacePtr();
    // The shared sans faces are recognised by pointer, so their stored ratio is used instead of
    // measuring again.
    for (bool bold : {false, true})
        if (typeface == sansFace(bold).face)
            return font.getHeight() * sansFace(bold).capHeight;
    return font.getHeight() * tolvo::fonts::capHeightRatio(typeface);
}
}
