#include "host/ScreenDesktop.h"

namespace zendro::host
{
namespace
{
bool isNamedKey (const juce::String& name)
{
    static const juce::StringArray names = [] {
        juce::StringArray n { "return", "enter", "escape", "esc", "tab", "space", "backspace", "delete", "left",
                              "right", "up", "down", "home", "end", "pageup", "pagedown", "insert", "plus", "minus" };

        for (int i = 1; i <= 12; ++i)
            n.add ("f" + juce::String (i));

        return n;
    }();

    return names.contains (name.toLowerCase());
}
} // namespace

bool desktopHasFocusTimes()
{
   #if JUCE_WINDOWS
    return false;
   #else
    return true;
   #endif
}

bool splitKeyName (const juce::String& text, juce::StringArray& modifiers, juce::String& key)
{
    auto rest = text;

    if (text.endsWith ("+"))
    {
        key = "+";
        rest = text.dropLastCharacters (1);

        if (rest.isNotEmpty() && ! rest.endsWith ("+"))
            return false;

        rest = rest.dropLastCharacters (1);
    }
    else if (text.contains ("+"))
    {
        key = text.fromLastOccurrenceOf ("+", false, false);
        rest = text.upToLastOccurrenceOf ("+", false, false);
    }
    else
    {
        key = text;
        rest = {};
    }

    juce::StringArray parts;

    if (rest.isNotEmpty())
        parts.addTokens (rest, "+", {});

    static const juce::StringArray known { "ctrl", "control", "shift", "alt", "super", "meta" };

    for (const auto& part : parts)
    {
        if (! known.contains (part.toLowerCase()))
            return false;

        modifiers.add (part.toLowerCase());
    }

    return key.isNotEmpty();
}

bool ScreenDesktop::isKnownKey (const juce::String& name)
{
    juce::StringArray modifiers;
    juce::String key;
    return splitKeyName (name, modifiers, key) && (key.length() == 1 || isNamedKey (key));
}
} // namespace zendro::host
