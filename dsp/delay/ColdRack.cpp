#include "dsp/delay/ColdRack.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <math.h>
#include "dsp/delay/MachineDsp.h"
#include "dsp/throw/FastMath.h"

namespace
{
using MachineDsp::onePoleCoef;
constexpr float levelDecay = 0.99965f;       // per sample
constexpr float diffuserGain = 0.62f;

// Mu-law with mu = 255: y = ln(1 + 255 |x|) / ln 256, x = (256^|y| - 1) / 255.
constexpr float muLaw = 255.0f;
constexpr float logOfMuPlusOne = 5.545177444479562f;    // ln 256

// The expansion of every step at 2^15 steps per polarity, expm1(k / 2^15 x ln 256) / 255 for
// k = 0..2^15, in the arithmetic compand() uses. At 2^b steps (b up to 15) step k is k / 2^b =
// (k 2^(15 - b)) / 2^15 exactly, so the same table holds its expansion too.
constexpr int32_t tableBits = 15;
constexpr int32_t tableSteps = 1 << tableBits;

const std::array<float, tableSteps + 1>& expansionTable()
{
    static const auto table = []
    {
        std::array<float, tableSteps + 1> values {};
        // The library's expm1f through a pointer the compiler cannot see through, so that every
        // entry is the one the library gives in the sample loop: a compiler working this constant
        // loop out itself rounds some entries differently (it rounds them correctly, the library
        // within an ulp).
        float (*volatile libraryExpm1) (float) = &::expm1f;
        for (int32_t k = 0; k <= tableSteps; ++k)
        {
            const float rounded = static_cast<float> (k) / static_cast<float> (tableSteps);
            values[static_cast<size_t> (k)] = libraryExpm1 (rounded * logOfMuPlusOne) / muLaw;
        }
        return values;
    }();
    return table;
}

/** For `levels` 2^b with b in 0..15: 15 - b, the shift from a step at `levels` to the table's step; else -1. */
int32_t tableShift (float levels) noexcept
{
    uint32_t bits = 0;
    std::memcpy (&bits, &levels, sizeof (bits));
    const auto exponent = static_cast<int32_t> (bits >> 23) - 127;   // with the sign bit clear
    return (bits & 0x007fffffu) == 0 && exponent >= 0 && exponent <= tableBits ? tableBits - exponent : -1;
}

/** round(log1p(scaled) / ln 256 x levels) as the library's log1p gives it. ln(1 + s) / ln 256 is
    log2(1 + s) / 8, so a fast log2 finds the step; only where its value lies near a rounding boundary
    (closer than its error and the library's together could reach, with a wide margin) the library
    decides. The same steps for every input, at a fraction of the cost. */
float compressedStep (float scaled, float levels) noexcept
{
    const float estimate = FastMath::log2 (1.0f + scaled) * (0.125f * levels);
    const float nearest = FastMath::round (estimate);
    if (std::abs (std::abs (estimate - nearest) - 0.5f) > 0.05f + 1.0e-6f * estimate)
        return nearest;

    const float compressed = std::log1p (scaled) / logOfMuPlusOne;
    return FastMath::round (compressed * levels);
}

// Time, feedback, tone, character, movement, width, duck, mix: the machine's own defaults.
constexpr float constructionDefaults[DelayMachine::numParams] { 500.0f, 0.3f, 0.6f, 0.3f, 0.2f, 0.5f, 0.0f, 1.0f, 0.0f, 0.0f };
} // namespace

ColdRack::ColdRack()
    : bufferL ((size_t) size, 0.0f),
      bufferR ((size_t) size, 0.0f)
{
    setParams (constructionDefaults);
}

void ColdRack::prepareQuantiser()
{
    expansionTable();
}

void ColdRack::prepare (double newSampleRate)
{
    prepareQuantiser();
    sampleRate = newSampleRate;
    size = (int32_t) (3.0 * sampleRate) + 8;
    bufferL.assign ((size_t) size, 0.0f);
    bufferR.assign ((size_t) size, 0.0f);

    const auto shortLength = std::max (1, (int32_t) (0.0123 * sampleRate));
    const auto longLength = std::max (1, (int32_t) (0.019 * sampleRate));
    diffuserL1.prepare (shortLength);
    diffuserR1.prepare (shortLength);
    diffuserL2.prepare (longLength);
    diffuserR2.prepare (longLength);

    reset();
}

void ColdRack::reset() noexcept
{
    std::fill (bufferL.begin(), bufferL.end(), 0.0f);
    std::fill (bufferR.begin(), bufferR.end(), 0.0f);
    writePosL = 0;
    writePosR = 0;
    diffuserL1.reset();
    diffuserR1.reset();
    diffuserL2.reset();
    diffuserR2.reset();
    loopLowState = {};
    loopHighState = {};
    toneState = {};
    chorusPhase = 0.0f;
    level = 0.0f;
}

void ColdRack::setParams (const float* values) noexcept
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

    // 16 bits at no character down to 13 at full character; std::round takes halves away from zero.
    const float bits = std::max (std::round (std::min (16.0f - 3.5f * character, 16.0f)), 2.0f);
    quantLevels = std::ldexp (1.0f, (int) bits - 1);

    diffusion = std::min (0.9f * character, 0.95f);
    diffuserL1.gain = diffuserR1.gain = diffuserL2.gain = diffuserR2.gain = diffuserGain;

    // The loop darkens as the tone falls: 14 kHz down to 2.5 kHz.
    const float darkening = std::clamp (0.8f * (1.0f - tone), 0.0f, 1.0f);
    loopLowPassCoef = onePoleCoef (14000.0 - 11500.0 * darkening, sampleRate);
    loopLowCutCoef = onePoleCoef (120.0, sampleRate);
    toneSplitCoef = onePoleCoef (2800.0, sampleRate);

    chorusRate = 0.2f + 3.5f * movement;
    chorusStep = (float) (chorusRate / sampleRate);
    chorusSpan = (float) (0.003 * sampleRate * movement);
    chorusOffset = 0.25f * width;
    spreadSamples = (float) (0.011 * sampleRate * width);
    crossFeed = 0.45f * width;
}

void ColdRack::process (float inL, float inR, float& outL, float& outR) noexcept
{
    chorusPhase += chorusStep;
    if (chorusPhase >= 1.0f)
        chorusPhase -= 1.0f;
    float sines[4];
    FastMath::sinCycles4 (chorusPhase, chorusPhase + chorusOffset, 0.0f, 0.0f, sines);
    const float chorusL = sines[0] * chorusSpan;
    const float chorusR = sines[1] * chorusSpan;

    level = std::max (level * levelDecay, std::max (std::abs (inL), std::abs (inR)));
    const float duckGain = std::clamp (1.0f - 2.6f * duck * level, 0.0f, 1.0f);

    const std::array<float, 2> read {
        readLine (bufferL, wrap (writePosL - ((double) delaySamples + spreadSamples + chorusL))),
        readLine (bufferR, wrap (writePosR - ((double) delaySamples - spreadSamples + chorusR)))
    };

    // Diffusion: the 12.3 ms and 19 ms all-passes in series, blended with the dry read.
    const std::array<float, 2> diffused {
        diffuserL2.process (diffuserL1.process (read[0])),
        diffuserR2.process (diffuserR1.process (read[1]))
    };
    std::array<float, 2> voiced {};
    for (size_t channel = 0; channel < 2; ++channel)
        voiced[channel] = (1.0f - diffusion) * read[channel] + diffusion * diffused[channel];

    // Loop: every pass is re-quantised, then low-passed and low-cut as the low-pass's difference
    // from its own 120 Hz one-pole: low += (q - low) x loopLowPassCoef; high += (low - high) x loopLowCutCoef.
    std::array<float, 2> beforeLimit {};
    for (size_t channel = 0; channel < 2; ++channel)
    {
        const float quantised = compand (voiced[channel], quantLevels);
        loopLowState[channel] += (quantised - loopLowState[channel]) * loopLowPassCoef;
        loopHighState[channel] += (loopLowState[channel] - loopHighState[channel]) * loopLowCutCoef;
        beforeLimit[channel] = loopLowState[channel] - loopHighState[channel];
    }

    // The output takes the unquantised signal, so the first repeat is clean.
    // Tone tilt around a 2.8 kHz one-pole split: y = low + 1.6 x tone x (v - low).
    std::array<float, 2> tilted {};
    for (size_t channel = 0; channel < 2; ++channel)
    {
        toneState[channel] += (voiced[channel] - toneState[channel]) * toneSplitCoef;
        tilted[channel] = toneState[channel] + 1.6f * tone * (voiced[channel] - toneState[channel]);
    }

    const float mid = (tilted[0] + tilted[1]) * 0.5f;
    const float side = (tilted[0] - tilted[1]) * 0.5f * 2.0f * width;

    // The loop's two tanh and the output's two at once
    float limited[4];
    FastMath::tanh4 (beforeLimit[0], beforeLimit[1], mid + side, mid - side, limited);
    const std::array<float, 2> loop { limited[0], limited[1] };
    const float wetL = limited[2];
    const float wetR = limited[3];

    MachineDsp::writeCrossFedLoop (bufferL, bufferR, writePosL, writePosR, size, loop, crossFeed, feedback, inL, inR);

    outL = inL * (1.0f - mix) + wetL * mix * duckGain;
    outR = inR * (1.0f - mix) + wetR * mix * duckGain;
}

float ColdRack::compand (float value, float levels) noexcept
{
    const float clipped = std::clamp (value, -1.0f, 1.0f);
    const float magnitude = std::abs (clipped);

    const float step = compressedStep (muLaw * magnitude, levels);

    // The expansion of the step from the table where it holds it: the same bits
    const auto shift = tableShift (levels);
    if (shift >= 0 && step >= 0.0f && step <= levels)
    {
        const float expanded = expansionTable()[static_cast<size_t> (static_cast<int32_t> (step) << shift)];
        return clipped < 0.0f ? -expanded : expanded;
    }

    const float rounded = step / levels;
    const float expanded = std::expm1 (rounded * logOfMuPlusOne) / muLaw;

    return clipped < 0.0f ? -expanded : expanded;
}

float ColdRack::readLine (const std::vector<float>& line, double position) const noexcept
{
    const auto index = (int32_t) position;
    const auto fraction = (float) (position - index);
    const auto next = index + 1 < size ? index + 1 : 0;
    return (1.0f - fraction) * line[(size_t) index] + fraction * line[(size_t) next];
}

double ColdRack::wrap (double position) const noexcept
{
    while (position < 0.0)
        position += size;
    while (position >= size)
        position -= size;
    return position;
}

void ColdRack::Diffuser::prepare (int32_t newLength)
{
    length = std::max (1, newLength);
    line.assign ((size_t) length, 0.0f);
    index = 0;
}

void ColdRack::Diffuser::reset() noexcept
{
    std::fill (line.begin(), line.end(), 0.0f);
    index = 0;
}

float ColdRack::Diffuser::process (float input) noexcept
{
    const float delayed = line[(size_t) index];
    const float output = delayed - gain * input;
    line[(size_t) index] = input + gain * output;
    if (++index >= length)
        index = 0;
    return output;
}
