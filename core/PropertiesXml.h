#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace tolvan::PropertiesXml
{
using Values = std::vector<std::pair<juce::String, juce::String>>;

/** Reads the XML that juce::PropertiesFile writes: a root element PROPERTIES whose VALUE
    children carry a name and a val attribute (a value held as child elements instead is taken
    as their text). Other elements are skipped; a later value of a name replaces an earlier one.
    False, with values untouched, for anything that is not such a document in UTF-8.

    juce::XmlDocument is not used: it grows a string by one reallocation for every entity it
    decodes, so its time grows with the square of the entities in one value, which a file of
    paths joined by "&#10;" makes large. This reader's time grows with the text's length only. */
bool read (const char* text, size_t numBytes, Values& values);

/** A document juce::PropertiesFile reads as these values, every value as an attribute,
    characters escaped as JUCE escapes them (JUCE's own writer also wraps long tags). */
juce::MemoryBlock write (const Values& values);
} // namespace tolvan::PropertiesXml
