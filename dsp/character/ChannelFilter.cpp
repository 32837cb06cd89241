#include "dsp/character/ChannelFilter.h"

#include <algorithm>

void ChannelFilter::prepare (double sampleRate)
{
    maxCutoffHz = static_cast<float> (kMaxCutoffPerSampleRate * sampleRate);

    const juce::dsp::ProcessSpec setup { sampleRate, 1, 1 };
    lowPass.prepare (setup);
    highPass.prepare (setup);
    lowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    highPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    lowPass.setResonance (kResonance);
    highPass.setResonance (kResonance);
    lowPass.setCutoffFrequency (std::min (12000.0f, maxCutoffHz));
    highPass.setCutoffFrequency (std::min (20.0f, maxCutoffHz));
    lowPass.reset();
    highPass.reset();

    lastLowPassHz = -1.0f;
    lastHighPassHz = -1.0f;
    cutoffUpdateCount = 0;
}

void ChannelFilter::prepareWithFixedLowPass (double sampleRate)
{
    prepare (sampleRate);
    lastLowPassHz = limitCutoff (kLowPassMaxHz, kLowPassMinHz, kLowPassMaxHz);
    lowPass.setCutoffFrequency (lastLowPassHz);
}

void ChannelFilter::setCutoffs (float lowPassHz, float highPassHz) noexcept
{
    setLowPassCutoff (lowPassHz);
    setHighPassCutoff (highPassHz);
}

void ChannelFilter::setLowPassCutoff (float lowPassHz) noexcept
{
    const float limited = limitCutoff (lowPassHz, kLowPassMinHz, kLowPassMaxHz);
    if (limited != lastLowPassHz)
    {
        lowPass.setCutoffFrequency (limited);
        lastLowPassHz = limited;
        ++cutoffUpdateCount;
    }
}

void ChannelFilter::setHighPassCutoff (float highPassHz) noexcept
{
    const float limited = limitCutoff (highPassHz, kHighPassMinHz, kHighPassMaxHz);
    if (limited != lastHighPassHz)
    {
        highPass.setCutoffFrequency (limited);
        lastHighPassHz = limited;
        ++cutoffUpdateCount;
    }
}

float ChannelFilter::processSample (float input) noexcept
{
    return highPass.processSample (0, lowPass.processSample (0, input));
}

void ChannelFilter::reset() noexcept
{
    lowPass.reset();
    highPass.reset();
    lastLowPassHz = -1.0f;
    lastHighPassHz = -1.0f;
}

void ChannelFilter::clearState() noexcept
{
    lowPass.reset();
    highPass.reset();
}

float ChannelFilter::limitCutoff (float hz, float lowest, float highest) const noexcept
{
    const float limited = hz < lowest ? lowest : std::min (hz, highest);
    return std::min (limited, maxCutoffHz);
}
