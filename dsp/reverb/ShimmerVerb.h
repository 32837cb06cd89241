#pragma once

#include "ReverbSpace.h"
#include "VerbLine.h"

#include <array>
#include <cstdint>

/** Octave-up air: a four-line feedback delay network (FDN) whose mean is pitched up one octave and
    fed back into the network, so every pass of the tail climbs another octave and thins out.

    Signal flow: a band-limited mono input, a pre-delay, six full-length Schroeder allpass diffusers, then a
    quarter of the diffused signal into every line. The lines are read with slow sine modulation
    (rates 0.07, 0.11, 0.17, 0.23 times the modulation rate, a quarter cycle apart after reset),
    low-passed for damping and mixed back through a 4 x 4 Hadamard matrix scaled by 1/2. The mean
    of the four reads loses its low end at 320 Hz and passes the octave shifter, two low-passes and
    a soft clip; the result is injected into every line and added to the output.

    The octave shifter is a two-head delay-line pitch shifter: both heads sweep towards the write
    position at one sample per sample (so they play back at twice the speed), half a window apart,
    and are cross-faded with a raised-cosine window that silences each head where it jumps back.

    The output takes line 0 minus line 3 (left) and line 1 minus line 2 (right), loses its low mid,
    has its width shaped, is low-passed and soft-saturated, then mixed with the input.

    The settings array (ReverbSpace::ParamIndex): size, decay, pre-delay ms (one sample up to
    180 ms, the buffer), brightness, diffusion, modulation, width, wet mix, shimmer amount,
    drive dB (-24..12). prepare() allocates; reset(), setParams() and process() never do. */
class ShimmerVerb final : public ReverbSpace
{
public:
    /** Sizes the pre-delay, the network, the diffusers and the shifter for the rate, then resets. */
    void prepare (double sampleRate) override;

    /** Zeroes every buffer, write position, filter and damping state and the shifter phase; the line phases restart at 0, 1/4, 1/2, 3/4. */
    void reset() noexcept override;

    /** Reads the ten settings (limited to their ranges) and recomputes delays, gains and coefficients. */
    void setParams (const float* values) noexcept override;

    /** Runs one sample; the two inputs are summed to mono. */
    void process (float inL, float inR, float& outL, float& outR) noexcept override;

    /** The largest per-pass loop gain of the network. */
    static constexpr float maxDecayGain = 0.99f;

    /** Number of lines in the network. */
    static constexpr std::size_t numLines = 4;

private:
    /** One line of the network with its damping low-pass and its modulation phase. */
    struct NetworkLine
    {
        VerbLine line;             // `delay` holds the unmodulated read distance in samples
        float dampState = 0.0f;
        float lfoPhase = 0.0f;     // 0..1
        float lfoIncrement = 0.0f; // rate factor x modulation rate / sampleRate
    };

    /** The octave-up pitch shifter: a delay line read by two cross-faded heads sweeping at twice the write speed. */
    struct OctaveShifter
    {
        VerbLine line;             // 2 x window + 16 samples
        float window = 512.0f;     // samples: 50 ms, at least 512
        float phase = 0.0f;        // 0..1, falls by 1 / window per sample
    };

    /** Feeds one sample to the octave shifter and returns the shifted one. */
    float shiftOctaveUp (float input) noexcept;

    double sampleRate = 44100.0;

    VerbLine preDelayLine;         // 180 ms
    float preDelay = 1.0f;         // samples

    float decayGain = 0.0f;        // per pass round the network

    float modAmount = 0.0f;
    float width = 0.5f;
    float wetMix = 1.0f;
    float shimmerAmount = 0.0f;
    float injectionGain = 0.0f;    // 0.42 x shimmerAmount^0.75: share of the shifted signal fed back into the lines
    float drive = 1.0f;            // linear

    float modDepth = 0.0f;         // samples
    float modRate = 0.3f;

    // One-pole coefficients, c = 1 - exp(-2 pi f / sampleRate)
    float dampCoef = 1.0f;
    float inHighPassCoef = 0.0f;       // 120 Hz
    float inLowPassCoef = 1.0f;        // 16000 Hz
    float shiftHighPassCoef = 0.0f;    // 320 Hz, before the shifter
    float shiftLowPassCoef = 1.0f;     // after the shifter
    float lowCutCoef = 0.0f;           // 190 Hz
    float outLowPassCoef = 1.0f;

    float inHighPassState = 0.0f;
    float inLowPassState = 0.0f;
    float shiftHighPassState = 0.0f;
    float shiftLowPassState1 = 0.0f;
    float shiftLowPassState2 = 0.0f;
    OutputShaping outputShaping;

    std::array<NetworkLine, numLines> lines;
    std::array<VerbLine, 6> diffusers;
    OctaveShifter shifter;
};
