#pragma once

#include <BinaryData.h>

/** The house typefaces by role. General Sans is not available as a Debian package, so Manrope
    stands in for its two cuts; Open Sans Bold is the real one. Everything that needs a typeface's
    bytes asks here, so swapping a face is one line. */
namespace ResourceFonts
{
struct FontData
{
    const char* data;
    int size;
};

/** "General Sans Semibold": widget texts and labels. */
inline FontData generalSansSemibold() noexcept { return { BinaryData::ManropeSemiBold_ttf, BinaryData::ManropeSemiBold_ttfSize }; }

/** "General Sans Regular": running text. */
inline FontData generalSansRegular() noexcept { return { BinaryData::ManropeRegular_ttf, BinaryData::ManropeRegular_ttfSize }; }

/** "Open Sans Bold": the preset screens. */
inline FontData openSansBold() noexcept { return { BinaryData::OpenSansBold_ttf, BinaryData::OpenSansBold_ttfSize }; }
} // namespace ResourceFonts
