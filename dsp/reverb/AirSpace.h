#pragma once

#include "AirVerb.h"
#include "MonoSpaceSlot.h"

/** The rack's "Air" type: owns an AirVerb by value and reaches the rack through the Air slot.

    apply() writes the rack's AirSettings record into the hall: its four parameters and the input
    low cut with its coefficient. Nothing here allocates after prepare(). */
class AirSpace final : public AirSlot
{
public:
    /** Sizes the hall's buffers for the rate and clears them. */
    void prepare (double sampleRate) override { verb.prepare (sampleRate); }

    /** Clears the hall's audio state, keeping its settings. */
    void reset() noexcept override { verb.reset(); }

    /** Hands one block's settings to the hall: the input low cut, then room size, decay, damping and pre-delay. */
    void apply (const AirSettings& settings) noexcept override;

    /** Runs one mono sample through the hall into a stereo pair. */
    void process (float in, float& outL, float& outR) noexcept override { verb.process (in, outL, outR); }

private:
    AirVerb verb;
};
