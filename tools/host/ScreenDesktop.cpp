/*
 * Holds the parts of the desktop that need no window system calls: reading key names and checking
 * a window's place before a grab. splitKeyName() separates the modifiers from the key and
 * findNamedKey() looks the key up; isKnownKey() joins the two. grab() takes its area from
 * getWindowBounds() and leaves the pixels to the platform's grabScreen().
 */
#include "host/ScreenDesktop.h"

#include <map>

namespace zendro::host
{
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
        // For "ctrl++" the key is "+" and rest becomes "ctrl+", whose joining "+" is dropped
        // below. For "+" alone rest is empty. "ctrl+" leaves "ctrl", which has no joining "+", so
        // it is refused.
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

        // Modifiers are appended, so the caller should pass an empty array; on a false result it
        // may already hold some.
        modifiers.add (part.toLowerCase());
    }

    return key.isNotEmpty();
}

std::optional<NamedKey> findNamedKey (const juce::String& name)
{
    // Built once, on the first call. The names are lower case because the lookup lowers its
    // argument.
    static const std::map<juce::String, NamedKey> keys = [] {
        using K = NamedKey;
        std::map<juce::String, NamedKey> k {
            { "return", { K::returnKey } }, { "enter", { K::returnKey } }, { "escape", { K::escape } }, { "esc", { K::escape } },
            { "tab", { K::tab } },          { "space", { K::space } },     { "backspace", { K::backspace } },
            { "delete", { K::deleteKey } }, { "left", { K::left } },       { "right", { K::right } },
            { "up", { K::up } },            { "down", { K::down } },       { "home", { K::home } },
            { "end", { K::end } },          { "pageup", { K::pageUp } },   { "pagedown", { K::pageDown } },
            { "insert", { K::insert } },    { "plus", { K::plus } },       { "minus", { K::minus } },
        };

        for (int i = 1; i <= 12; ++i)
            k["f" + juce::String (i)] = { K::function, i };

        return k;
    }();

    const auto found = keys.find (name.toLowerCase());
    return found != keys.end() ? std::optional<NamedKey> (found->second) : std::nullopt;
}

bool ScreenDesktop::grab (unsigned long long window, juce::Image& image, juce::String& error) const
{
    const auto area = getWindowBounds (window);

    if (area.isEmpty())
    {
        error = "the window is not on the screen";
        return false;
    }

    // grabScreen() clips its area to the screen, so without this check a window partly outside
    // would give a smaller image and no error.
    if (! getScreenBounds().contains (area))
    {
       #if JUCE_WINDOWS
        error = "the window does not fit on the screen: give the display a larger screen";
       #else
        error = "the window does not fit on the screen: give the X server a larger screen";
       #endif
        return false;
    }

    return grabScreen (area, image, error);
}

bool ScreenDesktop::isKnownKey (const juce::String& name)
{
    juce::StringArray modifiers;
    juce::String key;
    // Any single character passes, even one without a name in the table.
    return splitKeyName (name, modifiers, key) && (key.length() == 1 || findNamedKey (key).has_value());
}
} // namespace zendro::host
