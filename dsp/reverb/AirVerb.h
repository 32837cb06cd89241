#pragma once

#include "VerbLine.h"

#include <array>
#include <cstdint>
#include <vector>

/** The airy hall: an eight-line feedback delay network with a Householder feedback matrix.

    Signal flow: a whole-sample pre-delay, a two-stage one-pole high-pass (the input low cut) and a
    one-pole low-pass at 14 kHz, four input allpass diffusers, then the network. Each line is read
    with a slowly modulated delay through four-point cubic Hermite (Catmull-Rom) interpolation, loses
    its energy in two bands (the top end may outlive the body), passes a one-pole low cut inside the
    tank and is fed back through I - J / 4 (the Householder reflection for eight lines) with fixed
    signs. Left and right are two orthogonal sign patterns over the eight line reads, so the tails
    are decorrelated; a gentle high shelf lifts the top at the output, so the tail thins out instead
    of thickening.

    Mono in, stereo out. Used both as the rack's "Air" space and as the gloss hall, whose owner
    rides the public members below between blocks.

    Reverb time: each line's gains per pass are set so that the body falls by 60 dB in
    T = 1.2 x 12.5^decay seconds and the band above the crossover in (0.65 damping + 0.5) T. The tank
    low cut, a one-pole high-pass, also passes the whole band slightly below unity (about -0.08 dB per
    pass at its default 120 Hz), so the longest tails end somewhat sooner than T (about 11 s instead
    of 15 at decay 1).

    Call prepare() before anything else; it is the only call that allocates. reset(), setParams() and
    process() never allocate, lock, throw or touch strings. */
class AirVerb
{
public:
    static constexpr int numLines = 8;
    static constexpr int numDiffusers = 4;

    /** Sizes every buffer for the rate, computes the fixed coefficients (limiting both low-cut
        corners to their ranges), applies the stored parameters and resets. */
    void prepare (double newSampleRate);

    /** Zeroes every buffer, index and filter state and puts each line oscillator at its start phase. */
    void reset() noexcept;

    /** Per-block settings, each limited first: room size 0..1, decay 0..1.3 (reverb time
        1.2 x 12.5^decay seconds), damping 0..1 (higher lets the top end ring longer), pre-delay 0..250 ms. */
    void setParams (float newRoomSize, float newDecay, float newDamping, float newPreDelayMs) noexcept;

    /** Runs one mono sample in, one stereo sample out. */
    void process (float in, float& outL, float& outR) noexcept;

    /** Sets the input low cut: `inputLowCutHz` = corner within 40..1000 Hz, with its coefficient. */
    void setInputLowCut (float cornerHz) noexcept;

    /** Sets the low cut inside the tank: `tankLowCutHz` = corner within 20..300 Hz, with its coefficient. */
    void setTankLowCut (float cornerHz) noexcept;

    /** One-pole coefficient for a corner: c = 1 - exp(-2 pi min(0.45 sampleRate, f) / sampleRate). */
    static float cornerCoefficient (double cornerHz, double sampleRate) noexcept;

    /** The rate the buffers are sized for. */
    double getSampleRate() const noexcept { return sampleRate; }

    //==============================================================================
    // Members the owner may write directly between blocks. Each corner goes together with its
    // coefficient (cornerCoefficient() or the setters above); modScale takes effect at the next
    // setParams(); presence at once.

    float inputLowCutHz = 260.0f;   // corner of the input high-pass
    float inputLowCutCoef = 0.0f;
    float tankLowCutHz = 120.0f;    // corner of the low cut inside the tank
    float tankLowCutCoef = 0.0f;
    float modScale = 1.0f;          // scale of the line modulation depths
    float presence = 0.26f;         // output shelf: the band above 6 kHz is raised by 1 + presence

private:
    using LineValues = std::array<float, numLines>;

    /** The four samples around each line's read at its fractional distance behind the write index
        (before, x0, x1, x2) and the fraction t past x0. */
    void readPoints (const LineValues& distances, LineValues& before, LineValues& x0, LineValues& x1, LineValues& x2,
                     LineValues& t) const noexcept;

    /** The first sample of line i's buffer. */
    float* lineStart (std::size_t i) noexcept { return lineStore.data() + i * static_cast<std::size_t> (lineStride); }
    const float* lineStart (std::size_t i) const noexcept { return lineStore.data() + i * static_cast<std::size_t> (lineStride); }

    /** Samples each line's buffer repeats of its start after its end, so a four-point read never wraps. */
    static constexpr int32_t readPadding = 3;

    double sampleRate = 48000.0;

    // Parameters as last set
    float roomSize = 0.45f;
    float decay = 0.5f;
    float damping = 0.6f;
    float preDelayMs = 15.0f;

    // The eight lines' buffers, one after another, each lineLength samples (a power of two) plus
    // readPadding; all lines write at the same index.
    std::vector<float> lineStore;
    int32_t lineLength = 0;
    int32_t lineMask = 0;
    int32_t lineStride = 0;
    int32_t writeIndex = 0;
    float crossoverCoef = 1.0f;

    // Per line
    alignas (16) LineValues baseDelays {};        // samples, at size factor 1
    alignas (16) LineValues delays {};            // samples, base x size factor
    alignas (16) LineValues modDepths {};         // samples
    alignas (16) LineValues lowGains {};          // per pass, below the crossover
    alignas (16) LineValues highGains {};         // per pass, above the crossover
    alignas (16) LineValues crossoverStates {};
    alignas (16) LineValues tankLowCutStates {};
    alignas (16) LineValues oscillatorSteps {};   // e = 2 sin(k / sampleRate) of the coupled-form oscillator
    alignas (16) LineValues sines {};
    alignas (16) LineValues cosines {};

    std::array<VerbLine, numDiffusers> diffusers;   // full-length allpasses, 5.3 to 22.1 ms
    float diffusion = 0.6f;

    VerbLine preDelayLine;

    // Input band: two one-pole high-pass stages at the input low cut, one one-pole low-pass at 14 kHz
    float inLowPassCoef = 1.0f;
    float inputHighPassState1 = 0.0f;
    float inputHighPassState2 = 0.0f;
    float inputLowPassState = 0.0f;

    // Output high shelf at 6 kHz
    float shelfCoef = 1.0f;
    float shelfStateL = 0.0f;
    float shelfStateR = 0.0f;
};
