/*
 * Computes the coefficients of the low-pass and high-pass state-variable sections and decides when
 * to recompute them. prepare() sets the rate and the cutoff ceiling and installs default cutoffs.
 * Each setter limits the requested cutoff and recomputes only when the limited value differs from
 * the cached one, counting every recompute.
 */
#include "dsp/character/ChannelFilter.h"

#include <algorithm>
#include <cmath>

void ChannelFilter::Section::setCutoff (float hz, double sampleRate) noexcept
{
    // In the same precision as the state-variable filter of the audio library this replaces
    constexpr double pi = 3.141592653589793238;
    const float r2 = static_cast<float> (1.0 / kResonance);
    // Worked example: 12000 Hz at 48000 Hz gives g = tan(pi / 4) = 1, R2 = 1 / 0.65 ≈ 1.538, and h
    // = 1 / (1 + 1.538 + 1) ≈ 0.283.
    g = static_cast<float> (std::tan (pi * hz / sampleRate));
    gPlusR2 = g + r2;
    h = static_cast<float> (1.0 / (1.0 + r2 * g + g * g));
}

void ChannelFilter::prepare (double sampleRate)
{
    // At 44100 Hz the ceiling is 19845 Hz, so the 20000 Hz low-pass limit becomes 19845.
    maxCutoffHz = static_cast<float> (kMaxCutoffPerSampleRate * sampleRate);

    rate = sampleRate;
    // The defaults bypass limitCutoff() and the cache, so the first setter call recomputes either
    // way.
    lowPass.setCutoff (std::min (12000.0f, maxCutoffHz), rate);
    highPass.setCutoff (std::min (20.0f, maxCutoffHz), rate);
    clearState();

    // -1 lies below every limited cutoff, so the next setter always differs and recomputes.
    lastLowPassHz = -1.0f;
    lastHighPassHz = -1.0f;
    cutoffUpdateCount = 0;
}

void ChannelFilter::prepareWithFixedLowPass (double sampleRate)
{
    prepare (sampleRate);
    // Caching the fixed value means a setter asking for the same limit does nothing; this
    // recompute is not counted.
    lastLowPassHz = limitCutoff (kLowPassMaxHz, kLowPassMinHz, kLowPassMaxHz);
    lowPass.setCutoff (lastLowPassHz, rate);
}

void ChannelFilter::setCutoffs (float lowPassHz, float highPassHz) noexcept
{
    setLowPassCutoff (lowPassHz);
    setHighPassCutoff (highPassHz);
}

void ChannelFilter::setLowPassCutoff (float lowPassHz) noexcept
{
    const float limited = limitCutoff (lowPassHz, kLowPassMinHz, kLowPassMaxHz);
    // This is an exact float comparison: any change in the limited value triggers a recompute.
    if (limited != lastLowPassHz)
    {
        lowPass.setCutoff (limited, rate);
        lastLowPassHz = limited;
        ++cutoffUpdateCount;
    }
}

void ChannelFilter::setHighPassCutoff (float highPassHz) noexcept
{
    const float limited = limitCutoff (highPassHz, kHighPassMinHz, kHighPassMaxHz);
    if (limited != lastHighPassHz)
    {
        highPass.setCutoff (limited, rate);
        lastHighPassHz = limited;
        ++cutoffUpdateCount;
    }
}

void ChannelFilter::reset() noexcept
{
    clearState();
    // The coefficients stay in place; only the cache is forgotten.
    lastLowPassHz = -1.0f;
    lastHighPassHz = -1.0f;
}

void ChannelFilter::clearState() noexcept
{
    lowPass.s1 = lowPass.s2 = 0.0f;
    highPass.s1 = highPass.s2 = 0.0f;
}

float ChannelFilter::limitCutoff (float hz, float lowest, float highest) const noexcept
{
    const float limited = hz < lowest ? lowest : std::min (hz, highest);
    return std::min (limited, maxCutoffHz);
}
