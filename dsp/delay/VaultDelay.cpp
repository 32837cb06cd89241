#include "dsp/delay/VaultDelay.h"

#include "dsp/delay/ColdRack.h"

#include <algorithm>
#include <cmath>
#include "dsp/delay/MachineDsp.h"
#include "dsp/throw/FastMath.h"

namespace
{
using MachineDsp::onePoleCoef;
constexpr uint32_t noiseSeed = 0x6C8E9CF5u;
constexpr uint32_t holdSeed = 0xABCDEF01u;
constexpr int32_t firstDriftDelay = 1000;    // samples after a reset
constexpr float driftGlide = 0.0009f;        // per sample
constexpr float levelDecay = 0.99965f;       // per sample

// Time, feedback, tone, character, movement, width, duck, mix: the machine's own defaults.
constexpr float constructionDefaults[DelayMachine::numParams] { 500.0f, 0.3f, 0.45f, 0.35f, 0.2f, 0.5f, 0.0f, 1.0f, 0.0f, 0.0f };

/** Steps the 32-bit linear congruential generator and returns its signed value times 2^-31, -1..1. */
float nextSigned (uint32_t& state) noexcept
{
    state = state * 1664525u + 1013904223u;
    return (float) ((int32_t) state * (1.0 / 2147483648.0));
}
} // namespace

//==============================================================================
void VaultDelay::SampleHold::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    reset();
}

void VaultDelay::SampleHold::reset() noexcept
{
    holdCount = 0.0f;
    heldValue = 0.0f;
    seed = holdSeed;
}

void VaultDelay::SampleHold::setSamplerRate (double samplerRate, float jitter) noexcept
{
    holdLength = (float) (sampleRate / samplerRate);
    holdJitter = std::clamp (jitter, 0.0f, 1.0f);
}

float VaultDelay::SampleHold::process (float input) noexcept
{
    holdCount += 1.0f;

    const float jitter = holdJitter > 0.0f ? holdJitter * nextSigned (seed) * 0.4f : 0.0f;
    const float due = holdLength + jitter;

    if (holdCount >= due)
    {
        heldValue = input;

        // A sampler faster than the host takes every sample and never catches up with its count;
        // keeping at most one sample beyond a hold lets a slower rate take effect at once.
        holdCount = std::min (holdCount - due, holdLength + 1.0f);
    }

    return heldValue;
}

//==============================================================================
VaultDelay::VaultDelay()
    : bufferL ((size_t) size, 0.0f),
      bufferR ((size_t) size, 0.0f)
{
    setParams (constructionDefaults);
}

void VaultDelay::prepare (double newSampleRate)
{
    ColdRack::prepareQuantiser();
    sampleRate = newSampleRate;
    size = (int32_t) (3.0 * sampleRate) + 8;
    bufferL.assign ((size_t) size, 0.0f);
    bufferR.assign ((size_t) size, 0.0f);
    holdL.prepare (sampleRate);
    holdR.prepare (sampleRate);
    jitter.prepare (sampleRate);
    reset();
}

void VaultDelay::reset() noexcept
{
    std::fill (bufferL.begin(), bufferL.end(), 0.0f);
    std::fill (bufferR.begin(), bufferR.end(), 0.0f);
    writePosL = 0;
    writePosR = 0;
    loopLowState = {};
    loopHighState = {};
    toneState = {};
    holdL.reset();
    holdR.reset();
    jitter.reset();
    drift = 0.0f;
    driftTarget = 0.0f;
    level = 0.0f;
    driftCountdown = firstDriftDelay;
    seed = noiseSeed;
}

void VaultDelay::setParams (const float* values) noexcept
{
    const auto requested = (float) (values[0] * 0.001 * sampleRate);
    delaySamples = requested < 2.0f ? 2.0f : std::min (requested, (float) (size - 4));
    feedback = std::clamp (values[1], 0.0f, 0.95f);
    tone = std::clamp (values[2], 0.0f, 1.0f);
    character = std::clamp (values[3], 0.0f, 1.0f);
    movement = std::clamp (values[4], 0.0f, 1.0f);
    width = std::clamp (values[5], 0.0f, 1.0f);
    duck = std::clamp (values[6], 0.0f, 1.0f);
    mix = std::clamp (values[7], 0.0f, 1.0f);

    // The sampler runs from 1.2 x the host rate at no character down to 6 kHz at full character.
    samplerRate = std::max (10.0, 1.2 * sampleRate + (6000.0 - 1.2 * sampleRate) * character);
    holdL.setSamplerRate (samplerRate, 0.6f * movement);
    holdR.setSamplerRate (samplerRate, 0.6f * movement);

    // 16 bits at no character down to 8 at full character; std::round takes halves away from zero.
    const float bits = std::max (std::round (std::min (16.0f - 8.0f * character, 16.0f)), 2.0f);
    quantLevels = std::ldexp (1.0f, (int) bits - 1);

    const float jitterAmount = std::clamp (0.55f * movement, 0.0f, 1.0f);
    const float retargetSpeed = std::clamp (0.3f + 0.5f * movement, 0.0f, 1.0f);
    jitter.setParams ((float) (0.0007 * sampleRate) * jitterAmount * jitterAmount,
                      std::max (8, (int32_t) (1600.0f - 1480.0f * retargetSpeed)),
                      movement);

    outputDrive = 0.85f * character;
    hissLevel = 0.0015f * character;

    // The loop darkens as the tone falls and the character rises: 9 kHz down to 1.5 kHz.
    const float darkening = std::clamp (0.6f * (1.0f - tone) + 0.4f * character, 0.0f, 1.0f);
    loopLowPassCoef = onePoleCoef (9000.0 - 7500.0 * darkening, sampleRate);
    loopLowCutCoef = onePoleCoef (110.0, sampleRate);
    toneSplitCoef = onePoleCoef (3000.0, sampleRate);

    // New drift targets every 80 ms at no movement down to every 30 ms at full movement.
    driftDepth = (float) (0.0025 * sampleRate) * movement * movement;
    driftInterval = (int32_t) ((1.6 - std::min (movement, 1.2f)) * 0.05 * sampleRate);
    spreadSamples = (float) (0.01 * sampleRate * width);
    crossFeed = 0.4f * width;
}

void VaultDelay::process (float inL, float inR, float& outL, float& outR) noexcept
{
    // Drift: a slow random walk of the delay time, a new target at every interval, glided to by a one-pole.
    if (driftCountdown-- <= 1)
    {
        driftTarget = nextNoise();
        driftCountdown = driftInterval;
    }
    drift += (driftTarget - drift) * driftGlide;
    const double wander = (double) (drift * driftDepth);

    level = std::max (level * levelDecay, std::max (std::abs (inL), std::abs (inR)));

    const std::array<float, 2> read {
        readLine (bufferL, wrap (writePosL - ((double) delaySamples + wander + 0.5 * spreadSamples))),
        readLine (bufferR, wrap (writePosR - ((double) delaySamples + wander - 0.5 * spreadSamples)))
    };

    // Loop: the jitter engine, then the low-pass and the 110 Hz low cut as the low-pass's difference
    // from its own one-pole: low += (j - low) x loopLowPassCoef; high += (low - high) x loopLowCutCoef.
    std::array<float, 2> jittered = read;
    jitter.processPair (jittered[0], jittered[1]);
    std::array<float, 2> beforeLimit {};
    for (size_t channel = 0; channel < 2; ++channel)
    {
        loopLowState[channel] += (jittered[channel] - loopLowState[channel]) * loopLowPassCoef;
        loopHighState[channel] += (loopLowState[channel] - loopHighState[channel]) * loopLowCutCoef;
        beforeLimit[channel] = loopLowState[channel] - loopHighState[channel];
    }

    // Output from the raw reads: tone tilt around a 3 kHz one-pole split, y = low + 1.3 x tone x (r - low),
    // then the drive into a tanh (with the loop's two tanh at once) and the mid/side width.
    std::array<float, 2> beforeDrive {};
    const float drive = 1.0f + 2.0f * outputDrive;
    for (size_t channel = 0; channel < 2; ++channel)
    {
        toneState[channel] += (read[channel] - toneState[channel]) * toneSplitCoef;
        const float tilted = toneState[channel] + 1.3f * tone * (read[channel] - toneState[channel]);
        beforeDrive[channel] = drive * tilted;
    }
    float limited[4];
    FastMath::tanh4 (beforeLimit[0], beforeLimit[1], beforeDrive[0], beforeDrive[1], limited);
    const std::array<float, 2> loop { limited[0], limited[1] };
    const std::array<float, 2> driven { limited[2], limited[3] };

    const float hissL = nextNoise() * hissLevel;
    const float hissR = nextNoise() * hissLevel;

    // Record: sample-and-hold, then the mu-law quantiser, on everything the line takes.
    const float heldL = holdL.process (((1.0f - crossFeed) * loop[0] + crossFeed * loop[1]) * feedback + inL + hissL);
    const float heldR = holdR.process (((1.0f - crossFeed) * loop[1] + crossFeed * loop[0]) * feedback + inR + hissR);
    bufferL[(size_t) writePosL] = ColdRack::compand (heldL, quantLevels);
    bufferR[(size_t) writePosR] = ColdRack::compand (heldR, quantLevels);
    if (++writePosL >= size)
        writePosL = 0;
    if (++writePosR >= size)
        writePosR = 0;

    const float duckGain = std::clamp (1.0f - 2.6f * duck * level, 0.0f, 1.0f);

    const float mid = (driven[0] + driven[1]) * 0.5f;
    const float side = (driven[0] - driven[1]) * 0.5f * 2.0f * width;
    float wetL = 0.0f, wetR = 0.0f;
    FastMath::tanh2 (mid + side, mid - side, wetL, wetR);

    outL = inL * (1.0f - mix) + wetL * mix * duckGain;
    outR = inR * (1.0f - mix) + wetR * mix * duckGain;
}

float VaultDelay::readLine (const std::vector<float>& line, double position) const noexcept
{
    const auto index = (int32_t) position;
    const auto fraction = (float) (position - index);
    const auto next = index + 1 < size ? index + 1 : 0;
    return (1.0f - fraction) * line[(size_t) index] + fraction * line[(size_t) next];
}

double VaultDelay::wrap (double position) const noexcept
{
    while (position < 0.0)
        position += size;
    while (position >= size)
        position -= size;
    return position;
}

float VaultDelay::nextNoise() noexcept
{
    return nextSigned (seed);
}
