/*
 * Shows the alert on a live display, pumps the message queue so it can open, then finds its window
 * by scanning the desktop's components and checks its title and button count.
 */
#include "widgets/framework/PreferencesWriteErrorAlert.h"
#include "widgets/WidgetTestHelpers.h"
#include "support/BareXDisplay.h"

#include <catch2/catch.hpp>

TEST_CASE ("The preferences write-error alert opens without waiting, with its title and one button", "[widgets][preferences]")
{
    if (! zendro::test::prepareBareXDisplay())
    {
        zendro::test::skipUnderCTest ("no display: the alert window cannot open here");
        WARN ("no display: the alert window cannot open here");
        return;
    }

    zendro::test::initialiseJuce();

    // Returns at once: the alert is asynchronous.
    tolvan::showPreferencesWriteErrorAlert ("/x/prefs.settings");
    zendro::test::pumpMessages (50);

    juce::AlertWindow* alert = nullptr;

    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* a = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
            alert = a;

    REQUIRE (alert != nullptr);
    CHECK (alert->getName() == "File Write Error");
    CHECK (alert->getNumButtons() == 1);
    // Nobody will click the button, so the modal state is ended here; the following pump lets the
    // dismissal be delivered before the next test.
    alert->exitModalState (0);
    zendro::test::pumpMessages (50);
}
