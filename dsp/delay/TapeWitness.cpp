/*
 * A stereo tape-style delay in which each process() call advances two oscillators and a kick
 * countdown, sums them into one read-position offset, and reads both lines with linear
 * interpolation. The read is saturated, low-passed and low-cut, then written back into the lines
 * together with the saturated, low-passed input. Separately, the heads are tone-tilted, given
 * hiss, dipped by the kick, widened in mid/side and limited before the dry/wet mix and the
 * ducking. setParams() turns sampleRate and size into coefficients at the moment it runs, so
 * values set before prepare() stay on the old rate until setParams() is called again.
 */
#include "dsp/delay/TapeWitness.h"

#include <algorithm>
#include <cmath>
#include "dsp/delay/MachineDsp.h"
#include "dsp/throw/FastMath.h"

namespace
{
using MachineDsp::onePoleCoef;
constexpr uint32_t noiseSeed = 0x1F123BB5u;
constexpr int32_t firstKickDelay = 2000;     // samples after a reset
constexpr float kickDecay = 0.999f;          // per sample
constexpr float levelDecay = 0.9995f;        // per sample

// Time, feedback, tone, character, movement, width, duck, mix: the machine's own defaults.
constexpr float constructionDefaults[DelayMachine::numParams] { 300.0f, 0.3f, 0.5f, 0.45f, 0.2f, 0.5f, 0.0f, 1.0f, 0.0f, 0.0f };
} // namespace

TapeWitness::TapeWitness()
    : bufferL ((size_t) size, 0.0f),
      bufferR ((size_t) size, 0.0f)
{
    // This runs with the default 44100 Hz rate and 8-sample lines, so 300 ms clamps to size - 4 =
    // 4 samples.
    setParams (constructionDefaults);
}

void TapeWitness::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // The 8 extra samples keep the longest allowed delay, size - 4, inside the line; at 48 kHz
    // size is 144008.
    size = (int32_t) (3.0 * sampleRate) + 8;
    bufferL.assign ((size_t) size, 0.0f);
    bufferR.assign ((size_t) size, 0.0f);
    // The wow oscillator runs at 0.5 Hz and the flutter oscillator at 6 Hz, as cycles per sample.
    wowStep = (float) (0.5 / sampleRate);
    flutterStep = (float) (6.0 / sampleRate);
    reset();
}

void TapeWitness::reset() noexcept
{
    std::fill (bufferL.begin(), bufferL.end(), 0.0f);
    std::fill (bufferR.begin(), bufferR.end(), 0.0f);
    writePosL = 0;
    writePosR = 0;
    recordState = {};
    loopLowState = {};
    loopHighState = {};
    toneState = {};
    lfoPhase = {};
    kick = 0.0f;
    level = 0.0f;
    kickCountdown = firstKickDelay;
    seed = noiseSeed;
}

void TapeWitness::setParams (const float* values) noexcept
{
    const auto requested = (float) (values[0] * 0.001 * sampleRate);
    // Example: 300 ms at 48 kHz gives 14400 samples; values under 2 samples become 2.
    delaySamples = requested < 2.0f ? 2.0f : std::min (requested, (float) (size - 4));
    feedback = std::clamp (values[1], 0.0f, 0.95f);
    tone = std::clamp (values[2], 0.0f, 1.0f);
    character = std::clamp (values[3], 0.0f, 1.0f);
    movement = std::clamp (values[4], 0.0f, 1.0f);
    width = std::clamp (values[5], 0.0f, 1.0f);
    duck = std::clamp (values[6], 0.0f, 1.0f);
    mix = std::clamp (values[7], 0.0f, 1.0f);

    inputDrive = 1.0f + 1.8f * character;
    inputTrim = 0.3f + 0.55f * character;
    loopDrive = 0.3f + 0.65f * character;
    hissLevel = 0.0009f * character;
    recordSaturation.setAsymmetry (0.7f * character);
    loopSaturation.setAsymmetry (0.8f * character);

    recordLowPassCoef = onePoleCoef (5200.0, sampleRate);

    // The loop darkens as the tone falls and the character rises: 10 kHz down to 1.7 kHz.
    const float darkening = std::clamp (0.6f * (1.0f - tone) + 0.45f * character, 0.0f, 1.0f);
    // At the defaults (tone 0.5, character 0.45), darkening is 0.5025 and the corner is about 5829
    // Hz.
    loopLowPassCoef = onePoleCoef (10000.0 - 8300.0 * darkening, sampleRate);
    loopLowCutCoef = onePoleCoef (100.0, sampleRate);
    toneSplitCoef = onePoleCoef (3400.0, sampleRate);

    wowDepth = (float) (0.003 * movement * sampleRate);
    flutterDepth = (float) (0.0009 * movement * sampleRate);
    kickDepth = (float) (0.0009 * sampleRate * (0.4 + 0.6 * movement + 0.5 * character));

    // Kicks come more often with more movement and character: every 1.0 s down to every 0.5 s.
    const double kickRate = std::min (0.6 + 1.2 * movement + 0.8 * character, 1.1);
    // At the defaults (movement 0.2, character 0.45), kickRate reaches 1.2 and is capped at 1.1,
    // so kicks come every 0.5 s.
    kickInterval = (int32_t) (sampleRate * (1.4 - kickRate) + 0.2 * sampleRate);

    spreadSamples = (float) (0.008 * sampleRate * width);
    crossFeed = 0.22f * width;
}

void TapeWitness::process (float inL, float inR, float& outL, float& outR) noexcept
{
    lfoPhase[0] += wowStep;
    if (lfoPhase[0] >= 1.0f)
        lfoPhase[0] -= 1.0f;
    lfoPhase[1] += flutterStep;
    if (lfoPhase[1] >= 1.0f)
        lfoPhase[1] -= 1.0f;

    // Transport kicks: a random jolt of 0.6..1.0 that decays by 0.999 per sample.
    if (kickCountdown-- <= 1)
    {
        // The countdown is compared before it is decremented, so the first kick lands on the
        // 2000th sample after a reset and each later one kickInterval samples after the previous.
        // The absolute noise value lies in 0..1, which maps the kick to 0.6..1.0.
        kick = std::abs (nextNoise()) * 0.4f + 0.6f;
        kickCountdown = kickInterval;
    }
    kick *= kickDecay;

    float sines[4];
    FastMath::sinCycles4 (lfoPhase[0], lfoPhase[1], 0.0f, 0.0f, sines);
    // mod is in samples, and a kick only lengthens the delay. Example: movement 0.2 at 48 kHz
    // gives a wow of ±28.8 samples.
    const float mod = sines[0] * wowDepth + sines[1] * flutterDepth + kickDepth * kick;

    // A peak follower that jumps straight to any louder input and otherwise falls by 0.9995 per
    // sample.
    level = std::max (level * levelDecay, std::max (std::abs (inL), std::abs (inR)));

    // Record path: driven saturation, then the 5.2 kHz record low-pass y += (x - y) x c.
    std::array<float, 2> driven { inL * inputDrive * inputTrim, inR * inputDrive * inputTrim };
    recordSaturation.processPair (driven[0], driven[1], 1.0f);
    for (size_t channel = 0; channel < 2; ++channel)
        recordState[channel] += (driven[channel] - recordState[channel]) * recordLowPassCoef;

    // The left head reads half the spread further back and the right head half nearer, so at width
    // 0.5 and 48 kHz they are 192 samples apart. wrap() absorbs any modulation that reaches past
    // either end.
    const std::array<float, 2> head {
        readLine (bufferL, wrap (writePosL - ((double) delaySamples + mod + 0.5 * spreadSamples))),
        readLine (bufferR, wrap (writePosR - ((double) delaySamples + mod - 0.5 * spreadSamples)))
    };

    // Loop: saturation, low-pass, then the 100 Hz low cut as the low-pass's difference from its
    // own one-pole: low += (y - low) x loopLowPassCoef; high += (low - high) x loopLowCutCoef.
    std::array<float, 2> saturated { head[0], head[1] };
    loopSaturation.processPair (saturated[0], saturated[1], loopDrive);
    std::array<float, 2> beforeLimit {};
    for (size_t channel = 0; channel < 2; ++channel)
    {
        loopLowState[channel] += (saturated[channel] - loopLowState[channel]) * loopLowPassCoef;
        loopHighState[channel] += (loopLowState[channel] - loopHighState[channel]) * loopLowCutCoef;
        beforeLimit[channel] = loopLowState[channel] - loopHighState[channel];
    }

    // Example: with duck 1, a level of 0.2 leaves a gain of 0.4, and any level of 1/3 or more
    // silences the wet signal.
    const float duckGain = std::clamp (1.0f - 3.0f * duck * level, 0.0f, 1.0f);
    const float kickDip = 1.0f - 0.18f * kick;

    // Tone tilt around a 3.4 kHz one-pole split: v = low + 1.2 x tone x (head - low).
    std::array<float, 2> voiced {};
    for (size_t channel = 0; channel < 2; ++channel)
    {
        // The tilt is computed from the raw heads, not from the loop's filtered signal, so the
        // loop filters do not colour the output.
        toneState[channel] += (head[channel] - toneState[channel]) * toneSplitCoef;
        voiced[channel] = toneState[channel] + 1.2f * tone * (head[channel] - toneState[channel]);
    }

    const float noiseL = nextNoise();
    const float noiseR = nextNoise();
    voiced[0] = (voiced[0] + noiseL * hissLevel) * kickDip;
    voiced[1] = (voiced[1] + noiseR * hissLevel) * kickDip;

    const float mid = (voiced[0] + voiced[1]) * 0.5f;
    const float side = (voiced[0] - voiced[1]) * 0.5f * 1.6f * width;

    // The loop's two tanh and the output's two at once; then the cross-fed loop into the lines
    float limited[4];
    // Slots 0 and 1 limit the loop and slots 2 and 3 limit the widened output.
    FastMath::tanh4 (beforeLimit[0], beforeLimit[1], mid + side, mid - side, limited);
    const float wetL = limited[2];
    const float wetR = limited[3];
    const std::array<float, 2> loop { limited[0], limited[1] };
    MachineDsp::writeCrossFedLoop (bufferL, bufferR, writePosL, writePosR, size, loop, crossFeed, feedback, recordState[0], recordState[1]);

    // At mix 1 the dry input is dropped entirely, and ducking scales only the wet part.
    outL = inL * (1.0f - mix) + wetL * mix * duckGain;
    outR = inR * (1.0f - mix) + wetR * mix * duckGain;
}

void TapeWitness::Saturation::setAsymmetry (float asymmetry) noexcept
{
    // At an asymmetry of 0.001 or less, process() returns the first tanh alone.
    asymmetric = asymmetry > 0.001f;
    positiveK = 1.0f + 0.45f * asymmetry;
    negativeK = 1.0f + 0.1575f * asymmetry;
    positiveScale = 1.0f / std::tanh (positiveK);
    negativeScale = 1.0f / std::tanh (negativeK);
}

float TapeWitness::Saturation::process (float input, float drive) const noexcept
{
    const float y = FastMath::tanh (input * drive);
    if (! asymmetric)
        return y;

    // A y of 0 takes the negative branch and still returns 0; each branch scales its k's output so
    // that y = 1 and y = -1 map back to 1 and -1.
    return y > 0.0f ? FastMath::tanh (positiveK * y) * positiveScale
                    : FastMath::tanh (negativeK * y) * negativeScale;
}

void TapeWitness::Saturation::processPair (float& left, float& right, float drive) const noexcept
{
    MachineDsp::saturatePair (left, right, drive, asymmetric, positiveK, negativeK,
                              [this] (float shaped, bool positive) { return shaped * (positive ? positiveScale : negativeScale); });
}

float TapeWitness::readLine (const std::vector<float>& line, double position) const noexcept
{
    // The position must already lie in 0..size, so index is a valid slot.
    const auto index = (int32_t) position;
    const auto fraction = (float) (position - index);
    // The last slot interpolates towards slot 0, which follows it in the ring.
    const auto next = index + 1 < size ? index + 1 : 0;
    return (1.0f - fraction) * line[(size_t) index] + fraction * line[(size_t) next];
}

double TapeWitness::wrap (double position) const noexcept
{
    // Each loop adds or removes whole line lengths, so an offset of any size lands in range.
    while (position < 0.0)
        position += size;
    while (position >= size)
        position -= size;
    return position;
}

float TapeWitness::nextNoise() noexcept
{
    // 32-bit linear congruential generator (Numerical Recipes constants), as a signed value times 2^-31.
    seed = seed * 1664525u + 1013904223u;
    // Reading the state as signed and scaling by 2^-31 gives values in -1..1, with -1 reachable
    // and 1 not.
    return (float) ((int32_t) seed * (1.0 / 2147483648.0));
}
