#include "editor/display/SpectrumRaster.h"

#include <algorithm>
#include <array>
#include <cmath>

#if defined (__SSE2__) || defined (_M_X64)
 #define ZENDRO_RASTER_SSE2 1
 #include <emmintrin.h>
#else
 #define ZENDRO_RASTER_SSE2 0
#endif

namespace
{
/** The integral of clamp (u, 0, 1) from 0 to u. */
inline float rampIntegral (float u) noexcept
{
    if (u <= 0.0f)
        return 0.0f;

    return u >= 1.0f ? u - 0.5f : 0.5f * u * u;
}

/** The mean of clamp (u0 - t d, 0, 1) over t in [0, 1]: how much of a pixel row lies below a
    straight piece of outline, per unit of the piece's width (u0 and d in rows). */
inline float meanCoverage (float u0, float d) noexcept
{
    if (std::abs (d) < 1.0e-4f)
        return juce::jlimit (0.0f, 1.0f, u0 - 0.5f * d);

    return (rampIntegral (u0) - rampIntegral (u0 - d)) / d;
}

/** y of the segment at x (x within its span; a vertical segment gives its upper end). */
inline float yAt (juce::Point<float> a, juce::Point<float> b, float x) noexcept
{
    return b.x > a.x ? a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x) : juce::jmin (a.y, b.y);
}

/** This pixel moved towards colour by amount (0 to 256); both opaque. */
inline void mix (juce::PixelARGB& pixel, juce::PixelARGB colour, int amount) noexcept
{
    if (amount <= 0)
        return;

    if (amount >= 256)
    {
        pixel = colour;
        return;
    }

    auto towards = [amount] (int from, int to) { return (juce::uint8) (from + (((to - from) * amount) >> 8)); };
    pixel.setARGB (255, towards (pixel.getRed(), colour.getRed()), towards (pixel.getGreen(), colour.getGreen()),
                   towards (pixel.getBlue(), colour.getBlue()));
}

inline int toAmount (float coverage) noexcept
{
    return juce::jlimit (0, 256, (int) (coverage * 256.0f + 0.5f));
}
} // namespace

void SpectrumRaster::draw (juce::Image::BitmapData& image, juce::Rectangle<int> area, const std::vector<juce::Point<float>>& points,
                           float scale, juce::Point<float> offset, const Style& style)
{
    area = area.getIntersection ({ image.width, image.height });

    if (area.isEmpty() || points.size() < 2 || image.pixelFormat != juce::Image::ARGB || ! (scale > 0.0f))
        return;

    segments.clear();

    for (size_t i = 0; i + 1 < points.size(); ++i)
    {
        const auto a = points[i] * scale + offset, b = points[i + 1] * scale + offset;

        if (std::isfinite (a.x) && std::isfinite (a.y) && std::isfinite (b.x) && std::isfinite (b.y) && b.x >= a.x)
            segments.push_back ({ a, b });
    }

    const auto x0 = area.getX(), x1 = area.getRight(), y0 = area.getY(), y1 = area.getBottom();

    if ((int) fullFrom.size() < image.width)
        fullFrom.resize ((size_t) image.width);

    if ((int) rowColours.size() < image.height)
        rowColours.resize ((size_t) image.height);

    // The gradient's colour at each row's centre.
    for (int y = y0; y < y1; ++y)
    {
        const auto t = style.fillBottomY > 0.0f ? ((float) y + 0.5f - offset.y) / scale / style.fillBottomY : 0.0f;
        rowColours[(size_t) y] = style.fillTop.interpolatedWith (style.fillBottom, juce::jlimit (0.0f, 1.0f, t)).getPixelARGB();
    }

    const auto stroke = style.stroke.getPixelARGB();
    const auto halfWidth = 0.5f * scale;
    // A line narrower than a pixel never covers one fully.
    const auto strongest = juce::jmin (1.0f, 2.0f * halfWidth);
    // Beyond this distance from a pixel's centre a segment covers none of it.
    const auto reach = halfWidth + 0.5f;
    const auto count = segments.size();
    size_t firstFilling = 0, firstNear = 0;

    struct Piece
    {
        float width, top, bottom;
    };

    constexpr size_t maxPieces = 64;
    std::array<Piece, maxPieces> pieces;

    struct Near
    {
        juce::Point<float> a, b;
        float top, bottom;
    };

    struct Offset
    {
        juce::Point<float> offset;
        float squared;
    };

    std::array<Near, maxPieces> near;
    std::array<Offset, maxPieces> offsets;

    // The row a y lies in, limited to just outside the area (so a column with nothing near it,
    // or a far-off point, gives an empty range of rows, never an overflowing conversion).
    auto rowOf = [y0, y1] (float y) { return (int) std::floor (juce::jlimit ((float) y0 - 1.0f, (float) y1 + 1.0f, y)); };

    for (int x = x0; x < x1; ++x)
    {
        const auto left = (float) x, right = left + 1.0f;

        // The segments over this column, cut to it: the fill's coverage comes from them alone.
        while (firstFilling < count && segments[firstFilling].b.x <= left)
            ++firstFilling;

        size_t numPieces = 0;
        auto lowest = -1.0e30f, highest = 1.0e30f;

        for (auto k = firstFilling; k < count && segments[k].a.x < right && numPieces < maxPieces; ++k)
        {
            const auto& s = segments[k];
            const auto from = juce::jmax (s.a.x, left), to = juce::jmin (s.b.x, right);

            if (to <= from)
                continue;

            const auto top = yAt (s.a, s.b, from), bottom = yAt (s.a, s.b, to);
            pieces[numPieces++] = { to - from, top, bottom };
            lowest = juce::jmax (lowest, top, bottom);
            highest = juce::jmin (highest, top, bottom);
        }

        // Rows from here down are wholly below the outline: the last pass fills them.
        const auto filledFrom = numPieces > 0 ? juce::jlimit (y0, y1, rowOf (lowest) + 1) : y1;
        fullFrom[(size_t) x] = filledFrom;

        // The stroke, under the fill: each pixel's distance to the nearest segment.
        const auto centreX = left + 0.5f;

        while (firstNear < count && segments[firstNear].b.x < centreX - reach)
            ++firstNear;

        // Each nearby segment, cut to the columns within reach, matters only to the rows
        // within reach of its span there.
        auto strokeTop = 1.0e30f, strokeBottom = -1.0e30f;
        size_t numNear = 0;

        for (auto k = firstNear; k < count && segments[k].a.x <= centreX + reach && numNear < maxPieces; ++k)
        {
            const auto& s = segments[k];
            const auto from = juce::jmax (s.a.x, centreX - reach), to = juce::jmin (s.b.x, centreX + reach);
            const auto ya = s.b.x > s.a.x ? yAt (s.a, s.b, from) : s.a.y;
            const auto yb = s.b.x > s.a.x ? yAt (s.a, s.b, to) : s.b.y;
            near[numNear++] = { s.a, s.b, juce::jmin (ya, yb) - reach, juce::jmax (ya, yb) + reach };
            strokeTop = juce::jmin (strokeTop, ya, yb);
            strokeBottom = juce::jmax (strokeBottom, ya, yb);
        }

        const auto strokeFrom = juce::jmax (y0, rowOf (strokeTop - reach));
        const auto strokeTo = juce::jmin (filledFrom, rowOf (strokeBottom + reach) + 1);

        for (int y = strokeFrom; y < strokeTo; ++y)
        {
            const juce::Point<float> centre { centreX, (float) y + 0.5f };
            const auto centreY = centre.y;
            auto nearest = 1.0e30f;
            size_t numOffsets = 0, nearestIndex = 0;

            for (size_t k = 0; k < numNear; ++k)
            {
                if (centreY < near[k].top || centreY > near[k].bottom)
                    continue;

                const auto offset = juce::Line<float> (near[k].a, near[k].b).findNearestPointTo (centre) - centre;
                const auto squared = offset.x * offset.x + offset.y * offset.y;
                offsets[numOffsets] = { offset, squared };

                if (squared < nearest)
                {
                    nearest = squared;
                    nearestIndex = numOffsets;
                }

                ++numOffsets;
            }

            if (numOffsets == 0)
                continue;

            // Where the line passes on both sides of a pixel (a narrow spike or notch) both
            // sides cover it: add the nearest segment on the far side. Segments on the same
            // side (the two at a joint) overlap instead, and only the nearer counts.
            const auto towards = offsets[nearestIndex].offset;
            auto farSide = 1.0e30f;

            for (size_t k = 0; k < numOffsets; ++k)
                if (offsets[k].offset.x * towards.x + offsets[k].offset.y * towards.y < 0.0f)
                    farSide = juce::jmin (farSide, offsets[k].squared);

            auto lineCoverage = [&] (float squared) { return juce::jlimit (0.0f, strongest, halfWidth + 0.5f - std::sqrt (squared)); };
            const auto coverage = juce::jmin (1.0f, lineCoverage (nearest) + (farSide < 1.0e29f ? lineCoverage (farSide) : 0.0f));

            if (coverage > 0.0f)
                mix (*reinterpret_cast<juce::PixelARGB*> (image.getPixelPointer (x, y)), stroke, toAmount (coverage));
        }

        // The rows the outline crosses in this column: their exact share below it.
        if (numPieces > 0)
        {
            for (int y = juce::jmax (y0, rowOf (highest)); y < filledFrom; ++y)
            {
                auto coverage = 0.0f;

                for (size_t p = 0; p < numPieces; ++p)
                    coverage += pieces[p].width * meanCoverage ((float) y + 1.0f - pieces[p].top, pieces[p].bottom - pieces[p].top);

                mix (*reinterpret_cast<juce::PixelARGB*> (image.getPixelPointer (x, y)), rowColours[(size_t) y], toAmount (coverage));
            }
        }
    }

    // Everything wholly below the outline, a row at a time.
    const auto* from = fullFrom.data();

    for (int y = y0; y < y1; ++y)
    {
        auto* line = reinterpret_cast<juce::uint32*> (image.getLinePointer (y));
        const auto colour = rowColours[(size_t) y].getNativeARGB();
        int x = x0;

       #if ZENDRO_RASTER_SSE2
        // Four pixels at a time: where fullFrom <= y, the row's colour.
        const auto row = _mm_set1_epi32 (y), fill = _mm_set1_epi32 ((int) colour);

        for (; x + 4 <= x1; x += 4)
        {
            const auto keep = _mm_cmpgt_epi32 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (from + x)), row);
            auto* target = reinterpret_cast<__m128i*> (line + x);
            const auto old = _mm_loadu_si128 (target);
            _mm_storeu_si128 (target, _mm_or_si128 (_mm_and_si128 (keep, old), _mm_andnot_si128 (keep, fill)));
        }
       #endif

        for (; x < x1; ++x)
            line[x] = y >= from[x] ? colour : line[x];
    }
}

void SpectrumRaster::blendOver (juce::PixelARGB* dest, const juce::PixelARGB* source, int count) noexcept
{
    int x = 0;

   #if ZENDRO_RASTER_SSE2
    // Per channel: min (255, source + (dest * (256 - source alpha)) >> 8), as PixelARGB::blend.
    const auto zero = _mm_setzero_si128();
    const auto full = _mm_set1_epi16 (256);

    auto blendHalf = [&] (__m128i s, __m128i d)
    {
        auto alpha = _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (s, _MM_SHUFFLE (3, 3, 3, 3)), _MM_SHUFFLE (3, 3, 3, 3));
        return _mm_add_epi16 (s, _mm_srli_epi16 (_mm_mullo_epi16 (d, _mm_sub_epi16 (full, alpha)), 8));
    };

    for (; x + 4 <= count; x += 4)
    {
        const auto s = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (source + x));
        auto* target = reinterpret_cast<__m128i*> (dest + x);
        const auto d = _mm_loadu_si128 (target);
        const auto low = blendHalf (_mm_unpacklo_epi8 (s, zero), _mm_unpacklo_epi8 (d, zero));
        const auto high = blendHalf (_mm_unpackhi_epi8 (s, zero), _mm_unpackhi_epi8 (d, zero));
        _mm_storeu_si128 (target, _mm_packus_epi16 (low, high));
    }
   #endif

    for (; x < count; ++x)
        dest[x].blend (source[x]);
}
