#include "processing/SaturationProcessing.h"

namespace
{
// Drive range and step over which the compensation curve is measured, and the loudness it aims
// at: about the loudness (one channel, maximum momentary) that pink noise at -20 dBFS RMS has
// here, behind the chain's pre-filter tilt. The compensation holds programme at that level
// within 1 LU from no harmonics to full. Curves measured with white noise at -9.7 LUFS lifted
// such programme by up to about 4 LU (GRIT): the models squash that hotter noise more, and the
// diode's 20 kHz corner takes away much of white noise's power, which programme does not have.
constexpr float curveMinimumDb = -60.0f;
constexpr float curveMaximumDb = 60.0f;
constexpr float curveStepDb = 5.0f;
constexpr float compensationTargetLufs = -17.25f;

// The diode pair's operating point: it sees a quarter of the driven signal, and its output is
// restored by the same factor.
constexpr float diodeInputScale = 0.25f;
constexpr float diodeOutputScale = 4.0f;
constexpr float pureOutputScale = 1.5f;
constexpr float warmOutputScale = 2.0f;

constexpr double diodeResistanceOhm = 100000.0;
constexpr double diodeCornerHz = 20000.0;
constexpr double diodeTemperatureCelsius = 30.0;
constexpr int diodeType = 0;
constexpr int antiparallelPair = 1;
constexpr int dampedNewton = 2;

constexpr int pureTriodeType = 0;
constexpr int warmTriodeType = 1;
} // namespace

SaturationProcessing::SaturationProcessing (int modeToUse)
    : juce::tavo::GainCompensatedProcessor (curveMinimumDb, curveMaximumDb, curveStepDb, 0.0f, compensationTargetLufs),
      mode (modeToUse)
{
    configure (mainModels);
    configure (measurementModels);

    // The three characters are one type to the shared curve cache; the mode keeps their curves
    // apart even where a short probe could not tell them from each other.
    setMeasurementSettingsKey (mode);

    // The models run four channels side by side and compute each exactly as alone, so the
    // measurement takes four drive steps per pass: the same curve in far less time, which is
    // spent on the audio thread when a quality change brings a new rate. (The diode gains most:
    // its Newton steps wait on long dependency chains that the channels overlap.)
    setMeasurementChannels (4);
}

void SaturationProcessing::setCompensationEnabled (bool shouldCompensate) noexcept
{
    getCompensatedGain().setCompensationEnabled (shouldCompensate);
}

void SaturationProcessing::configure (Models& models)
{
    switch (mode)
    {
        case grit:
            models.diode.setDiodeType (diodeType);
            models.diode.setCircuit (antiparallelPair);
            models.diode.setRC (diodeResistanceOhm, diodeCornerHz);
            models.diode.setTemperature (diodeTemperatureCelsius);
            models.diode.setSolver (dampedNewton);
            break;

        case pure:
            models.pureTriode.setType (pureTriodeType);
            break;

        case warm:
            models.warmTriode.setType (warmTriodeType);
            break;

        default:
            break;
    }
}

void SaturationProcessing::prepare (double sampleRate, int maximumBlockSize, int numChannels)
{
    prepareModels (mainModels, sampleRate, maximumBlockSize, numChannels);
    prepareModels (measurementModels, sampleRate, maximumBlockSize, getMeasurementChannels());

    GainCompensatedProcessor::prepare (sampleRate, maximumBlockSize, numChannels);
}

void SaturationProcessing::prepareModels (Models& models, double sampleRate, int maximumBlockSize, int numChannels)
{
    switch (mode)
    {
        case grit:  models.diode.prepare (sampleRate, maximumBlockSize, numChannels); break;
        case pure:  models.pureTriode.prepare (sampleRate, maximumBlockSize, numChannels); break;
        case warm:  models.warmTriode.prepare (sampleRate, maximumBlockSize, numChannels); break;
        default:    break;
    }
}

void SaturationProcessing::reset()
{
    GainCompensatedProcessor::reset();
    resetModels (mainModels);
}

void SaturationProcessing::resetModels (Models& models) noexcept
{
    switch (mode)
    {
        case grit:  models.diode.reset(); break;
        case pure:  models.pureTriode.reset(); break;
        case warm:  models.warmTriode.reset(); break;
        default:    break;
    }
}

void SaturationProcessing::processSamples (const juce::dsp::AudioBlock<float>& block)
{
    runModels (mainModels, block);
}

void SaturationProcessing::processMeasurement (const juce::dsp::AudioBlock<float>& block)
{
    runModels (measurementModels, block);
}

void SaturationProcessing::resetMeasurement()
{
    resetModels (measurementModels);
}

void SaturationProcessing::runModels (Models& models, const juce::dsp::AudioBlock<float>& block) noexcept
{
    switch (mode)
    {
        case grit:
            block.multiplyBy (diodeInputScale);
            models.diode.process (block);
            block.multiplyBy (diodeOutputScale);
            break;

        case pure:
            models.pureTriode.process (block);
            block.multiplyBy (pureOutputScale);
            break;

        case warm:
            models.warmTriode.process (block);
            block.multiplyBy (warmOutputScale);
            break;

        default:
            break;
    }
}
