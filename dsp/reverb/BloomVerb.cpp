#include "BloomVerb.h"

#include <algorithm>
#include <cmath>
#include "dsp/throw/FastMath.h"

namespace
{
constexpr double twoPi = 6.283185307179586;

/** One-pole coefficient for a corner frequency: c = 1 - exp(-2 pi f / sampleRate). */
float onePoleCoefficient (double cornerHz, double sampleRate) noexcept
{
    return static_cast<float> (1.0 - std::exp (-twoPi * cornerHz / sampleRate));
}

/** Diffuser lengths in seconds, shortest first; each is used at its full buffer length. */
constexpr double diffuserSeconds[4] { 0.0043, 0.0060, 0.0077, 0.0094 };
constexpr float diffuserGain = 0.6f;

/** Modulation rate of each line, Hz. */
constexpr double lfoRates[BloomVerb::numLines] { 0.07, 0.11, 0.16, 0.23 };

/** Share of the diffused input fed to every line. */
constexpr float networkInputGain = 0.3f;
} // namespace

void BloomVerb::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    preDelayLine.prepare (static_cast<int32_t> (0.26 * sampleRate) + 4);
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        lines[i].line.prepare (static_cast<int32_t> (0.13 * sampleRate) + 8);
        lines[i].lfoIncrement = static_cast<float> (lfoRates[i] / sampleRate);
    }
    for (std::size_t i = 0; i < diffusers.size(); ++i)
    {
        diffusers[i].prepare (static_cast<int32_t> (diffuserSeconds[i] * sampleRate));
        diffusers[i].gain = diffuserGain;
    }

    preDelay = static_cast<float> (0.012 * sampleRate);
    dampCoef = onePoleCoefficient (7500.0, sampleRate);
    inHighPassCoef = onePoleCoefficient (120.0, sampleRate);
    inLowPassCoef = onePoleCoefficient (15000.0, sampleRate);

    reset();
}

void BloomVerb::reset() noexcept
{
    preDelayLine.reset();
    for (auto& diffuser : diffusers)
        diffuser.reset();

    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        lines[i].line.reset();
        lines[i].dampState = 0.0f;
        lines[i].lfoPhase = 0.25f * static_cast<float> (i);
    }

    inHighPassState = 0.0f;
    inLowPassState = 0.0f;
}

void BloomVerb::apply (const BloomSettings& settings) noexcept
{
    const auto samplesPerMs = 0.001 * sampleRate;

    dampCoef = onePoleCoefficient (settings.dampingHz, sampleRate);
    inHighPassCoef = onePoleCoefficient (settings.inputHighPassHz, sampleRate);
    inLowPassCoef = onePoleCoefficient (settings.inputLowPassHz, sampleRate);

    // Line delays within 4 samples .. buffer - 4
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        auto& line = lines[i].line;
        const auto longest = static_cast<double> (line.getSize() - 4);
        line.delay = static_cast<float> (std::clamp (settings.lineDelayMs[i] * samplesPerMs, 4.0, longest));
    }

    feedbackGain = std::clamp (settings.feedbackGain, -maxFeedbackGain, maxFeedbackGain);

    // The modulated reads, delay +- depth, must stay within 1 .. buffer - 1 of every line.
    auto depthRoom = static_cast<float> (settings.modDepthMs * samplesPerMs);
    for (const auto& each : lines)
        depthRoom = std::min ({ depthRoom, each.line.delay - 1.0f, static_cast<float> (each.line.getSize() - 1) - each.line.delay });
    modDepth = std::max (depthRoom, 0.0f);

    const auto longestPreDelay = static_cast<float> (preDelayLine.getSize() - 4);
    preDelay = std::clamp (static_cast<float> (settings.preDelayMs * samplesPerMs), 1.0f, longestPreDelay);
}

void BloomVerb::process (float in, float& outL, float& outR) noexcept
{
    // Input band: one-pole high-pass (h += (x - h) c; v = x - h), then one-pole low-pass (l += (v - l) c; v = l)
    inHighPassState += (in - inHighPassState) * inHighPassCoef;
    inLowPassState += ((in - inHighPassState) - inLowPassState) * inLowPassCoef;

    auto diffused = preDelayLine.read (preDelay);
    preDelayLine.write (inLowPassState);

    // Diffusers, shortest first: y = d - g v, store v + g y, with d the oldest sample of the buffer
    for (auto& diffuser : diffusers)
        diffused = diffuser.fullLengthAllpassStep (diffused);
    const auto networkInput = networkInputGain * diffused;

    // Modulated reads, each low-passed for damping: y += (x - y) c
    const auto taps = VerbLine::dampedModulatedReads (lines, modDepth, dampCoef);

    // Hadamard mix scaled by 1/2, times the loop gain, plus the input into every line
    const auto [tap0, tap1, tap2, tap3] = taps;
    const auto scale = 0.5f * feedbackGain;
    lines[0].line.write ((tap0 + tap1 + tap2 + tap3) * scale + networkInput);
    lines[1].line.write ((tap0 - tap1 + tap2 - tap3) * scale + networkInput);
    lines[2].line.write ((tap0 + tap1 - tap2 - tap3) * scale + networkInput);
    lines[3].line.write ((tap0 - tap1 - tap2 + tap3) * scale + networkInput);

    outL = tap0 - tap3;
    outR = tap1 - tap2;
}
