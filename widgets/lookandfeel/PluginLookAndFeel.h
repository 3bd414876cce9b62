#pragma once

#include "widgets/lookandfeel/TolvanLookAndFeel.h"

/** The product's look-and-feel: the framework palette repainted in red, the colours of the
    widgets only the product uses, JUCE's popup-menu and alert-window colours, popup menus drawn as
    a rounded panel without border or shadow in the house font, and an optional forced cursor.

    The editor installs one on its window and as the desktop default; the settings menu has its
    own with the pointing-hand cursor forced and right-aligned items. Set rightAlignMenuItems and
    the cursor override right after construction, before attaching it to anything. */
class PluginLookAndFeel : public tolvan::TolvanLookAndFeel
{
public:
    PluginLookAndFeel();
    ~PluginLookAndFeel() override;

    /** Popup-menu items are laid out right-aligned, sub-menu arrows pointing left. */
    bool rightAlignMenuItems = false;

    /** Forces cursor on every component that uses this look-and-feel; cannot be cleared. */
    void setMouseCursorOverride (juce::MouseCursor cursor);

    juce::MouseCursor getMouseCursorFor (juce::Component& component) override;

    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    int getMenuWindowFlags() override;
    int getPopupMenuBorderSize() override;

    /** A menu shown inside a parent component is painted by the parent's window, so it is drawn
        over what lies beneath it: JUCE marks it opaque when the desktop has no compositor, which
        would leave the corners outside the rounded panel unpainted. */
    void preparePopupMenuWindow (juce::Component& newWindow) override;

private:
    juce::MouseCursor cursorOverride { juce::MouseCursor::NormalCursor };
    bool hasCursorOverride = false;

    JUCE_DECLARE_NON_COPYABLE (PluginLookAndFeel)
};
