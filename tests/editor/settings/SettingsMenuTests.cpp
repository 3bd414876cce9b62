// The settings menu behind the gear: its rows, one host gesture per change, and closing the
// editor while it is open.

#include "editor/EditorTestHelpers.h"
#include "editor/settings/PopupMenuChoiceItem.h"
#include "editor/settings/PopupMenuToggleItem.h"
#include "support/BareXDisplay.h"

#include <catch2/catch.hpp>

namespace
{
/** Everything the host hears from its parameters, in order. */
struct HostLog : juce::AudioProcessorParameter::Listener
{
    explicit HostLog (juce::AudioProcessor& p) : processor (p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }

    ~HostLog() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }

    void parameterValueChanged (int index, float) override { events.add ("value " + idOf (index)); }
    void parameterGestureChanged (int index, bool starting) override { events.add ((starting ? "begin " : "end ") + idOf (index)); }

    juce::String idOf (int index) const
    {
        if (auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]))
            return p->paramID;

        return {};
    }

    juce::AudioProcessor& processor;
    juce::StringArray events;
};

template <typename Row>
juce::Array<Row*> findRows (juce::Component& root)
{
    juce::Array<Row*> rows;
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        if (auto* row = dynamic_cast<Row*> (&c))
            rows.add (row);

        for (auto* child : c.getChildren())
            visit (*child);
    };
    visit (root);
    return rows;
}

juce::Button* findButton (juce::Component& root)
{
    for (auto* child : root.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            return button;

    return nullptr;
}

void click (juce::Button& button)
{
    button.triggerClick();
    zendro::test::pumpMessages (30);
}

/** A menu stays open only while a window of the plug-in has the keyboard focus, as in a host. */
bool showOnDesktop (juce::Component& editor)
{
    if (! zendro::test::prepareBareXDisplay())
    {
        WARN ("no display: the menu is not tested");
        return false;
    }

    editor.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor.setVisible (true);
    editor.toFront (true);
    editor.grabKeyboardFocus();
    zendro::test::pumpMessages (100);
    return true;
}

float valueOf (TolvanAudioProcessor& p, const char* id)
{
    return p.getParameterManager().getValueTreeState().getRawParameterValue (id)->load();
}
} // namespace

TEST_CASE ("The gear opens the settings menu inside the window, and each row change is one host gesture on its parameter",
           "[editor][settings]")
{
    zendro::test::OpenEditor f;
    if (! showOnDesktop (*f.editor))
        return;

    auto& main = f.main();
    REQUIRE_FALSE (main.isSettingsMenuOpen());

    click (main.getSettingsButton());
    REQUIRE (main.isSettingsMenuOpen());

    auto toggles = findRows<PopupMenuToggleItem> (main);
    auto choices = findRows<PopupMenuChoiceItem> (main);
    REQUIRE (toggles.size() == 3);
    REQUIRE (choices.size() == 2);

    // Shown with the stored values: linear phase off, stereo and stereo link on.
    CHECK_FALSE (toggles[0]->getState());
    CHECK (toggles[1]->getState());
    CHECK (toggles[2]->getState());
    CHECK (choices[0]->getSelectedIndex() == 0);
    CHECK (choices[1]->getSelectedIndex() == 1);

    // The gear carries its highlight square while the menu is open.
    const auto withMenu = f.snapshot();
    CHECK (zendro::test::isNear (withMenu.getPixelAt (557, 9), juce::Colour (0xFF991B1B)));

    HostLog log (f.processor);

    struct Step { juce::Button* button; const char* id; float expected; };
    const std::vector<Step> steps {
        { findButton (*toggles[0]), "linearphase", 1.0f },
        { findButton (*toggles[1]), "stereo", 0.0f },
        { findButton (*toggles[2]), "stlink", 0.0f },
        { &choices[0]->getNextButton(), "dither", 1.0f },
        { &choices[1]->getNextButton(), "quality", 2.0f },
    };

    for (const auto& step : steps)
    {
        CAPTURE (step.id);
        REQUIRE (main.isSettingsMenuOpen());
        REQUIRE (step.button != nullptr);
        log.events.clear();
        click (*step.button);
        CHECK (log.events == juce::StringArray { juce::String ("begin ") + step.id, juce::String ("value ") + step.id,
                                                 juce::String ("end ") + step.id });
        CHECK (valueOf (f.processor, step.id) == step.expected);
        // A click in a row never closes the menu.
        CHECK (main.isSettingsMenuOpen());
    }

    juce::PopupMenu::dismissAllActiveMenus();
    zendro::test::pumpMessages (50);
    CHECK_FALSE (main.isSettingsMenuOpen());
    CHECK (findRows<PopupMenuToggleItem> (main).isEmpty());
}

TEST_CASE ("Choice rows stop at the ends without wrap-around and wrap with it", "[editor][settings]")
{
    zendro::test::initialiseJuce();
    juce::Array<int> changes;
    const juce::StringArray dither { "None", "Dither 16 bits", "Dither 24 bits" };
    const juce::StringArray quality { "Draft", "Good", "Excellent", "Pristine" };

    PopupMenuChoiceItem ditherRow ("Dither", dither, 0, [&] (int i) { changes.add (i); }, false);
    CHECK_FALSE (ditherRow.getPreviousButton().isEnabled());
    CHECK (ditherRow.getNextButton().isEnabled());
    ditherRow.step (-1);
    CHECK (changes.isEmpty());
    ditherRow.step (1);
    ditherRow.step (1);
    CHECK (changes == juce::Array<int> { 1, 2 });
    CHECK_FALSE (ditherRow.getNextButton().isEnabled());
    ditherRow.step (1);
    CHECK (changes.size() == 2);

    changes.clear();
    PopupMenuChoiceItem qualityRow ("Quality", quality, 3, [&] (int i) { changes.add (i); }, true);
    CHECK (qualityRow.getNextButton().isEnabled());
    qualityRow.step (1);
    qualityRow.step (-1);
    CHECK (changes == juce::Array<int> { 0, 3 });

    // Out-of-range starts are clamped; an empty list gives a row that does nothing.
    PopupMenuChoiceItem clamped ("Quality", quality, 9, nullptr, false);
    CHECK (clamped.getSelectedIndex() == 3);
    PopupMenuChoiceItem empty ("Empty", {}, 2, [&] (int i) { changes.add (i); }, true);
    empty.step (1);
    empty.setSelectedIndex (1);
    CHECK (changes.size() == 2);
    CHECK_FALSE (empty.getNextButton().isEnabled());
}

TEST_CASE ("The rows draw their state: the tick, the chosen value and a faded arrow at the end", "[editor][settings][rendering]")
{
    zendro::test::initialiseJuce();
    PluginLookAndFeel lnf;
    const juce::StringArray dither { "None", "Dither 16 bits", "Dither 24 bits" };

    PopupMenuToggleItem on ("Stereo Link", true, nullptr), off ("Stereo Link", false, nullptr);
    PopupMenuChoiceItem choice ("Dither", dither, 0, nullptr, false);

    const auto onImage = zendro::test::renderUnderParent (on, lnf, { 0, 0, 288, 30 });
    const auto offImage = zendro::test::renderUnderParent (off, lnf, { 0, 0, 288, 30 });
    const auto choiceImage = zendro::test::renderUnderParent (choice, lnf, { 0, 0, 288, 30 });
    zendro::test::saveRendering (onImage, "settings-toggle-on", juce::Colour (0xFC450A0A));
    zendro::test::saveRendering (choiceImage, "settings-choice-none", juce::Colour (0xFC450A0A));

    // The tick sits in the 21-pixel box at the right end of the row.
    auto inkIn = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        int ink = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                ink += image.getPixelAt (x, y).getAlpha() > 0x80 ? 1 : 0;
        return ink;
    };

    CHECK (inkIn (onImage, { 257, 8, 21, 14 }) > 10);
    CHECK (inkIn (offImage, { 257, 8, 21, 14 }) == 0);
    CHECK (inkIn (onImage, { 10, 5, 100, 20 }) > 20);

    // "None": the value is drawn, the previous arrow faded to 30 %, the next one at full strength.
    CHECK (inkIn (choiceImage, { 148, 3, 106, 24 }) > 20);
    auto strongest = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        int alpha = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                alpha = std::max (alpha, (int) image.getPixelAt (x, y).getAlpha());
        return alpha;
    };
    CHECK (strongest (choiceImage, { 124, 3, 24, 24 }) <= 0x50);
    CHECK (strongest (choiceImage, { 254, 3, 24, 24 }) >= 0xE0);
}

TEST_CASE ("Closing the editor while the settings menu is open dismisses the menu first", "[editor][settings][lifetime]")
{
    zendro::test::OpenEditor f;
    if (! showOnDesktop (*f.editor))
        return;

    click (f.main().getSettingsButton());
    REQUIRE (f.main().isSettingsMenuOpen());

    // The menu's window: the child of the panel that holds the rows, drawing with the menu's
    // look-and-feel, which the panel owns.
    auto rows = findRows<PopupMenuToggleItem> (f.main());
    REQUIRE_FALSE (rows.isEmpty());
    juce::Component* window = rows[0];

    while (window->getParentComponent() != &f.main())
        window = window->getParentComponent();

    juce::Component::SafePointer<juce::Component> menuWindow (window);
    const auto* menuLookAndFeel = &window->getLookAndFeel();

    // Right after the editor is gone, a menu window still waiting for deletion no longer points
    // at the destroyed look-and-feel.
    f.close();
    CHECK ((menuWindow == nullptr || &menuWindow->getLookAndFeel() != menuLookAndFeel));
    zendro::test::pumpMessages (100);

    // No menu window outlives the editor (it would draw with the editor's destroyed look-and-feel).
    CHECK_FALSE (juce::PopupMenu::dismissAllActiveMenus());

    // The menu's window and rows went with it; a new editor opens and runs a menu as before.
    f.open();
    showOnDesktop (*f.editor);
    CHECK_FALSE (f.main().isSettingsMenuOpen());
    click (f.main().getSettingsButton());
    CHECK (f.main().isSettingsMenuOpen());
    CHECK (findRows<PopupMenuToggleItem> (f.main()).size() == 3);
}
