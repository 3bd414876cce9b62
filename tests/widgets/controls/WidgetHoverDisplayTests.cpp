// Hover visuals follow the desktop's real mouse sources, so these run in a real window under
// the X server (Xvfb in CI) with the pointer moved through XTest, as a user's mouse would.

#include "resources/EditorIcons.h"
#include "support/BareXDisplay.h"
#include "widgets/BoundWidgetTestHelpers.h"
#include "widgets/controls/HelpToggleButton.h"
#include "widgets/controls/HorizontalSlider.h"
#include "widgets/controls/LogoComponent.h"
#include "widgets/controls/ParameterLabel.h"
#include "widgets/lookandfeel/PluginLookAndFeel.h"
#include "widgets/controls/SegmentedChoice.h"
#include "widgets/controls/SliderAttachedLabel.h"
#include "widgets/controls/TextToggleButton.h"
#include "widgets/controls/TooltipWindowComponent.h"
#include "widgets/WidgetTestHelpers.h"

#include <catch2/catch.hpp>

#include <functional>

using namespace zendro::test;

namespace
{
/** The widgets in a window on the editor's red, under the product look-and-feel. */
struct WidgetWindow : ProcessorFixture
{
    struct Ground : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFFDC2626)); }
    };

    WidgetWindow()
    {
        window.setLookAndFeel (&product);

        for (auto* c : std::initializer_list<juce::Component*> { &label, &choice, &help, &bypass, &slider, &logo })
            window.addAndMakeVisible (c);

        window.addChildComponent (tooltips);
        label.setBounds (10, 10, 70, 22);
        choice.setBounds (100, 10, 150, 24);
        help.setBounds (270, 10, 30, 30);
        bypass.setBounds (310, 10, 80, 40);
        slider.setBounds (10, 60, 216, 32);
        sliderLabel.setBounds (10, 92, 216, 16);
        window.addAndMakeVisible (sliderLabel);
        logo.setBounds (240, 60, 140, 30);
        logo.setDrawable (juce::Drawable::createFromImageData (EditorIcons::editorLogoSvg, (size_t) EditorIcons::editorLogoSvgSize));
        help.setTooltip ("HELP : Shows what each control does.");
        choice.setTooltip ("HARMONICS TYPE : The character of the saturation.");
        manager().setValue (ParameterIds::ceiling, -3.0f);
        manager().setValue (ParameterIds::focus, 70.0f);

        window.setBounds (100, 100, 400, 200);
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
        pumpMessages (200);
    }

    ~WidgetWindow()
    {
        window.removeFromDesktop();
        window.setLookAndFeel (nullptr);
    }

    /** Moves the real pointer to a point of the window and lets the events arrive: JUCE knows
        the component under it, and the repaints that follow are done. */
    void pointAt (juce::Point<int> local, int extraWaitMs = 60)
    {
        const auto screen = window.localPointToGlobal (local);
        auto* expected = window.getComponentAt (local);
        auto arrived = [&] {
            const auto mouse = juce::Desktop::getInstance().getMainMouseSource();
            return mouse.getScreenPosition().roundToInt() == screen && mouse.getComponentUnderMouse() == expected;
        };

        // A loaded X server may drop a motion: come from a pixel beside the point and try again.
        for (int attempt = 0; attempt < 5 && ! arrived(); ++attempt)
        {
            moveRealPointer (screen.x - 1, screen.y);
            pumpMessages (20);
            moveRealPointer (screen.x, screen.y);
            waitUntil (arrived, 600);
        }

        pumpMessages (extraWaitMs);
    }

    /** Runs the message loop until the condition holds, for at most timeoutMs (a loaded machine
        delivers late); false if it never did. */
    static bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 3000)
    {
        for (int waited = 0; waited < timeoutMs; waited += 10)
        {
            if (condition())
                return true;

            pumpMessages (10);
        }

        return condition();
    }

    juce::Image snapshot() { return window.createComponentSnapshot (window.getLocalBounds()); }

    PluginLookAndFeel product;
    Ground window;
    tolvan::ParameterLabel label { manager(), ParameterIds::ceiling };
    tolvan::SegmentedChoice choice { manager(), ParameterIds::harmonicsType };
    tolvan::HelpToggleButton help { manager(), ParameterIds::help };
    tolvan::TextToggleButton bypass { manager(), ParameterIds::power, "BYPASS" };
    tolvan::HorizontalSlider slider { manager(), ParameterIds::focus, "FOCUS" };
    tolvan::SliderAttachedLabel sliderLabel { slider };
    tolvan::LogoComponent logo;
    tolvan::TooltipWindowComponent tooltips;
};

const juce::Point<int> away (395, 195);
} // namespace

TEST_CASE ("Under the real pointer each widget shows its hover state, and only there", "[widgets][display]")
{
    if (! prepareBareXDisplay() || ! moveRealPointer (0, 0))
    {
        skipUnderCTest ("no display: the hover test needs one (it runs under Xvfb in CI)");
        WARN ("no display: the hover test needs one (it runs under Xvfb in CI)");
        return;
    }

    WidgetWindow w;

    struct Probe
    {
        const char* name;
        juce::Point<int> pointer; // where the pointer goes
        juce::Point<int> pixel;   // where the hover shows
    };

    const Probe probes[] = {
        { "parameter-label", { 70, 21 }, { 18, 21 } },       // the white highlight inside the pill
        { "segmented-choice", { 110, 22 }, { 108, 22 } },    // the tint on GRIT (PURE is selected)
        { "help-button", { 285, 25 }, { 272, 12 } },         // the hover background
        { "text-button", { 350, 30 }, { 350, 13 } },         // the ring above the pill
        { "horizontal-slider", { 100, 76 }, { 100, 69 } },   // the halo above the track
    };

    w.pointAt (away);
    const auto before = w.snapshot();
    saveRendering (before, "widgets-in-window");

    for (const auto& p : probes)
    {
        INFO (p.name);
        w.pointAt (p.pointer);
        const auto over = w.snapshot();
        auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
        INFO ("under the pointer: " << (under != nullptr ? typeid (*under).name() : "nothing") << ", over it: "
              << (under != nullptr && under->isMouseOver() ? "yes" : "no") << ", at "
              << juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().toString());
        saveRendering (over, juce::String ("hovered-") + p.name);
        CHECK (over.getPixelAt (p.pixel.x, p.pixel.y) != before.getPixelAt (p.pixel.x, p.pixel.y));

        // Every other probe's pixel is as it was.
        for (const auto& other : probes)
            if (&other != &p)
                CHECK (over.getPixelAt (other.pixel.x, other.pixel.y) == before.getPixelAt (other.pixel.x, other.pixel.y));
    }

    // The help button turns lighter red when hovered off, keeps its on colour when on.
    w.pointAt ({ 285, 25 });
    CHECK (isNear (w.snapshot().getPixelAt (272, 12), juce::Colour (0xFFEF4444), 2));
    w.help.setToggleState (true, juce::sendNotificationSync);
    pumpMessages (50);
    CHECK (isNear (w.snapshot().getPixelAt (272, 12), juce::Colour (0xFF991B1B), 2));
    w.help.setToggleState (false, juce::sendNotificationSync);

    // Over the slider its label shows the value; away again, the name.
    w.pointAt ({ 100, 76 });
    CHECK (w.sliderLabel.getText() == w.manager().getParamData (ParameterIds::focus).floatToText (70.0f, 100));
    w.pointAt (away);
    CHECK (WidgetWindow::waitUntil ([&w] { return w.sliderLabel.getText() == "FOCUS"; }));
    CHECK (w.snapshot().getPixelAt (18, 21) == before.getPixelAt (18, 21));
}

TEST_CASE ("The help button's tip appears after the delay with tips switched off, other tips wait for the switch",
           "[widgets][display][tooltip]")
{
    if (! prepareBareXDisplay() || ! moveRealPointer (0, 0))
    {
        skipUnderCTest ("no display: the tooltip test needs one (it runs under Xvfb in CI)");
        WARN ("no display: the tooltip test needs one (it runs under Xvfb in CI)");
        return;
    }

    WidgetWindow w;
    w.pointAt (away);

    const auto start = juce::Time::getMillisecondCounter();
    w.pointAt ({ 285, 25 });
    REQUIRE (WidgetWindow::waitUntil ([&w] { return w.tooltips.isVisible(); }));
    CHECK (juce::Time::getMillisecondCounter() - start >= 700); // not before the delay
    CHECK (w.tooltips.getWidth() == 206);
    // Kept inside the window: the pointer is 285 from the left of 400, so the tip ends at the edge.
    CHECK (w.tooltips.getRight() == 400);
    saveRendering (w.snapshot(), "tooltip-in-window");

    w.pointAt (away);
    CHECK (WidgetWindow::waitUntil ([&w] { return ! w.tooltips.isVisible(); }));

    // The choice's tip only once tips are switched on.
    w.pointAt ({ 200, 22 }, 1200);
    CHECK_FALSE (w.tooltips.isVisible());
    w.tooltips.setTooltipsEnabled (true);
    w.pointAt ({ 205, 22 });
    CHECK (WidgetWindow::waitUntil ([&w] { return w.tooltips.isVisible(); }));
    w.pointAt (away);
}
