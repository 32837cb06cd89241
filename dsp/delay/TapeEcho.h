#pragma once

#include "dsp/delay/DelayMachine.h"
#include "dsp/delay/MachineDsp.h"

#include <array>
#include <cstdint>
#include <vector>

/** Delay type 1, "Reel Echo": the tape machine. Two playback heads (the full delay and
    half of it), wow, flutter and drift from four sine oscillators, an asymmetric tape saturation on
    the way in and inside the loop, a band-limited loop that darkens with Character, a tone tilt on
    the output, a hiss bed, random level dropouts and mid/side width.

    Parameter array: 0 Time (ms), 1 Feedback, 2 Tone, 3 Character, 4 Movement, 5 Width,
    6 Duck, 7 Mix; 8 and 9 are ignored. Hiss and dropouts come from the 32-bit linear congruential
    generator, restarted from a fixed seed on every reset, so they repeat identically after it. */
class TapeEcho final : public DelayMachine
{
public:
    /** An unprepared machine with 8-sample lines (safe to run) holding the layout's defaults. */
    TapeEcho();

    /** Sizes both lines for 3 seconds at the sample rate, then resets. */
    void prepare (double newSampleRate) override;

    /** Clears the lines, positions, loop and tone filters, oscillators, level follower and dropout
        state, and restarts the noise generator; the parameters stay. */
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
    float getHissLevel() const noexcept          { return hissLevel; }
    float getDropoutChance() const noexcept      { return dropoutChance; }    // per sample
    float getLoopLowPassCoef() const noexcept    { return loopLowPassCoef; }
    float getLoopLowCutCoef() const noexcept     { return loopLowCutCoef; }
    float getToneSplitCoef() const noexcept      { return toneSplitCoef; }
    float getWowDepth() const noexcept           { return wowDepth; }         // samples
    float getFlutterDepth() const noexcept       { return flutterDepth; }     // samples
    float getDriftDepth() const noexcept         { return driftDepth; }       // samples
    float getSpreadSamples() const noexcept      { return spreadSamples; }
    float getCrossFeed() const noexcept          { return crossFeed; }

private:
    /** One channel's head mix: head 1 at (mod + D + offset) behind the write position, kept in
        lastHead for the loop, plus 0.55 x head 2 at (0.5 D + 0.7 mod + offset). */
    float readHeads (int channel, float mod, float offset) noexcept;

    /** Oscillator increments f / sampleRate for 0.7, 0.13, 7 and 0.07 Hz. */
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
    float inputDrive = 0.15f;
    float loopDrive = 0.25f;
    float hissLevel = 0.0f;
    float dropoutChance = 0.0f;
    float loopLowPassCoef = 1.0f;
    float loopLowCutCoef = 0.0f;
    float toneSplitCoef = 1.0f;
    float wowDepth = 0.0f;
    float flutterDepth = 0.0f;
    float driftDepth = 0.0f;
    float spreadSamples = 0.0f;
    float crossFeed = 0.0f;
    MachineDsp::TapeSaturator inputSat;     // tapeSat with inputDrive
    MachineDsp::TapeSaturator loopSat;      // tapeSat with loopDrive

    std::vector<float> bufferL, bufferR;
    int32_t writePosL = 0, writePosR = 0;
    std::array<float, 2> loopLowState {}, loopHighState {}, lastHead {}, toneState {};   // left, right
    std::array<float, 4> lfoPhase {};       // cycles
    std::array<float, 4> lfoStep {};        // cycles per sample
    float level = 0.0f;                     // peak follower of the input
    float dropoutGain = 1.0f;               // smoothed level, 1 = no dropout
    float dropoutLevel = 1.0f;              // unsmoothed target
    uint32_t seed = 0x2545F491u;
};
