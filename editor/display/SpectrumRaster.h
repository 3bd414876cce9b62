#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** Draws a spectrum's outline straight into the pixels of an opaque ARGB image: a line of one
    unit with round joints in the stroke colour, under the area below the outline filled with a
    vertical gradient, as JUCE's strokePath (curved joints) and fillPath draw them.

    The outline is a spectrum's: its points run left to right (x never decreases), there is a
    point at or left of the image's left edge and one at or right of its right edge, and the
    filled area is everything below it. The colours must be opaque. That shape is what makes it
    cheap: the fill's coverage is worked out exactly, column by column, from the few segments
    over each column; the stroke's, from each pixel's distance to the nearest segment; JUCE's
    renderer instead builds and sorts an edge table of every edge of both shapes for each frame,
    several times the work with music playing.

    Points are in the caller's units; `scale` and `offset` map them to the image's pixels
    (pixel = point * scale + offset). Only pixels inside `area` are written. Keeps its working
    storage between calls: after the first frame of a size, drawing allocates nothing.
*/
class SpectrumRaster
{
public:
    struct Style
    {
        juce::Colour stroke, fillTop, fillBottom;
        /** The gradient runs from fillTop at y = 0 to fillBottom at this y (caller's units). */
        float fillBottomY = 1.0f;
    };

    void draw (juce::Image::BitmapData& image, juce::Rectangle<int> area, const std::vector<juce::Point<float>>& points,
               float scale, juce::Point<float> offset, const Style& style);

    /** Composites a row of premultiplied pixels over another (dest = source over dest), with
        the arithmetic of juce::PixelARGB::blend, four pixels at a time where it can. */
    static void blendOver (juce::PixelARGB* dest, const juce::PixelARGB* source, int count) noexcept;

private:
    struct Segment
    {
        juce::Point<float> a, b;
    };

    std::vector<Segment> segments;
    std::vector<int> fullFrom;
    std::vector<juce::PixelARGB> rowColours;
};
