#pragma once

#include "dsp/delay/DelayMachine.h"
#include "dsp/delay/MachineDsp.h"

#include <array>
#include <cstdint>
#include <vector>

/** Delay type 3, "Magnetic Drum": the drum echo. Three playback heads at staggered
    distances, a slow two-oscillator wow, a loop through two short diffusing all-pass filters (the
    smeared repeats of a rotating drum), a 60 Hz motor hum, a slow auto-pan and mid/side width. Built
    like the Reel Echo: same interpolated read, same tape saturation shape, same width and output.

    Parameter array: 0 Time (ms), 1 Feedback, 2 Tone, 3 Character, 4 Movement, 5 Width,
    6 Duck, 7 Mix; 8 and 9 are ignored. The hum is a sine restarted on every reset, so it repeats
    identically after it; with Character 0 there is no hum and silence in gives silence out. */
class MagneticDrum final : public DelayMachine
{
public:
    /** An unprepared machine with 8-sample lines and 1-sample all-passes (safe to run) holding the
        layout's defaults. */
    MagneticDrum();

    /** Sizes both lines for 3 seconds and the all-passes for 5.6 and 9.3 ms at the sample rate, then resets. */
    void prepare (double newSampleRate) override;

    /** Clears the lines, all-passes, positions, loop and tone filters, oscillators and level
        follower; the parameters stay. */
    void reset() noexcept override;

    /** Reads and clamps the ten-value array and recomputes the derived coefficients. */
    void setParams (const float* values) noexcept override;

    /** Runs one stereo sample. */
    void process (float inL, float inR, float& outL, float& outR) noexcept override;

    /** Read-only views of the clamped parameters and the derived values, as setParams() left them. */
    int32_t getLineSize() const noexcept         { return size; }
    float getDelaySamples() const noexcept       { return delaySamples; }
    float getFeedback() const noexcept           { return feedback; }
    float getInputDrive() const noexcept         { return inputDrive; }
    float getLoopDrive() const noexcept          { return loopDrive; }
    float getHumLevel() const noexcept           { return humLevel; }
    float getSmear() const noexcept              { return smear; }
    float getLoopLowPassCoef() const noexcept    { return loopLowPassCoef; }
    float getLoopLowCutCoef() const noexcept     { return loopLowCutCoef; }
    float getToneSplitCoef() const noexcept      { return toneSplitCoef; }
    float getWowDepth() const noexcept           { return wowDepth; }          // samples
    float getSpreadSamples() const noexcept      { return spreadSamples; }
    float getPanDepth() const noexcept           { return panDepth; }
    float getCrossFeed() const noexcept          { return crossFeed; }
    float getDiffuserGain() const noexcept       { return diffuserL1.gain; }   // all four share it
    int32_t getShortDiffuserLength() const noexcept { return diffuserL1.length; }   // 5.6 ms
    int32_t getLongDiffuserLength() const noexcept  { return diffuserL2.length; }   // 9.3 ms

private:
    /** A Schroeder all-pass over a short line: d = line[index]; o = d - g x; line[index] = x + g o. */
    struct AllPass
    {
        std::vector<float> line = std::vector<float> (1, 0.0f);
        int32_t index = 0;
        int32_t length = 1;
        float gain = 0.5f;

        void resize (int32_t newLength);
        void clear() noexcept;
        float process (float input) noexcept;
    };

    /** One channel's head mix: head 1 at (mod + D + offset) behind the write position, kept in
        lastHead for the loop, + 0.65 x head 2 at (0.75 D + 0.8 mod + offset + 13)
        + 0.45 x head 3 at (0.5 D + 0.6 mod + offset - 7). */
    float readHeads (int channel, float mod, float offset) noexcept;

    /** Oscillator increments f / sampleRate for 0.3, 0.077, 0.15 and 60 Hz. */
    void updateOscillatorSteps() noexcept;

    double sampleRate = 44100.0;
    int32_t size = 8;

    // Parameters as clamped by setParams().
    float delaySamples = 2.0f;
    float feedback = 0.0f;
    float tone = 0.0f;
    float character = 0.0f;
    float movement = 0.0f;
    float width = 0.5f;
    float duck = 0.0f;
    float mix = 1.0f;

    // Derived by setParams().
    float inputDrive = 0.1f;
    float loopDrive = 0.2f;
    float humLevel = 0.0f;
    float smear = 0.2f;
    float loopLowPassCoef = 1.0f;
    float loopLowCutCoef = 0.0f;
    float toneSplitCoef = 1.0f;
    float wowDepth = 0.0f;
    float spreadSamples = 0.0f;
    float panDepth = 0.0f;
    float crossFeed = 0.0f;
    MachineDsp::TapeSaturator inputSat;     // tapeSat with inputDrive and half the character

    std::vector<float> bufferL, bufferR;
    int32_t writePosL = 0, writePosR = 0;
    std::array<float, 2> loopLowState {}, loopHighState {}, toneState {}, lastHead {};   // left, right
    std::array<float, 4> lfoPhase {};       // cycles: wow 1, wow 2, auto-pan, hum
    std::array<float, 4> lfoStep {};        // cycles per sample
    float level = 0.0f;                     // peak follower of the input

    AllPass diffuserL1, diffuserR1;         // 5.6 ms
    AllPass diffuserL2, diffuserR2;         // 9.3 ms
};
