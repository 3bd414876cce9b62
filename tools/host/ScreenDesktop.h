#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <optional>
#include <vector>

namespace zendro::host
{
/** What a user at the screen does and sees, for the editor command: the pointer and keys,
    what the screen shows, and the list of top-level windows. One implementation per platform:
    X11Desktop (the XTest extension and XGetImage) and Win32Desktop (SendInput and the screen's
    device context).

    open() must come before anything else in the process talks to the window system. Window IDs
    are the native handles of top-level windows (an X Window, an HWND). All calls belong to one
    thread, the message thread.
*/
class ScreenDesktop
{
public:
    struct TopLevelWindow
    {
        unsigned long long id = 0;
        juce::Rectangle<int> bounds;
        juce::String title;
    };

    /** This platform's desktop; null with a message when there is no display to drive. */
    static std::unique_ptr<ScreenDesktop> open (juce::String& error);

    /** Whether a key name is one pressKey() knows: return, escape, tab, space, backspace,
        delete, left, right, up, down, home, end, pageup, pagedown, insert, f1 to f12, plus,
        minus, or one character, after modifiers (ctrl, shift, alt, super) joined with "+". */
    static bool isKnownKey (const juce::String& name);

    virtual ~ScreenDesktop() = default;

    virtual juce::Rectangle<int> getScreenBounds() const = 0;

    /** The window's area in screen coordinates, wherever a window manager placed it (asked of the
        window system each time); empty when it is not on the screen (not mapped, or not yet
        framed by a window manager). */
    virtual juce::Rectangle<int> getWindowBounds (unsigned long long window) const = 0;

    /** The window's area as the screen shows it: its child windows, and whatever lies on top
        of it (menus, alerts). False with a message when it is not wholly on the screen. */
    bool grab (unsigned long long window, juce::Image& image, juce::String& error) const;

    /** What the screen shows in this area of screen coordinates (the part on the screen). */
    virtual bool grabScreen (juce::Rectangle<int> area, juce::Image& image, juce::String& error) const = 0;

    /** The visible top-level windows with some part on the screen, in stacking order, bottom
        first. A window that a window manager framed is reported as the framed window, with the
        frame's bounds. */
    virtual std::vector<TopLevelWindow> getTopLevelWindows() const = 0;

    /** Shows or hides a window behind JUCE's back, as a host's toolkit hides the window that
        holds a plug-in's editor: the window's JUCE component still counts itself visible. */
    virtual void setMapped (unsigned long long window, bool mapped) = 0;

    //==============================================================================
    virtual void movePointer (juce::Point<int> screenPosition) = 0;
    /** 1 left, 2 middle, 3 right. */
    virtual void pressButton (int button, bool down) = 0;

    /** Presses and releases a key given as NAME or MOD+...+NAME (see isKnownKey()). Returns
        false for a name it does not know. */
    virtual bool pressKey (const juce::String& name) = 0;

    /** Types one character as a keyboard would, with shift when it needs it. A character that
        no key carries may borrow resources (a spare key code) until endTyping(). */
    virtual void typeCharacter (juce::juce_wchar character) = 0;
    /** Gives back what typeCharacter() borrowed. */
    virtual void endTyping() = 0;

    virtual void flush() = 0;

    /** Moves the keyboard focus to a window of the host's own, asking the window system with the
        time of the last button press, as a host does that answers a window manager's focus change
        for a click (X11: WM_TAKE_FOCUS, answered by XSetInputFocus with the click's time). A
        request like that which reaches the server after the editor's own for the click must lose
        to it. Only X has such time stamps (see desktopHasFocusTimes()); elsewhere nothing happens. */
    virtual void takeFocusAsHostForLastPress() {}
};

/** Whether this platform's desktop implements ScreenDesktop::takeFocusAsHostForLastPress(). */
bool desktopHasFocusTimes();

/** Splits MOD+...+NAME into lower-case modifier names and the key; false when a modifier is not
    one of ctrl, control, shift, alt, super, meta or the key is empty. A "+" at the end is the
    plus key ("+", "ctrl++"). Whether the key itself is known is not checked here. */
bool splitKeyName (const juce::String& text, juce::StringArray& modifiers, juce::String& key);

/** A key that pressKey() knows by name (beside single characters), for each platform to map to
    its own key codes. */
struct NamedKey
{
    enum Kind
    {
        returnKey, escape, tab, space, backspace, deleteKey, left, right, up, down, home, end, pageUp, pageDown,
        insert, plus, minus, function
    };

    Kind kind;
    /** For a function key: 1 to 12. */
    int number = 0;
};

/** The key a name stands for, in any case ("enter" and "esc" also name Return and Escape); none
    when it names no key (see ScreenDesktop::isKnownKey()). */
std::optional<NamedKey> findNamedKey (const juce::String& name);
} // namespace zendro::host
