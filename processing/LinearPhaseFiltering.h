#pragma once

#include "dsp/filters/FIRLinearPhaseFilterProcessor.h"
#include "dsp/filters/MultiModeSVF.h"
#include "dsp/filters/StateVariableFilter.h"

#include <atomic>

/** The chain's filter stage before and after the saturation section: a low-pass and a high-pass
    section (each one or two state-variable filters), two tilts (800 Hz and 500 Hz) and the
    Focus network (low cut, 5 kHz air shelf, body tilt), in that order. It runs live or as a
    linear-phase FIR of the same chain (see FIRLinearPhaseFilterProcessor).

    The settings live in one parameter set that the setters write and two chain copies read: the
    live chain on the audio thread and the impulse-response chain on the FIR builder. A writer
    count and a change count make a torn copy detectable, so neither side locks: the audio thread
    keeps its previous coefficients for a block when it meets a writer, the builder yields until
    its copy is consistent.

    Call order: setters at any time (any thread); prepare, then reset / process on the audio
    thread. Each setter asks for a new FIR.

    Threading: setters never wait (waking the builder takes a short system lock). prepare
    allocates; processing does not.
*/
class LinearPhaseFiltering : public juce::tavo::FIRLinearPhaseFilterProcessor
{
public:
    struct PassSection
    {
        bool enabled = false;
        float frequencyHz = 1000.0f;
        float q = 0.70710677f;
        bool secondStage = false;
    };

    struct TiltSection
    {
        bool enabled = false;
        float gain = 1.0f;
    };

    struct FocusSection
    {
        bool enabled = false;
        float value = 0.5f;
    };

    struct Settings
    {
        PassSection lowPass { false, 20000.0f, 0.70710677f, false };
        PassSection highPass { false, 20.0f, 0.70710677f, false };
        TiltSection tiltA, tiltB;
        FocusSection focus;
    };

    /** The Focus network for one value from 0 ("DEEP") to 1 ("OPEN"). */
    struct FocusCurve
    {
        float lowCutHz, lowCutQ, airGain, bodyHz, bodyGain;
    };

    static FocusCurve getFocusCurve (float value) noexcept;

    static constexpr float tiltAHz = 800.0f;
    static constexpr float tiltBHz = 500.0f;
    static constexpr float airHz = 5000.0f;

    LinearPhaseFiltering();
    ~LinearPhaseFiltering() override;

    //==============================================================================
    void setLowPass (bool enabled, float frequencyHz, float q, bool secondStage) noexcept;
    void setHighPass (bool enabled, float frequencyHz, float q, bool secondStage) noexcept;
    /** Gains are linear. */
    void setTiltA (bool enabled, float gain) noexcept;
    void setTiltB (bool enabled, float gain) noexcept;
    /** Value from 0 to 1. */
    void setFocus (bool enabled, float value) noexcept;

    /** Writes every group at once (one change for the live chain and one FIR request). */
    void setSettings (const Settings& newSettings) noexcept;

    /** A consistent copy of the settings (yields while a setter runs). */
    Settings getSettings() const noexcept;

    /** Audio thread: the settings the live chain runs with. */
    const Settings& getLiveSettings() const noexcept { return live.settings; }

protected:
    void prepareFilterChain (const juce::dsp::ProcessSpec& spec) override;
    void resetFilterChain() override;
    void processFilterChain (juce::dsp::AudioBlock<float>& block) override;
    void prepareImpulseResponseChain (double sampleRate, int blockSize) override;
    void resetImpulseResponseChain() override;
    void processImpulseResponseChain (juce::dsp::AudioBlock<float>& block) override;

private:
    /** One copy of the filters with the settings it was built from. */
    struct Chain
    {
        void prepare (double sampleRate, int numChannels);
        void apply (const Settings& newSettings) noexcept;
        void reset() noexcept;
        void process (juce::dsp::AudioBlock<float>& block) noexcept;

        juce::tavo::StateVariableFilter lowPass[2], highPass[2];
        juce::tavo::MultiModeSVF tiltA, tiltB, focusLowCut, focusAir, focusBody;
        static constexpr size_t maximumFilters = 9;
        Settings settings;
    };

    struct AtomicPassSection
    {
        std::atomic<bool> enabled, secondStage;
        std::atomic<float> frequencyHz, q;
    };

    struct AtomicTiltSection
    {
        std::atomic<bool> enabled;
        std::atomic<float> gain;
    };

    // The fields are atomics only so that a racing copy is not undefined behaviour; consistency
    // comes from the two counts.
    void writePass (AtomicPassSection& section, bool enabled, float frequencyHz, float q, bool secondStage) noexcept;
    void writeTilt (AtomicTiltSection& section, bool enabled, float gain) noexcept;
    Settings copySettings() const noexcept;
    bool tryTakeSnapshot (Settings& result, juce::uint64& changeCount) const noexcept;
    Settings takeSnapshotBlocking (juce::uint64& changeCount) const noexcept;
    void updateLiveChain() noexcept;

    AtomicPassSection lowPass, highPass;
    AtomicTiltSection tiltA, tiltB;
    std::atomic<bool> focusEnabled;
    std::atomic<float> focusValue;

    std::atomic<int> writerCount { 0 };
    std::atomic<juce::uint64> changeCount { 0 };
    juce::uint64 appliedChangeCount = 0;

    Chain live, impulse;
};
