#pragma once

#include "support/JuceTestHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zendro::test
{
/** Renders a widget offscreen as it looks under a parent that carries lnf (no display needed):
    the parent's snapshot includes the widget at bounds. */
inline juce::Image renderUnderParent (juce::Component& widget, juce::LookAndFeel& lnf, juce::Rectangle<int> bounds)
{
    initialiseJuce();
    juce::Component parent;
    parent.setLookAndFeel (&lnf);
    parent.setSize (bounds.getRight(), bounds.getBottom());
    parent.addAndMakeVisible (widget);
    widget.setBounds (bounds);
    auto image = parent.createComponentSnapshot (bounds, false);
    parent.removeChildComponent (&widget);
    parent.setLookAndFeel (nullptr);
    return image;
}

/** The colour at a pixel as "AARRGGBB". */
inline juce::String argbAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).toDisplayString (true);
}

/** A house font's size in points, which is its em: Manrope has 2000 units to its em and 2732
    from ascender to descender, the height JUCE scales glyphs to. */
inline float emOf (const juce::Font& font) { return font.getHeight() * 2000.0f / 2732.0f; }

/** Channel-wise closeness of a pixel to an expected colour. */
inline bool isNear (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    return std::abs (actual.getAlpha() - expected.getAlpha()) <= tolerance
        && std::abs (actual.getRed() - expected.getRed()) <= tolerance
        && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
        && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}

/** Writes a rendering into the build folder, for looking at: the image itself, and beside it a
    three-times enlargement over the ground the widget sits on in the product (the editor's red). */
inline void saveRendering (const juce::Image& image, const juce::String& name,
                           juce::Colour ground = juce::Colour (0xFFDC2626))
{
    const auto folder = juce::File (ZENDRO_WIDGET_RENDER_DIR);
    folder.createDirectory();

    auto write = [&folder] (const juce::Image& im, const juce::String& fileName)
    {
        auto file = folder.getChildFile (fileName);
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (im, out);
    };

    write (image, name + ".png");

    juce::Image enlarged (juce::Image::ARGB, image.getWidth() * 3, image.getHeight() * 3, true);
    {
        juce::Graphics g (enlarged);
        g.fillAll (ground);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed (image, juce::AffineTransform::scale (3.0f));
    }
    write (enlarged, name + "-x3.png");
}

/** Images side by side with a gap, for one rendering file. */
inline juce::Image sideBySide (const juce::Array<juce::Image>& images, int gap = 4)
{
    int width = 0, height = 0;

    for (auto& im : images)
    {
        width += im.getWidth() + gap;
        height = juce::jmax (height, im.getHeight());
    }

    juce::Image out (juce::Image::ARGB, juce::jmax (width, 1), juce::jmax (height, 1), true);
    juce::Graphics g (out);
    int x = 0;

    for (auto& im : images)
    {
        g.drawImageAt (im, x, 0);
        x += im.getWidth() + gap;
    }

    return out;
}

/** A mouse event on component, as the desktop's main mouse source would deliver it. */
inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position,
                                      juce::ModifierKeys mods = {}, int clicks = 1,
                                      juce::Point<float> downPosition = {}, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now,
                             dragged ? downPosition : position, now, clicks, dragged);
}

/** A press at from, drags through to to in steps, and the release there. */
inline void dragBy (juce::Component& component, juce::Point<float> from, juce::Point<float> to,
                    juce::ModifierKeys mods = {}, int steps = 10)
{
    const auto buttonMods = mods.withFlags (juce::ModifierKeys::leftButtonModifier);
    component.mouseDown (mouseEventAt (component, from, buttonMods));

    for (int i = 1; i <= steps; ++i)
        component.mouseDrag (mouseEventAt (component, from + (to - from) * ((float) i / (float) steps), buttonMods, 1, from, true));

    component.mouseUp (mouseEventAt (component, to, mods, 1, from, true));
}
} // namespace zendro::test

#include <juce_audio_processors/juce_audio_processors.h>

namespace zendro::test
{
/** What the host sees of one parameter: gesture begins and ends and value changes, in order
    ("begin", "value", "end"), with the values as the host's normalised values. */
struct HostGestureLog : private juce::AudioProcessorParameter::Listener
{
    explicit HostGestureLog (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~HostGestureLog() override { parameter.removeListener (this); }

    int countOf (const juce::String& event) const
    {
        int n = 0;
        for (auto& e : events)
            n += e == event ? 1 : 0;
        return n;
    }

    /** Events with consecutive values folded into one "value", e.g. "begin value end". */
    juce::String summary() const
    {
        juce::StringArray folded;
        for (auto& e : events)
            if (! (e == "value" && folded.size() > 0 && folded[folded.size() - 1] == "value"))
                folded.add (e);
        return folded.joinIntoString (" ");
    }

    /** The same as letters: B for a begin, V for a run of values, E for an end, e.g. "BVE". */
    juce::String sequence() const
    {
        return summary().replace ("begin", "B").replace ("value", "V").replace ("end", "E").removeCharacters (" ");
    }

    void clear() { events.clear(); values.clear(); }

    juce::StringArray events;
    juce::Array<float> values;

private:
    void parameterValueChanged (int, float newValue) override
    {
        events.add ("value");
        values.add (newValue);
    }

    void parameterGestureChanged (int, bool starting) override { events.add (starting ? "begin" : "end"); }

    juce::AudioProcessorParameter& parameter;
};
} // namespace zendro::test
