/*
 * Runs one stereo sample of a clean digital delay with two independent delay lines. The
 * constructor and prepare() set the fixed smoothing pole and modulation rates. setParams() clamps
 * the parameter array and derives the quantiser's bit depth. In process(), the shared modulation
 * and duck gain are computed first. tap() then reads, filters, optionally quantises and feeds back
 * each channel. The dry/wet and mid/side mix comes last.
 */
#include "dsp/delay/PedalDigital.h"

#include "dsp/delay/MachineDsp.h"

#include <algorithm>
#include <cmath>
#include "dsp/throw/FastMath.h"

using namespace MachineDsp;

namespace
{
constexpr int machineType = 2;

// mu-law with mu = 255: y = sign(a) ln(1 + 255 |a|) / ln 256, and back z = sign(q) (256^|q| - 1) / 255.
constexpr float logOf256 = 5.5451774444795623f;     // 8 ln 2
// This is 1 / logOf256, so compression multiplies instead of dividing.
constexpr float inverseLogOf256 = 0.18033688011112042f;
} // namespace

PedalDigital::PedalDigital()
    : bufferL ((size_t) size, 0.0f),
      bufferR ((size_t) size, 0.0f)
{
    // These are set here too, so an unprepared machine can run; for example, modDepthPerUnit at
    // 44100 Hz is 176.4 samples.
    smoothCoef = (float) std::exp (-twoPi * 3000.0 / sampleRate);
    modStep = (float) (1.2 / sampleRate);
    modDepthPerUnit = (float) (0.004 * sampleRate);
    const auto defaults = layoutDefaults (machineType);
    setParams (defaults.data());
}

void PedalDigital::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // At 48 kHz this gives 120004 samples, and setParams() caps the delay at size - 4.
    size = (int32_t) (2.5 * sampleRate) + 4;
    resizeLine (bufferL, size);
    resizeLine (bufferR, size);
    writePosL = writePosR = 0;
    smoothState = {};
    modPhase = 0.0f;
    level = 0.0f;
    smoothCoef = (float) std::exp (-twoPi * 3000.0 / sampleRate);
    modStep = (float) (1.2 / sampleRate);
    modDepthPerUnit = (float) (0.004 * sampleRate);
}

void PedalDigital::reset() noexcept
{
    std::fill (bufferL.begin(), bufferL.end(), 0.0f);
    std::fill (bufferR.begin(), bufferR.end(), 0.0f);
    writePosL = writePosR = 0;
    smoothState = {};
    modPhase = 0.0f;
    level = 0.0f;
}

void PedalDigital::setParams (const float* values) noexcept
{
    // This passes 1 and size - 4 as the delay's bounds in samples.
    delaySamples = delayInSamples (values[0], sampleRate, 1.0, (double) (size - 4));
    feedback = clampParam (values[1], 0.0f, 0.95f);
    tone = clampParam (values[2], 0.0f, 1.0f);
    character = clampParam (values[3], 0.0f, 1.0f);
    modAmount = clampParam (values[4], 0.0f, 1.0f);
    width = clampParam (values[5], 0.0f, 1.0f);
    mix = clampParam (values[6], 0.0f, 1.0f);
    duck = clampParam (values[7], 0.0f, 1.0f);

    // 16 bits at Character 0 down to 6 at Character 1; halves round away from zero.
    const float exactBits = std::min (16.0f - 10.0f * character, 16.0f);
    // For example, Character 0.35 gives 12.5, which rounds to 13 bits, so quantLevels is 4096 and
    // quantStep is 1/4096.
    bits = std::max ((int) std::round (exactBits), 2);
    quantLevels = std::ldexp (1.0f, bits - 1);
    quantStep = 1.0f / quantLevels;
}

void PedalDigital::process (float inL, float inR, float& outL, float& outR) noexcept
{
    // 1. The 1.2 Hz time modulation, up to 4 ms, the same for both channels.
    const float mod = advanceSine (modPhase, modStep) * modAmount * modDepthPerUnit;

    // 2. Peak follower and duck gain.
    level = std::max (level * 0.9995f, std::max (std::abs (inL), std::abs (inR)));
    // The gain reaches 0 once duck x level is 0.25 or more, for example Duck 1 with a peak of
    // 0.25.
    const float duckGain = std::clamp (1.0f - 4.0f * duck * level, 0.0f, 1.0f);

    // 3. The two independent lines.
    const float tapL = tap (0, inL, mod);
    const float tapR = tap (1, inR, mod);

    // 4. Mid/side width, unity at width 0.5; no limiter.
    const float mid = (tapL + tapR) * 0.5f;
    // Width 0.5 keeps the side as read, 0 gives mono and 1 doubles it.
    const float side = (tapL - tapR) * 0.5f * 2.0f * width;

    // 5. Dry/wet.
    outL = (1.0f - mix) * inL + mix * (mid + side) * duckGain;
    outR = (1.0f - mix) * inR + mix * (mid - side) * duckGain;
}

float PedalDigital::tap (int channel, float input, float mod) noexcept
{
    auto& line = channel == 0 ? bufferL : bufferR;
    auto& writePos = channel == 0 ? writePosL : writePosR;
    auto& smooth = smoothState[(size_t) channel];

    // The read happens before this sample's write, so it only sees earlier writes.
    const float read = readBehind (line, writePos, (double) mod + delaySamples);

    // Fixed 3 kHz smoothing, s = (1 - pole) x r + pole x s, with a tilt back towards the raw read.
    smooth = (1.0f - smoothCoef) * read + smoothCoef * smooth;
    // Tone 0 leaves the smoothed signal, while Tone 1 overshoots the raw read by 0.8 of its high
    // part.
    const float tilted = smooth + 1.8f * tone * (read - smooth);

    // This bypass keeps Character 0 unquantised; the 16-bit quantiser would still round.
    const float reduced = character > 0.001f ? reduceResolution (tilted) : tilted;

    // Only the feedback copy is saturated, and feedback is at most 0.95, so the recirculated part
    // stays below 0.95 in magnitude.
    line[(size_t) writePos] = FastMath::tanh (reduced) * feedback + input;
    if (++writePos >= size)
        writePos = 0;

    return reduced;
}

float PedalDigital::reduceResolution (float value) const noexcept
{
    const float clipped = std::clamp (value, -1.0f, 1.0f);
    const float compressed = std::copysign (std::log1p (255.0f * std::abs (clipped)) * inverseLogOf256, clipped);
    // Clipping first keeps the compressed value within -1..1.
    const float quantised = FastMath::round (compressed * quantLevels) * quantStep;
    // This inverts the compression, since expm1(|q| ln 256) / 255 = (256^|q| - 1) / 255, so 0 maps
    // to 0 and ±1 to ±1.
    return std::copysign (std::expm1 (std::abs (quantised) * logOf256) / 255.0f, quantised);
}
