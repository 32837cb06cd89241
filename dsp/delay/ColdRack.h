#pragma once

#include "dsp/delay/DelayMachine.h"

#include <array>
#include <cstdint>
#include <vector>

/** Delay type 5, "Cold Rack": the studio digital delay. A clean, chorused read per channel with a
    fixed stereo offset, two short all-pass diffusers per channel blended in by Character, and a
    feedback loop that re-quantises every repeat through mu-law companding at 13 to 16 bits: the
    first echo is clean, each later one a little coarser. The input enters the line unprocessed.

    Parameter array: 0 time (ms), 1 feedback (0..0.95), 2 tone, 3 character, 4 movement, 5 width,
    6 duck, 7 mix (each 0..1); 8 and 9 are not used.

    Plain C++ held by value. After prepare() nothing allocates, locks, throws or touches strings. */
class ColdRack final : public DelayMachine
{
public:
    /** Builds an unprepared machine with short lines, so that it is safe to run before prepare(). */
    ColdRack();

    /** Sizes both lines for 3 seconds and the diffusers for 12.3 ms and 19 ms at the sample rate, then resets. */
    void prepare (double newSampleRate) override;

    /** Clears the lines, diffusers, filters, chorus phase and level follower. */
    void reset() noexcept override;

    /** Reads the parameter array and recomputes the bit depth, diffusion, filters, chorus and spread. */
    void setParams (const float* values) noexcept override;

    /** Runs one stereo sample. */
    void process (float inL, float inR, float& outL, float& outR) noexcept override;

    /** Mu-law companding quantiser (mu = 255): clips to -1..1, compresses, rounds to `levels` steps
        per polarity with halves away from zero, and expands again. The Vault delay's line uses it too. */
    static float compand (float value, float levels) noexcept;

    /** Builds the quantiser's table of expansions, once per process (about 33,000 entries), so
        compand() never builds it on the audio thread; prepare() calls it. */
    static void prepareQuantiser();

    /** Delay time in samples, as limited by setParams(). */
    float getDelaySamples() const noexcept { return delaySamples; }
    /** Quantiser steps per polarity in the loop, 2^(bits - 1). */
    float getQuantLevels() const noexcept { return quantLevels; }
    /** Share of the diffused signal, 0..0.95. */
    float getDiffusion() const noexcept { return diffusion; }
    /** Coefficient of the loop's one-pole low-pass. */
    float getLoopLowPassCoef() const noexcept { return loopLowPassCoef; }
    /** Chorus rate in Hz. */
    float getChorusRate() const noexcept { return chorusRate; }
    /** Chorus depth in samples. */
    float getChorusSpan() const noexcept { return chorusSpan; }
    /** How far the right chorus phase runs ahead of the left, in cycles. */
    float getChorusOffset() const noexcept { return chorusOffset; }
    /** How much further back the left read sits than the delay time, and the right one less far back, in samples. */
    float getSpreadSamples() const noexcept { return spreadSamples; }
    /** Share of the other channel in each channel's feedback. */
    float getCrossFeed() const noexcept { return crossFeed; }

private:
    /** Schroeder all-pass over a short line. */
    struct Diffuser
    {
        std::vector<float> line = std::vector<float> (1, 0.0f);
        int32_t index = 0;
        int32_t length = 1;
        float gain = 0.6f;

        /** Sizes the line for a length in samples (at least 1) and clears it. */
        void prepare (int32_t newLength);
        /** Clears the line. */
        void reset() noexcept;
        /** One sample: y[n] = -g x[n] + w[n - N], w[n] = x[n] + g y[n]. */
        float process (float input) noexcept;
    };

    /** Linear interpolation at a position already wrapped into 0..size. */
    float readLine (const std::vector<float>& line, double position) const noexcept;

    /** Brings a read position into 0..size. */
    double wrap (double position) const noexcept;

    double sampleRate = 44100.0;
    int32_t size = 8;                    // samples per line

    float delaySamples = 2.0f;
    float feedback = 0.0f;
    float tone = 0.5f;
    float character = 0.0f;
    float movement = 0.0f;
    float width = 0.5f;
    float duck = 0.0f;
    float mix = 1.0f;

    float diffusion = 0.0f;
    float loopLowPassCoef = 0.5f;
    float loopLowCutCoef = 0.01f;
    float toneSplitCoef = 0.3f;
    float chorusRate = 0.2f;             // Hz
    float chorusStep = 0.2f / 44100.0f;  // cycles per sample
    float chorusSpan = 0.0f;             // samples
    float chorusOffset = 0.0f;           // cycles
    float spreadSamples = 0.0f;
    float crossFeed = 0.0f;
    float quantLevels = 32768.0f;            // steps per polarity, 2^(bits - 1)

    std::vector<float> bufferL;
    std::vector<float> bufferR;
    int32_t writePosL = 0;
    int32_t writePosR = 0;
    std::array<float, 2> loopLowState {};    // left, right
    std::array<float, 2> loopHighState {};
    std::array<float, 2> toneState {};
    float chorusPhase = 0.0f;                // cycles
    float level = 0.0f;                      // peak follower of the input

    Diffuser diffuserL1, diffuserR1;         // 12.3 ms
    Diffuser diffuserL2, diffuserR2;         // 19 ms
};
