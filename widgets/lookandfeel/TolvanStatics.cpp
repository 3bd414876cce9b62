#include "widgets/lookandfeel/TolvanStatics.h"

#include "resources/ResourceFonts.h"

namespace tolvan
{
namespace
{
juce::Typeface::Ptr makeTypeface (ResourceFonts::FontData font)
{
    return juce::Typeface::createSystemTypefaceFor (font.data, (size_t) font.size);
}

/** The font's em over the height JUCE scales its glyphs to (ascender to descender of the
    horizontal header), read from the font's own tables; 0 where they cannot be read. */
float emPerHeight (ResourceFonts::FontData font)
{
    const auto* bytes = reinterpret_cast<const juce::uint8*> (font.data);
    const auto size = (size_t) juce::jmax (0, font.size);
    auto u16 = [&] (size_t at) { return at + 2 <= size ? (int) ((bytes[at] << 8) | bytes[at + 1]) : -1; };
    auto s16 = [&] (size_t at) { const auto v = u16 (at); return v < 0 ? 0 : (v >= 0x8000 ? v - 0x10000 : v); };
    auto u32 = [&] (size_t at) { return at + 4 <= size ? ((size_t) u16 (at) << 16) | (size_t) u16 (at + 2) : (size_t) 0; };

    size_t head = 0, hhea = 0;
    const auto tables = u16 (4);

    for (int i = 0; i < tables; ++i)
    {
        const auto entry = 12 + 16 * (size_t) i;

        if (entry + 16 > size)
            break;

        const juce::String tag (reinterpret_cast<const char*> (bytes + entry), 4);

        if (tag == "head")
            head = u32 (entry + 8);
        else if (tag == "hhea")
            hhea = u32 (entry + 8);
    }

    const auto unitsPerEm = head > 0 ? u16 (head + 18) : -1;
    const auto height = hhea > 0 ? s16 (hhea + 4) - s16 (hhea + 6) : 0;
    return unitsPerEm > 0 && height > 0 ? (float) unitsPerEm / (float) height : 0.0f;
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
    // A point size is an em. JUCE's own conversion says so on Windows and macOS, but on Linux its
    // typefaces use their ascent instead, which makes every text 6.6 % smaller there than on the
    // product's own platform; the house typefaces take the em from their own tables everywhere.
    static const float openSansEm = emPerHeight (ResourceFonts::openSansBold()),
                       regularEm = emPerHeight (ResourceFonts::generalSansRegular()),
                       semiboldEm = emPerHeight (ResourceFonts::generalSansSemibold());

    // The typefaces may be made again after JUCE's shutdown, so they are compared each time.
    const std::pair<const juce::Typeface*, float> houseFaces[] = {
        { openSansBoldTypeface().get(), openSansEm },
        { generalSansRegularTypeface().get(), regularEm },
        { generalSansSemiboldTypeface().get(), semiboldEm },
    };

    const juce::Font font (typeface);

    for (const auto& [face, factor] : houseFaces)
        if (face == typeface.get() && factor > 0.0f)
            return font.withHeight (heightInPoints / factor).withExtraKerningFactor (kerningFactor);

    return font.withPointHeight (heightInPoints).withExtraKerningFactor (kerningFactor);
}

const juce::String componentAttachedParamIdProperty { "COMPONENT_ATTACHED_PARAM_ID" };

void setAttachedParameterId (juce::Component& component, const juce::String& parameterID)
{
    if (parameterID.isNotEmpty())
        component.getProperties().set (juce::Identifier (componentAttachedParamIdProperty), parameterID);
}
} // namespace tolvan
