#include "ShimmerVerb.h"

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
constexpr double diffuserSeconds[6] { 0.0043, 0.0058, 0.0073, 0.0088, 0.0103, 0.0118 };

/** Line lengths in seconds at size scale 1; the size control scales them by 0.7 .. 1.9. */
constexpr double lineSeconds[ShimmerVerb::numLines] { 0.0317, 0.0379, 0.0423, 0.0461 };

/** Modulation rate of each line, as a factor of the modulation rate. */
constexpr double lfoRateFactors[ShimmerVerb::numLines] { 0.07, 0.11, 0.17, 0.23 };

/** The shifter's heads never read closer than this to the newest sample. */
constexpr float shifterMinimumDistance = 4.0f;
} // namespace

void ShimmerVerb::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    preDelayLine.prepare (static_cast<int32_t> (0.18 * sampleRate) + 4);
    for (auto& each : lines)
        each.line.prepare (static_cast<int32_t> (0.14 * sampleRate) + 8);
    for (std::size_t i = 0; i < diffusers.size(); ++i)
        diffusers[i].prepare (static_cast<int32_t> (diffuserSeconds[i] * sampleRate));

    shifter.window = static_cast<float> (std::max (0.05 * sampleRate, 512.0));
    shifter.line.prepare (static_cast<int32_t> (2.0f * shifter.window) + 16);

    reset();
}

void ShimmerVerb::reset() noexcept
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

    shifter.line.reset();
    shifter.phase = 0.0f;

    inHighPassState = 0.0f;
    inLowPassState = 0.0f;
    shiftHighPassState = 0.0f;
    shiftLowPassState1 = 0.0f;
    shiftLowPassState2 = 0.0f;
    outputShaping.clear();
}

void ShimmerVerb::setParams (const float* values) noexcept
{
    const auto zeroToOne = [] (float value) { return std::clamp (value, 0.0f, 1.0f); };
    // A negative size, decay or diffusion entry counts as 0; one above 1 as 1.
    const auto atMostOne = [] (float value) { return value < 0.0f ? 0.0f : std::min (value, 1.0f); };

    // Pre-delay, at least one sample: a shorter read would reach round to the oldest sample of the buffer.
    const auto longestPreDelay = static_cast<float> (preDelayLine.getSize() - 4);
    preDelay = std::clamp (static_cast<float> (values[paramPreDelayMs] * 0.001 * sampleRate), 1.0f, longestPreDelay);

    modAmount = zeroToOne (values[paramModulation]);
    width = zeroToOne (values[paramWidth]);
    wetMix = zeroToOne (values[paramWetMix]);
    shimmerAmount = zeroToOne (values[paramSpecialAmount]);
    injectionGain = 0.42f * std::pow (shimmerAmount, 0.75f);
    drive = static_cast<float> (std::pow (10.0, std::clamp (values[paramDriveDb], -24.0f, 12.0f) / 20.0));

    // Network: 0.7 to 1.9 times the base lengths, each within 4 samples .. buffer - 4
    const auto scale = 0.7 + 1.2 * atMostOne (values[paramSize]);
    auto meanDelaySeconds = 0.0;
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        auto& line = lines[i].line;
        const auto longest = static_cast<double> (line.getSize() - 4);
        line.delay = static_cast<float> (std::clamp (scale * lineSeconds[i] * sampleRate, 4.0, longest));
        meanDelaySeconds += 0.25 * line.delay / sampleRate;
    }

    const auto diffuserGain = 0.5f + 0.3f * atMostOne (values[paramDiffusion]);
    for (auto& diffuser : diffusers)
        diffuser.gain = diffuserGain;

    // Reverb time T; each pass round the network loses 10^(-3 mean delay / T), so -60 dB in T
    const auto reverbSeconds = std::clamp (0.5 * std::exp (4.094 * atMostOne (values[paramDecay])), 0.5, 30.0);
    decayGain = static_cast<float> (std::min (std::pow (10.0, -3.0 * meanDelaySeconds / reverbSeconds), static_cast<double> (maxDecayGain)));

    const auto brightness = zeroToOne (values[paramBrightness]);
    dampCoef = onePoleCoefficient (4500.0 + 7500.0 * brightness, sampleRate);
    shiftLowPassCoef = onePoleCoefficient (4500.0 + 5000.0 * brightness, sampleRate);
    outLowPassCoef = onePoleCoefficient (6500.0 + 7500.0 * brightness, sampleRate);
    inHighPassCoef = onePoleCoefficient (120.0, sampleRate);
    inLowPassCoef = onePoleCoefficient (16000.0, sampleRate);
    shiftHighPassCoef = onePoleCoefficient (320.0, sampleRate);
    lowCutCoef = onePoleCoefficient (190.0, sampleRate);

    modDepth = static_cast<float> (0.0016 * sampleRate * modAmount);
    modRate = 1.5f * modAmount + 0.3f;
    for (std::size_t i = 0; i < lines.size(); ++i)
        lines[i].lfoIncrement = static_cast<float> (lfoRateFactors[i] * modRate / sampleRate);
}

float ShimmerVerb::shiftOctaveUp (float input) noexcept
{
    // The heads' distance falls by one sample per sample while the writes advance by one: playback at ratio 2
    shifter.phase -= 1.0f / shifter.window;
    if (shifter.phase < 0.0f)
        shifter.phase += 1.0f;

    shifter.line.write (input);

    auto otherPhase = shifter.phase + 0.5f;
    if (otherPhase >= 1.0f)
        otherPhase -= 1.0f;

    // Distances are counted behind the sample just written, which is one read step back
    const auto headA = shifter.line.read (shifter.phase * shifter.window + shifterMinimumDistance + 1.0f);
    const auto headB = shifter.line.read (otherPhase * shifter.window + shifterMinimumDistance + 1.0f);

    // Raised-cosine cross-fade, wA = (1 - cos(2 pi phase)) / 2: each head is silent where it jumps
    const auto weightA = 0.5f * (1.0f - FastMath::cosCycles (shifter.phase));
    return weightA * headA + (1.0f - weightA) * headB;
}

void ShimmerVerb::process (float inL, float inR, float& outL, float& outR) noexcept
{
    // Input band: one-pole high-pass at 120 Hz (h += (x - h) c; x = x - h), one-pole low-pass at 16 kHz (l += (x - l) c; x = l)
    const auto x = (inL + inR) * 0.5f;
    inHighPassState += (x - inHighPassState) * inHighPassCoef;
    inLowPassState += ((x - inHighPassState) - inLowPassState) * inLowPassCoef;

    auto diffused = preDelayLine.read (preDelay);
    preDelayLine.write (inLowPassState);

    // Diffusers, shortest first: y = d - g x, store x + g y, with d the oldest sample of the buffer
    for (auto& diffuser : diffusers)
        diffused = diffuser.fullLengthAllpassStep (diffused);

    // Modulated reads, each low-passed for damping: y += (x - y) c
    const auto taps = VerbLine::dampedModulatedReads (lines, modDepth, dampCoef);
    const auto [tap0, tap1, tap2, tap3] = taps;

    // The mean loses its low end at 320 Hz (s += (m - s) c; m - s), climbs an octave,
    // passes two one-pole low-passes in series (y += (x - y) c) and a soft clip
    const auto mean = 0.25f * (tap0 + tap1 + tap2 + tap3);
    shiftHighPassState += (mean - shiftHighPassState) * shiftHighPassCoef;
    const auto shifted = shiftOctaveUp (mean - shiftHighPassState);
    shiftLowPassState1 += (shifted - shiftLowPassState1) * shiftLowPassCoef;
    shiftLowPassState2 += (shiftLowPassState1 - shiftLowPassState2) * shiftLowPassCoef;
    const auto shimmer = FastMath::tanh (shiftLowPassState2);

    // Hadamard mix scaled by 1/2, times the loop gain, plus the input and the octave into every line
    const auto injection = 0.25f * diffused + injectionGain * shimmer;
    const auto scale = 0.5f * (1.0f - 0.12f * shimmerAmount) * decayGain;
    lines[0].line.write ((tap0 + tap1 + tap2 + tap3) * scale + injection);
    lines[1].line.write ((tap0 - tap1 + tap2 - tap3) * scale + injection);
    lines[2].line.write ((tap0 + tap1 - tap2 - tap3) * scale + injection);
    lines[3].line.write ((tap0 - tap1 - tap2 + tap3) * scale + injection);

    // Output: left line 0 - line 3, right line 1 - line 2, each with (0.12 + 0.24 amount) x the octave
    const auto shimmerOut = (0.12f + 0.24f * shimmerAmount) * shimmer;
    auto wetL = tap0 - tap3 + shimmerOut;
    auto wetR = tap1 - tap2 + shimmerOut;

    // Low-mid cut at 190 Hz, width, output low-pass, then soft saturation
    outputShaping.step (wetL, wetR, lowCutCoef, width, outLowPassCoef);
    FastMath::tanh2 (drive * wetL, drive * wetR, wetL, wetR);

    outL = (1.0f - wetMix) * inL + wetMix * wetL;
    outR = (1.0f - wetMix) * inR + wetMix * wetR;
}
