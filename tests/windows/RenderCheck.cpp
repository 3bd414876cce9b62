// Draws the widget kit's text and a knob with the embedded typefaces into an image, as the
// Windows build renders them, and writes it as a PNG for looking at. Exits non-zero when a house
// typeface is not the embedded one or its text leaves no ink.

#include "widgets/lookandfeel/PluginLookAndFeel.h"
#include "widgets/controls/RotarySlider.h"
#include "widgets/lookandfeel/TolvanStatics.h"

#include <iostream>

namespace
{
int inkedPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour ground)
{
    int inked = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            inked += image.getPixelAt (x, y) != ground ? 1 : 0;
    return inked;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: zendro-render-check OUT.png\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::Colour ground (0xFFDC2626);
    PluginLookAndFeel lnf;

    const std::pair<const juce::Typeface::Ptr*, const char*> faces[] = {
        { &tolvan::generalSansSemiboldTypeface(), "Manrope" },
        { &tolvan::generalSansRegularTypeface(), "Manrope" },
        { &tolvan::openSansBoldTypeface(), "Open Sans" },
    };

    juce::Image image (juce::Image::ARGB, 360, 220, true);
    int failures = 0;
    {
        juce::Graphics g (image);
        g.fillAll (ground);
        int y = 10;

        for (const auto& [face, family] : faces)
        {
            const auto name = (*face)->getName();
            std::cout << "typeface\t" << name << "\n";
            failures += name.containsIgnoreCase (family) ? 0 : 1;

            g.setColour (juce::Colour (0xFFFEF2F2));
            g.setFont (tolvan::makeFont (*face, 14.0f));
            g.drawText ("PUSH 4.5 dB", 10, y, 200, 24, juce::Justification::centredLeft);
            const auto ink = inkedPixels (image, { 10, y, 200, 24 }, ground);
            std::cout << "ink\t" << ink << "\n";
            failures += ink > 100 ? 0 : 1;
            y += 30;
        }
    }

    juce::Component parent;
    parent.setLookAndFeel (&lnf);
    tolvan::RotarySlider::RotarySliderLnf knobLnf;
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    parent.addAndMakeVisible (knob);
    knob.setRange (0.0, 1.0);
    knob.setValue (0.5);
    {
        juce::Graphics g (image);
        knobLnf.drawRotarySlider (g, 220, 60, 130, 130, 0.5f, juce::MathConstants<float>::pi,
                                  3.0f * juce::MathConstants<float>::pi, knob);
    }
    // The knob's body (FFB91C1C) at its centre, in the red palette asked of its parent.
    const auto body = image.getPixelAt (285, 125);
    std::cout << "knob\t" << body.toDisplayString (true) << "\n";
    failures += body == juce::Colour (0xFFB91C1C) ? 0 : 1;
    parent.setLookAndFeel (nullptr);

    const juce::File out { juce::String (argv[1]) };
    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat().writeImageToStream (image, stream);

    return failures == 0 ? 0 : 1;
}
