#pragma once

#include <cstddef>

namespace tolvan
{
/** True when data starts with one complete value tree in JUCE's binary format (bytes after it
    are not looked at).

    JUCE's juce::ValueTree::readFromStream trusts the counts in the stream: a few bytes of a
    damaged or hostile state can ask it for billions of properties or array elements, a child
    array of gigabytes, or thousands of nested levels, which hang the host, exhaust its memory
    or overflow the stack. This walks the same format without allocating anything, checks every
    count against the bytes that are left and the nesting against maximumDepth, so a stream that
    passes reads quickly and whole. Any thread; never allocates.
*/
bool isCompleteTreeStream (const void* data, std::size_t size, int maximumDepth = 32) noexcept;
} // namespace tolvan
