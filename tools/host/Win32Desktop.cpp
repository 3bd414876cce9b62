#include "host/ScreenDesktop.h"

#include <windows.h>

#include <algorithm>

namespace zendro::host
{
namespace
{
/** The desktop of a Windows session: the pointer and keys through SendInput, which Windows
    delivers as it delivers a real pointer's and keyboard's input, pixels from the screen's device
    context (so child windows, menus and alerts on top count), and the list of top-level windows
    from EnumWindows. Window IDs are HWND values. */
class Win32Desktop : public ScreenDesktop
{
public:
    juce::Rectangle<int> getScreenBounds() const override
    {
        return { 0, 0, ::GetSystemMetrics (SM_CXSCREEN), ::GetSystemMetrics (SM_CYSCREEN) };
    }

    juce::Rectangle<int> getWindowBounds (unsigned long long window) const override
    {
        const auto hwnd = toHwnd (window);
        RECT client {};

        if (hwnd == nullptr || ! ::IsWindow (hwnd) || ! ::IsWindowVisible (hwnd) || ! ::GetClientRect (hwnd, &client))
            return {};

        POINT origin { 0, 0 };
        ::ClientToScreen (hwnd, &origin);
        return { (int) origin.x, (int) origin.y, (int) (client.right - client.left), (int) (client.bottom - client.top) };
    }

    bool grabScreen (juce::Rectangle<int> screenArea, juce::Image& image, juce::String& error) const override
    {
        const auto area = screenArea.getIntersection (getScreenBounds());

        if (area.isEmpty())
        {
            error = "nothing of that area is on the screen";
            return false;
        }

        const auto screen = ::GetDC (nullptr);
        const auto memory = ::CreateCompatibleDC (screen);

        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof (info.bmiHeader);
        info.bmiHeader.biWidth = area.getWidth();
        info.bmiHeader.biHeight = -area.getHeight(); // top row first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        const auto bitmap = ::CreateDIBSection (screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        bool copied = false;

        if (bitmap != nullptr && bits != nullptr)
        {
            const auto previous = ::SelectObject (memory, bitmap);
            copied = ::BitBlt (memory, 0, 0, area.getWidth(), area.getHeight(), screen, area.getX(), area.getY(),
                               SRCCOPY | CAPTUREBLT) != 0;
            ::GdiFlush();

            if (copied)
            {
                image = juce::Image (juce::Image::ARGB, area.getWidth(), area.getHeight(), false);
                juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
                const auto* source = static_cast<const juce::uint8*> (bits);

                for (int y = 0; y < area.getHeight(); ++y)
                {
                    for (int x = 0; x < area.getWidth(); ++x)
                    {
                        const auto* p = source + ((size_t) y * (size_t) area.getWidth() + (size_t) x) * 4;
                        pixels.setPixelColour (x, y, juce::Colour (p[2], p[1], p[0], (juce::uint8) 0xff));
                    }
                }
            }

            ::SelectObject (memory, previous);
        }

        if (bitmap != nullptr)
            ::DeleteObject (bitmap);

        ::DeleteDC (memory);
        ::ReleaseDC (nullptr, screen);

        if (! copied)
            error = "BitBlt from the screen failed";

        return copied;
    }

    std::vector<TopLevelWindow> getTopLevelWindows() const override
    {
        std::vector<TopLevelWindow> windows;

        // EnumWindows lists top-level windows from the top of the stacking order down.
        ::EnumWindows (
            [] (HWND hwnd, LPARAM context) -> BOOL
            {
                auto& list = *reinterpret_cast<std::vector<TopLevelWindow>*> (context);
                RECT r {};

                if (! ::IsWindowVisible (hwnd) || ! ::GetWindowRect (hwnd, &r) || r.right <= r.left || r.bottom <= r.top)
                    return TRUE;

                // Windows kept outside the screen (Wine's and a shell's own) are not seen by anybody.
                const juce::Rectangle<int> bounds { (int) r.left, (int) r.top, (int) (r.right - r.left), (int) (r.bottom - r.top) };
                const juce::Rectangle<int> screen { 0, 0, ::GetSystemMetrics (SM_CXSCREEN), ::GetSystemMetrics (SM_CYSCREEN) };

                if (! bounds.intersects (screen))
                    return TRUE;

                wchar_t title[512] = {};
                ::GetWindowTextW (hwnd, title, (int) std::size (title));
                list.push_back ({ (unsigned long long) (juce::pointer_sized_uint) hwnd, bounds, juce::String (title) });
                return TRUE;
            },
            reinterpret_cast<LPARAM> (&windows));

        std::reverse (windows.begin(), windows.end());
        return windows;
    }

    void setMapped (unsigned long long window, bool mapped) override
    {
        if (const auto hwnd = toHwnd (window))
            ::ShowWindow (hwnd, mapped ? SW_SHOWNOACTIVATE : SW_HIDE);
    }

    //==============================================================================
    void movePointer (juce::Point<int> position) override
    {
        // Absolute positions run from 0 to 65535 over the primary screen.
        const auto screen = getScreenBounds();
        INPUT input {};
        input.type = INPUT_MOUSE;
        input.mi.dx = (LONG) std::lround ((position.x + 0.5) * 65536.0 / juce::jmax (1, screen.getWidth()));
        input.mi.dy = (LONG) std::lround ((position.y + 0.5) * 65536.0 / juce::jmax (1, screen.getHeight()));
        input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        ::SendInput (1, &input, sizeof (INPUT));
        ::SetCursorPos (position.x, position.y);
    }

    void pressButton (int button, bool down) override
    {
        INPUT input {};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = button == 3 ? (down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP)
                         : button == 2 ? (down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP)
                                       : (down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP);
        ::SendInput (1, &input, sizeof (INPUT));
    }

    bool pressKey (const juce::String& name) override
    {
        juce::StringArray modifiers;
        juce::String key;

        if (! isKnownKey (name) || ! splitKeyName (name, modifiers, key))
            return false;

        std::vector<WORD> held;

        for (const auto& m : modifiers)
            held.push_back (m == "shift" ? VK_SHIFT : m == "alt" ? VK_MENU : (m == "super" || m == "meta") ? VK_LWIN : VK_CONTROL);

        for (auto vk : held)
            sendVirtualKey (vk, true);

        if (key.length() == 1)
            typeCharacter (key[0]);
        else
            tapVirtualKey (virtualKeyOf (*findNamedKey (key)), false);

        for (auto vk = held.rbegin(); vk != held.rend(); ++vk)
            sendVirtualKey (*vk, false);

        return true;
    }

    void typeCharacter (juce::juce_wchar character) override
    {
        if (character == '\n' || character == '\r')
            return tapVirtualKey (VK_RETURN, false);

        // A character of the keyboard layout goes as its key, as a user types it (the window
        // sees WM_KEYDOWN and WM_CHAR); anything else as a Unicode packet, as an input method
        // sends it.
        if (character < 0x10000)
        {
            const auto scan = ::VkKeyScanW ((WCHAR) character);

            if (scan != -1 && (HIBYTE (scan) & ~1) == 0)
                return tapVirtualKey ((WORD) LOBYTE (scan), (HIBYTE (scan) & 1) != 0);
        }

        // No key of the layout carries it: the window gets the character message that an
        // input method's composition ends with, UTF-16 units one by one, as Windows sends them.
        const auto target = ::GetFocus();

        if (target == nullptr)
            return;

        auto post = [target] (unsigned unit) { ::PostMessageW (target, WM_CHAR, (WPARAM) unit, 1); };

        if (character >= 0x10000)
        {
            const auto c = (unsigned) character - 0x10000;
            post (0xd800 + (c >> 10));
            post (0xdc00 + (c & 0x3ff));
        }
        else
        {
            post ((unsigned) character);
        }
    }

    void endTyping() override {}

    void flush() override
    {
        // SendInput queues synchronously; the window handles its messages when the caller's
        // message loop runs.
    }

private:
    static HWND toHwnd (unsigned long long window) { return (HWND) (juce::pointer_sized_uint) window; }

    static WORD virtualKeyOf (NamedKey key)
    {
        switch (key.kind)
        {
            case NamedKey::returnKey: return VK_RETURN;
            case NamedKey::escape:    return VK_ESCAPE;
            case NamedKey::tab:       return VK_TAB;
            case NamedKey::space:     return VK_SPACE;
            case NamedKey::backspace: return VK_BACK;
            case NamedKey::deleteKey: return VK_DELETE;
            case NamedKey::left:      return VK_LEFT;
            case NamedKey::right:     return VK_RIGHT;
            case NamedKey::up:        return VK_UP;
            case NamedKey::down:      return VK_DOWN;
            case NamedKey::home:      return VK_HOME;
            case NamedKey::end:       return VK_END;
            case NamedKey::pageUp:    return VK_PRIOR;
            case NamedKey::pageDown:  return VK_NEXT;
            case NamedKey::insert:    return VK_INSERT;
            case NamedKey::plus:      return VK_OEM_PLUS;
            case NamedKey::minus:     return VK_OEM_MINUS;
            case NamedKey::function:  return (WORD) (VK_F1 + key.number - 1);
        }

        return 0;
    }

    static bool isExtended (WORD vk)
    {
        switch (vk)
        {
            case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: case VK_HOME: case VK_END:
            case VK_PRIOR: case VK_NEXT: case VK_INSERT: case VK_DELETE:
                return true;
            default:
                return false;
        }
    }

    static void sendVirtualKey (WORD vk, bool down)
    {
        INPUT input {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.wScan = (WORD) ::MapVirtualKeyW (vk, MAPVK_VK_TO_VSC);
        input.ki.dwFlags = (down ? 0 : KEYEVENTF_KEYUP) | (isExtended (vk) ? KEYEVENTF_EXTENDEDKEY : 0);
        ::SendInput (1, &input, sizeof (INPUT));
    }

    static void tapVirtualKey (WORD vk, bool withShift)
    {
        if (vk == 0)
            return;

        if (withShift)
            sendVirtualKey (VK_SHIFT, true);

        sendVirtualKey (vk, true);
        sendVirtualKey (vk, false);

        if (withShift)
            sendVirtualKey (VK_SHIFT, false);
    }
};
} // namespace

std::unique_ptr<ScreenDesktop> ScreenDesktop::open (juce::String& error)
{
    // Windows DAWs draw at the display's own resolution (per-monitor DPI aware) and tell a
    // plug-in the scale of its monitor. JUCE makes a program DPI aware, and reads the monitors'
    // resolutions at all, only when it is an application of its own (a JUCEApplication): this
    // tool is one in all but its entry point, so it says so. Nothing ever calls the function.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

    if (::GetSystemMetrics (SM_CXSCREEN) <= 0)
    {
        error = "there is no screen to open the editor on";
        return nullptr;
    }

    return std::make_unique<Win32Desktop>();
}
} // namespace zendro::host
