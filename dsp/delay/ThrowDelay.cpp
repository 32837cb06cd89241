#include "dsp/delay/ThrowDelay.h"

#include <algorithm>
#include <cmath>
#include "dsp/throw/FastMath.h"
#include "dsp/throw/SilentClock.h"

namespace
{
constexpr double twoPi = 6.283185307179586476925;

/** Coefficient of the one-pole y += (x - y) x c with corner frequency f: c = 1 - exp(-2 pi f / sampleRate). */
float onePoleCoef (double frequency, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-twoPi * frequency / sampleRate));
}
} // namespace

ThrowDelay::ThrowDelay()
    : bufferL ((size_t) size, 0.0f),
      bufferR ((size_t) size, 0.0f)
{
}

void ThrowDelay::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    size = (int32_t) (5.0 * sampleRate) + 8;
    bufferL.assign ((size_t) size, 0.0f);
    bufferR.assign ((size_t) size, 0.0f);
    glide = (float) (1.0 - std::exp (-1.0 / (0.08 * sampleRate)));
    modStep = (float) (0.35 / sampleRate);
    reset();
}

void ThrowDelay::reset() noexcept
{
    std::fill (bufferL.begin(), bufferL.end(), 0.0f);
    std::fill (bufferR.begin(), bufferR.end(), 0.0f);
    writePos = 0;
    currentDelay = -1.0;
    delaySettled = false;
    modPhase = 0.0f;
    wobbleNext = wobbleGroup;
    lowState = {};
    highState = {};
}

void ThrowDelay::clearAudio() noexcept
{
    std::fill (bufferL.begin(), bufferL.end(), 0.0f);
    std::fill (bufferR.begin(), bufferR.end(), 0.0f);
    lowState = {};
    highState = {};
}

void ThrowDelay::advanceSilent() noexcept
{
    currentDelay += (targetDelay - currentDelay) * glide;
    modPhase += modStep;
    if (modPhase >= 1.0f)
        modPhase -= 1.0f;
    wobbleNext = wobbleGroup;
}

void ThrowDelay::advanceSilentBlock (int count) noexcept
{
    SilentClock::settle (currentDelay, count, [this] (double delay) { return delay + (targetDelay - delay) * glide; });
    SilentClock::advanceWrappedPhase (modPhase, modStep, count);
    wobbleNext = wobbleGroup;
}

void ThrowDelay::setParams (float timeMs, float feedbackAmount, const CharacterSettings& character) noexcept
{
    const auto requested = (float) (timeMs * 0.001 * sampleRate);
    targetDelay = requested < 8.0f ? 8.0f : std::min (requested, (float) (size - 4));

    if (currentDelay < 0.0)
        currentDelay = targetDelay;
    // The target holds until the next call, so a delay at rest now stays at rest until then
    delaySettled = SilentClock::isSmootherSettled<double> (currentDelay, targetDelay, glide);

    feedback = std::clamp (feedbackAmount, 0.0f, 0.9f);
    toneCoef = onePoleCoef (3000.0 + 8000.0 * character.charTone / 100.0, sampleRate);
    lowCutCoef = onePoleCoef (130.0, sampleRate);
    modDepth = (float) (character.escape / 100.0 * 0.00003 * sampleRate);

    const float saturation = 0.18f + 0.6f * (character.charSat / 100.0f) * (character.charAmount / 100.0f);
    drive = saturation < 0.0f ? 1.0f : 1.0f + 2.5f * std::min (saturation, 1.0f);
    satMix = std::min (4.0f * saturation, 1.0f);
}

void ThrowDelay::process (float in, float& outL, float& outR) noexcept
{
    if (! delaySettled)
        currentDelay += (targetDelay - currentDelay) * glide;

    if (wobbleNext == wobbleGroup)
        fillWobble();
    modPhase = wobblePhases[(size_t) wobbleNext];
    const auto wobble = (double) (wobbleSines[(size_t) wobbleNext] * modDepth);
    ++wobbleNext;

    const std::array<float, 2> read {
        readLine (bufferL, wrap (writePos - (currentDelay + wobble))),
        readLine (bufferR, wrap (writePos - (currentDelay + 0.7 * wobble)))
    };

    // Tone low-pass, then the 130 Hz low cut as the low-pass's difference from its own one-pole:
    // low += (read - low) x toneCoef; high += (low - high) x lowCutCoef; y = low - high.
    std::array<float, 2> wet {};
    for (size_t channel = 0; channel < 2; ++channel)
    {
        lowState[channel] += (read[channel] - lowState[channel]) * toneCoef;
        highState[channel] += (lowState[channel] - highState[channel]) * lowCutCoef;
        wet[channel] = lowState[channel] - highState[channel];
    }

    // The feedback's two tanh and the output saturation's two at once (the same bits as one by one)
    float shaped[4];
    FastMath::tanh4 (wet[0] * feedback, wet[1] * feedback, wet[0] * drive, wet[1] * drive, shaped);

    // Soft-limited, cross-fed feedback; the send enters both lines at full level.
    const float loopL = shaped[0];
    const float loopR = shaped[1];
    bufferL[(size_t) writePos] = in + 0.85f * loopL + 0.15f * loopR;
    bufferR[(size_t) writePos] = in + 0.85f * loopR + 0.15f * loopL;

    if (++writePos >= size)
        writePos = 0;

    // Output saturation only: o + satMix x (tanh(o x drive) / drive - o).
    outL = wet[0];
    outR = wet[1];

    if (satMix > 0.0f)
    {
        outL += satMix * (shaped[2] / drive - outL);
        outR += satMix * (shaped[3] / drive - outR);
    }
}

void ThrowDelay::fillWobble() noexcept
{
    // The phase steps as it would a sample at a time: phase += step, wrapping from 1 to 0
    auto step = [this] (float phase)
    {
        phase += modStep;
        return phase >= 1.0f ? phase - 1.0f : phase;
    };
    const float first = step (modPhase);
    const float second = step (first);
    const float third = step (second);
    const float fourth = step (third);
    static_assert (wobbleGroup == 4);
    wobblePhases = { first, second, third, fourth };
    // The sines take the phases from registers, not back from the array just written
    FastMath::sinCycles4 (first, second, third, fourth, wobbleSines.data());
    wobbleNext = 0;
}

float ThrowDelay::readLine (const std::vector<float>& line, double position) const noexcept
{
    const auto index = (int32_t) position;
    const auto fraction = (float) (position - index);
    const auto next = index + 1 < size ? index + 1 : 0;
    return (1.0f - fraction) * line[(size_t) index] + fraction * line[(size_t) next];
}

double ThrowDelay::wrap (double position) const noexcept
{
    while (position < 0.0)
        position += size;
    while (position >= size)
        position -= size;
    return position;
}
