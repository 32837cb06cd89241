#pragma once

#include "dsp/reverb/VerbLine.h"
#include "dsp/throw/FastMath.h"
#include "dsp/throw/ModulatedDiffusers.h"
#include "dsp/throw/StereoPair.h"

#include <array>
#include <cstdint>
#include <vector>

/** The shimmer layer: an octave-up granular pitch shifter fed from the wet tail, followed by allpass
    diffusion, an optional four-line cloud, a tone filter under a fixed ceiling and a soft saturator.

    Grains. The pitch shifter is an overlap-add of Hann-windowed grains. Each voice reads the grain
    buffer through grains whose read distance shrinks by (ratio - 1) samples per sample, so every grain
    plays the buffer back at the ratio (about 2, an octave up); the grains of a voice are evenly spaced
    in phase, so their windows sum to a constant. In the plain mode the left side is one voice at the
    low ratio and the right side one at the high ratio (Velvet: 8 cents either side of the octave;
    Glass and Air: both exactly the octave). In the detuned mode (Choir, Halo) each side mixes a flat
    and a sharp voice, the sharp ones reading 11.3 ms further back.

    Regeneration. The layer's own output, band-passed and soft-limited, is written back into the
    grain buffer, so the octave is re-shifted on every pass; it follows the throw gate and is tamed as
    it grows.

    Voicings. The `shimVoicing` choice reaches the layer through kVoiceMap; each voicing sets its own
    filter corners, grain lengths, detuning, grain count, diffuser modulation and the cloud.

    Per block: setVoicing(), then setParams(). Per sample: process() with the delay pair, the reverb
    pair and the throw engine's envelopes; it prepares the input (prepareInput()) and runs one sample
    of the layer (render()). While the layer is off (amount below 0.001), its gate closed and its
    regeneration silent, it idles: nothing runs and the output is exactly zero.

    Call prepare() before anything else; it is the only call that allocates. Nothing else allocates,
    locks, throws or touches strings. */
class BreakoutShimmer
{
public:
    /** One stereo sample, the throw engine's type. */
    using StereoPair = ::StereoPair;

    /** The throw engine's envelopes that open and duck the layer, at the current sample. */
    struct ThrowEnvelopes
    {
        float throwEnv = 0.0f;   // throw envelope, 0..1
        float verbEnv = 0.0f;    // reverb envelope, 0..1
        float verbDuck = 0.0f;   // duck follower of the reverb section, 0..1
    };

    /** One sample's prepared input with the targets of the gate and the duck. */
    struct Feed
    {
        float input = 0.0f;
        float gateTarget = 0.0f;
        float duckTarget = 1.0f;
    };

    /** Internal voicing ids. */
    enum Voicing : int32_t
    {
        airVoicing = 1,
        glassVoicing = 2,
        haloVoicing = 6,
        velvetVoicing = 7,
        choirVoicing = 8
    };

    /** `shimVoicing` choice index ("Velvet", "Choir", "Halo", "Glass", "Air") to internal voicing id. */
    static constexpr std::array<int32_t, 5> kVoiceMap { velvetVoicing, choirVoicing, haloVoicing, glassVoicing, airVoicing };

    /** Stores the rate, sizes the grain buffer, the diffusers and the cloud, sets the fixed coefficients,
        applies the default settings (amount 0.45, tone 0, smooth 0.6, bloom 0.5, duck 0.8) and resets. */
    void prepare (double newSampleRate);

    /** Zeroes the grain buffer, the diffusers, the cloud and every filter and regeneration state, closes
        the gate, opens the duck and puts the grain phases at their start values. The diffuser LFO phases
        and the input follower run on. */
    void reset() noexcept;

    /** Zeroes the grain buffer, the diffusers, the cloud, the filters, the regeneration and the input
        follower, but lets the gate, the duck, the grain phases and the diffuser LFOs run on. */
    void clearAudio() noexcept;

    /** One sample of a skipped layer with silent input: the gate and the duck follow the envelopes
        and the phases move exactly as process() moves them. */
    void advanceSilent (ThrowEnvelopes envelopes) noexcept;

    /** `count` samples of advanceSilent() with the same envelopes, to the same bits. */
    void advanceSilentBlock (int count, ThrowEnvelopes envelopes) noexcept;

    /** Selects the voicing by the `shimVoicing` choice index (limited to 0..4) through kVoiceMap; the next setParams() applies it. */
    void setVoicing (int32_t choiceIndex) noexcept;

    /** Per-block settings, each limited: amount 0..1, tone -1..1, smooth 0..1, bloom 0..1, duck 0..1. */
    void setParams (float newAmount, float tone, float smooth, float bloom, float newDuck) noexcept;

    /** Input preparation: pulls the peaks of the delay mid down to its follower (45 ms up, 320 ms down),
        mixes it with the reverb pair (0.55 delay + 0.7 (left + right) of the reverb), and derives the gate
        target min(1, min(verbEnv, throwEnv))^1.25 and the duck target 1 - min(1, 1.35 duck) verbDuck. */
    Feed prepareInput (StereoPair delayPair, StereoPair verbPair, ThrowEnvelopes envelopes) noexcept;

    /** Runs one sample of the layer on a prepared input; returns the shimmer pair. */
    StereoPair render (Feed feed) noexcept;

    /** prepareInput() then render(): the delay pair and the reverb pair in, the shimmer pair out. */
    StereoPair process (StereoPair delayPair, StereoPair verbPair, ThrowEnvelopes envelopes) noexcept
    {
        return render (prepareInput (delayPair, verbPair, envelopes));
    }

    /** Whether the last render() took the idle path (off, gate closed and the regeneration silent). */
    bool isIdle() const noexcept { return idle; }

private:
    /** The gate and duck targets of prepareInput() for these envelopes. */
    void setOpeningTargets (Feed& feed, ThrowEnvelopes envelopes) const noexcept;

    /** A modulated allpass stage: its line, base delay and sine LFO. */
    struct ModulatedStage
    {
        VerbLine line;
        float baseDelay = 0.0f;     // samples
        float longestDelay = 0.0f;  // samples, the longest read the line allows
        float lfoPhase = 0.0f;      // cycles, 0..1
        float lfoIncrement = 0.0f;  // cycles per sample
    };

    /** Sizes a modulated stage for its base delay and sets its LFO. */
    void prepareModulatedStage (ModulatedStage& stage, double baseMs, double rateHz, float startPhase);

    /** The modulated diffusers' depth in samples. */
    float modulationDepth() const noexcept { return modDepthMs * 0.001f * static_cast<float> (sampleRate); }

    /** Advances a stage's LFO phase by its increment, wrapping from 1 to 0; returns the new phase. */
    static float advanceLfo (ModulatedStage& stage) noexcept;

    /** Runs a stage's allpass with its read at the base delay + `modulation` samples (the LFO's sine x depth), within the line. */
    static float runModulatedStage (ModulatedStage& stage, float input, float modulation) noexcept;

    /** Four voices, each `grains` Hann-windowed grains at evenly spaced phases: voice v starts at
        phases[v], whose cos and sin of 2 pi phase are cosines[v] and sines[v], has grains of
        lengths[v] samples and reads offsets[v] samples further back. Writes each voice's sum (a mode
        with two voices gives them twice and uses the first two sums). */
    void readVoices (const float* phases, const float* cosines, const float* sines, const float* lengths,
                     const float* offsets, int32_t grains, float* sums) const noexcept;

#if ROADFLARE_FAST_MATH_SSE
    /** readVoices() of the plain mode's two voices with two grains each (their cosines cosLeft and
        cosRight), the four grains side by side: the voices' sums into sums[0] and sums[1], to the
        same bits. */
    void readTwoVoicesOfTwoGrains (float cosLeft, float cosRight, float* sums) const noexcept;
#endif

public:
    /** The most grains a voice has. */
    static constexpr int32_t maxGrains = 3;

    /** The voices read side by side, each in a lane of its own. */
    static constexpr int voiceLanes = 4;

    /** For each of four voices v, the Hann windows 0.5 - 0.5 cos(a + 2 pi k / grains) of `grains`
        (1..maxGrains) grains evenly spaced round the voice, whose first grain is at angle a, from
        c[v] = cos a and s[v] = sin a, into windows[k][v]: two grains are 0.5 -+ 0.5 c, three use
        cos(a + 2 pi k / 3) = c cos(2 pi k / 3) - s sin(2 pi k / 3). */
    static void grainWindows (const float* c, const float* s, int32_t grains, float (*windows)[voiceLanes]) noexcept;

private:

    /** Advances the active mode's voice phases by their steps, (ratio - 1) / length, each wrapping from 1 to 0. */
    void advanceVoicePhases() noexcept;

    /** One-pole coefficient for a corner: 1 - exp(-2 pi f / sampleRate). */
    float cornerCoef (double cornerHz) const noexcept;

    /** One-pole coefficient for a time constant: 1 - exp(-1 / (t sampleRate)). */
    float timeCoef (double seconds) const noexcept;

    double sampleRate = 48000.0;

    // Grain buffer
    std::vector<float> grainBuffer;
    int32_t grainBufferSize = 0;
    int32_t writePos = 0;
    std::array<float, 2> simplePhase {};
    std::array<float, 4> detunedPhase {};

    // Settings derived in setParams()
    float grainLength = 2400.0f;    // samples, left voices
    float grainLengthB = 2508.0f;   // samples, right voices
    float ratioLow = 2.0f;
    float ratioHigh = 2.0f;
    std::array<float, 2> simpleSteps {};     // phase steps of the plain voices
    std::array<float, 4> detunedSteps {};    // phase steps of the detuned voices
    int32_t voicing = velvetVoicing;
    int32_t taps = 2;
    float modDepthMs = 0.0f;
    float highVoiceOffset = 0.0f;   // samples, 11.3 ms
    bool detuned = false;
    bool threeTaps = false;
    bool cloud = false;

    // Cloud: four lines with low-passed Hadamard feedback
    std::array<VerbLine, 4> cloudLines;
    std::array<float, 4> cloudLowState {};
    float cloudLowCoef = 0.0f;
    float cloudFeedback = 0.68f;

    // Diffusers: four fixed and six modulated allpass stages per side, one modulated stage on the regeneration
    std::array<VerbLine, 4> fixedDiffusersLeft;
    std::array<VerbLine, 4> fixedDiffusersRight;
    ModulatedDiffusers modDiffusers;
    ModulatedStage regenDiffuser;

    float diffusion = 0.6f;
    float regen = 0.25f;
    float amount = 0.45f;
    float duck = 0.8f;

    // One-pole coefficients
    float inputHighCoef = 0.0f;   // corner of the input high-pass (the low cut)
    float inputLowCoef = 0.0f;    // corner of the input low-pass (the high cut)
    float ceilingCoef = 0.0f;
    float toneCoef = 0.0f;
    float regenLowCoef = 0.0f;    // upper corner of the regeneration band
    float regenHighCoef = 0.0f;   // lower corner of the regeneration band
    float gateRiseCoef = 0.0f;    // 300 ms
    float gateFallCoef = 0.0f;    // 260 ms
    float duckRiseCoef = 0.0f;    // 12 ms
    float duckFallCoef = 0.0f;    // 180 ms
    float regenEnvRiseCoef = 0.0f;   // 5 ms
    float regenEnvFallCoef = 0.0f;   // 300 ms
    float inputEnvRiseCoef = 0.0f;   // 45 ms
    float inputEnvFallCoef = 0.0f;   // 320 ms

    // States
    float inputHighState = 0.0f;
    float inputLowState = 0.0f;
    std::array<float, 2> toneState {};      // left, right
    std::array<float, 2> ceilingState {};   // left, right
    float regenLow1 = 0.0f;
    float regenLow2 = 0.0f;
    float regenSource = 0.0f;
    float regenEnv = 0.0f;
    float shimmerGate = 0.0f;
    float shimmerDuck = 1.0f;
    float shimmerInputEnv = 0.0f;   // follower of the delay mid, kept across reset
    bool idle = false;
};
