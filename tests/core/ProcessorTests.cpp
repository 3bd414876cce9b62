/*
 * Checks the processor as a host uses it: bus layouts, parameter texts, and what reaches the
 * effect chain when blocks are processed. Parameter values are set through the manager and read
 * back from the effect after a block has run, because processing is what hands them over. The
 * fixture prepares the processor at 48 kHz and keeps one thread for its blocks, so repeated calls
 * come from the same thread, as they would from a host.
 */
#include "core/CoreTestHelpers.h"
#include "support/AllocationCounter.h"
#include "support/JuceTestHelpers.h"

#include <catch2/catch.hpp>

namespace
{
using Set = juce::AudioChannelSet;

// Builds a layout with exactly one bus in each direction; a disabled set stands for a bus that is
// present but carries no channels.
juce::AudioProcessor::BusesLayout layoutOf (const Set& in, const Set& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}

/** A prepared processor and an audio thread to run its blocks on. */
struct ProcessorFixture : zendro::test::JuceInitialised
{
    ProcessorFixture()
    {
        zendro::test::initialiseJuce();
        processor.prepareToPlay (48000.0, 512);
    }

    void processBlocks (juce::AudioBuffer<float>& buffer, int count = 1)
    {
        // The buffer is captured by reference and read by the callers afterwards, so this relies
        // on the run being finished when the call returns.
        audioThread.run ([&]
        {
            juce::MidiBuffer midi;

            for (int i = 0; i < count; ++i)
                processor.processBlock (buffer, midi);
        });
    }

    // Constructed after the base class and before the body of the constructor.
    TolvanAudioProcessor processor;
    zendro::test::PersistentThread audioThread;
};
} // namespace

TEST_CASE ("Only mono or stereo buses are accepted, and never stereo into mono", "[core][processor]")
{
    zendro::test::initialiseJuce();
    TolvanAudioProcessor processor;

    struct Case
    {
        Set in, out;
        bool supported;
    };

    // A missing input is accepted but a missing output is not, and mono may widen to stereo while
    // stereo may not be folded down.
    const std::vector<Case> cases {
        { Set::stereo(), Set::stereo(), true },      { Set::mono(), Set::stereo(), true },
        { Set::disabled(), Set::stereo(), true },    { Set::mono(), Set::mono(), true },
        { Set::disabled(), Set::mono(), true },      { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::stereo(), false }, { Set::quadraphonic(), Set::stereo(), false },
        { Set::stereo(), Set::create5point1(), false }, { Set::stereo(), Set::disabled(), false },
    };

    for (auto& c : cases)
    {
        INFO (c.in.getDescription() << " -> " << c.out.getDescription());
        CHECK (processor.checkBusesLayoutSupported (layoutOf (c.in, c.out)) == c.supported);
    }
}

TEST_CASE ("The host sees the product's identity and parameter texts", "[core][processor]")
{
    zendro::test::initialiseJuce();
    TolvanAudioProcessor processor;
    CHECK (processor.getName() == "Zendro");
    CHECK (processor.getTailLengthSeconds() == 0.0);
    CHECK (processor.getNumPrograms() == 1);
    CHECK_FALSE (processor.acceptsMidi());
    CHECK (processor.getParameters().size() == 15);
    REQUIRE (processor.getBypassParameter() != nullptr);
    // Compares the pointers, so the host must be given the very parameter the manager knows and
    // not one that merely looks the same.
    CHECK (processor.getBypassParameter() == processor.getParameterManager().getParameter ("host_bypass"));

    auto& m = processor.getParameterManager();

    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };

    // Percentages are cut and not rounded, so 99.9 reads 99%. A gain above zero gets a plus sign,
    // and the output gain reads -Inf at its lowest value of -60 while -59.9 is still shown as a
    // number.
    const std::vector<Case> cases {
        { "input_gain", 0.0f, "0.0 dB" },    { "input_gain", 0.1f, "+0.1 dB" },   { "input_gain", -12.0f, "-12.0 dB" },
        { "output_gain", -60.0f, "-Inf" },   { "output_gain", -59.9f, "-59.9 dB" }, { "output_gain", 3.5f, "+3.5 dB" },
        { "focus", 99.9f, "99%" },           { "push", 49.9f, "49%" },            { "ceiling", -0.1f, "-0.1 dB" },
        { "quality", 3.0f, "Pristine" },     { "dither", 1.0f, "Dither 16 bits" }, { "harmonics_type", 0.0f, "GRIT" },
        { "power", 0.0f, "Off" },            { "stlink", 1.0f, "On" },
    };

    for (auto& c : cases)
    {
        INFO (c.id << " = " << c.value);
        m.setValue (c.id, c.value);
        auto* p = m.getParameter (c.id);
        CHECK (p->getText (p->getValue(), 64) == c.text);
    }

    auto* gain = m.getParameter ("input_gain");
    // The opposite direction: typed text with a sign and a unit has to give back the plain value.
    CHECK (gain->convertFrom0to1 (gain->getValueForText ("+3.5 dB")) == Approx (3.5f));
}

TEST_CASE ("The first block hands every default to the chain", "[core][processor]")
{
    ProcessorFixture f;
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    f.processBlocks (buffer);

    const auto& e = f.processor.getEffect();
    CHECK (e.isEnabled());
    // The parameter runs in percent and the chain in fractions, so the default of 50 arrives as
    // 0.5. In the same way the 0 dB gains arrive as a factor of 1.
    CHECK (e.getFocus() == Approx (0.5f));
    CHECK (e.getPush() == 0.0f);
    CHECK (e.getHarmonics() == 0.0f);
    CHECK (e.getDimension() == 0.0f);
    CHECK (e.getHarmonicsType() == 1);
    CHECK (e.getCeiling() == Approx (-0.1f).margin (1.0e-4));
    CHECK (e.getQuality() == 1);
    CHECK_FALSE (e.getLinearPhase());
    CHECK (e.getStereo());
    CHECK (e.getStereoLink());
    CHECK (e.getDither() == 0);
    CHECK (e.getInputGain() == 1.0f);
    CHECK (e.getOutputGain() == 1.0f);
}

TEST_CASE ("The chain runs only with power on and the host bypass off", "[core][processor]")
{
    ProcessorFixture f;
    juce::AudioBuffer<float> buffer (2, 64);
    auto& m = f.processor.getParameterManager();

    struct Case
    {
        float power, bypass;
        bool enabled;
    };

    // The same processor goes through all four combinations, so the chain must also react to a
    // change and not only to its starting values.
    for (auto c : { Case { 1, 0, true }, Case { 1, 1, false }, Case { 0, 0, false }, Case { 0, 1, false } })
    {
        m.setValue ("power", c.power);
        m.setValue ("host_bypass", c.bypass);
        buffer.clear();
        f.processBlocks (buffer);
        CHECK (f.processor.getEffect().isEnabled() == c.enabled);
    }

    // The last case left the chain disabled, yet the gain still has to reach it. At -60 dB the
    // formula would give 0.001, but the lowest setting means silence and gives exactly 0; at -59.9
    // dB the formula applies and gives about 0.00101.
    m.setValue ("output_gain", -60.0f);
    f.processBlocks (buffer);
    CHECK (f.processor.getEffect().getOutputGain() == 0.0f);
    m.setValue ("output_gain", -59.9f);
    f.processBlocks (buffer);
    CHECK (f.processor.getEffect().getOutputGain() == Approx (std::pow (10.0f, -59.9f / 20.0f)));
}

TEST_CASE ("A mono input feeds both channels", "[core][processor]")
{
    zendro::test::initialiseJuce();
    TolvanAudioProcessor processor;
    // The layout is chosen before preparing, so the processor is prepared for the buses it will
    // run with.
    REQUIRE (processor.setBusesLayout (layoutOf (Set::mono(), Set::stereo())));
    processor.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    // Leaves the second channel silent, so the sine can appear there only if the processor copies
    // it from the first.
    buffer.clear();

    for (int i = 0; i < 256; ++i)
        buffer.setSample (0, i, std::sin ((float) i * 0.1f));

    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    for (int i = 0; i < 256; ++i)
        REQUIRE (buffer.getSample (1, i) == buffer.getSample (0, i));
}

TEST_CASE ("Steady processing allocates nothing", "[core][processor][realtime]")
{
    ProcessorFixture f;
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    // A few blocks run first so that one-time setup is over before the counting starts.
    f.processBlocks (buffer, 4);

    // Starts at one so that the final check fails if the job below never stores its count.
    std::size_t allocations = 1;
    auto& m = f.processor.getParameterManager();

    // Host automation between blocks, from a thread of its own.
    zendro::test::runOnOtherThread ([&] { m.setValue ("focus", 25.0f); m.setValue ("push", 10.0f); });

    f.audioThread.run ([&]
    {
        juce::MidiBuffer midi;
        // Created on the audio thread after the MIDI buffer, so that only the blocks lie between
        // its construction and the reading of the count.
        zendro::test::ScopedAllocationCounter counter;

        for (int i = 0; i < 16; ++i)
            f.processor.processBlock (buffer, midi);

        allocations = counter.getCount();
    });

    CHECK (allocations == 0);
    // Shows that the new value was picked up during the counted blocks, so the result covers a
    // parameter change as well as unchanged settings.
    CHECK (f.processor.getEffect().getFocus() == Approx (0.25f));
}
