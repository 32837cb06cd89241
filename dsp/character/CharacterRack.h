#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/throw/FastMath.h"

/** The wet path's old-machine character: a short modulated delay line for wow and drift, a soft
    saturator, a sample-and-hold with a dulling low-pass for sampler-style wear, a hiss bed that
    follows the signal's envelope, and a tone low-pass.

    The Character amount scales every effect; at Character 0 the rack still delays the signal by
    24 ms and low-passes it at 16 kHz.

    Plain C++ held by value. prepare() sizes the two delay lines; after it nothing allocates,
    locks, throws or touches strings. Drift and hiss come from a drand48 recurrence that restarts
    from the instance's seed on every reset, so the noise repeats after each reset. */
class CharacterRack
{
public:
    /** Seed of the first instance; the second one uses the next value. */
    static constexpr uint64_t kDefaultSeed = 0x47D057;

    /** Stores the generator seed; it takes effect at the next prepare() or reset(). */
    void setSeed (uint64_t newSeed) noexcept { seed = newSeed; }

    /** The stored generator seed. */
    uint64_t getSeed() const noexcept { return seed; }

    /** Sizes and clears both delay lines, computes the rate-dependent coefficients, then resets. */
    void prepare (double newSampleRate);

    /** Clears lines and filter states, restarts the oscillators, the drift and the generator from the seed. */
    void reset() noexcept;

    /** Zeroes the lines, the held pair, the filter states and the envelope, but lets the wow, the
        drift, the generator, the hold phase and the hiss filter run on. */
    void clearAudio() noexcept;

    /** One sample of a skipped, silent rack: the oscillators, the drift, the hold phase and the hiss
        generator move exactly as process() moves them. */
    void advanceSilent() noexcept;

    /** `count` samples of advanceSilent(): the clocks, the drift and the generator to the same bits,
        the hiss filter to within 1e-16. */
    void advanceSilentBlock (int count) noexcept;

    /** advanceSilentBlock() of two racks at once, their glides side by side. */
    static void advanceSilentPair (CharacterRack& first, CharacterRack& second, int count) noexcept;

    /** Takes the block's knob values, each in percent (0..100). */
    void setParams (float charAmount, float charAge, float charWow, float charSat, float charTone) noexcept;

    /** Processes one stereo sample in place. */
    void process (float& left, float& right) noexcept;

    /** Which of processPair()'s side-by-side paths two racks' settings allow. It changes only with
        their settings (setParams(), prepare()), so a caller may work it out once per block. */
    struct Pairing
    {
        bool sameSettings = false;   // saturation, dulling and tone
        bool sameHiss = false;       // both hiss, with the same envelope and hiss filter
    };
    static Pairing pairingOf (const CharacterRack& first, const CharacterRack& second) noexcept;

    /** process() of two racks, one stereo sample each, the four channels side by side where the
        racks apply the same settings (as the wet path's two racks do); the same bits either way. */
    static void processPair (CharacterRack& first, float& firstLeft, float& firstRight,
                             CharacterRack& second, float& secondLeft, float& secondRight) noexcept
    {
        processPair (first, firstLeft, firstRight, second, secondLeft, secondRight, pairingOf (first, second));
    }

    /** processPair() with the racks' pairing worked out beforehand. */
    static void processPair (CharacterRack& first, float& firstLeft, float& firstRight,
                             CharacterRack& second, float& secondLeft, float& secondRight, Pairing pairing) noexcept;

    /** Advances the generator and returns bits 16..47 of its new state scaled to 0..0.9999999. */
    float nextUniform() noexcept;

    /** Advances the generator and returns a value in -1..1 (2u - 1). */
    float nextBipolar() noexcept;

    /** The generator state `draws` draws after `state`, in a few steps whatever the count. */
    static uint64_t jumpGenerator (uint64_t state, uint64_t draws) noexcept;

private:
    /** `count` samples of the drift glide and the hiss filter of one or two racks, none drawing a drift target. */
    static void runDriftAndHiss (CharacterRack& first, CharacterRack* second, int count) noexcept;

    /** The stages of process(): the modulated delay, the sample-and-hold and the hiss. */
    void runDelay (float& left, float& right) noexcept;

    /** The modulated delay, its wow oscillators already moved on: `waves` are their sines, sin(2 pi phase)
        of the 0.31 Hz one and sin(2 pi phase + 1.1) of the 0.87 Hz one. */
    void runDelayWith (float& left, float& right, const float* waves) noexcept;

    /** runDelayWith() on two racks at once: lanes are first left, first right, second left, second
        right, waves the first rack's two then the second's; the same bits. */
    static void runDelaysWith (CharacterRack& first, CharacterRack& second, float* lanes, const float* waves) noexcept;

    /** Puts the two wow phases, the second 1.1 radians on, where sinCycles4() takes them. */
    void wowPhasesInto (float* phases) const noexcept;
    void runHold (float& left, float& right) noexcept;
    void runHiss (float& left, float& right) noexcept;
   #if ROADFLARE_FAST_MATH_SSE
    /** runHiss() of two racks on their four channels in lanes, to the same bits; returns the channels with the hiss. */
    static __m128 addHissPair (CharacterRack& first, CharacterRack& second, __m128 channels) noexcept;
   #endif

    /** One sample of the wow oscillators and the random drift. */
    void advanceWowAndDrift() noexcept;

    /** One-pole coefficient for a corner frequency: c = 1 - exp(-2 pi f / sampleRate). */
    float cornerCoefficient (double frequencyHz) const noexcept;

    /** Reads a line `delay` samples behind the write position, with linear interpolation. */
    float readLine (const std::vector<float>& line, float delay) const noexcept;

    double sampleRate = 48000.0;

    int32_t size = 0;
    int32_t writePos = 0;

    int32_t driftPeriod = 1;
    int32_t driftCountdown = 0;

    float baseDelay = 0.0f;  // samples
    float wowDepth = 0.0f;   // samples

    std::array<float, 2> wowPhase { 0.0f, 0.37f };  // cycles
    std::array<float, 2> wowStep { 0.0f, 0.0f };     // cycles per sample, 0.31 Hz and 0.87 Hz

    float drift = 0.0f;
    float driftTarget = 0.0f;
    float driftCoef = 0.0f;

    uint64_t seed = kDefaultSeed;

    float holdStep = 1.0f;
    float holdPhase = 1.0f;
    float holdMix = 0.0f;
    float heldL = 0.0f;
    float heldR = 0.0f;

    float dullCoef = 1.0f;
    std::array<float, 2> dullState { 0.0f, 0.0f };

    float drive = 1.0f;
    float satMix = 0.0f;

    float hissLevel = 0.0f;
    float hissCoef = 0.0f;
    int32_t hissWarmup = 1;   // samples after which the hiss filter has forgotten its state (e^-37)
    float hissState = 0.0f;

    float envAttack = 0.0f;
    float envRelease = 0.0f;
    float envelope = 0.0f;

    float toneCoef = 1.0f;
    float toneMix = 0.0f;
    std::array<float, 2> toneState { 0.0f, 0.0f };

    std::vector<float> bufferL;
    std::vector<float> bufferR;

    uint64_t rngState = kDefaultSeed;  // 48 bits used
};
