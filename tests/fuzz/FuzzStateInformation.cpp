// Fuzz target: bytes a host hands to setStateInformation (a saved project, possibly damaged or
// written by something else).

#include "fuzz/FuzzSupport.h"

using namespace zendro::fuzz;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& processor = getProcessor();
    auto& manager = processor.getParameterManager();
    const auto length = (int) juce::jmin (size, (std::size_t) std::numeric_limits<int>::max());

    restoreBaseline();
    const auto before = saveState();
    const auto accepted = manager.setStateInformation (data, length);
    const auto after = saveState();

    // Bad data leaves the current state exactly as it was.
    if (! accepted)
        checkSameState (after, before, "a refused state changed the plug-in");

    checkValuesInRange();

    // What the plug-in saves after any restore is a state it takes back unchanged.
    check (manager.setStateInformation (after.getData(), (int) after.getSize()), "the plug-in refused its own state");
    checkSameState (saveState(), after, "the plug-in's own state does not restore to itself");

    // The host's entry point, on the message thread, applies the same bytes at once.
    restoreBaseline();
    processor.setStateInformation (data, length);
    checkSameState (saveState(), after, "the processor's restore differs from the manager's");
    return 0;
}
