#include "editor/RepaintPacer.h"

namespace
{
constexpr int paceHz = 60;
/** A display refreshes at least 24 times a second; a gap of this long means no blanks come. */
constexpr double blankTimeoutMs = 250.0;
} // namespace

RepaintPacer::RepaintPacer (juce::Component& editor)
    : vBlank (&editor, [this] { lastBlankMs = juce::Time::getMillisecondCounterHiRes(); })
{
    lastBlankMs = juce::Time::getMillisecondCounterHiRes();
    startTimerHz (paceHz);
}

RepaintPacer::~RepaintPacer()
{
    stopTimer();
}

void RepaintPacer::timerCallback()
{
    if (juce::Time::getMillisecondCounterHiRes() - lastBlankMs <= blankTimeoutMs)
        return;

    // Every peer of this copy of JUCE belongs to the plug-in.
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            peer->performAnyPendingRepaintsNow();
}
