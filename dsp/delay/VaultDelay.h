#pragma once

#include "dsp/delay/DelayMachine.h"
#include "dsp/delay/JitterEngine.h"

#include <array>
#include <cstdint>
#include <vector>

/** Delay type 6, "Vault Delay": the dirty sampler. Everything written into the line, the input
    included, passes a sample-and-hold that lowers the effective sample rate (with a jittered hold
    length) and a mu-law quantiser at 8 to 16 bits, so even the first repeat is degraded. What is
    fed back also passes a jitter engine, an unsteady converter clock that marks the second and
    later repeats; a slow random walk moves the delay time, and the output is driven into a tanh.

    Parameter array: 0 time (ms), 1 feedback (0..0.95), 2 tone, 3 character, 4 movement, 5 width,
    6 duck, 7 mix (each 0..1); 8 and 9 are not used.

    Plain C++ held by value. After prepare() nothing allocates, locks, throws or touches strings. */
class VaultDelay final : public DelayMachine
{
public:
    /** Sample-and-hold that lowers the effective sample rate: takes a new value once per hold
        length (in samples at the host rate, jittered per sample by up to +/- 0.4 x the hold
        jitter) and holds it in between. A sampler at or above the host rate takes every sample. */
    class SampleHold
    {
    public:
        /** Takes the host sample rate and clears. */
        void prepare (double newSampleRate) noexcept;

        /** Clears the count and the held value and restarts the jitter generator from its seed. */
        void reset() noexcept;

        /** Sets the sampler's own rate in Hz (above 0) and the hold jitter (clamped to 0..1). */
        void setSamplerRate (double samplerRate, float jitter) noexcept;

        /** Offers one input sample; returns the value held. */
        float process (float input) noexcept;

        /** Host samples per sampler sample. */
        float getHoldLength() const noexcept { return holdLength; }
        /** Hold jitter, 0..1. */
        float getHoldJitter() const noexcept { return holdJitter; }

    private:
        double sampleRate = 44100.0;
        float holdLength = 1.0f;         // samples
        float holdCount = 0.0f;          // samples since the last take, less the part already due
        float heldValue = 0.0f;
        float holdJitter = 0.0f;
        uint32_t seed = 0xABCDEF01u;
    };

    /** Builds an unprepared machine with short lines, so that it is safe to run before prepare(). */
    VaultDelay();

    /** Sizes both lines for 3 seconds at the sample rate, prepares the samplers and the jitter engine, then resets. */
    void prepare (double newSampleRate) override;

    /** Clears the lines, filters, samplers, jitter engine and drift, and restarts every noise generator from its seed. */
    void reset() noexcept override;

    /** Reads the parameter array and recomputes the sampler rate, bit depth, jitter, drive, filters, drift and spread. */
    void setParams (const float* values) noexcept override;

    /** Runs one stereo sample. */
    void process (float inL, float inR, float& outL, float& outR) noexcept override;

    /** Delay time in samples, as limited by setParams(). */
    float getDelaySamples() const noexcept { return delaySamples; }
    /** The sample-and-hold's rate in Hz. */
    double getSamplerRate() const noexcept { return samplerRate; }
    /** The left channel's sample-and-hold (both channels have the same settings). */
    const SampleHold& getSampleHold() const noexcept { return holdL; }
    /** Quantiser steps per polarity, 2^(bits - 1). */
    float getQuantLevels() const noexcept { return quantLevels; }
    /** The feedback path's jitter engine. */
    const JitterEngine& getJitter() const noexcept { return jitter; }
    /** Output drive; the output stage multiplies by 1 + 2 x this before its tanh. */
    float getOutputDrive() const noexcept { return outputDrive; }
    /** Level of the hiss written into the line. */
    float getHissLevel() const noexcept { return hissLevel; }
    /** Coefficient of the loop's one-pole low-pass. */
    float getLoopLowPassCoef() const noexcept { return loopLowPassCoef; }
    /** Depth of the delay-time drift in samples. */
    float getDriftDepth() const noexcept { return driftDepth; }
    /** Samples between new drift targets. */
    int32_t getDriftInterval() const noexcept { return driftInterval; }
    /** Distance in samples between the two reads (the left one reads further back). */
    float getSpreadSamples() const noexcept { return spreadSamples; }
    /** Share of the other channel in each channel's feedback. */
    float getCrossFeed() const noexcept { return crossFeed; }

private:
    /** Linear interpolation at a position already wrapped into 0..size. */
    float readLine (const std::vector<float>& line, double position) const noexcept;

    /** Brings a read position into 0..size. */
    double wrap (double position) const noexcept;

    /** Next value of the noise generator, -1..1. */
    float nextNoise() noexcept;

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

    double samplerRate = 52920.0;        // Hz
    float quantLevels = 32768.0f;        // steps per polarity, 2^(bits - 1)
    float outputDrive = 0.0f;
    float hissLevel = 0.0f;
    float loopLowPassCoef = 0.5f;
    float loopLowCutCoef = 0.01f;
    float toneSplitCoef = 0.3f;
    float driftDepth = 0.0f;             // samples
    int32_t driftInterval = 3528;        // samples
    float spreadSamples = 0.0f;
    float crossFeed = 0.0f;

    float drift = 0.0f;                  // smoothed random walk, -1..1
    float driftTarget = 0.0f;
    float level = 0.0f;                  // peak follower of the input
    int32_t driftCountdown = 1000;
    uint32_t seed = 0x6C8E9CF5u;

    std::vector<float> bufferL;
    std::vector<float> bufferR;
    int32_t writePosL = 0;
    int32_t writePosR = 0;
    std::array<float, 2> loopLowState {};    // left, right
    std::array<float, 2> loopHighState {};
    std::array<float, 2> toneState {};

    SampleHold holdL, holdR;
    JitterEngine jitter;
};
