/*
 * Turns one shared set of filter settings into sound in two ways: through a live chain that
 * processes audio blocks, and through a second chain whose output becomes a linear-phase FIR.
 * Setters write atomic fields between a rise and a fall of the writer count, bump the change
 * count, then request a new FIR. Readers copy the fields and keep the copy only if both counts
 * show that no writer overlapped it. The live chain checks for a change at the start of a block
 * and puts it off if a setter is busy; the other chain takes its copy on reset and waits for a
 * consistent one.
 */
#include "processing/LinearPhaseFiltering.h"

#include "dsp/gain/Decibels.h"

#include <cmath>
#include <thread>

namespace
{
constexpr float sqrt2 = 1.41421356f;
constexpr float butterworthQ = 0.70710677f;

// update() comes last so that it works from all four new values together.
void applyMultiMode (juce::tavo::MultiModeSVF& filter, juce::tavo::MultiModeSVF::Type type, float frequencyHz,
                     float q, float gain) noexcept
{
    filter.setType (type);
    filter.setFrequency (frequencyHz);
    filter.setQ (q);
    filter.setGain (gain);
    filter.update();
}

// Both filters of the pair are prepared even if the second stage is off, so switching it on later
// needs only a settings change.
void preparePass (juce::tavo::StateVariableFilter (&filters)[2], juce::tavo::StateVariableFilter::Type type,
                  double sampleRate, int numChannels)
{
    for (auto& filter : filters)
    {
        filter.setType (type);
        filter.prepare (sampleRate, 0, numChannels);
    }
}
} // namespace

// Two straight segments meet at 0.5, where both give 25 Hz, a Q of 1.025 / sqrt2, 1 dB of air and
// 0 dB of body. Only the body frequency jumps there, from 350 to 575 Hz, at the point where the
// tilt's gain is unity. Example: 0.25 gives i = 0.5, so 27.5 Hz, Q about 0.80, air +0.5 dB and
// body -1.25 dB; 0.75 gives j = 0.5, so 32.5 Hz, Q about 0.65, air +0.5 dB and body +1.5 dB.
// Values outside 0 to 1 are clamped.
LinearPhaseFiltering::FocusCurve LinearPhaseFiltering::getFocusCurve (float value) noexcept
{
    const auto x = juce::jlimit (0.0f, 1.0f, value);

    if (x < 0.5f)
    {
        const auto i = 2.0f * x;
        return { 30.0f - 5.0f * i,
                 1.25f / sqrt2 + (1.025f / sqrt2 - 1.25f / sqrt2) * i,
                 juce::tavo::decibelsToGain (i),
                 350.0f,
                 juce::tavo::decibelsToGain (2.5f * i - 2.5f) };
    }

    const auto j = 2.0f * (x - 0.5f);
    return { 25.0f + 15.0f * j,
             1.025f / sqrt2 + (0.8f / sqrt2 - 1.025f / sqrt2) * j,
             juce::tavo::decibelsToGain (1.0f - j),
             575.0f,
             juce::tavo::decibelsToGain (3.0f * j) };
}

LinearPhaseFiltering::LinearPhaseFiltering()
{
    // The atomic fields have no initialisers in the class, so they get their first values here.
    // The writer count stays untouched because no other thread can know the object yet.
    const Settings defaults;
    writePass (lowPass, defaults.lowPass.enabled, defaults.lowPass.frequencyHz, defaults.lowPass.q, defaults.lowPass.secondStage);
    writePass (highPass, defaults.highPass.enabled, defaults.highPass.frequencyHz, defaults.highPass.q, defaults.highPass.secondStage);
    writeTilt (tiltA, defaults.tiltA.enabled, defaults.tiltA.gain);
    writeTilt (tiltB, defaults.tiltB.enabled, defaults.tiltB.gain);
    focusEnabled = defaults.focus.enabled;
    focusValue = defaults.focus.value;
}

LinearPhaseFiltering::~LinearPhaseFiltering()
{
    // The builder may be rendering through the impulse-response chain right now.
    stopImpulseResponseWorker();
}

//==============================================================================
void LinearPhaseFiltering::writePass (AtomicPassSection& section, bool enabled, float frequencyHz, float q,
                                      bool secondStage) noexcept
{
    section.enabled = enabled;
    section.frequencyHz = frequencyHz;
    section.q = q;
    section.secondStage = secondStage;
}

void LinearPhaseFiltering::writeTilt (AtomicTiltSection& section, bool enabled, float gain) noexcept
{
    section.enabled = enabled;
    section.gain = gain;
}

// The order is what makes a torn copy detectable. The change count must rise before the writer
// count falls: the other way round, a reader whose copy overlapped the whole write could find no
// writer and an unchanged count, and accept a mix of old and new fields. The FIR is requested
// last, so a builder that wakes at once does not have to wait for this setter.
void LinearPhaseFiltering::setLowPass (bool enabled, float frequencyHz, float q, bool secondStage) noexcept
{
    ++writerCount;
    writePass (lowPass, enabled, frequencyHz, q, secondStage);
    ++changeCount;
    --writerCount;
    requestImpulseResponseUpdate();
}

void LinearPhaseFiltering::setHighPass (bool enabled, float frequencyHz, float q, bool secondStage) noexcept
{
    ++writerCount;
    writePass (highPass, enabled, frequencyHz, q, secondStage);
    ++changeCount;
    --writerCount;
    requestImpulseResponseUpdate();
}

void LinearPhaseFiltering::setTiltA (bool enabled, float gain) noexcept
{
    ++writerCount;
    writeTilt (tiltA, enabled, gain);
    ++changeCount;
    --writerCount;
    requestImpulseResponseUpdate();
}

void LinearPhaseFiltering::setTiltB (bool enabled, float gain) noexcept
{
    ++writerCount;
    writeTilt (tiltB, enabled, gain);
    ++changeCount;
    --writerCount;
    requestImpulseResponseUpdate();
}

void LinearPhaseFiltering::setFocus (bool enabled, float value) noexcept
{
    ++writerCount;
    focusEnabled = enabled;
    focusValue = value;
    ++changeCount;
    --writerCount;
    requestImpulseResponseUpdate();
}

// All groups are written under one writer count, so a reader gets either the whole old set or the
// whole new one, never a new low-pass with an old tilt.
void LinearPhaseFiltering::setSettings (const Settings& s) noexcept
{
    ++writerCount;
    writePass (lowPass, s.lowPass.enabled, s.lowPass.frequencyHz, s.lowPass.q, s.lowPass.secondStage);
    writePass (highPass, s.highPass.enabled, s.highPass.frequencyHz, s.highPass.q, s.highPass.secondStage);
    writeTilt (tiltA, s.tiltA.enabled, s.tiltA.gain);
    writeTilt (tiltB, s.tiltB.enabled, s.tiltB.gain);
    focusEnabled = s.focus.enabled;
    focusValue = s.focus.value;
    ++changeCount;
    --writerCount;
    requestImpulseResponseUpdate();
}

LinearPhaseFiltering::Settings LinearPhaseFiltering::getSettings() const noexcept
{
    juce::uint64 count = 0;
    return takeSnapshotBlocking (count);
}

//==============================================================================
LinearPhaseFiltering::Settings LinearPhaseFiltering::copySettings() const noexcept
{
    Settings s;
    s.lowPass = { lowPass.enabled.load(), lowPass.frequencyHz.load(), lowPass.q.load(), lowPass.secondStage.load() };
    s.highPass = { highPass.enabled.load(), highPass.frequencyHz.load(), highPass.q.load(), highPass.secondStage.load() };
    s.tiltA = { tiltA.enabled.load(), tiltA.gain.load() };
    s.tiltB = { tiltB.enabled.load(), tiltB.gain.load() };
    s.focus = { focusEnabled.load(), focusValue.load() };
    return s;
}

bool LinearPhaseFiltering::tryTakeSnapshot (Settings& result, juce::uint64& count) const noexcept
{
    if (writerCount.load() != 0)
        return false;

    const auto before = changeCount.load();
    const auto copy = copySettings();

    // A writer that started during the copy is either still counted here or has already raised the
    // change count, so one of the two tests catches it.
    if (writerCount.load() != 0 || changeCount.load() != before)
        return false;

    // The outputs are written only on success. The count is the one read before the copy, so a
    // later change always differs from it and is picked up next time.
    result = copy;
    count = before;
    return true;
}

// Retries without limit, so it belongs on threads that may wait; the per-block path uses
// updateLiveChain instead.
LinearPhaseFiltering::Settings LinearPhaseFiltering::takeSnapshotBlocking (juce::uint64& count) const noexcept
{
    Settings result;

    for (;;)
    {
        while (writerCount.load() != 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (0));

        if (tryTakeSnapshot (result, count))
            return result;
    }
}

void LinearPhaseFiltering::updateLiveChain() noexcept
{
    if (changeCount.load() == appliedChangeCount)
        return;

    // Two tries at most: a writer that stays busy leaves the previous coefficients for this block.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        // A second try is only worthwhile when the writer that spoiled the first has already
        // finished.
        if (writerCount.load() != 0)
            return;

        Settings snapshot;
        juce::uint64 count = 0;

        if (tryTakeSnapshot (snapshot, count))
        {
            live.apply (snapshot);
            appliedChangeCount = count;
            return;
        }
    }
}

//==============================================================================
void LinearPhaseFiltering::prepareFilterChain (const juce::dsp::ProcessSpec& spec)
{
    live.prepare (spec.sampleRate, (int) spec.numChannels);
    // Storing the count with the settings keeps the first block from applying the same set again.
    live.apply (takeSnapshotBlocking (appliedChangeCount));
    live.reset();
}

void LinearPhaseFiltering::resetFilterChain()
{
    live.reset();
}

void LinearPhaseFiltering::processFilterChain (juce::dsp::AudioBlock<float>& block)
{
    updateLiveChain();
    live.process (block);
}

// One channel is enough here, whatever the live channel count. The settings applied at this point
// are those of the last render; the reset brings in the current ones.
void LinearPhaseFiltering::prepareImpulseResponseChain (double sampleRate, int)
{
    impulse.prepare (sampleRate, 1);
}

void LinearPhaseFiltering::resetImpulseResponseChain()
{
    // This count is dropped on purpose: appliedChangeCount belongs to the live chain, which would
    // miss a change if it were advanced here.
    juce::uint64 count = 0;
    impulse.apply (takeSnapshotBlocking (count));
    impulse.reset();
}

void LinearPhaseFiltering::processImpulseResponseChain (juce::dsp::AudioBlock<float>& block)
{
    impulse.process (block);
}

//==============================================================================
void LinearPhaseFiltering::Chain::prepare (double sampleRate, int numChannels)
{
    using SVF = juce::tavo::StateVariableFilter;
    preparePass (lowPass, SVF::Type::lowPass, sampleRate, numChannels);
    preparePass (highPass, SVF::Type::highPass, sampleRate, numChannels);

    for (auto* filter : { &tiltA, &tiltB, &focusLowCut, &focusAir, &focusBody })
        filter->prepare (sampleRate, 0, numChannels);

    // Coefficients depend on the sample rate, so the held settings are applied again after each
    // prepare.
    apply (settings);
    reset();
}

void LinearPhaseFiltering::Chain::apply (const Settings& newSettings) noexcept
{
    using Type = juce::tavo::MultiModeSVF::Type;
    settings = newSettings;

    // Disabled sections are updated too, so process only has to look at the enabled flags.
    for (auto& filter : lowPass)
    {
        filter.setCutoffFrequency (settings.lowPass.frequencyHz);
        filter.setQ (settings.lowPass.q);
    }

    for (auto& filter : highPass)
    {
        filter.setCutoffFrequency (settings.highPass.frequencyHz);
        filter.setQ (settings.highPass.q);
    }

    applyMultiMode (tiltA, Type::tilt, tiltAHz, butterworthQ, settings.tiltA.gain);
    applyMultiMode (tiltB, Type::tilt, tiltBHz, butterworthQ, settings.tiltB.gain);

    const auto curve = getFocusCurve (settings.focus.value);
    applyMultiMode (focusLowCut, Type::highPass, curve.lowCutHz, curve.lowCutQ, 1.0f);
    applyMultiMode (focusAir, Type::highShelf, airHz, butterworthQ, curve.airGain);
    applyMultiMode (focusBody, Type::tilt, curve.bodyHz, butterworthQ, curve.bodyGain);
}

void LinearPhaseFiltering::Chain::reset() noexcept
{
    for (auto& filter : lowPass)
        filter.reset();

    for (auto& filter : highPass)
        filter.reset();

    for (auto* filter : { &tiltA, &tiltB, &focusLowCut, &focusAir, &focusBody })
        filter->reset (0.0f);
}

void LinearPhaseFiltering::Chain::process (juce::dsp::AudioBlock<float>& block) noexcept
{
    // The enabled filters run in series in one pass over the samples where they can (settled,
    // one or two channels); a filter that cannot runs alone between the passes of those before
    // and after it. Either way every filter sees what the filter before it put out.
    const auto numChannels = (int) block.getNumChannels();
    const auto numSamples = block.getNumSamples();
    // Nine slots cover the longest chain: two low-pass, two high-pass, two tilts and three Focus
    // filters.
    juce::tavo::SVFCascadeSection sections[maximumFilters];
    size_t count = 0;

    const auto flush = [&]
    {
        if (count > 0)
            juce::tavo::processSVFCascade (sections, count, block.getChannelPointer (0),
                                           numChannels > 1 ? block.getChannelPointer (1) : nullptr, numSamples);

        count = 0;
    };

    const auto add = [&] (auto& filter)
    {
        // On refusal the count stays put, so the slot is reused. The flush must come before the
        // filter runs alone: if tiltA refuses, the passes collected so far run first, then tiltA,
        // and tiltB starts a new collection.
        if (filter.getCascadeSection (sections[count], numChannels))
        {
            ++count;
            return;
        }

        flush();
        filter.process (block);
    };

    const auto addPass = [&] (juce::tavo::StateVariableFilter (&filters)[2], const PassSection& section)
    {
        if (! section.enabled)
            return;

        add (filters[0]);

        // The second stage has the same frequency and Q as the first and runs in series with it,
        // which doubles the slope.
        if (section.secondStage)
            add (filters[1]);
    };

    if (numSamples == 0 || numChannels == 0)
        return;

    addPass (lowPass, settings.lowPass);
    addPass (highPass, settings.highPass);

    if (settings.tiltA.enabled)
        add (tiltA);

    if (settings.tiltB.enabled)
        add (tiltB);

    if (settings.focus.enabled)
    {
        add (focusLowCut);
        add (focusAir);
        add (focusBody);
    }

    // Runs what is still collected; without it the filters after the last refusal would be
    // skipped.
    flush();
}
