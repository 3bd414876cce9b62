#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A settings-menu row that steps one setting through its choices: the title on the left, the
    current choice between a previous and a next arrow on the right. Arrow clicks keep the menu
    open; without wrap-around the arrow at either end is disabled. Message thread only. */
class PopupMenuChoiceItem : public juce::PopupMenu::CustomComponent
{
public:
    PopupMenuChoiceItem (const juce::String& title, const juce::StringArray& choices, int initialIndex,
                         std::function<void (int)> onChangeToUse, bool wrapAround);

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    /** Steps by -1 or +1; calls onChange when the choice changes. */
    void step (int delta);
    void setSelectedIndex (int index);
    int getSelectedIndex() const noexcept { return selectedIndex; }

    /** Called with the new index. */
    std::function<void (int)> onChange;

    class ChevronButton : public juce::Button
    {
    public:
        explicit ChevronButton (bool pointsToNext);
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

        const bool direction;
    };

    ChevronButton& getPreviousButton() noexcept { return previousButton; }
    ChevronButton& getNextButton() noexcept     { return nextButton; }

private:
    void select (int index);
    void updateButtonStates();

    juce::String name;
    juce::StringArray choices;
    int selectedIndex = 0;
    bool wrapAround = false;
    ChevronButton previousButton { false }, nextButton { true };
    juce::Rectangle<int> nameArea, valueArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PopupMenuChoiceItem)
};
