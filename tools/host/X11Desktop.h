#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

namespace zendro::host
{
/** The tool's own connection to the X server, for what a user at the screen does and sees: the
    pointer and keys through the XTest extension, window contents through XGetImage, and the list
    of top-level windows.

    open() must come before anything else in the process talks to X (it calls XInitThreads) and
    makes a bare server (Xvfb without a window manager) usable: it installs an X error handler
    that does not exit and creates the window-manager atoms that JUCE asks about, which nothing
    else creates there. Window IDs are X Window values. All calls belong to one thread.
*/
class X11Desktop
{
public:
    struct TopLevelWindow
    {
        unsigned long id = 0;
        juce::Rectangle<int> bounds;
        juce::String title;
    };

    /** Null with a message when there is no display or no XTest extension. */
    static std::unique_ptr<X11Desktop> open (juce::String& error);
    ~X11Desktop();

    juce::Rectangle<int> getScreenBounds() const;

    /** The window's area in root-window coordinates; empty when it is not there. */
    juce::Rectangle<int> getWindowBounds (unsigned long window) const;

    /** The window's area as the screen shows it: its child windows, and whatever lies on top
        of it (menus, alerts). */
    bool grab (unsigned long window, juce::Image& image, juce::String& error) const;

    /** What the screen shows in this area of root-window coordinates (the part on the screen). */
    bool grabScreen (juce::Rectangle<int> rootArea, juce::Image& image, juce::String& error) const;

    /** The mapped top-level windows in stacking order, bottom first. A window that a window
        manager framed is reported as the framed window, with the frame's bounds. */
    std::vector<TopLevelWindow> getTopLevelWindows() const;

    //==============================================================================
    void movePointer (juce::Point<int> rootPosition);
    /** 1 left, 2 middle, 3 right. */
    void pressButton (int button, bool down);

    /** Presses and releases a key given as NAME or MOD+...+NAME (modifiers ctrl, shift, alt,
        super). Names: return, escape, tab, space, backspace, delete, left, right, up, down, home,
        end, pageup, pagedown, insert, f1 to f12, plus, minus, or one character. Returns false
        for a name it does not know. */
    bool pressKey (const juce::String& name);

    /** Whether a key name is one pressKey() knows. */
    static bool isKnownKey (const juce::String& name);

    /** Types one character as a keyboard would, with shift when it needs it; a character that no
        key carries is given a spare key code until endTyping(). */
    void typeCharacter (juce::juce_wchar character);
    /** Gives back the key codes typeCharacter() borrowed. */
    void endTyping();

    void flush();

    /** Maps or unmaps a window behind JUCE's back, as a host's toolkit hides the window that holds
        a plug-in's editor: the window's JUCE component still counts itself visible. */
    void setMapped (unsigned long window, bool mapped);

private:
    struct Connection;

    explicit X11Desktop (std::unique_ptr<Connection>);
    void tapKeysym (unsigned long keysym, bool withShift);

    std::unique_ptr<Connection> connection;
};
} // namespace zendro::host
