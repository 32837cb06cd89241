#pragma once

#include <array>
#include <string_view>

/** One entry of a delay machine's control layout. */
struct DelayKnob
{
    std::string_view name;       // the control's label; empty marks an empty entry
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float defaultValue = 0.0f;
};

/** A machine's control layout: its own entries, padded with empty entries (range 0..1, default 0). */
using DelayKnobLayout = std::array<DelayKnob, 8>;

/** The control layout of delay type 1..6; type 0 and any other type give only empty entries. */
DelayKnobLayout delayKnobLayout (int type) noexcept;
