#include "dsp/saturation/GainCompensatedProcessor.h"

#include "dsp/gain/Decibels.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <typeindex>

namespace juce::tavo
{
namespace
{
struct CurveKey
{
    std::type_index type;
    double sampleRate;
    float minimumDb, maximumDb, stepDb, targetLufs;
    juce::int64 settingsKey;
    juce::uint64 fingerprint;

    bool operator< (const CurveKey& other) const noexcept
    {
        return std::tie (type, sampleRate, minimumDb, maximumDb, stepDb, targetLufs, settingsKey, fingerprint)
             < std::tie (other.type, other.sampleRate, other.minimumDb, other.maximumDb, other.stepDb, other.targetLufs,
                         other.settingsKey, other.fingerprint);
    }
};

struct SharedCurve
{
    std::mutex mutex;
    bool measured = false;
    std::vector<CompensatedGain::Point> points;
};

// One table per process. The map lock is held only to find an entry; each entry has its own
// lock, held while it is measured, so instances measuring different curves do not wait for each
// other and an instance asking for a curve being measured waits rather than measuring it twice.
struct SharedCurves
{
    std::mutex mutex;
    std::map<CurveKey, std::shared_ptr<SharedCurve>> curves;

    std::shared_ptr<SharedCurve> find (const CurveKey& key)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        auto& entry = curves[key];

        if (entry == nullptr)
            entry = std::make_shared<SharedCurve>();

        return entry;
    }
};

/** Fourth-order Butterworth low-pass at 20 kHz (held below the Nyquist limit at low rates), in
    place. */
void limitToAudibleBand (float* x, int length, double sampleRate)
{
    using Coefficients = juce::dsp::IIR::Coefficients<double>;
    const auto cutoff = std::min (20000.0, 0.45 * sampleRate);
    juce::dsp::IIR::Filter<double> first (Coefficients::makeLowPass (sampleRate, cutoff, 0.54119610));
    juce::dsp::IIR::Filter<double> second (Coefficients::makeLowPass (sampleRate, cutoff, 1.3065630));

    for (int n = 0; n < length; ++n)
        x[n] = (float) second.processSample (first.processSample ((double) x[n]));
}

/** Fills `out` with pink noise (-3 dB per octave from 10 Hz) band-limited to 20 kHz, the same at
    every rate apart from the sampling, from a fixed seed.

    Programme has most of its power low and little above 20 kHz; white noise has most of its
    power high, and at oversampled rates mostly above the audible band, where a stage's own
    low-pass (the diode's RC corner) removes it. A curve measured with white noise would then
    compensate for that loss too and lift programme through a low-passed stage by several dB.
    The fixed seed makes the curve the same at every measurement. */
void fillMeasurementNoise (float* out, int length, double sampleRate)
{
    // Pole-zero pairs two octaves apart (pole at f, zero at 2 f) give the -3 dB per octave slope
    // within about half a dB; each pair is a first-order section by the bilinear transform.
    constexpr int numPairs = 7;
    constexpr double firstPoleHz = 10.0;
    const auto k = 2.0 * sampleRate;
    double b0[numPairs], b1[numPairs], a1[numPairs], state[numPairs] {};

    for (int i = 0; i < numPairs; ++i)
    {
        const auto wp = 2.0 * juce::MathConstants<double>::pi * firstPoleHz * std::pow (4.0, i);
        const auto wz = 2.0 * wp;
        b0[i] = (k + wz) / (k + wp);
        b1[i] = (wz - k) / (k + wp);
        a1[i] = (wp - k) / (k + wp);
    }

    juce::Random random (0x70696e6b);

    for (int n = 0; n < length; ++n)
    {
        auto x = 2.0 * random.nextDouble() - 1.0;

        for (int i = 0; i < numPairs; ++i)
        {
            // Transposed direct form II of (b0 + b1 z^-1) / (1 + a1 z^-1).
            const auto y = b0[i] * x + state[i];
            state[i] = b1[i] * x - a1[i] * y;
            x = y;
        }

        out[n] = (float) x;
    }

    limitToAudibleBand (out, length, sampleRate);
}

SharedCurves& getSharedCurves()
{
    static SharedCurves sharedCurves;
    return sharedCurves;
}
} // namespace

GainCompensatedProcessor::GainCompensatedProcessor (float minimumDb, float maximumDb, float stepDb, float, float target)
    : minimumDriveDb (minimumDb), maximumDriveDb (maximumDb), driveStepDb (stepDb), targetLufs (target)
{
}

void GainCompensatedProcessor::setInputGain (float gain)
{
    compensatedGain.setTargetGain (gain);
}

void GainCompensatedProcessor::prepare (double sampleRate, int maximumBlockSize, int numChannels)
{
    if (sampleRate != lastMeasuredSampleRate)
    {
        lastMeasuredSampleRate = sampleRate;
        buildCompensationTable();
    }

    compensatedGain.prepare (sampleRate, maximumBlockSize, numChannels);
}

void GainCompensatedProcessor::reset()
{
    compensatedGain.reset();
}

void GainCompensatedProcessor::process (const juce::dsp::AudioBlock<float>& block)
{
    applyInputGain (block);
    processSamples (block);
    applyCompensationGain (block);
}

void GainCompensatedProcessor::applyGain (float gain, const juce::dsp::AudioBlock<float>& block)
{
    block.multiplyBy (gain);
}

void GainCompensatedProcessor::applyInputGain (const juce::dsp::AudioBlock<float>& block)
{
    compensatedGain.applyGain (block);
}

void GainCompensatedProcessor::applyCompensationGain (const juce::dsp::AudioBlock<float>& block)
{
    compensatedGain.applyCompensation (block);
}

void GainCompensatedProcessor::clearSharedCurves()
{
    auto& shared = getSharedCurves();
    const std::lock_guard<std::mutex> lock (shared.mutex);
    shared.curves.clear();
}

void GainCompensatedProcessor::buildCompensationTable()
{
    reset();

    const CurveKey key { std::type_index (typeid (*this)), lastMeasuredSampleRate, minimumDriveDb, maximumDriveDb,
                         driveStepDb, targetLufs, measurementSettingsKey, fingerprintMeasurement() };
    const auto shared = getSharedCurves().find (key);
    const std::lock_guard<std::mutex> lock (shared->mutex);

    if (! shared->measured)
    {
        shared->points = measureCurve();
        shared->measured = true;
    }

    compensatedGain.setPoints (shared->points);
}

juce::uint64 GainCompensatedProcessor::fingerprintMeasurement()
{
    // A fixed noise at four levels across the drive range, each from a reset measurement
    // instance; the bits of the responses are hashed (FNV-1a).
    constexpr int probeLength = 256;
    float probe[probeLength];
    float* channels[] = { probe };
    const auto block = juce::dsp::AudioBlock<float> (channels, 1, (size_t) probeLength);
    juce::uint64 hash = 14695981039346656037ull;

    for (auto gain : { 0.003f, 0.1f, 3.0f, 100.0f })
    {
        juce::Random random (0x5eed);

        for (auto& x : probe)
            x = gain * (2.0f * random.nextFloat() - 1.0f);

        resetMeasurement();
        processMeasurement (block);

        for (auto x : probe)
        {
            juce::uint32 bits;
            std::memcpy (&bits, &x, sizeof (bits));
            hash = (hash ^ bits) * 1099511628211ull;
        }
    }

    return hash;
}

std::vector<CompensatedGain::Point> GainCompensatedProcessor::measureCurve()
{
    // The host's prepare thread may not flush denormals; a decaying nonlinearity state would
    // otherwise slow the measurement down many times.
    juce::ScopedNoDenormals noDenormals;

    const auto fs = lastMeasuredSampleRate;
    const auto length = std::max (1, (int) std::lround (fs * 0.5));
    noiseBuffer.setSize (1, length, false, false, true);
    workBuffer.setSize (measurementChannels, length, false, false, true);

    fillMeasurementNoise (noiseBuffer.getWritePointer (0), length, fs);

    const auto noiseBlock = juce::dsp::AudioBlock<float> (noiseBuffer);
    const auto workBlock = juce::dsp::AudioBlock<float> (workBuffer);

    meter.prepare (fs, length, 1);
    meter.reset();
    meter.process (noiseBlock);
    noiseBlock.multiplyBy (decibelsToGain (targetLufs - meter.getMaxMomentaryLoudness()));

    compensatedGain.clearCurve();

    if (minimumDriveDb > maximumDriveDb)
        return {};

    std::vector<float> drivesDb;

    for (auto driveDb = minimumDriveDb; driveDb <= maximumDriveDb;)
    {
        drivesDb.push_back (driveDb);

        // A step of 0 or one too small to move the value would never end the loop.
        const auto next = driveDb + driveStepDb;

        if (! (next > driveDb))
            break;

        driveDb = next;
    }

    // The drive steps in groups, one channel each: every channel of a group comes out as a
    // one-channel pass would leave it, and the points go in in order of the drive. A pass costs
    // what its most expensive channel costs, and a nonlinearity costs most when driven hardest,
    // so the one short group takes the lowest drives.
    const auto numDrives = drivesDb.size();
    const auto groupWidth = (size_t) measurementChannels;

    for (size_t first = 0; first < numDrives;)
    {
        const auto shortGroup = numDrives % groupWidth;
        const auto groupSize = first == 0 && shortGroup != 0 ? shortGroup : std::min (groupWidth, numDrives - first);
        const auto group = workBlock.getSubsetChannelBlock (0, groupSize);

        for (size_t lane = 0; lane < groupSize; ++lane)
        {
            const auto channel = group.getSingleChannelBlock (lane);
            channel.copyFrom (noiseBlock);
            applyGain (decibelsToGain (drivesDb[first + lane]), channel);
        }

        resetMeasurement();
        processMeasurement (group);

        for (size_t lane = 0; lane < groupSize; ++lane)
        {
            meter.reset();
            meter.process (group.getSingleChannelBlock (lane));

            // Silent (or non-finite) output has no level to compensate: a point of +290 dB would
            // only throw the neighbouring parabolas off, so the drive gives no point.
            const auto measured = meter.getMaxMomentaryLoudness();

            if (measured > LufsMeter::silenceLufs)
            {
                compensatedGain.insertPoint (decibelsToGain (drivesDb[first + lane]), decibelsToGain (targetLufs - measured));
                compensatedGain.fitCurve();
            }
        }

        first += groupSize;
    }

    return compensatedGain.getPoints();
}
} // namespace juce::tavo
