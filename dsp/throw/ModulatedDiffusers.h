#pragma once

#include <array>
#include <cstdint>
#include <vector>

/** The shimmer's twelve modulated diffusers: two chains of six lattice allpasses (left, right),
    each stage reading its line at its base delay moved by its own sine LFO.

    Per sample every stage's LFO moves on, the twelve reads are taken side by side (each before its
    own line's write, at a distance of 2 samples or more, so none sees this sample's writes), then
    each chain runs its six lattice steps in order: y = read - g x; write x + g y. The numbers are
    those of twelve single allpass steps with linear-interpolated reads.

    Stages 0..5 are the left chain, 6..11 the right, each in signal order. prepare() is the only call
    that allocates. */
class ModulatedDiffusers
{
public:
    static constexpr int numStages = 12;
    static constexpr int stagesPerChain = numStages / 2;

    /** Sizes each stage's line for its base delay (ms) and up to 6 ms of modulation, sets its LFO
        rate (Hz) and start phase (cycles), and zeroes the lines. */
    void prepare (double sampleRate, const double* baseMs, const double* lfoRatesHz, const float* startPhases);

    /** Zeroes every line and rewinds its write position; the LFOs run on. */
    void clearLines() noexcept;

    /** The allpass coefficient g of every stage. */
    void setGain (float newGain) noexcept { gain = newGain; }

    /** One sample: every LFO moves on, then the left sample runs through the left chain and the right
        sample through the right chain; each read sits at base + depth x sine, limited to 2 samples
        and the line's room. */
    void process (float& left, float& right, float depth) noexcept;

    /** Moves every LFO on by `count` samples, to the same bits as `count` samples of process(). */
    void advanceLfos (int count) noexcept;

private:
    /** Moves every LFO on by one sample and writes the phases. */
    void stepLfos (float* phases) noexcept;

    std::array<std::vector<float>, numStages> lines;
    alignas (16) std::array<int32_t, numStages> writePositions {};
    alignas (16) std::array<int32_t, numStages> sizes {};
    alignas (16) std::array<float, numStages> baseDelays {};      // samples
    alignas (16) std::array<float, numStages> longestDelays {};   // samples, the longest read the line allows
    alignas (16) std::array<float, numStages> lfoPhases {};       // cycles, 0..1
    alignas (16) std::array<float, numStages> lfoIncrements {};   // cycles per sample
    float gain = 0.0f;
};
