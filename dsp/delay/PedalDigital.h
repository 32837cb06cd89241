#pragma once

#include "dsp/delay/DelayMachine.h"

#include <array>
#include <cstdint>
#include <vector>

/** Delay type 2, "Digital Pedal": the clean digital delay. Two independent lines (no
    cross-feed), a fixed 3 kHz smoothing filter with a tone tilt, an optional converter-style loss of
    resolution (mu-law companding at 16 - 10 x Character bits), a soft-limited feedback write, an
    optional 1.2 Hz time modulation and mid/side width. No noise of its own.

    Parameter array: 0 Time (ms), 1 Feedback, 2 Tone, 3 Character, 4 Mod, 5 Width, 6 Mix,
    7 Duck; 8 and 9 are ignored. */
class PedalDigital final : public DelayMachine
{
public:
    /** An unprepared machine with 8-sample lines (safe to run) holding the layout's defaults. */
    PedalDigital();

    /** Sizes both lines for 2.5 seconds at the sample rate, clears all audio state and sets the
        3 kHz smoothing pole. */
    void prepare (double newSampleRate) override;

    /** Clears the lines, positions, smoothing states, modulation phase and level follower; the
        parameters stay. */
    void reset() noexcept override;

    /** Reads and clamps the ten-value array and recomputes the bit depth. */
    void setParams (const float* values) noexcept override;

    /** Runs one stereo sample. */
    void process (float inL, float inR, float& outL, float& outR) noexcept override;

    /** Read-only views of the clamped parameters and the derived values, as setParams() left them. */
    int32_t getLineSize() const noexcept     { return size; }
    float getDelaySamples() const noexcept   { return delaySamples; }
    float getFeedback() const noexcept       { return feedback; }
    float getSmoothCoef() const noexcept     { return smoothCoef; }    // the pole exp(-2 pi 3000 / sampleRate)
    int getBits() const noexcept             { return bits; }
    float getQuantLevels() const noexcept    { return quantLevels; }   // 2^(bits - 1) per polarity
    float getQuantStep() const noexcept      { return quantStep; }

private:
    /** One channel: reads the line (mod + delaySamples) behind the write position, smooths and
        tilts, reduces the resolution when Character is above 0.001, writes tanh(z) x feedback + input
        and returns z. */
    float tap (int channel, float input, float mod) noexcept;

    /** mu-law compression (mu = 255) of v clipped to -1..1, rounded to quantLevels steps per
        polarity, expanded again. */
    float reduceResolution (float value) const noexcept;

    double sampleRate = 44100.0;
    int32_t size = 8;

    // Parameters as clamped by setParams().
    float delaySamples = 1.0f;
    float feedback = 0.0f;
    float tone = 0.0f;
    float character = 0.0f;
    float modAmount = 0.0f;
    float width = 0.5f;
    float mix = 1.0f;
    float duck = 0.0f;

    float smoothCoef = 0.0f;                // a pole, not 1 minus the pole
    float modStep = 0.0f;                   // 1.2 Hz in cycles per sample
    float modDepthPerUnit = 0.0f;           // 4 ms in samples

    std::vector<float> bufferL, bufferR;
    int32_t writePosL = 0, writePosR = 0;
    std::array<float, 2> smoothState {};    // left, right
    float modPhase = 0.0f;                  // cycles
    float level = 0.0f;                     // peak follower of the input

    int bits = 12;
    float quantLevels = 2048.0f;            // 2^(bits - 1)
    float quantStep = 1.0f / 2048.0f;
};
