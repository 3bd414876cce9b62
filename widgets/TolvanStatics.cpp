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

/** The three typefaces, made together on first use and released with JUCE's other singletons
    when the last user of the GUI library goes (the last editor or instance of a plug-in, at its
    ScopedJuceInitialiser_GUI's end). Held in function statics instead, they would outlive JUCE's
    leak detectors, which count their glyphs and paths as leaks when the plug-in unloads. Used again
    later, they are made again. */
class HouseTypefaces : private juce::DeletedAtShutdown
{
public:
    HouseTypefaces()
        : openSansBold (makeTypeface (ResourceFonts::openSansBold())),
          generalSansRegular (makeTypeface (ResourceFonts::generalSansRegular())),
          generalSansSemibold (makeTypeface (ResourceFonts::generalSansSemibold()))
    {
    }

    ~HouseTypefaces() override { clearSingletonInstance(); }

    const juce::Typeface::Ptr openSansBold, generalSansRegular, generalSansSemibold;

    JUCE_DECLARE_SINGLETON (HouseTypefaces, false)
};

JUCE_IMPLEMENT_SINGLETON (HouseTypefaces)
} // namespace

const juce::Typeface::Ptr& openSansBoldTypeface()
{
    return HouseTypefaces::getInstance()->openSansBold;
}

const juce::Typeface::Ptr& generalSansRegularTypeface()
{
    return HouseTypefaces::getInstance()->generalSansRegular;
}

const juce::Typeface::Ptr& generalSansSemiboldTypeface()
{
    return HouseTypefaces::getInstance()->generalSansSemibold;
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
