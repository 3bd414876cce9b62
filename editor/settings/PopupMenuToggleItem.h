#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A settings-menu row that switches one setting on and off: the title on the left, a tick on the
    right while on. A click toggles it and keeps the menu open. Message thread only. */
class PopupMenuToggleItem : public juce::PopupMenu::CustomComponent
{
public:
    PopupMenuToggleItem (const juce::String& title, bool initialState, std::function<void (bool)> onChangeToUse);

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void resized() override;

    /** Sets the state; when it changes, repaints and calls onChange. */
    void setState (bool newState);
    bool getState() const noexcept { return rowButton.ticked; }

    /** Called with the new state after each toggle. */
    std::function<void (bool)> onChange;

    /** Draws a tick centred at (x, y). */
    static void drawTick (juce::Graphics& g, float x, float y);

private:
    class RowButton : public juce::Button
    {
    public:
        explicit RowButton (const juce::String& title);
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

        bool ticked = false;
    };

    void toggle();

    RowButton rowButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PopupMenuToggleItem)
};
