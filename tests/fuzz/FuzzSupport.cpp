/*
 * Holds the one processor the in-process fuzz checks work on and the state it starts from. The
 * first call to getProcessor() or getBaseline() builds both, and LLVMFuzzerInitialize makes that
 * call before an input runs. restoreBaseline() loads the saved bytes back, saveState() captures
 * the current ones, and the check functions compare states or test ranges. A failed check ends in
 * fail(), which prints its reason and aborts the process.
 */
#include "fuzz/FuzzSupport.h"

#include "core/ParameterIds.h"
#include "fuzz/FuzzScratchFolder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zendro::fuzz
{
// The order is part of the text seed format: that target picks an entry with its first byte modulo
// 16, so bytes 2 and 18 both select the input gain. Reordering the list makes stored inputs test
// other parameters.
const char* const parameterIds[16] = { ParameterIds::power,       ParameterIds::hostBypass, ParameterIds::inputGain,
                                       ParameterIds::outputGain,  ParameterIds::focus,      ParameterIds::push,
                                       ParameterIds::harmonics,   ParameterIds::dimension,  ParameterIds::harmonicsType,
                                       ParameterIds::ceiling,     ParameterIds::linearPhase, ParameterIds::dither,
                                       ParameterIds::quality,     ParameterIds::stereo,     ParameterIds::stereoLink,
                                       ParameterIds::help };

namespace
{
juce::MemoryBlock baseline;

struct Instance
{
    Instance()
    {
        // Has to precede the processor, so that its constructor already sees the scratch folders.
        useScratchDataFolders ("zendro-fuzz");
        juce::initialiseJuce_GUI();
        processor = std::make_unique<TolvanAudioProcessor>();

        // A baseline away from the defaults, with a locked parameter and an editor scale, so a
        // restore or a preset that wrongly keeps or drops a value shows.
        auto& m = processor->getParameterManager();
        m.setValue (ParameterIds::focus, 30.0f);
        m.setValue (ParameterIds::push, 40.0f);
        m.setValue (ParameterIds::ceiling, -3.0f);
        m.setValue (ParameterIds::quality, 2.0f);
        m.setValue (ParameterIds::dither, 1.0f);
        m.setValue (ParameterIds::stereoLink, 0.0f);
        m.setValue (ParameterIds::help, 1.0f);
        m.getParamData (ParameterIds::push).isLocked = true;
        m.setStateProperty (StateIds::scaleFactor, 1.5);
        processor->getStateInformation (baseline);
    }

    std::unique_ptr<TolvanAudioProcessor> processor;
};

Instance& instance()
{
    // Never destroyed: libFuzzer ends the process from inside a run.
    static auto* shared = new Instance();
    return *shared;
}
} // namespace

TolvanAudioProcessor& getProcessor()
{
    return *instance().processor;
}

const juce::MemoryBlock& getBaseline()
{
    // The Instance constructor fills the block; without this call an early caller would get it
    // empty.
    instance();
    return baseline;
}

void restoreBaseline()
{
    const auto& state = getBaseline();
    check (getProcessor().getParameterManager().setStateInformation (state.getData(), (int) state.getSize()),
           "the baseline state was refused");
}

juce::MemoryBlock saveState()
{
    juce::MemoryBlock block;
    getProcessor().getStateInformation (block);
    return block;
}

void fail (const char* what)
{
    std::fprintf (stderr, "zendro fuzz check failed: %s\n", what);
    std::abort();
}

void checkSameState (const juce::MemoryBlock& actual, const juce::MemoryBlock& expected, const char* what)
{
    if (actual == expected)
        return;

    // createXml() gives null when the bytes hold no valid tree, so such a state is left out of the
    // printout.
    for (auto* state : { &actual, &expected })
        if (auto xml = juce::ValueTree::readFromData (state->getData(), state->getSize()).createXml())
            std::fprintf (stderr, "%s\n", xml->toString().toRawUTF8());

    fail (what);
}

void checkValuesInRange()
{
    auto& m = getProcessor().getParameterManager();

    for (auto* id : parameterIds)
    {
        const auto value = m.getValue (id);

        // Printed ahead of the check, whose fixed message does not tell which parameter it was
        // before the process aborts.
        if (! std::isfinite (value))
            std::fprintf (stderr, "%s = %f\n", id, (double) value);

        check (std::isfinite (value), "a parameter value is not finite");

        // An ID that has no host parameter is tested for finiteness alone.
        if (auto* p = m.getParameter (id))
        {
            const auto& range = p->getNormalisableRange();
            check (value >= range.start && value <= range.end, "a parameter value is outside its range");
        }
    }
}
} // namespace zendro::fuzz

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    zendro::fuzz::getProcessor();
    return 0;
}
