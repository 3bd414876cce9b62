/*
 * Supplies the house typefaces and fonts and tags widgets with their parameter's ID. Each typeface
 * accessor keeps a function-local static, filled on its first call and handed out by reference, so
 * fonts made from one accessor share a single typeface.
 */
#include "widgets/TolvanStatics.h"

#include "resources/ResourceFonts.h"

namespace tolvan
{
namespace
{
juce::Typeface::Ptr makeTypeface (ResourceFonts::FontData font)
{
    return juce::Typeface::createSystemTypefaceFor (font.data, (size_t) font.size);
}
} // namespace

const juce::Typeface::Ptr& openSansBoldTypeface()
{
    static const juce::Typeface::Ptr typeface = makeTypeface (ResourceFonts::openSansBold());
    return typeface;
}

const juce::Typeface::Ptr& generalSansRegularTypeface()
{
    static const juce::Typeface::Ptr typeface = makeTypeface (ResourceFonts::generalSansRegular());
    return typeface;
}

const juce::Typeface::Ptr& generalSansSemiboldTypeface()
{
    static const juce::Typeface::Ptr typeface = makeTypeface (ResourceFonts::generalSansSemibold());
    return typeface;
}

juce::Font makeFont (const juce::Typeface::Ptr& typeface, float heightInPoints, float kerningFactor)
{
    // Kerning is a share of the font's height: 0.04 adds 4 percent of it after each character.
    return juce::Font (typeface).withPointHeight (heightInPoints).withExtraKerningFactor (kerningFactor);
}

const juce::String componentAttachedParamIdProperty { "COMPONENT_ATTACHED_PARAM_ID" };

void setAttachedParameterId (juce::Component& component, const juce::String& parameterID)
{
    // An empty ID returns without removing anything, so a property set earlier stays.
    if (parameterID.isNotEmpty())
        component.getProperties().set (juce::Identifier (componentAttachedParamIdProperty), parameterID);
}
} // namespace tolvan
