#include "dsp/delay/TapeEcho.h"

#include <algorithm>
#include <cmath>
#include "dsp/throw/FastMath.h"

using namespace MachineDsp;

namespace
{
constexpr int machineType = 1;
constexpr uint32_t noiseSeed = 0x2545F491u;

// Oscillator rates: two wow sines, flutter and drift.
constexpr std::array<double, 4> lfoHz { 0.7, 0.13, 7.0, 0.07 };
} // namespace

TapeEcho::TapeEcho()
    : bufferL ((size_t) size, 0.0f),
      bufferR ((size_t) size, 0.0f)
{
    updateOscillatorSteps();
    const auto defaults = layoutDefaults (machineType);
    setParams (defaults.data());
}

void TapeEcho::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    size = (int32_t) (3.0 * sampleRate) + 8;
    resizeLine (bufferL, size);
    resizeLine (bufferR, size);
    updateOscillatorSteps();
    reset();
}

void TapeEcho::reset() noexcept
{
    std::fill (bufferL.begin(), bufferL.end(), 0.0f);
    std::fill (bufferR.begin(), bufferR.end(), 0.0f);
    writePosL = writePosR = 0;
    loopLowState = {};
    loopHighState = {};
    lastHead = {};
    toneState = {};
    lfoPhase = {};
    level = 0.0f;
    dropoutGain = 1.0f;
    dropoutLevel = 1.0f;
    seed = noiseSeed;
}

void TapeEcho::setParams (const float* values) noexcept
{
    delaySamples = delayInSamples (values[0], sampleRate, 2.0, (double) (size - 4));
    feedback = clampParam (values[1], 0.0f, 0.95f);
    tone = clampParam (values[2], 0.0f, 1.0f);
    character = clampParam (values[3], 0.0f, 1.0f);
    movement = clampParam (values[4], 0.0f, 1.0f);
    width = clampParam (values[5], 0.0f, 1.0f);
    duck = clampParam (values[6], 0.0f, 1.0f);
    mix = clampParam (values[7], 0.0f, 1.0f);

    const float c = character;
    inputDrive = 0.15f + 0.55f * c;
    loopDrive = 0.25f + 0.6f * c;
    hissLevel = 0.0012f * c;
    dropoutChance = 0.00004f * c * c;
    inputSat.set (inputDrive, character);
    loopSat.set (loopDrive, character);

    // The loop darkens as Tone falls and Character rises: 11 kHz down to 1.6 kHz.
    const float darkening = 0.7f * (1.0f - tone) + 0.45f * c;
    const float cutoff = darkening < 0.0f ? 11000.0f : 11000.0f - 9400.0f * std::min (darkening, 1.0f);
    loopLowPassCoef = onePoleCoef (cutoff, sampleRate);
    loopLowCutCoef = onePoleCoef (95.0, sampleRate);
    toneSplitCoef = onePoleCoef (3200.0, sampleRate);

    wowDepth = (float) (0.0035 * movement * sampleRate);
    flutterDepth = (float) (0.0006 * movement * sampleRate);
    driftDepth = (float) (0.005 * movement * sampleRate);

    spreadSamples = (float) (0.01 * sampleRate * width);
    crossFeed = 0.3f * width;
}

void TapeEcho::process (float inL, float inR, float& outL, float& outR) noexcept
{
    // 1. Wow, flutter and drift, in samples of head movement.
    float sines[4];
    FastMath::sinCycles4 (advancePhase (lfoPhase[0], lfoStep[0]), advancePhase (lfoPhase[1], lfoStep[1]),
                          advancePhase (lfoPhase[2], lfoStep[2]), advancePhase (lfoPhase[3], lfoStep[3]), sines);
    const float wow1 = sines[0];
    const float wow2 = sines[1];
    const float flutter = sines[2];
    const float drift = sines[3];
    const float mod = (0.7f * wow1 + 0.3f * wow2) * wowDepth + flutter * flutterDepth + drift * driftDepth;

    // 2. Peak follower for the duck.
    level = std::max (level * 0.9995f, std::max (std::abs (inL), std::abs (inR)));

    // 3. Dropouts: with dropoutChance per sample the target falls to 0.35, then creeps back to 1.
    seed = nextRandom (seed);
    const double chanceDraw = bipolar (seed) * 0.5 + 0.5;
    const float target = (double) dropoutChance > chanceDraw ? 0.35f : dropoutLevel;
    dropoutLevel = target + (1.0f - target) * 0.0009f;
    dropoutGain += (dropoutLevel - dropoutGain) * 0.01f;

    // 4. Input saturation.
    float xL = inL, xR = inR;
    inputSat.processPair (xL, xR);

    // 5. Heads: the left reads half the spread further back, the right half the spread less far.
    const float halfSpread = 0.5f * spreadSamples;
    const std::array<float, 2> heads { readHeads (0, mod, halfSpread), readHeads (1, mod, -halfSpread) };

    // 6. Loop from head 1: saturate, low-pass, then the 95 Hz low cut as the difference from a
    //    second one-pole; f = tanh(low - high).
    std::array<float, 2> saturated { lastHead[0], lastHead[1] };
    loopSat.processPair (saturated[0], saturated[1]);
    std::array<float, 2> beforeLimit {};
    for (size_t channel = 0; channel < 2; ++channel)
    {
        loopLowState[channel] += (saturated[channel] - loopLowState[channel]) * loopLowPassCoef;
        loopHighState[channel] += (loopLowState[channel] - loopHighState[channel]) * loopLowCutCoef;
        beforeLimit[channel] = loopLowState[channel] - loopHighState[channel];
    }

    // 7. Duck gain.
    const float duckGain = std::clamp (1.0f - 3.0f * duck * level, 0.0f, 1.0f);

    // 8. Tone tilt around 3.2 kHz: v = low + 1.8 x tone x (h - low).
    std::array<float, 2> wet {};
    for (size_t channel = 0; channel < 2; ++channel)
    {
        toneState[channel] += (heads[channel] - toneState[channel]) * toneSplitCoef;
        wet[channel] = toneState[channel] + 1.8f * tone * (heads[channel] - toneState[channel]);
    }

    // 9. Hiss, then the dropout gain.
    seed = nextRandom (seed);
    const auto hissL = (float) bipolar (seed);
    seed = nextRandom (seed);
    const auto hissR = (float) bipolar (seed);
    wet[0] = (wet[0] + hissL * hissLevel) * dropoutGain;
    wet[1] = (wet[1] + hissR * hissLevel) * dropoutGain;

    // 10. Mid/side width, unity at width 0.5, soft-limited (with the loop's two tanh at once).
    const float mid = (wet[0] + wet[1]) * 0.5f;
    const float side = (wet[0] - wet[1]) * 0.5f * 2.0f * width;
    float limited[4];
    FastMath::tanh4 (beforeLimit[0], beforeLimit[1], mid + side, mid - side, limited);
    const float wetL = limited[2];
    const float wetR = limited[3];

    // 11. Write the cross-fed loop plus the input.
    const std::array<float, 2> loop { limited[0], limited[1] };
    MachineDsp::writeCrossFedLoop (bufferL, bufferR, writePosL, writePosR, size, loop, crossFeed, feedback, xL, xR);

    // 12. Dry/wet.
    outL = inL * (1.0f - mix) + wetL * mix * duckGain;
    outR = inR * (1.0f - mix) + wetR * mix * duckGain;
}

float TapeEcho::readHeads (int channel, float mod, float offset) noexcept
{
    const auto& line = channel == 0 ? bufferL : bufferR;
    const int32_t writePos = channel == 0 ? writePosL : writePosR;

    const float head1 = readBehind (line, writePos, (double) mod + delaySamples + offset);
    lastHead[(size_t) channel] = head1;

    const float head2 = readBehind (line, writePos, 0.5 * delaySamples + 0.7 * mod + offset);
    return head1 + 0.55f * head2;
}

void TapeEcho::updateOscillatorSteps() noexcept
{
    for (size_t i = 0; i < lfoHz.size(); ++i)
        lfoStep[i] = (float) (lfoHz[i] / sampleRate);
}
