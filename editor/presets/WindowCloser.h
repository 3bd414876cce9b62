#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tolvan
{
/** An invisible click catcher laid over the editor below the preset browser while the browser is
    open: the first press hides the catcher, then calls onClose (which hides the browser), and
    never reaches the controls below. */
class WindowCloser : public juce::Component
{
public:
    WindowCloser() = default;

    void mouseDown (const juce::MouseEvent&) override;

    std::function<void()> onClose;

private:
    JUCE_DECLARE_NON_COPYABLE (WindowCloser)
};
} // namespace tolvan
