#pragma once

#include "dsp/delay/DelayKnob.h"
#include "dsp/delay/DelayMachine.h"

#include <array>
#include <cstdint>

/** The delay rack's parameter block for one machine type: the array handed to the machine's
    setParams(), and where in it the delay time and the feedback amount go.

    Built once per prepare from the type's control layout, matched by name; per block only the
    time and feedback entries change. */
struct MachineParams
{
    std::array<float, DelayMachine::numParams> values {};   // index i belongs to layout entry i
    int32_t timeIndex = -1;                                 // entry that takes the delay time, -1 if none
    int32_t feedbackIndex = -1;                             // entry that takes the feedback amount, -1 if none
    float timeMin = 0.0f;
    float timeMax = 1.0f;
    float feedbackMin = 0.0f;
    float feedbackMax = 1.0f;

    /** Builds the block for a layout: "time" takes the delay time, a name containing "feedback" the
        feedback amount, "mix" 1, "duck" 0, "width" 0.5, any other name its default (names compared
        in lower case). Allocates; call it from prepare only. */
    static MachineParams fromLayout (const DelayKnobLayout& layout);

    /** Writes the delay time (ms) and the feedback amount, each clamped to its entry's range, into their entries. */
    void applyTimeAndFeedback (float timeMs, float feedbackAmount) noexcept;
};
