#include "core/TreeStreamCheck.h"

#include <cstdint>
#include <cstring>

namespace tolvan
{
namespace
{
// The marker bytes of juce::var's binary format.
enum VarMarker : std::uint8_t
{
    markerInt = 1,
    markerBoolTrue = 2,
    markerBoolFalse = 3,
    markerDouble = 4,
    markerString = 5,
    markerInt64 = 6,
    markerArray = 7,
    markerBinary = 8,
    markerUndefined = 9
};

/** Reads the stream exactly as JUCE's readers do, failing wherever they would read corrupt
    data, stop early or read past the end. */
class Walker
{
public:
    Walker (const void* data, std::size_t size, int depthLimit) noexcept
        : next (static_cast<const std::uint8_t*> (data)), left (size), maximumDepth (depthLimit)
    {
    }

    bool tree (int depth) noexcept
    {
        std::size_t typeLength = 0;

        if (depth > maximumDepth || ! string (typeLength) || typeLength == 0)
            return false;

        int numProperties = 0;

        // Each property takes at least a one-character name, its terminator and a size byte.
        if (! compressedInt (numProperties) || numProperties < 0 || (std::size_t) numProperties > left / 3)
            return false;

        for (int i = 0; i < numProperties; ++i)
        {
            std::size_t nameLength = 0;

            // JUCE skips the value of an unnamed property, which then reads as the next name.
            if (! string (nameLength) || nameLength == 0 || ! value (depth + 1))
                return false;
        }

        int numChildren = 0;

        // Each child takes at least a one-character type, its terminator and two count bytes.
        if (! compressedInt (numChildren) || numChildren < 0 || (std::size_t) numChildren > left / 4)
            return false;

        for (int i = 0; i < numChildren; ++i)
            if (! tree (depth + 1))
                return false;

        return true;
    }

private:
    bool value (int depth) noexcept
    {
        int numBytes = 0;

        if (depth > maximumDepth || ! compressedInt (numBytes))
            return false;

        if (numBytes <= 0)
            return numBytes == 0;

        std::uint8_t marker = 0;

        if (! byte (marker))
            return false;

        switch (marker)
        {
            case markerInt:       return skip (4);
            case markerInt64:     return skip (8);
            case markerDouble:    return skip (8);
            case markerBoolTrue:
            case markerBoolFalse: return true;

            case markerArray:
            {
                int numElements = 0;

                if (! compressedInt (numElements) || numElements < 0 || (std::size_t) numElements > left)
                    return false;

                for (int i = 0; i < numElements; ++i)
                    if (! value (depth + 1))
                        return false;

                return true;
            }

            // Strings, binary data and unknown kinds take the rest of their declared size.
            case markerString:
            case markerBinary:
            case markerUndefined:
            default:
                return skip ((std::size_t) numBytes - 1);
        }
    }

    bool byte (std::uint8_t& result) noexcept
    {
        if (left == 0)
            return false;

        result = *next++;
        --left;
        return true;
    }

    bool skip (std::size_t count) noexcept
    {
        if (count > left)
            return false;

        next += count;
        left -= count;
        return true;
    }

    bool string (std::size_t& length) noexcept
    {
        const auto* end = static_cast<const std::uint8_t*> (std::memchr (next, 0, left));

        if (end == nullptr)
            return false;

        length = (std::size_t) (end - next);
        return skip (length + 1);
    }

    /** OutputStream::writeCompressedInt's format: a size byte (top bit: negative), then up to
        four little-endian bytes. */
    bool compressedInt (int& result) noexcept
    {
        std::uint8_t sizeByte = 0;

        if (! byte (sizeByte))
            return false;

        const auto numBytes = (std::size_t) (sizeByte & 0x7f);

        if (numBytes > 4 || numBytes > left)
            return false;

        std::uint32_t magnitude = 0;

        for (std::size_t i = 0; i < numBytes; ++i)
            magnitude |= (std::uint32_t) next[i] << (8 * i);

        skip (numBytes);

        // JUCE reads the magnitude as an int; anything beyond int's range is corrupt.
        if (magnitude > 0x7fffffffu)
            return false;

        result = (sizeByte & 0x80) != 0 ? -(int) magnitude : (int) magnitude;
        return true;
    }

    const std::uint8_t* next;
    std::size_t left;
    const int maximumDepth;
};
} // namespace

bool isCompleteTreeStream (const void* data, std::size_t size, int maximumDepth) noexcept
{
    if (data == nullptr || size == 0)
        return false;

    // What follows the tree is left alone, as JUCE's reader leaves it: states have always been
    // taken with bytes after them.
    Walker walker (data, size, maximumDepth);
    return walker.tree (0);
}
} // namespace tolvan
