/*
 * Drives an X display over a connection of its own: XTest injects pointer, button and key events,
 * XGetImage reads the root window, and queries of the window tree find what is on the screen.
 * openX11() prepares the Connection that the other methods share. For a key press, parseKey()
 * checks the name first, then typeCharacter() or tapKeysym() sends the key. A character without a
 * usable key gets a spare key code, which stays recorded in the Connection until endTyping()
 * clears it. Input is followed by flush(), which waits until the server has handled the requests.
 */
#include "host/X11Desktop.h"

// After JUCE: Xlib's macros (None, Bool, Status...) would otherwise reach JUCE's headers.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <map>

namespace zendro::host
{
struct X11Desktop::Connection
{
    ~Connection()
    {
        // Closing the connection also makes the server destroy the clock and hostFocus windows, so
        // they need no clean-up of their own.
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* display = nullptr;
    Window root = 0;
    /** Key codes lent to characters that no key carries, and the first of them still free. */
    std::vector<KeyCode> spareKeyCodes;
    // An index into spareKeyCodes; the codes before it are lent out and listed in borrowed.
    size_t nextSpare = 0;
    std::map<KeySym, KeyCode> borrowed;
    /** An unmapped window whose property changes tell the server's time, and a window standing
        for a host's own focus window (made when first needed). */
    Window clock = 0, hostFocus = 0;
    /** The server's time just before the last button press (not later than the press's). */
    unsigned long lastPressTime = 0;
};

namespace
{
int ignoreXError (Display*, XErrorEvent*)
{
    // A bare server answers JUCE's questions about a window manager with errors; none of them
    // is a reason to end the program, which is what Xlib's own handler does.
    return 0;
}

// Lists the key codes that have no keysym at any level, so that lending them out takes no key away
// from the layout. The result is empty when the server returns no mapping.
std::vector<KeyCode> findSpareKeyCodes (Display* display)
{
    int first = 0, last = 0, perCode = 0;
    XDisplayKeycodes (display, &first, &last);
    auto* map = XGetKeyboardMapping (display, (KeyCode) first, last - first + 1, &perCode);
    std::vector<KeyCode> spare;

    for (int code = first; code <= last && map != nullptr; ++code)
    {
        bool empty = true;

        // The table holds perCode keysyms for each key code in turn. With first 8 and perCode 7,
        // the entries of code 10 start at (10 - 8) * 7 = 14.
        for (int level = 0; level < perCode; ++level)
            empty = empty && map[(code - first) * perCode + level] == NoSymbol;

        if (empty)
            spare.push_back ((KeyCode) code);
    }

    if (map != nullptr)
        XFree (map);

    return spare;
}

/** The keysym of a key known by name. */
KeySym keysymOf (NamedKey key)
{
    switch (key.kind)
    {
        case NamedKey::returnKey: return XK_Return;
        case NamedKey::escape:    return XK_Escape;
        case NamedKey::tab:       return XK_Tab;
        case NamedKey::space:     return XK_space;
        case NamedKey::backspace: return XK_BackSpace;
        case NamedKey::deleteKey: return XK_Delete;
        case NamedKey::left:      return XK_Left;
        case NamedKey::right:     return XK_Right;
        case NamedKey::up:        return XK_Up;
        case NamedKey::down:      return XK_Down;
        case NamedKey::home:      return XK_Home;
        case NamedKey::end:       return XK_End;
        case NamedKey::pageUp:    return XK_Page_Up;
        case NamedKey::pageDown:  return XK_Page_Down;
        case NamedKey::insert:    return XK_Insert;
        case NamedKey::plus:      return XK_plus;
        case NamedKey::minus:     return XK_minus;
        // The keysyms of the function keys are consecutive, so number 5 gives XK_F1 + 4, which is
        // XK_F5.
        case NamedKey::function:  return (KeySym) (XK_F1 + key.number - 1);
    }

    return NoSymbol;
}

// Expects a lower-case name, as splitKeyName() delivers it.
KeySym keysymOfModifier (const juce::String& name)
{
    static const std::map<juce::String, KeySym> keys {
        { "ctrl", XK_Control_L }, { "control", XK_Control_L }, { "shift", XK_Shift_L },
        { "alt", XK_Alt_L },      { "super", XK_Super_L },     { "meta", XK_Super_L },
    };

    const auto found = keys.find (name);
    return found != keys.end() ? found->second : NoSymbol;
}

KeySym keysymOfCharacter (juce::juce_wchar c)
{
    if (c == '\n' || c == '\r')
        return XK_Return;

    if (c == '\t')
        return XK_Tab;

    // Latin-1 keysyms are the code points; everything else has a keysym of its code point.
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff))
        return (KeySym) c;

    // X reserves this range for Unicode: the euro sign, U+20AC, becomes 0x010020ac.
    return (KeySym) (0x01000000 | (unsigned) c);
}

/** The keysym of one key name (without modifiers), or NoSymbol. A single character stands for
    itself. */
KeySym keysymOfName (const juce::String& name)
{
    if (name.length() == 1)
        return keysymOfCharacter (name[0]);

    const auto key = findNamedKey (name);
    return key.has_value() ? keysymOf (*key) : NoSymbol;
}

/** MOD+...+NAME as keysyms; false when a modifier or the key is unknown. */
bool parseKey (const juce::String& text, std::vector<KeySym>& modifiers, juce::String& key)
{
    juce::StringArray names;

    if (! splitKeyName (text, names, key))
        return false;

    // splitKeyName() lets through only names that keysymOfModifier() has in its table, so NoSymbol
    // never gets into the list. A modifier added to one must be added to the other.
    for (const auto& name : names)
        modifiers.push_back (keysymOfModifier (name));

    return keysymOfName (key) != NoSymbol;
}

// Reads a property as text; empty when the window or the property is missing, or when its type is
// neither of the two handled below.
juce::String readTextProperty (Display* display, Window window, Atom property)
{
    const auto utf8 = XInternAtom (display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;

    // The length counts 32-bit units, so at most 4096 * 4 = 16384 bytes are read. A missing
    // property still returns Success, but with no data, hence the second test.
    if (XGetWindowProperty (display, window, property, 0, 4096, False, AnyPropertyType, &type, &format, &count, &remaining, &data)
            != Success
        || data == nullptr)
        return {};

    juce::String text;

    // JUCE writes UTF-8 (typed UTF8_STRING); other clients may write Latin-1 (STRING).
    if (format == 8 && type == XA_STRING)
    {
        for (unsigned long i = 0; i < count; ++i)
            text += (juce::juce_wchar) data[i];
    }
    else if (format == 8 && type == utf8)
    {
        text = juce::String::fromUTF8 ((const char*) data, (int) count);
    }

    XFree (data);
    return text;
}

juce::String readWindowTitle (Display* display, Window window)
{
    // _NET_WM_NAME is the UTF-8 title; WM_NAME is the older property, used by clients that set no
    // other.
    const auto title = readTextProperty (display, window, XInternAtom (display, "_NET_WM_NAME", False));
    return title.isNotEmpty() ? title : readTextProperty (display, window, XA_WM_NAME);
}

bool hasProperty (Display* display, Window window, Atom property)
{
    int count = 0;
    auto* properties = XListProperties (display, window, &count);
    bool found = false;

    for (int i = 0; i < count; ++i)
        found = found || properties[i] == property;

    if (properties != nullptr)
        XFree (properties);

    return found;
}

/** The client inside a window manager's frame: the first descendant with WM_STATE. */
Window findClient (Display* display, Window window, Atom wmState, int depth = 0)
{
    // The depth limit bounds the number of server round trips: windows down to four levels below
    // the start are tested, but those at the fourth are not searched further.
    if (hasProperty (display, window, wmState) || depth > 3)
        return window;

    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window client = 0;

    if (XQueryTree (display, window, &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count && client == 0; ++i)
        {
            const auto inner = findClient (display, children[i], wmState, depth + 1);

            // findClient() returns the window it was given when it finds nothing, so the result
            // has to be tested again before it counts as a client.
            if (hasProperty (display, inner, wmState))
                client = inner;
        }

        if (children != nullptr)
            XFree (children);
    }

    // Without a window manager no window may carry WM_STATE; the window itself then stands for the
    // client.
    return client != 0 ? client : window;
}

int shiftOfMask (unsigned long mask)
{
    // Counts the zero bits below the mask: 0xff0000 gives 16. A zero mask gives 0 rather than an
    // endless loop.
    int shift = 0;

    while (mask != 0 && (mask & 1) == 0)
    {
        mask >>= 1;
        ++shift;
    }

    return shift;
}

/** One colour channel scaled to 8 bits. */
juce::uint8 channel (unsigned long pixel, unsigned long mask)
{
    // Without this a mask of 0 would make maximum 0 and the division below fail.
    if (mask == 0)
        return 0;

    const auto shift = shiftOfMask (mask);
    const auto maximum = mask >> shift;
    // Scales by the channel's own maximum, so 16-bit screens work too. With mask 0xf800 the shift
    // is 11 and the maximum 31; pixel 0x8000 holds 16, which becomes 16 * 255 / 31 = 131.
    return (juce::uint8) (((pixel & mask) >> shift) * 255 / maximum);
}
} // namespace

//==============================================================================
std::unique_ptr<ScreenDesktop> ScreenDesktop::open (juce::String& error)
{
    return X11Desktop::openX11 (error);
}

std::unique_ptr<X11Desktop> X11Desktop::openX11 (juce::String& error)
{
    // Has to come before any other Xlib call in the process, or Xlib's locking is not set up for
    // use from several threads.
    XInitThreads();
    // The handler applies to the whole process, so it also covers errors on JUCE's connection. A
    // failed request in this code shows only in its return value.
    XSetErrorHandler (ignoreXError);

    auto connection = std::make_unique<Connection>();
    connection->display = XOpenDisplay (nullptr);

    if (connection->display == nullptr)
    {
        error = "cannot open the X display (DISPLAY is \"" + juce::SystemStats::getEnvironmentVariable ("DISPLAY", {})
                + "\"); run under xvfb-run -a";
        // From here on an early return closes the display, as the Connection owns it.
        return nullptr;
    }

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;

    if (! XTestQueryExtension (connection->display, &eventBase, &errorBase, &major, &minor))
    {
        error = "the X server has no XTest extension";
        return nullptr;
    }

    // Created here, they exist for as long as this connection stays open.
    for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                        "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_NAME",
                        "UTF8_STRING", "_NET_FRAME_EXTENTS", "_NET_ACTIVE_WINDOW", "_MOTIF_WM_HINTS" })
        XInternAtom (connection->display, name, False);

    connection->root = DefaultRootWindow (connection->display);
    // Taken once, before anything is borrowed; a later scan would miss the codes already lent out.
    connection->spareKeyCodes = findSpareKeyCodes (connection->display);
    XSync (connection->display, False);
    return std::unique_ptr<X11Desktop> (new X11Desktop (std::move (connection)));
}

X11Desktop::X11Desktop (std::unique_ptr<Connection> c) : connection (std::move (c))
{
}

X11Desktop::~X11Desktop()
{
    // The keyboard mapping belongs to the server and outlives this connection, so borrowed codes
    // are given back while the connection is still open.
    endTyping();
}

void X11Desktop::setMapped (unsigned long long window, bool mapped)
{
    if (mapped)
        XMapWindow (connection->display, (Window) window);
    else
        XUnmapWindow (connection->display, (Window) window);

    // Waits until the server has carried out the request, so that a query made next, even on
    // another connection, sees the new state.
    XSync (connection->display, False);
}

void X11Desktop::flush()
{
    XSync (connection->display, False);
}

juce::Rectangle<int> X11Desktop::getScreenBounds() const
{
    auto* screen = DefaultScreenOfDisplay (connection->display);
    return { 0, 0, WidthOfScreen (screen), HeightOfScreen (screen) };
}

juce::Rectangle<int> X11Desktop::getWindowBounds (unsigned long long window) const
{
    XWindowAttributes attributes {};

    // Under a window manager a window is mapped only once the manager has framed it.
    if (XGetWindowAttributes (connection->display, (Window) window, &attributes) == 0 || attributes.map_state != IsViewable)
        return {};

    int x = 0, y = 0;
    Window child = 0;
    // The x and y in the attributes are relative to the parent, which may be a window manager's
    // frame. Translating the window's own origin to the root gives its place on the screen.
    XTranslateCoordinates (connection->display, (Window) window, connection->root, 0, 0, &x, &y, &child);
    return { x, y, attributes.width, attributes.height };
}

bool X11Desktop::grabScreen (juce::Rectangle<int> rootArea, juce::Image& image, juce::String& error) const
{
    // Read from the screen rather than from a window: a window's own contents are undefined
    // where another window covers it, and what covers it (a menu, an alert) is what a user sees.
    const auto area = rootArea.getIntersection (getScreenBounds());

    if (area.isEmpty())
    {
        error = "nothing of that area is on the screen";
        return false;
    }

    // XGetImage refuses an area that reaches outside the root window, so it gets the clipped one.
    // The image can therefore be smaller than rootArea, with its top left corner at that of the
    // clipped area.
    auto* ximage = XGetImage (connection->display, connection->root, area.getX(), area.getY(), (unsigned) area.getWidth(),
                              (unsigned) area.getHeight(), AllPlanes, ZPixmap);

    if (ximage == nullptr)
    {
        error = "XGetImage failed";
        return false;
    }

    XWindowAttributes rootAttributes {};
    XGetWindowAttributes (connection->display, connection->root, &rootAttributes);
    // The masks of the root's visual tell where red, green and blue lie in a pixel value; they
    // differ with the screen's depth.
    const auto* visual = rootAttributes.visual;
    image = juce::Image (juce::Image::ARGB, area.getWidth(), area.getHeight(), false);

    {
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < area.getHeight(); ++y)
        {
            for (int x = 0; x < area.getWidth(); ++x)
            {
                // XGetPixel takes care of the image's byte order and bits per pixel, which reading
                // the data directly would have to do by hand.
                const auto p = XGetPixel (ximage, x, y);
                pixels.setPixelColour (x, y, juce::Colour (channel (p, visual->red_mask), channel (p, visual->green_mask),
                                                           channel (p, visual->blue_mask), (juce::uint8) 0xff));
            }
        }
    }

    XDestroyImage (ximage);
    return true;
}

std::vector<X11Desktop::TopLevelWindow> X11Desktop::getTopLevelWindows() const
{
    auto* display = connection->display;
    const auto wmState = XInternAtom (display, "WM_STATE", False);
    std::vector<TopLevelWindow> windows;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    // XQueryTree lists children from the bottom of the stack to the top, so the loop keeps the
    // order that callers expect.
    if (XQueryTree (display, connection->root, &root, &parent, &children, &count) == 0)
        return windows;

    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes {};

        // A window may vanish between the two queries; its attributes then cannot be read and it
        // is skipped. InputOnly windows have no pixels to show.
        if (XGetWindowAttributes (display, children[i], &attributes) == 0 || attributes.map_state != IsViewable
            || attributes.c_class == InputOnly)
            continue;

        // A window manager keeps windows of its own mapped outside the screen (openbox's
        // "Openbox" at -100, -100): nobody sees them.
        const auto bounds = getWindowBounds (children[i]);

        if (! bounds.intersects (getScreenBounds()))
            continue;

        // The root's child may be a frame. The ID and title come from the client inside it, while
        // the bounds stay those of the frame.
        const auto client = findClient (display, children[i], wmState);
        windows.push_back ({ (unsigned long long) client, bounds, readWindowTitle (display, client) });
    }

    if (children != nullptr)
        XFree (children);

    return windows;
}

//==============================================================================
void X11Desktop::movePointer (juce::Point<int> rootPosition)
{
    // Screen -1 means the one the pointer is on. The last argument of the XTest calls is a delay
    // in milliseconds; CurrentTime is 0, so the event goes out at once.
    XTestFakeMotionEvent (connection->display, -1, rootPosition.x, rootPosition.y, CurrentTime);
    flush();
}

void X11Desktop::pressButton (int button, bool down)
{
    // Must be read before the event is sent: a time read afterwards could be later than the
    // press's, and takeFocusAsHostForLastPress() would then win over a request made with the
    // click's own time.
    if (down)
        connection->lastPressTime = getServerTime();

    XTestFakeButtonEvent (connection->display, (unsigned) button, down ? True : False, CurrentTime);
    flush();
}

// Gets the server's clock by changing a property on a window of its own and reading the time stamp
// of the event that reports the change.
unsigned long X11Desktop::getServerTime()
{
    auto* display = connection->display;

    if (connection->clock == 0)
    {
        XSetWindowAttributes attributes {};
        // Without this mask the server would not report the change, and XWindowEvent() below would
        // wait forever.
        attributes.event_mask = PropertyChangeMask;
        connection->clock = XCreateWindow (display, connection->root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                                           CopyFromParent, CWEventMask, &attributes);
    }

    // A zero-length append changes nothing; the server reports it stamped with its time.
    const auto atom = XInternAtom (display, "ZENDRO_HOST_CLOCK", False);
    unsigned char nothing = 0;
    XChangeProperty (display, connection->clock, atom, XA_STRING, 8, PropModeAppend, &nothing, 0);
    XEvent event;
    // Sends the pending requests and blocks until the event arrives. It takes only property events
    // of the clock window out of the queue and leaves the others.
    XWindowEvent (display, connection->clock, PropertyChangeMask, &event);
    return event.xproperty.time;
}

void X11Desktop::takeFocusAsHostForLastPress()
{
    auto* display = connection->display;

    if (connection->hostFocus == 0)
    {
        // Off the screen and out of the window manager's hands, as a host's focus window is.
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        connection->hostFocus = XCreateWindow (display, connection->root, -10, -10, 1, 1, 0, CopyFromParent,
                                               InputOnly, CopyFromParent, CWOverrideRedirect, &attributes);
        // X gives the focus only to a viewable window, so this one has to be mapped, though nobody
        // sees it. The sync makes sure it is before the focus request.
        XMapWindow (display, connection->hostFocus);
        XSync (display, False);
    }

    // The server ignores a request whose time is earlier than that of the last focus change. If
    // the editor took the focus at time 1005 and lastPressTime is 1000, the editor keeps it.
    // Before the first press the time is 0, which X reads as CurrentTime.
    XSetInputFocus (display, connection->hostFocus, RevertToPointerRoot, connection->lastPressTime);
    flush();
}

bool X11Desktop::pressKey (const juce::String& name)
{
    std::vector<KeySym> modifiers;
    juce::String key;

    // The whole name is checked before the first event, so an unknown key leaves no modifier held
    // down.
    if (! parseKey (name, modifiers, key))
        return false;

    auto* display = connection->display;

    for (auto m : modifiers)
        XTestFakeKeyEvent (display, XKeysymToKeycode (display, m), True, CurrentTime);

    // A single character goes the way of typed text, so it can get shift or a spare key code.
    // "ctrl+a" sends Control down, a down, a up, Control up.
    if (key.length() == 1)
        typeCharacter (key[0]);
    else
        tapKeysym (keysymOfName (key), false);

    // Released in reverse order, as nested keys are; a modifier left down would change whatever is
    // typed next.
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m)
        XTestFakeKeyEvent (display, XKeysymToKeycode (display, *m), False, CurrentTime);

    flush();
    return true;
}

void X11Desktop::typeCharacter (juce::juce_wchar character)
{
    auto* display = connection->display;
    const auto keysym = keysymOfCharacter (character);
    const auto code = XKeysymToKeycode (display, keysym);

    // Level 0 is the key alone and level 1 the key with shift. On a US layout "a" matches here and
    // "A" matches the next test, both with the same key code. A character found only at a higher
    // level matches neither and is borrowed.
    if (code != 0 && XkbKeycodeToKeysym (display, code, 0, 0) == keysym)
        return tapKeysym (keysym, false);

    if (code != 0 && XkbKeycodeToKeysym (display, code, 0, 1) == keysym)
        return tapKeysym (keysym, true);

    // A character typed again before endTyping() reuses its code, so a text needs one spare code
    // for each different borrowed character, not for each keystroke.
    if (connection->borrowed.count (keysym) == 0)
    {
        // With no spare code left the character is dropped without an error.
        if (connection->nextSpare >= connection->spareKeyCodes.size())
            return;

        // The mapping stays until endTyping(): a client that reads the key event after the
        // mapping changed back would see a different character.
        auto spare = connection->spareKeyCodes[connection->nextSpare++];
        // The same keysym at both levels, so the character comes out the same with shift held.
        KeySym symbols[] = { keysym, keysym };
        XChangeKeyboardMapping (display, spare, 2, symbols, 1);
        XSync (display, False);
        connection->borrowed[keysym] = spare;
    }

    tapKeysym (keysym, false);
}

void X11Desktop::tapKeysym (unsigned long keysym, bool withShift)
{
    auto* display = connection->display;
    // Borrowed codes go first: XKeysymToKeycode() could return a key that carries the keysym only
    // at a higher level, or still use the mapping from before the change.
    const auto borrowed = connection->borrowed.find (keysym);
    const auto code = borrowed != connection->borrowed.end() ? borrowed->second : XKeysymToKeycode (display, keysym);
    const auto shift = XKeysymToKeycode (display, XK_Shift_L);

    // No key carries the keysym, so nothing is sent, not even shift.
    if (code == 0)
        return;

    if (withShift)
        XTestFakeKeyEvent (display, shift, True, CurrentTime);

    XTestFakeKeyEvent (display, code, True, CurrentTime);
    XTestFakeKeyEvent (display, code, False, CurrentTime);

    if (withShift)
        XTestFakeKeyEvent (display, shift, False, CurrentTime);

    flush();
}

void X11Desktop::endTyping()
{
    for (auto& entry : connection->borrowed)
    {
        // Empties the code again, which is how findSpareKeyCodes() found it.
        KeySym none[] = { NoSymbol, NoSymbol };
        XChangeKeyboardMapping (connection->display, entry.second, 2, none, 1);
    }

    connection->borrowed.clear();
    // All codes are free again, so the next text starts from the first one. Call this only after
    // the receiving window has handled its key events.
    connection->nextSpare = 0;
    flush();
}
} // namespace zendro::host
