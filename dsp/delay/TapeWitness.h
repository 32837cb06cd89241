#pragma once

#include "dsp/delay/DelayMachine.h"

#include <array>
#include <cstdint>
#include <vector>

/** Delay type 4, "Tape Witness": the slap machine. One playback head per channel, a driven and
    low-passed record path, wow and flutter, and random transport kicks every half second to one
    second that jolt the delay time and dip the level for a moment. The loop saturates, darkens with
    Character and loses its lows below 100 Hz; the output has a tone tilt, a hiss bed and a
    mid/side width stage.

    Parameter array: 0 time (ms), 1 feedback (0..0.95), 2 tone, 3 character, 4 movement, 5 width,
    6 duck, 7 mix (each 0..1); 8 and 9 are not used.

    Plain C++ held by value. After prepare() nothing allocates, locks, throws or touches strings. */
class TapeWitness final : public DelayMachine
{
public:
    /** Builds an unprepared machine with short lines, so that it is safe to run before prepare(). */
    TapeWitness();

    /** Sizes both lines for 3 seconds at the sample rate, then resets. */
    void prepare (double newSampleRate) override;

    /** Clears the lines, filters, oscillators and kicks, and restarts the noise generator from its seed. */
    void reset() noexcept override;

    /** Reads the parameter array and recomputes the drives, filter coefficients and modulation depths. */
    void setParams (const float* values) noexcept override;

    /** Runs one stereo sample. */
    void process (float inL, float inR, float& outL, float& outR) noexcept override;

    /** Delay time in samples, as limited by setParams(). */
    float getDelaySamples() const noexcept { return delaySamples; }
    /** Coefficient of the loop's one-pole low-pass. */
    float getLoopLowPassCoef() const noexcept { return loopLowPassCoef; }
    /** Wow depth in samples. */
    float getWowDepth() const noexcept { return wowDepth; }
    /** Flutter depth in samples. */
    float getFlutterDepth() const noexcept { return flutterDepth; }
    /** Delay-time jolt in samples of a full kick. */
    float getKickDepth() const noexcept { return kickDepth; }
    /** Samples from one kick to the next. */
    int32_t getKickInterval() const noexcept { return kickInterval; }
    /** The current kick, 0..1: jumps to 0.6..1.0 at each kick and decays by 0.999 per sample. */
    float getKick() const noexcept { return kick; }
    /** Distance in samples between the two heads (the left one reads further back). */
    float getSpreadSamples() const noexcept { return spreadSamples; }
    /** Share of the other channel in each channel's feedback. */
    float getCrossFeed() const noexcept { return crossFeed; }
    /** Level of the hiss added to the output. */
    float getHissLevel() const noexcept { return hissLevel; }

private:
    /** Tape saturation y = tanh(x x drive); above an asymmetry a of 0.001 a second stage bends the
        two polarities differently, y = tanh(k y) / tanh(k) with k = 1 + 0.45a for positive y and
        1 + 0.1575a otherwise. The divisors are kept per block. */
    struct Saturation
    {
        bool asymmetric = false;
        float positiveK = 1.0f, negativeK = 1.0f;
        float positiveScale = 1.0f, negativeScale = 1.0f;     // 1 / tanh(k)

        /** Sets the asymmetry a. */
        void setAsymmetry (float asymmetry) noexcept;
        /** Saturates one sample. */
        float process (float input, float drive) const noexcept;
        /** process() of a channel pair in place, each to the same bits, the two tanh of a stage at once. */
        void processPair (float& left, float& right, float drive) const noexcept;
    };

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

    float inputDrive = 1.0f;
    float inputTrim = 0.3f;
    float loopDrive = 0.3f;
    float hissLevel = 0.0f;
    Saturation recordSaturation;         // asymmetry 0.7 x character
    Saturation loopSaturation;           // asymmetry 0.8 x character
    float recordLowPassCoef = 0.5f;
    float loopLowPassCoef = 0.5f;
    float loopLowCutCoef = 0.01f;
    float toneSplitCoef = 0.4f;
    float wowDepth = 0.0f;               // samples
    float flutterDepth = 0.0f;           // samples
    float kickDepth = 0.0f;              // samples at a full kick
    float spreadSamples = 0.0f;
    float crossFeed = 0.0f;
    int32_t kickInterval = 22050;        // samples
    float wowStep = 0.5f / 44100.0f;     // cycles per sample
    float flutterStep = 6.0f / 44100.0f;

    std::vector<float> bufferL;
    std::vector<float> bufferR;
    int32_t writePosL = 0;
    int32_t writePosR = 0;
    std::array<float, 2> recordState {};     // left, right
    std::array<float, 2> loopLowState {};
    std::array<float, 2> loopHighState {};
    std::array<float, 2> toneState {};
    std::array<float, 2> lfoPhase {};        // wow, flutter (cycles)
    float kick = 0.0f;
    float level = 0.0f;                      // peak follower of the input
    int32_t kickCountdown = 2000;
    uint32_t seed = 0x1F123BB5u;
};
