#pragma once

#include "MonoSpaceSlot.h"
#include "VerbLine.h"

#include <array>
#include <cstdint>

/** A compact room: four Schroeder allpass diffusers in front of a four-line feedback delay network (FDN)
    whose lines are mixed through a 4 x 4 Hadamard matrix scaled by 1/2 (an orthogonal mix, so the
    loop gain alone sets the decay).

    Signal flow: a band-limited mono input, a pre-delay, four full-length allpass diffusers, then
    0.3 x the diffused signal into every line. Each line is read at its delay plus a slow sine
    (fixed rates 0.07, 0.11, 0.16, 0.23 Hz, a quarter cycle apart after reset, one common depth)
    and low-passed for damping. The left output is line 0 minus line 3, the right line 1 minus
    line 2; there is no wet/dry mix and no width, the rack trims the level.

    The class has no parameter function of its own: the rack hands it a BloomSettings record, one
    formula set for the Room type and another for the Dark type, and apply() turns it into samples
    and coefficients. prepare() sets a 12 ms pre-delay, a 7500 Hz damping corner and the
    120 Hz / 15000 Hz input band; the line delays, loop gain and modulation depth come from apply(),
    which the rack calls after every prepare() and selection, before the first sample.

    prepare() allocates; reset(), apply() and process() never do. */
class BloomVerb final : public BloomSlot
{
public:
    /** Sizes every buffer for the rate, sets the 12 ms pre-delay and the default coefficients, then resets. */
    void prepare (double sampleRate) override;

    /** Zeroes every buffer, write position, filter and damping state; the four modulation phases restart at 0, 1/4, 1/2, 3/4. */
    void reset() noexcept override;

    /** Takes one block's settings: corners, line delays, loop gain, modulation depth and pre-delay, each limited to what the buffers allow. */
    void apply (const BloomSettings& settings) noexcept override;

    /** Runs one mono sample in, one stereo sample out. */
    void process (float in, float& outL, float& outR) noexcept override;

    /** The largest loop gain the network takes, so its tail always dies away. */
    static constexpr float maxFeedbackGain = 0.985f;

    /** Number of lines in the network. */
    static constexpr std::size_t numLines = 4;

private:
    /** One line of the network with its damping low-pass and its modulation phase. */
    struct NetworkLine
    {
        VerbLine line;                 // `delay` holds the unmodulated read distance in samples
        float dampState = 0.0f;
        float lfoPhase = 0.0f;         // 0..1
        float lfoIncrement = 0.0f;     // rate / sampleRate
    };

    double sampleRate = 44100.0;

    VerbLine preDelayLine;             // 260 ms
    float preDelay = 1.0f;             // samples

    float feedbackGain = 0.0f;
    float modDepth = 0.0f;             // samples

    // One-pole coefficients, c = 1 - exp(-2 pi f / sampleRate)
    float dampCoef = 1.0f;
    float inHighPassCoef = 0.0f;
    float inLowPassCoef = 1.0f;

    float inHighPassState = 0.0f;
    float inLowPassState = 0.0f;

    std::array<NetworkLine, numLines> lines;
    std::array<VerbLine, 4> diffusers;
};
