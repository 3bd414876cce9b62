/*
 * Cleans and shortens preset names by what their UTF-8 form costs in bytes, and joins a finished
 * name to a folder. makeStem runs the others in a fixed order: it drops characters first and cuts
 * afterwards, so removed characters use up none of the byte budget.
 */
#include "core/PresetFileNames.h"

namespace tolvan::PresetFileNames
{
namespace
{
bool isDropped (juce::juce_wchar c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f)    // C0, DEL, C1
           || (c >= 0x202a && c <= 0x202e)         // embeddings and overrides
           || (c >= 0x2066 && c <= 0x2069);        // isolates
}

} // namespace

juce::String cutToBytes (const juce::String& text, int maxBytes)
{
    size_t bytes = 0;
    int characters = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        // Counts UTF-8 bytes whatever encoding the string uses in memory: with maxBytes 4, "aéé"
        // adds up to 1, 3, then 5, so the result is "aé".
        const auto next = bytes + juce::CharPointer_UTF8::getBytesRequiredFor (*p);

        if (next > (size_t) maxBytes)
            return text.substring (0, characters);

        bytes = next;
        ++characters;
    }

    return text;
}

juce::String withoutInvisibles (const juce::String& presetName)
{
    juce::String kept;
    kept.preallocateBytes (presetName.getNumBytesAsUTF8());

    for (auto p = presetName.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isDropped (*p))
            kept << juce::String::charToString (*p);

    return kept.trim();
}

juce::String makeStem (const juce::String& presetName)
{
    // The characters juce::File::createLegalFileName removes, without its cut at 128
    // characters, which refuses long names of many bytes and allows more bytes than fit.
    const auto legal = withoutInvisibles (presetName).removeCharacters ("\"#@,;:<>*^|?\\/");
    // Trimmed again because the cut can land just after a space.
    auto stem = cutToBytes (legal.trim(), maximumStemBytes).trimEnd();

    // Also true for an empty stem, so both cases give the empty string.
    if (stem.containsOnly ("."))
        return {};

    return stem;
}

juce::File childFile (const juce::File& folder, const juce::String& name)
{
    jassert (! name.containsAnyOf ("/\\") && name.isNotEmpty());
    return juce::File (juce::File::addTrailingSeparator (folder.getFullPathName()) + name);
}
} // namespace tolvan::PresetFileNames
