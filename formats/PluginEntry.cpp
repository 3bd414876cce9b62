/*
 * Creates the audio processor for JUCE's plug-in wrapper, which owns the result.
 */
#include "core/TolvanAudioProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TolvanAudioProcessor();
}
