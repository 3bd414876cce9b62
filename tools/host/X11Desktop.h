#pragma once

#include "host/ScreenDesktop.h"

namespace zendro::host
{
/** The desktop of an X server: the pointer and keys through the XTest extension, window
    contents through XGetImage, and the list of top-level windows.

    openX11() (which ScreenDesktop::open() calls) must come before anything else in the process
    talks to X (it calls XInitThreads) and
    makes a bare server (Xvfb without a window manager) usable: it installs an X error handler
    that does not exit and creates the window-manager atoms that JUCE asks about, which nothing
    else creates there. Window IDs are X Window values.
*/
class X11Desktop : public ScreenDesktop
{
public:
    /** Null with a message when there is no display or no XTest extension. */
    static std::unique_ptr<X11Desktop> openX11 (juce::String& error);
    ~X11Desktop() override;

    juce::Rectangle<int> getScreenBounds() const override;
    juce::Rectangle<int> getWindowBounds (unsigned long long window) const override;
    bool grabScreen (juce::Rectangle<int> rootArea, juce::Image& image, juce::String& error) const override;
    std::vector<TopLevelWindow> getTopLevelWindows() const override;

    void movePointer (juce::Point<int> rootPosition) override;
    void pressButton (int button, bool down) override;
    bool pressKey (const juce::String& name) override;
    void typeCharacter (juce::juce_wchar character) override;
    void endTyping() override;
    void flush() override;
    void setMapped (unsigned long long window, bool mapped) override;
    void takeFocusAsHostForLastPress() override;

private:
    struct Connection;

    explicit X11Desktop (std::unique_ptr<Connection>);
    void tapKeysym (unsigned long keysym, bool withShift);
    unsigned long getServerTime();

    std::unique_ptr<Connection> connection;
};
} // namespace zendro::host
