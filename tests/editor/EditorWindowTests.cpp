// The plug-in window: its size from the stored scale, the scale it stores, the layout and
// painting of the main component at every allowed size, and the host's control query.

#include "editor/EditorTestHelpers.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <limits>
#include <thread>

namespace
{
using zendro::test::OpenEditor;
using zendro::test::probe;

const juce::Colour panel { 0xFFDC2626 }, header { 0xFFB91C1C }, curveStroke { 0xFFFECACA };

/** True when actual lies nearer to a than to b (a stroke that covers part of its pixel). */
bool nearerTo (juce::Colour actual, juce::Colour a, juce::Colour b)
{
    auto distance = [] (juce::Colour x, juce::Colour y)
    {
        return std::abs (x.getRed() - y.getRed()) + std::abs (x.getGreen() - y.getGreen()) + std::abs (x.getBlue() - y.getBlue());
    };

    return distance (actual, a) < distance (actual, b);
}

double storedScale (TolvanAudioProcessor& processor)
{
    return (double) processor.getParameterManager().getStateProperty (StateIds::scaleFactor, -1.0);
}
} // namespace

TEST_CASE ("The window opens at the size the stored scale gives, clamped, with unusable values read safely",
           "[editor][window][scale]")
{
    struct Case { const char* what; juce::var stored; int side; };
    const auto inf = std::numeric_limits<double>::infinity();
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    const auto c = GENERATE_COPY (values<Case> ({
        { "missing", juce::var(), 600 },
        { "1.5", 1.5, 900 },
        { "2.0 (above the largest)", 2.0, 900 },
        { "0.5 (below the smallest)", 0.5, 450 },
        { "1.25", 1.25, 750 },
        { "text that is not a number (converts to 0)", "large", 450 },
        { "+infinity", inf, 600 },
        { "-infinity", -inf, 600 },
        { "NaN", nan, 600 },
    }));
    CAPTURE (c.what);

    zendro::test::initialiseJuce();
    TolvanAudioProcessor processor;

    if (! c.stored.isVoid())
        processor.getParameterManager().setStateProperty (StateIds::scaleFactor, c.stored);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    REQUIRE (dynamic_cast<TolvanAudioProcessorEditor*> (editor.get()) != nullptr);
    CHECK (editor->getWidth() == c.side);
    CHECK (editor->getHeight() == c.side);
    CHECK (storedScale (processor) == Approx (c.side / 600.0));
}

TEST_CASE ("A restored state with a non-finite scale opens the editor at 600 px", "[editor][window][scale]")
{
    zendro::test::initialiseJuce();
    TolvanAudioProcessor source;
    source.getParameterManager().setStateProperty (StateIds::scaleFactor, std::numeric_limits<double>::infinity());
    juce::MemoryBlock state;
    source.getStateInformation (state);

    TolvanAudioProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    std::unique_ptr<juce::AudioProcessorEditor> editor (restored.createEditorIfNeeded());
    CHECK (editor->getWidth() == 600);
    CHECK (editor->getHeight() == 600);
}

TEST_CASE ("Resizing stores the scale, scales the main component from the height and fills the rest black",
           "[editor][window][scale]")
{
    OpenEditor f;

    f.editor->setSize (750, 750);
    CHECK (storedScale (f.processor) == Approx (1.25));
    CHECK (f.main().getBounds() == juce::Rectangle<int> (0, 0, 600, 600));
    CHECK (f.main().getTransform().mat00 == Approx (1.25f));

    // A host that ignores the aspect ratio: the height decides, black fills the right.
    f.editor->setSize (800, 600);
    CHECK (storedScale (f.processor) == Approx (1.0));
    const auto image = f.snapshot();
    REQUIRE (image.getWidth() == 800);
    CHECK (image.getPixelAt (700, 300).toDisplayString (true) == juce::Colours::black.toDisplayString (true));
    CHECK (image.getPixelAt (590, 590).getARGB() != juce::Colours::black.getARGB());

    // Beyond the limits the scale stays inside them.
    f.editor->setSize (1200, 1200);
    CHECK (storedScale (f.processor) == Approx (1.5));

    // The constrainer the host and the corner grip resize through.
    auto* constrainer = f.editor->getConstrainer();
    CHECK (constrainer->getMinimumWidth() == 450);
    CHECK (constrainer->getMaximumWidth() == 900);
    CHECK (constrainer->getFixedAspectRatio() == Approx (1.0));
    CHECK (f.editor->isResizable());
}

TEST_CASE ("The editor stores its scale under the state lock a host's state save holds", "[editor][window][scale][threads]")
{
    OpenEditor f;
    std::atomic<bool> holding { false }, released { false };

    std::thread host ([&] {
        const juce::ScopedLock lock (f.processor.getParameterManager().getStateLock());
        holding = true;
        juce::Thread::sleep (50);
        released = true;
    });

    while (! holding)
        std::this_thread::yield();

    // With the lock held elsewhere, the store can only finish after the release.
    f.editor->setSize (900, 900);
    CHECK (released.load());
    host.join();
    CHECK (storedScale (f.processor) == Approx (1.5));
}

TEST_CASE ("The panel, header, band, connectors and frequency display sit where the layout puts them at 450, 600 and 900 px",
           "[editor][layout][rendering]")
{
    const auto side = GENERATE (450, 600, 900);
    CAPTURE (side);
    const auto s = (float) side / 600.0f;

    OpenEditor f (side);
    zendro::test::pumpMessages (50);
    const auto image = f.snapshot();
    zendro::test::saveRendering (image, "editor-" + juce::String (side));

    REQUIRE (image.getWidth() == side);

    // Header strip below the preset box, band beside DEEP, open panel.
    CHECK (zendro::test::isNear (probe (image, 300, 44, s), header));
    CHECK (zendro::test::isNear (probe (image, 4, 270, s), header));
    CHECK (zendro::test::isNear (probe (image, 4, 300, s), panel));
    CHECK (zendro::test::isNear (probe (image, 10, 530, s), panel));

    // Connector strokes between the knobs, beside BYPASS and beside AUTO MATCH; the panel just
    // above each.
    for (auto [x, y] : { std::pair { 190.0f, 430.5f }, { 400.0f, 430.5f }, { 225.0f, 580.5f }, { 375.0f, 580.5f },
                         { 220.0f, 330.5f }, { 380.0f, 330.5f } })
    {
        CAPTURE (x, y);
        CHECK (nearerTo (probe (image, x, y, s), header, panel));
        CHECK (zendro::test::isNear (probe (image, x, y - 4.0f, s), panel));
    }

    // The knobs: body at each centre, rim near the edge of each disk.
    const juce::Colour knobBody { 0xFFB91C1C }, knobRim { 0xFFEF4444 };

    for (auto centre : { 96.0f, 300.0f, 504.0f })
    {
        CAPTURE (centre);
        CHECK (zendro::test::isNear (probe (image, centre, 410, s), knobBody, 6));
        CHECK (nearerTo (probe (image, centre - 59, 428, s), knobRim, panel));
        CHECK (nearerTo (probe (image, centre + 59, 428, s), knobRim, panel));
    }

    // The display: its ground above the curve, the Focus curve at 0 dB (y 85.5 of the display)
    // in the 342 Hz column (x 250) at the default focus, and the curve's fill under it.
    CHECK (zendro::test::isNear (probe (image, 150, 60, s), header));
    const auto onCurve = probe (image, 250, 48 + 85.5f, s);
    CHECK (onCurve.getGreen() > 0x50);
    CHECK (zendro::test::isNear (probe (image, 250, 48 + 75, s), header));
    const auto underCurve = probe (image, 250, 48 + 160, s);
    CHECK (underCurve.getGreen() > header.getGreen());
    CHECK (underCurve.getGreen() < 0x50);
}

TEST_CASE ("The host's control query answers with the parameter a control or its parent is bound to",
           "[editor][window][host]")
{
    OpenEditor f;
    auto& manager = f.processor.getParameterManager();

    juce::Component bound, child, hidden, unbound;
    tolvan::setAttachedParameterId (bound, ParameterIds::push);
    bound.addChildComponent (child);
    tolvan::setAttachedParameterId (hidden, ParameterIds::help);

    const auto pushIndex = manager.getParameter (ParameterIds::push)->getParameterIndex();
    CHECK (f.editor->getControlParameterIndex (bound) == pushIndex);
    CHECK (f.editor->getControlParameterIndex (child) == pushIndex);
    CHECK (f.editor->getControlParameterIndex (hidden) == -1);
    CHECK (f.editor->getControlParameterIndex (unbound) == -1);
}
