// Reads editor screenshots for the Windows editor tests (run under Wine like the rest of the
// Windows build):
//
//   zendro-image-check diff A.png B.png      how far two shots of one size differ: the share of
//                                            pixels with a channel more than 24 apart (also in
//                                            millionths), the largest difference of a channel,
//                                            and the mean difference
//   zendro-image-check peak SHOT.png SILENCE.png
//                                            the column whose spectrum reaches highest in the
//                                            display of a 600-pixel shot, and that height, found
//                                            against a shot of the same editor without a spectrum
//
// Each prints one tab-separated line; a file that is no image, or shots of different sizes, exit 1.

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
int fail (const juce::String& message)
{
    std::fprintf (stderr, "zendro-image-check: %s\n", message.toRawUTF8());
    return 1;
}

int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}

int diff (const juce::Image& a, const juce::Image& b)
{
    juce::int64 differing = 0, total = 0;
    int largest = 0;
    double sum = 0.0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto d = channelDistance (a.getPixelAt (x, y), b.getPixelAt (x, y));
            differing += d > 24 ? 1 : 0;
            largest = juce::jmax (largest, d);
            sum += d;
            ++total;
        }

    const auto share = (double) differing / (double) total;
    std::printf ("differing\t%.5f\tmillionths\t%d\tlargest\t%d\tmean\t%.3f\n", share, (int) std::lround (share * 1.0e6), largest,
                 sum / (double) total);
    return 0;
}

/** The display's upper area in the 600 x 600 design: spectra from y 48, 171 high. */
int peak (const juce::Image& shot, const juce::Image& silence)
{
    int bestColumn = -1, bestTop = 100000;

    for (int x = 0; x < shot.getWidth(); ++x)
        for (int y = 48; y < 48 + 171; ++y)
            if (channelDistance (shot.getPixelAt (x, y), silence.getPixelAt (x, y)) > 8)
            {
                if (y < bestTop)
                {
                    bestTop = y;
                    bestColumn = x;
                }

                break;
            }

    std::printf ("peak\t%d\t%d\n", bestColumn, bestColumn < 0 ? -1 : bestTop);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4 || (juce::String (argv[1]) != "diff" && juce::String (argv[1]) != "peak"))
        return fail ("usage: zendro-image-check diff A.png B.png | peak SHOT.png SILENCE.png");

    const auto a = juce::ImageFileFormat::loadFrom (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    const auto b = juce::ImageFileFormat::loadFrom (juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]));

    if (! a.isValid() || ! b.isValid())
        return fail ("cannot read the images");

    if (a.getBounds() != b.getBounds())
        return fail ("the images differ in size: " + a.getBounds().toString() + " and " + b.getBounds().toString());

    return juce::String (argv[1]) == "diff" ? diff (a, b) : peak (a, b);
}
