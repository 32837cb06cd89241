/*
 * Generates endless deterministic stereo test input of five kinds, one sample at a time inside
 * each render call. The vocal-like and hot-peak kinds loop a prerendered three-phrase take. The
 * bursts kind alternates random noise or tone bursts with silent gaps, while DC and full-scale
 * noise are computed from the running position or the generator. One linear congruential
 * generator, seeded in the constructor, feeds every random choice, so the output depends only on
 * kind, sample rate and seed.
 */
#include "SoakInput.h"

#include "tests/support/VocalLikeSignal.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kTwoPi = 6.283185307179586;

/** Three phrases of the vocal-like signal, each on its own pitch, with their rests. */
std::vector<float> renderTakeCycle (double sampleRate)
{
    const VocalLikeSignal voice;
    return voice.render (sampleRate, 3.0 * (voice.phraseSeconds + voice.restSeconds));
}
} // namespace

SoakInput::SoakInput (Kind kindToUse, double rate, uint32_t seed)
    : kind (kindToUse), sampleRate (rate), noiseState (seed * 2654435761u + 1u)
{
    if (kind == Kind::vocalLike || kind == Kind::hotPeaks)
    {
        take = renderTakeCycle (sampleRate);

        if (kind == Kind::hotPeaks)
        {
            float peak = 0.0f;
            for (auto sample : take)
                peak = std::max (peak, std::abs (sample));
            // Scales the whole take so its loudest sample lands exactly on kHotPeak.
            const float gain = kHotPeak / peak;
            for (auto& sample : take)
                sample *= gain;
        }
    }

    // inBurst starts false and is flipped here, so every run opens with a burst rather than a gap.
    startNextBurstOrGap();
}

const char* SoakInput::nameOf (Kind kind) noexcept
{
    switch (kind)
    {
        case Kind::vocalLike:      return "vocal-like";
        case Kind::bursts:         return "bursts";
        case Kind::dc:             return "DC";
        case Kind::fullScaleNoise: return "full-scale noise";
        case Kind::hotPeaks:       return "+24 dBFS peaks";
    }
    return "?";
}

float SoakInput::nextNoise() noexcept
{
    // Uniform in [-1, 1) from a 32-bit linear congruential generator.
    noiseState = noiseState * 1664525u + 1013904223u;
    // The 32-bit state divided by 2^31 lies in [0, 2), so subtracting one gives [-1, 1).
    return static_cast<float> (static_cast<double> (noiseState) / 2147483648.0 - 1.0);
}

void SoakInput::startNextBurstOrGap() noexcept
{
    auto uniform = [this] (double low, double high)
    {
        // Maps one draw in [-1, 1) to [low, high); every call consumes a value from the shared
        // generator, so the order of the draws below fixes the sequence.
        return low + (high - low) * 0.5 * (static_cast<double> (nextNoise()) + 1.0);
    };

    inBurst = ! inBurst;
    if (inBurst)
    {
        // 20 to 400 ms of noise or a tone between 150 Hz and 2 kHz, -36 to -3 dBFS.
        burstLength = std::max (1, static_cast<int> (uniform (0.02, 0.4) * sampleRate));
        burstIsTone = nextNoise() > 0.0f;
        // -36 to -3 dB as a linear gain, about 0.016 to 0.71.
        burstLevel = static_cast<float> (std::pow (10.0, uniform (-36.0, -3.0) / 20.0));
        // Tone frequency in cycles per sample, added each sample to a phase kept in [0, 1).
        toneStep = uniform (150.0, 2000.0) / sampleRate;
    }
    else
    {
        // 30 ms to 1.5 s of silence: short gaps re-trigger the detector mid-throw.
        burstLength = std::max (1, static_cast<int> (uniform (0.03, 1.5) * sampleRate));
    }
    burstRemaining = burstLength;
}

float SoakInput::nextBurstSample() noexcept
{
    if (burstRemaining <= 0)
        startNextBurstOrGap();

    // done counts the burst samples before this one and burstRemaining those after it, so the fade
    // is zero on the first and last sample and full after fadeSamples, 240 samples at 48 kHz.
    const int done = burstLength - burstRemaining--;
    if (! inBurst)
        return 0.0f;

    // 5 ms fades at both ends keep the edges from being clicks.
    const int fadeSamples = std::max (1, static_cast<int> (0.005 * sampleRate));
    const float fade = std::min (1.0f, static_cast<float> (std::min (done, burstRemaining)) / static_cast<float> (fadeSamples));

    float sample;
    if (burstIsTone)
    {
        tonePhase += toneStep;
        tonePhase -= std::floor (tonePhase);
        sample = static_cast<float> (std::sin (kTwoPi * tonePhase));
    }
    else
    {
        sample = nextNoise();
    }
    return burstLevel * fade * sample;
}

void SoakInput::render (float* left, float* right, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        switch (kind)
        {
            case Kind::vocalLike:
                left[i] = right[i] = take[takePosition];
                // Wraps to the start of the take, which spans whole phrase cycles.
                takePosition = (takePosition + 1) % take.size();
                break;

            case Kind::hotPeaks:
                // Each sample has a chance of 50/sampleRate of a click, about 0.001 at 48 kHz; two
                // further draws pick the channel and the sign.
                left[i] = right[i] = take[takePosition];
                takePosition = (takePosition + 1) % take.size();
                // About fifty single-sample clicks a second at +24 dBFS, either polarity, on either side.
                if (std::abs (nextNoise()) * sampleRate < 50.0)
                    (nextNoise() > 0.0f ? left[i] : right[i]) = nextNoise() > 0.0f ? kHotPeak : -kHotPeak;
                break;

            case Kind::bursts:
                left[i] = right[i] = nextBurstSample();
                break;

            case Kind::dc:
            {
                // Whole four-second periods since the start: at 48 kHz, sample 192,000 begins the
                // first negative stretch.
                const auto flips = static_cast<int64_t> (static_cast<double> (position + i) / (4.0 * sampleRate));
                left[i] = right[i] = flips % 2 == 0 ? 1.0f : -1.0f;
                break;
            }

            case Kind::fullScaleNoise:
                left[i] = nextNoise();
                right[i] = nextNoise();
                break;
        }
    }
    // position advances only after the block, which is why the DC case adds i.
    position += numSamples;
}
