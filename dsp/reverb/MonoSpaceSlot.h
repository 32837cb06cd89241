#pragma once

#include <array>

/** One block's settings for the rack's air space: the four arguments of the air reverb's
    parameter function, plus the corner of its input low cut. */
struct AirSettings
{
    float roomSize = 0.0f;          // 0..1
    float decay = 0.0f;             // 0..1.3
    float damping = 0.0f;           // 0..1, higher keeps more top end
    float preDelayMs = 0.0f;
    float inputLowCutHz = 240.0f;   // written together with its one-pole coefficient, 1 - exp(-2 pi min(0.45 sr, f) / sr)
};

/** One block's settings for a bloom space (the Room or the Dark type), in physical units.
    The space turns them into samples and coefficients for its own rate and limits the line
    delays (4 samples .. buffer - 4) and the pre-delay (1 sample .. buffer - 4) to its buffers. */
struct BloomSettings
{
    float dampingHz = 0.0f;                 // corner of the loop low-pass
    float inputHighPassHz = 0.0f;
    float inputLowPassHz = 0.0f;
    std::array<float, 4> lineDelayMs {};    // the four network lines
    float feedbackGain = 0.0f;              // loop gain: -60 dB after the reverb time
    float modDepthMs = 0.0f;                // line modulation depth, the same for all four lines
    float preDelayMs = 0.0f;
};

/** What the rack needs of a space with a mono input (the air and the two bloom spaces).

    Those spaces are plain classes with their own setters; each reaches the rack through an object
    deriving from this, either the space itself or a small adapter that owns the space by value and
    forwards the four calls. The rack computes the Settings record; the slot only hands it over. */
template <typename Settings>
class MonoSpaceSlot
{
public:
    /** Virtual, as befits an interface. */
    virtual ~MonoSpaceSlot() = default;

    /** Sizes the space's buffers for the sample rate and clears them. */
    virtual void prepare (double sampleRate) = 0;

    /** Clears the space's audio state, keeping its settings. */
    virtual void reset() = 0;

    /** Hands over one block's settings. */
    virtual void apply (const Settings& settings) = 0;

    /** Runs one mono sample in, one stereo sample out. */
    virtual void process (float in, float& outL, float& outR) = 0;
};

/** The slot of the Air type. */
using AirSlot = MonoSpaceSlot<AirSettings>;

/** The slots of the Room and Dark types. */
using BloomSlot = MonoSpaceSlot<BloomSettings>;
