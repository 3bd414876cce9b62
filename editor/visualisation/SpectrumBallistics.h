#pragma once

#include <vector>

namespace juce::tavo
{
/** Attack/release smoothing of one display value per channel, updated once per refresh.

    Each coefficient is exp(-2 pi 1000 / (rate x time in ms)); an attack time of 0 follows rises
    at once. One stage: y = (y - x) c + x, with the attack coefficient when x rises above y and
    the release coefficient otherwise. Two stages: a slow state follows x (attack, then the second
    release) and a fast state follows what the slow one leaves, x - slow (attack, then release);
    the output is their sum, so a steady input reads x. Message thread. */
struct SpectrumBallistics
{
    void setTimes (float attackMs, float releaseMs, float secondReleaseMs = 1000.0f);
    void updateCoefficients();
    void prepare (double updateRateHz, int numChannels);
    void fill (float value);

    /** The next output of a channel for input x. */
    float process (int channel, float x) noexcept;

    static double coefficientFor (double updateRateHz, double timeMs) noexcept;

    double updateRate = 30.0;
    float attackTimeMs = 0.0f, releaseTimeMs = 300.0f, secondReleaseTimeMs = 1000.0f;
    double attackCoefficient = 0.0, releaseCoefficient = 0.0, secondReleaseCoefficient = 0.0;
    bool twoStage = false;
    std::vector<float> output, fast, slow;
};
} // namespace juce::tavo
