#include "dsp/delay/MagneticDrum.h"

#include <algorithm>
#include <cmath>
#include "dsp/throw/FastMath.h"

using namespace MachineDsp;

namespace
{
constexpr int machineType = 3;

// Oscillator rates: two wow sines, the auto-pan and the 60 Hz motor hum.
constexpr std::array<double, 4> lfoHz { 0.3, 0.077, 0.15, 60.0 };
} // namespace

MagneticDrum::MagneticDrum()
    : bufferL ((size_t) size, 0.0f),
      bufferR ((size_t) size, 0.0f)
{
    updateOscillatorSteps();
    const auto defaults = layoutDefaults (machineType);
    setParams (defaults.data());
}

void MagneticDrum::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    size = (int32_t) (3.0 * sampleRate) + 8;
    resizeLine (bufferL, size);
    resizeLine (bufferR, size);

    const auto shortLength = std::max<int32_t> (1, (int32_t) (0.0056 * sampleRate));
    const auto longLength = std::max<int32_t> (1, (int32_t) (0.0093 * sampleRate));
    diffuserL1.resize (shortLength);
    diffuserR1.resize (shortLength);
    diffuserL2.resize (longLength);
    diffuserR2.resize (longLength);

    updateOscillatorSteps();
    reset();
}

void MagneticDrum::reset() noexcept
{
    std::fill (bufferL.begin(), bufferL.end(), 0.0f);
    std::fill (bufferR.begin(), bufferR.end(), 0.0f);
    for (auto* diffuser : { &diffuserL1, &diffuserR1, &diffuserL2, &diffuserR2 })
        diffuser->clear();

    writePosL = writePosR = 0;
    loopLowState = {};
    loopHighState = {};
    toneState = {};
    lastHead = {};
    lfoPhase = {};
    level = 0.0f;
}

void MagneticDrum::setParams (const float* values) noexcept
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
    inputDrive = 0.1f + 0.45f * c;
    loopDrive = 0.2f + 0.55f * c;
    humLevel = 0.0007f * c;
    smear = std::clamp (0.2f + 0.45f * c + 0.25f * feedback, 0.0f, 0.9f);
    inputSat.set (inputDrive, 0.5f * character);   // the drum's input stage uses half the character

    const float diffusion = 0.5f + 0.18f * c;
    for (auto* diffuser : { &diffuserL1, &diffuserR1, &diffuserL2, &diffuserR2 })
        diffuser->gain = diffusion;

    // The loop darkens as Tone falls and Character rises: 9 kHz down to 1.4 kHz.
    const float darkening = 0.65f * (1.0f - tone) + 0.4f * c;
    const float cutoff = darkening < 0.0f ? 9000.0f : 9000.0f - 7600.0f * std::min (darkening, 1.0f);
    loopLowPassCoef = onePoleCoef (cutoff, sampleRate);
    loopLowCutCoef = onePoleCoef (110.0, sampleRate);
    toneSplitCoef = onePoleCoef (3000.0, sampleRate);

    wowDepth = (float) (0.0045 * movement * sampleRate);

    spreadSamples = (float) (0.012 * sampleRate * width);
    panDepth = 0.3f * width;
    crossFeed = 0.28f * width;
}

void MagneticDrum::process (float inL, float inR, float& outL, float& outR) noexcept
{
    // 1. Oscillators: two wow sines, the auto-pan and the motor hum, the four sines at once.
    float sines[4];
    FastMath::sinCycles4 (advancePhase (lfoPhase[0], lfoStep[0]), advancePhase (lfoPhase[1], lfoStep[1]),
                          advancePhase (lfoPhase[2], lfoStep[2]), advancePhase (lfoPhase[3], lfoStep[3]), sines);
    const float wow1 = sines[0];
    const float wow2 = sines[1];
    const float pan = sines[2] * panDepth;
    const float hum = sines[3] * humLevel;

    // 2. Peak follower for the duck.
    level = std::max (level * 0.99975f, std::max (std::abs (inL), std::abs (inR)));

    // 3. Input saturation.
    float xL = inL, xR = inR;
    inputSat.processPair (xL, xR);

    // 4. Duck gain.
    const float duckGain = std::clamp (1.0f - 2.6f * duck * level, 0.0f, 1.0f);

    // 5, 6. Wow, then the heads: the left reads half the spread further back, the right half less far.
    const float mod = (0.6f * wow1 + 0.4f * wow2) * wowDepth;
    const float halfSpread = 0.5f * spreadSamples;
    const std::array<float, 2> heads { readHeads (0, mod, halfSpread), readHeads (1, mod, -halfSpread) };

    // 7. Loop from head 1: saturate, diffuse through the 5.6 ms and 9.3 ms all-passes, blend by the
    //    smear, low-pass, then the 110 Hz low cut as the difference from a second one-pole; f = tanh(low - high).
    std::array<AllPass*, 2> shortDiffusers { &diffuserL1, &diffuserR1 };
    std::array<AllPass*, 2> longDiffusers { &diffuserL2, &diffuserR2 };
    std::array<float, 2> driven {};
    FastMath::tanh2 ((1.0f + loopDrive) * lastHead[0], (1.0f + loopDrive) * lastHead[1], driven[0], driven[1]);
    std::array<float, 2> beforeLimit {};
    for (size_t channel = 0; channel < 2; ++channel)
    {
        const float y = driven[channel] / (1.0f + 0.7f * loopDrive);
        const float diffused = longDiffusers[channel]->process (shortDiffusers[channel]->process (y));
        const float smeared = (1.0f - smear) * y + smear * diffused;
        loopLowState[channel] += (smeared - loopLowState[channel]) * loopLowPassCoef;
        loopHighState[channel] += (loopLowState[channel] - loopHighState[channel]) * loopLowCutCoef;
        beforeLimit[channel] = loopLowState[channel] - loopHighState[channel];
    }

    // 8. Tone tilt around 3 kHz: v = low + 1.4 x tone x (h - low); the hum; the auto-pan.
    std::array<float, 2> wet {};
    for (size_t channel = 0; channel < 2; ++channel)
    {
        toneState[channel] += (heads[channel] - toneState[channel]) * toneSplitCoef;
        wet[channel] = toneState[channel] + 1.4f * tone * (heads[channel] - toneState[channel]) + hum;
    }
    wet[0] *= 1.0f + pan;
    wet[1] *= 1.0f - pan;

    // 9. Mid/side width, unity at width 0.5, soft-limited (with the loop's two tanh at once); dry/wet.
    const float mid = (wet[0] + wet[1]) * 0.5f;
    const float side = (wet[0] - wet[1]) * 0.5f * 2.0f * width;
    float limited[4];
    FastMath::tanh4 (beforeLimit[0], beforeLimit[1], mid + side, mid - side, limited);
    outL = inL * (1.0f - mix) + limited[2] * mix * duckGain;
    outR = inR * (1.0f - mix) + limited[3] * mix * duckGain;

    // 10. Write the cross-fed loop plus the input.
    const std::array<float, 2> loop { limited[0], limited[1] };
    MachineDsp::writeCrossFedLoop (bufferL, bufferR, writePosL, writePosR, size, loop, crossFeed, feedback, xL, xR);
}

float MagneticDrum::readHeads (int channel, float mod, float offset) noexcept
{
    const auto& line = channel == 0 ? bufferL : bufferR;
    const int32_t writePos = channel == 0 ? writePosL : writePosR;

    const float head1 = readBehind (line, writePos, (double) mod + delaySamples + offset);
    lastHead[(size_t) channel] = head1;

    const float head2 = readBehind (line, writePos, 0.75 * delaySamples + 0.8 * mod + offset + 13.0);
    const float head3 = readBehind (line, writePos, 0.5 * delaySamples + 0.6 * mod + offset - 7.0);
    return head1 + 0.65f * head2 + 0.45f * head3;
}

void MagneticDrum::updateOscillatorSteps() noexcept
{
    for (size_t i = 0; i < lfoHz.size(); ++i)
        lfoStep[i] = (float) (lfoHz[i] / sampleRate);
}

void MagneticDrum::AllPass::resize (int32_t newLength)
{
    length = std::max<int32_t> (1, newLength);
    line.assign ((size_t) length, 0.0f);
    index = 0;
}

void MagneticDrum::AllPass::clear() noexcept
{
    std::fill (line.begin(), line.end(), 0.0f);
    index = 0;
}

float MagneticDrum::AllPass::process (float input) noexcept
{
    const float delayed = line[(size_t) index];
    const float output = delayed - gain * input;
    line[(size_t) index] = input + gain * output;
    if (++index >= length)
        index = 0;
    return output;
}
