#include "PlateVerb.h"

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

/** Buffer length for a line: trunc(x) + 4 samples. */
int32_t bufferLength (double samples) noexcept
{
    return static_cast<int32_t> (samples) + 4;
}

/** How much longer than the published lengths the tank buffers are. */
constexpr double bufferStretch = 1.8;

/** Input diffuser lengths at the reference rate; the first two share one gain, the last two another. */
constexpr double diffuserLengths[4] { 142.0, 107.0, 379.0, 277.0 };
} // namespace

void PlateVerb::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    modStep = static_cast<float> (0.3 * modRate / sampleRate);
    const auto scale = sampleRate / referenceRate;

    preDelayLine.prepare (bufferLength (0.13 * sampleRate));

    for (std::size_t i = 0; i < diffusers.size(); ++i)
        diffusers[i].prepare (bufferLength (diffuserLengths[i] * scale));

    prepareHalf (left, leftLengths);
    prepareHalf (right, rightLengths);
    tankRunLimit = 1;   // until setParams() places the lines for this rate

    reset();
}

void PlateVerb::prepareHalf (TankHalf& half, const TankLengths& lengths)
{
    const auto scale = bufferStretch * sampleRate / referenceRate;
    const auto modulationRoom = std::trunc (0.003 * sampleRate);

    half.modulatedAllpass.prepare (bufferLength (std::max (lengths.modulatedAllpass * scale + modulationRoom, 2.0)));
    half.firstDelay.prepare (bufferLength (lengths.firstDelay * scale));
    half.secondAllpass.prepare (bufferLength (lengths.secondAllpass * scale));
    half.secondDelay.prepare (bufferLength (lengths.secondDelay * scale));

    half.firstDelayTap = static_cast<int32_t> (0.55 * half.firstDelay.getSize());
    half.secondDelayTap = static_cast<int32_t> (0.2 * half.secondDelay.getSize());
}

void PlateVerb::reset() noexcept
{
    preDelayLine.reset();
    for (auto& diffuser : diffusers)
        diffuser.reset();

    for (auto* half : { &left, &right })
    {
        half->modulatedAllpass.reset();
        half->firstDelay.reset();
        half->secondAllpass.reset();
        half->secondDelay.reset();
        half->dampState = 0.0f;
    }

    inHighPassState = 0.0f;
    inLowPassState = 0.0f;
    outputShaping.clear();
    tankFeedback = 0.0f;
    modPhase = 0.0f;
    envelope = 0.0f;
    aheadCount = aheadPlayed = 0;
}

void PlateVerb::clearAudio() noexcept
{
    const float keptPhase = modPhase;
    reset();
    modPhase = keptPhase;
}

void PlateVerb::advanceSilent() noexcept
{
    modPhase += modStep;
    if (modPhase >= 1.0f)
        modPhase -= 1.0f;
    if (samplesToBlockEnd > 0)
        --samplesToBlockEnd;
}

void PlateVerb::advanceSilentBlock (int count) noexcept
{
    SilentClock::advanceWrappedPhase (modPhase, modStep, count);
    samplesToBlockEnd = std::max (samplesToBlockEnd - count, 0);
}

void PlateVerb::setParams (const float* values) noexcept
{
    const auto zeroToOne = [] (float value) { return std::clamp (value, 0.0f, 1.0f); };
    // A negative size, decay or diffusion entry counts as 0; one above 1 as 1.
    const auto atMostOne = [] (float value) { return value < 0.0f ? 0.0f : std::min (value, 1.0f); };

    // Pre-delay, at least one sample: a shorter read would reach round to the oldest sample of the buffer.
    const auto longestPreDelay = static_cast<float> (preDelayLine.getSize() - 4);
    preDelayLine.delay = std::clamp (static_cast<float> (values[paramPreDelayMs] * 0.001 * sampleRate), 1.0f, longestPreDelay);

    modAmount = zeroToOne (values[paramModulation]);
    width = zeroToOne (values[paramWidth]);
    wetMix = zeroToOne (values[paramWetMix]);
    duckAmount = zeroToOne (values[paramSpecialAmount]);
    drive = static_cast<float> (std::pow (10.0, std::clamp (values[paramDriveDb], -24.0f, 12.0f) / 20.0));

    // Tank: 0.7 to 1.5 times the published lengths
    const auto tankScale = (0.7 + 0.8 * atMostOne (values[paramSize])) * sampleRate / referenceRate;
    setHalfDelays (left, leftLengths, tankScale);
    setHalfDelays (right, rightLengths, tankScale);
    left.modulatedAllpass.gain = right.modulatedAllpass.gain = 0.7f;
    left.secondAllpass.gain = right.secondAllpass.gain = 0.5f;

    // Input diffusers keep their published lengths whatever the size
    const auto diffuserGain = 0.55f + 0.2f * atMostOne (values[paramDiffusion]);
    for (std::size_t i = 0; i < diffusers.size(); ++i)
    {
        diffusers[i].delay = static_cast<float> (diffuserLengths[i] * sampleRate / referenceRate);
        diffusers[i].gain = i < 2 ? diffuserGain : diffuserGain - 0.12f;
    }

    // Reverb time T; one trip round the tank (loopSeconds) passes decayGain twice, so 10^(-3 loop / T) per trip: -60 dB in T
    const auto reverbSeconds = std::clamp (0.7 * std::exp (2.43 * atMostOne (values[paramDecay])), 0.4, 8.0);
    const auto loopSeconds = tankScale * totalTankLength / sampleRate;
    decayGain = static_cast<float> (std::min (std::pow (10.0, -1.5 * loopSeconds / reverbSeconds), 0.86));

    const auto brightness = zeroToOne (values[paramBrightness]);
    dampCoef = onePoleCoefficient (3500.0 + 9500.0 * brightness, sampleRate);
    outLowPassCoef = onePoleCoefficient (5500.0 + 8500.0 * brightness, sampleRate);
    inHighPassCoef = onePoleCoefficient (120.0, sampleRate);
    inLowPassCoef = onePoleCoefficient (15000.0, sampleRate);
    lowCutCoef = onePoleCoefficient (200.0, sampleRate);

    modDepth = static_cast<float> ((0.4 + 0.8 * modAmount) * 0.001 * sampleRate);
    modRate = modAmount + 0.3f;
    modStep = static_cast<float> (0.3 * modRate / sampleRate);

    tankRunLimit = longestTankRun();
}

int PlateVerb::longestTankRun() const noexcept
{
    auto limit = std::min (maxAhead, VerbLine::longestRunAt (preDelayLine.delay));
    for (const auto& diffuser : diffusers)
        limit = std::min (limit, VerbLine::longestRunAt (diffuser.delay));

    for (const auto* half : { &left, &right })
    {
        // The modulated reads come up to modDepth nearer (one sample of margin for the sine's rounding)
        limit = std::min (limit, VerbLine::longestRunAt (half->modulatedAllpass.delay - modDepth - 1.0f));
        for (const auto* line : { &half->firstDelay, &half->secondAllpass, &half->secondDelay })
            limit = std::min (limit, VerbLine::longestRunAt (line->delay));

        // The output taps of a run must not have been overwritten by the run's later writes
        limit = std::min (limit, half->firstDelay.getSize() - half->firstDelayTap - 1);
        limit = std::min (limit, half->secondDelay.getSize() - half->secondDelayTap - 1);
    }
    return std::max (limit, 1);
}

void PlateVerb::setHalfDelays (TankHalf& half, const TankLengths& lengths, double tankScale) noexcept
{
    const auto place = [tankScale] (VerbLine& line, double length)
    {
        line.delay = static_cast<float> (std::clamp (length * tankScale, 1.0, static_cast<double> (line.getSize() - 2)));
    };
    place (half.modulatedAllpass, lengths.modulatedAllpass);
    place (half.firstDelay, lengths.firstDelay);
    place (half.secondAllpass, lengths.secondAllpass);
    place (half.secondDelay, lengths.secondDelay);
}

void PlateVerb::runHalf (TankHalf& half, float* samples, const float* modulations, int count) noexcept
{
    float distances[maxAhead];
    for (int j = 0; j < count; ++j)
        distances[j] = half.modulatedAllpass.delay + modulations[j] * modDepth;
    half.modulatedAllpass.allpassRunAt (samples, distances, count);

    half.firstDelay.delayRun (samples, count);

    // Damping low-pass y += (x - y) c, then the decay gain
    auto damp = half.dampState;
    for (int j = 0; j < count; ++j)
    {
        damp += (samples[j] - damp) * dampCoef;
        samples[j] = damp * decayGain;
    }
    half.dampState = damp;

    half.secondAllpass.allpassRun (samples, count);
    half.secondDelay.writeRun (samples, count);
}

void PlateVerb::runTankAhead (int count) noexcept
{
    // Tank modulation at 0.3 x modRate Hz; the right half runs 0.27 of a cycle ahead. The phase
    // steps a sample at a time; the sines of four samples' phases go at once (a last group of four
    // may run past the count into the spare room).
    float leftModulations[maxAhead + 3];
    float rightModulations[maxAhead + 3];
    auto phase = modPhase;
    for (int j = 0; j < count; j += 4)
    {
        float phases[4];
        for (auto& each : phases)
        {
            phase += modStep;
            if (phase >= 1.0f)
                phase -= 1.0f;
            each = phase;
        }
        FastMath::sinCycles4 (phases[0], phases[1], phases[2], phases[3], leftModulations + j);
        FastMath::sinCycles4 (phases[0] + 0.27f, phases[1] + 0.27f, phases[2] + 0.27f, phases[3] + 0.27f, rightModulations + j);
    }

    // Pre-delay, then the input diffusers
    float diffused[maxAhead];
    preDelayLine.readRun (diffused, count);
    for (auto& diffuser : diffusers)
        diffuser.allpassRun (diffused, count);

    // The figure eight: the left half is fed by the input and the right half's output of the sample
    // before, the right half by half the input and the left output. Each half's output is its second
    // delay's read, taken before the run writes that line.
    float leftOutputs[maxAhead];
    float rightOutputs[maxAhead];
    left.secondDelay.readRun (leftOutputs, count);
    right.secondDelay.readRun (rightOutputs, count);

    float samples[maxAhead];
    for (int j = 0; j < count; ++j)
        samples[j] = diffused[j] + (j == 0 ? tankFeedback : rightOutputs[j - 1]);
    runHalf (left, samples, leftModulations, count);

    for (int j = 0; j < count; ++j)
        samples[j] = 0.5f * diffused[j] + leftOutputs[j];
    runHalf (right, samples, rightModulations, count);
    tankFeedback = rightOutputs[count - 1];

    // Fixed output taps, each taken after its sample's writes
    float leftSecond[maxAhead], rightFirst[maxAhead], rightSecond[maxAhead], leftFirst[maxAhead];
    left.secondDelay.tapsOfLastRun (left.secondDelayTap, leftSecond, count);
    right.firstDelay.tapsOfLastRun (right.firstDelayTap, rightFirst, count);
    right.secondDelay.tapsOfLastRun (right.secondDelayTap, rightSecond, count);
    left.firstDelay.tapsOfLastRun (left.firstDelayTap, leftFirst, count);
    alignas (16) float drivenLeft[maxAhead + 3];
    alignas (16) float drivenRight[maxAhead + 3];
    for (int j = 0; j < count; ++j)
    {
        auto wetL = leftSecond[j] + 0.8f * rightFirst[j];
        auto wetR = rightSecond[j] + 0.8f * leftFirst[j];

        // Low-mid cut at 200 Hz, width, output low-pass, then the soft saturation's input
        outputShaping.step (wetL, wetR, lowCutCoef, width, outLowPassCoef);
        drivenLeft[j] = drive * wetL;
        drivenRight[j] = drive * wetR;
    }

    // Soft saturation, four samples at a time (each the bits of a single tanh)
    for (int j = count; j < count + 3; ++j)
        drivenLeft[j] = drivenRight[j] = 0.0f;
    for (int j = 0; j < count; j += 4)
    {
        FastMath::tanh4 (drivenLeft[j], drivenLeft[j + 1], drivenLeft[j + 2], drivenLeft[j + 3], aheadLeft.data() + j);
        FastMath::tanh4 (drivenRight[j], drivenRight[j + 1], drivenRight[j + 2], drivenRight[j + 3], aheadRight.data() + j);
    }
}

void PlateVerb::process (float inL, float inR, float& outL, float& outR) noexcept
{
    // The tank runs ahead of the input by up to a pre-delay, never past the announced block
    if (aheadPlayed == aheadCount)
    {
        aheadCount = std::max (1, std::min (tankRunLimit, samplesToBlockEnd));
        aheadPlayed = 0;
        runTankAhead (aheadCount);
    }
    if (samplesToBlockEnd > 0)
        --samplesToBlockEnd;

    modPhase += modStep;
    if (modPhase >= 1.0f)
        modPhase -= 1.0f;

    // Input band limit: one-pole high-pass at 120 Hz (h += (x - h) c; x = x - h), one-pole low-pass at 15 kHz (l += (x - l) c; x = l)
    auto x = (inL + inR) * 0.5f;
    inHighPassState += (x - inHighPassState) * inHighPassCoef;
    x -= inHighPassState;
    inLowPassState += (x - inLowPassState) * inLowPassCoef;
    x = inLowPassState;
    preDelayLine.write (x);

    const auto wetL = aheadLeft[static_cast<std::size_t> (aheadPlayed)];
    const auto wetR = aheadRight[static_cast<std::size_t> (aheadPlayed)];
    ++aheadPlayed;

    // Duck under the input: peak follower with a slow release, k = 1 - 2.6 envelope duckAmount within 0..1
    envelope = std::max (envelope * 0.99965f, std::max (std::abs (inL), std::abs (inR)));
    const auto duckGain = std::clamp (1.0f - 2.6f * envelope * duckAmount, 0.0f, 1.0f);

    outL = (1.0f - wetMix) * inL + wetL * wetMix * duckGain;
    outR = (1.0f - wetMix) * inR + wetR * wetMix * duckGain;
}
