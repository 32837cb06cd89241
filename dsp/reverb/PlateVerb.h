#pragma once

#include "ReverbSpace.h"
#include "VerbLine.h"
#include "dsp/throw/SilentClock.h"

#include <algorithm>
#include <array>
#include <cstdint>

/** The plate reverb: a figure-eight tank in the published Dattorro plate layout.

    Signal flow: a band-limited mono input, a pre-delay, four input allpass diffusers and two
    cross-coupled tank halves (modulated allpass, delay, damping low-pass, decay gain, second
    allpass, second delay). The left half's output feeds the right half; the right half's output
    feeds the left half on the next sample. The tank lengths are the published ones at 29761 Hz,
    stretched by the size control up to 1.5 times; the buffers hold 1.8 times the published lengths
    (plus 3 ms of modulation room on the modulated allpasses) so the stretch never runs out of room.

    The stereo output comes from four fixed taps in the tank delays, loses its low mid, has its width
    shaped, is low-passed and soft-saturated, and can duck itself under the input.

    The settings array (ReverbSpace::ParamIndex): size, decay, pre-delay ms (one sample up to
    130 ms, the buffer), brightness, diffusion, modulation, width, wet mix, input duck, drive dB (-24..12).
    prepare() allocates; reset(), setParams() and process() never do. */
class PlateVerb final : public ReverbSpace
{
public:
    /** Sizes the pre-delay and the twelve lines for the rate, then resets. */
    void prepare (double sampleRate) override;

    /** Zeroes every buffer, write position, filter state, the tank feedback, the modulation phase and the duck envelope. */
    void reset() noexcept override;

    /** Zeroes every line and filter state but lets the tank modulation run on. */
    void clearAudio() noexcept;

    /** One sample of a skipped, silent plate (after clearAudio()): only the tank modulation moves. */
    void advanceSilent() noexcept;

    /** `count` samples of advanceSilent(), to the same bits. */
    void advanceSilentBlock (int count) noexcept;

    /** Tells the plate that the next `samples` calls of process() or advanceSilent() all come before
        the next setParams(). The tank then runs up to a pre-delay ahead of the input, a section at a
        time over a run of samples, with the same output bits as sample by sample. Without it (0) the
        tank runs one sample at a time. Settings given while a run is still being played out take
        effect from the next run. */
    void announceBlock (int samples) noexcept { samplesToBlockEnd = std::max (samples, 0); }

    /** Reads the ten settings (limited to their ranges) and recomputes delays, gains and coefficients. */
    void setParams (const float* values) noexcept override;

    /** Runs one sample; the two inputs are summed to mono. */
    void process (float inL, float inR, float& outL, float& outR) noexcept override;

    /** The rate the published tank lengths are given at. */
    static constexpr double referenceRate = 29761.0;

private:
    /** One half of the figure-eight tank, with the published lengths of its four lines. */
    struct TankHalf
    {
        VerbLine modulatedAllpass;
        VerbLine firstDelay;
        VerbLine secondAllpass;
        VerbLine secondDelay;
        float dampState = 0.0f;
        int32_t firstDelayTap = 0;    // output tap in firstDelay, 0.55 of its buffer behind the newest sample
        int32_t secondDelayTap = 0;   // output tap in secondDelay, 0.2 of its buffer behind the newest sample
    };

    /** The published lengths of a half's lines at the reference rate, in signal order. */
    struct TankLengths
    {
        double modulatedAllpass;
        double firstDelay;
        double secondAllpass;
        double secondDelay;
    };

    static constexpr TankLengths leftLengths { 672.0, 4453.0, 1800.0, 3720.0 };
    static constexpr TankLengths rightLengths { 908.0, 4217.0, 2656.0, 3163.0 };
    static constexpr double totalTankLength = 21589.0;   // the eight lengths added: one trip round the tank

    /** Sizes a half's buffers to 1.8 times its lengths (plus modulation room) and places its output taps. */
    void prepareHalf (TankHalf& half, const TankLengths& lengths);

    /** Sets a half's read distances to its lengths times `tankScale`, within its buffers. */
    static void setHalfDelays (TankHalf& half, const TankLengths& lengths, double tankScale) noexcept;

    /** Runs `count` samples through a tank half, in place, except its second delay's reads (the half's
        outputs), which the caller takes beforehand; `modulations` are the half's sines, -1..1. */
    void runHalf (TankHalf& half, float* samples, const float* modulations, int count) noexcept;

    /** The next `count` samples of the wet output (the tank's taps through the low-mid cut, the width,
        the output low-pass and the saturation) into `aheadLeft`/`aheadRight`, before this sample's
        input is written to the pre-delay. */
    void runTankAhead (int count) noexcept;

    /** The longest run the tank may take ahead with the current delays: every read of a run lies
        behind its writes. */
    int longestTankRun() const noexcept;

    static constexpr int maxAhead = 32;

    double sampleRate = 44100.0;

    VerbLine preDelayLine;   // about 130 ms; its `delay` is the pre-delay in samples

    float decayGain = 0.0f;  // applied once per tank half

    float modAmount = 0.0f;
    float width = 0.5f;
    float wetMix = 1.0f;
    float duckAmount = 0.0f;
    float drive = 1.0f;      // linear

    float modDepth = 0.0f;   // samples
    float modRate = 0.3f;
    float modStep = 0.0f;          // cycles per sample, 0.3 x modRate Hz

    // One-pole coefficients, c = 1 - exp(-2 pi f / sampleRate)
    float dampCoef = 1.0f;
    float inHighPassCoef = 0.0f;   // 120 Hz
    float inLowPassCoef = 1.0f;    // 15000 Hz
    float lowCutCoef = 0.0f;       // 200 Hz
    float outLowPassCoef = 1.0f;

    float inHighPassState = 0.0f;
    float inLowPassState = 0.0f;
    OutputShaping outputShaping;
    float tankFeedback = 0.0f;     // right half's last output, fed to the left half on the next sample
    float modPhase = 0.0f;         // 0..1
    float envelope = 0.0f;         // peak follower of the input, for the duck

    std::array<VerbLine, 4> diffusers;
    TankHalf left;
    TankHalf right;

    // The tank's taps computed ahead of the input, and how far they have been played
    std::array<float, maxAhead + 3> aheadLeft {};    // room for a last group of four
    std::array<float, maxAhead + 3> aheadRight {};
    int aheadCount = 0;
    int aheadPlayed = 0;
    int tankRunLimit = 1;          // longestTankRun() of the current settings
    int samplesToBlockEnd = 0;     // announced samples left before the next settings
};
