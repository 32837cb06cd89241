/*
 * Holds the control layouts of delay types 1 to 6 as a compile-time table and hands out a copy of
 * one by type. Three helpers fix each knob's range, so between types only the labels and the
 * defaults differ. The array index is the type number, and slot 0 is left empty.
 */
#include "dsp/delay/DelayKnob.h"

namespace
{
constexpr DelayKnob timeKnob (float defaultValue)     { return { "Time", 1.0f, 2000.0f, defaultValue }; }   // ms
constexpr DelayKnob feedbackKnob (float defaultValue) { return { "Feedback", 0.0f, 0.95f, defaultValue }; }
// Any plain 0..1 control; the name is a string_view, so it has to refer to text that outlives the
// layout, as the literals used here do.
constexpr DelayKnob unitKnob (std::string_view name, float defaultValue) { return { name, 0.0f, 1.0f, defaultValue }; }

// Indexed by delay type; type 0, the clean delay, has no layout of its own.
constexpr std::array<DelayKnobLayout, 7> layouts {{
    {},
    // 1 "Reel Echo"
    {{ timeKnob (500.0f), feedbackKnob (0.28f), unitKnob ("Tone", 0.55f), unitKnob ("Character", 0.35f),
       unitKnob ("Movement", 0.2f), unitKnob ("Width", 0.45f), unitKnob ("Duck", 0.15f), unitKnob ("Mix", 0.25f) }},
    // 2 "Digital Pedal": "Mod" in place of "Movement", "Mix" before "Duck"
    {{ timeKnob (350.0f), feedbackKnob (0.4f), unitKnob ("Tone", 0.5f), unitKnob ("Character", 0.2f),
       unitKnob ("Mod", 0.0f), unitKnob ("Width", 0.5f), unitKnob ("Mix", 0.4f), unitKnob ("Duck", 0.0f) }},
    // 3 "Magnetic Drum"
    {{ timeKnob (500.0f), feedbackKnob (0.32f), unitKnob ("Tone", 0.5f), unitKnob ("Character", 0.4f),
       unitKnob ("Movement", 0.25f), unitKnob ("Width", 0.5f), unitKnob ("Duck", 0.15f), unitKnob ("Mix", 0.25f) }},
    // 4 "Tape Witness"
    {{ timeKnob (300.0f), feedbackKnob (0.3f), unitKnob ("Tone", 0.5f), unitKnob ("Character", 0.45f),
       unitKnob ("Movement", 0.2f), unitKnob ("Width", 0.35f), unitKnob ("Duck", 0.12f), unitKnob ("Mix", 0.3f) }},
    // 5 "Cold Rack"
    {{ timeKnob (500.0f), feedbackKnob (0.3f), unitKnob ("Tone", 0.6f), unitKnob ("Character", 0.3f),
       unitKnob ("Movement", 0.2f), unitKnob ("Width", 0.6f), unitKnob ("Duck", 0.2f), unitKnob ("Mix", 0.25f) }},
    // 6 "Vault Delay"
    {{ timeKnob (500.0f), feedbackKnob (0.3f), unitKnob ("Tone", 0.45f), unitKnob ("Character", 0.35f),
       unitKnob ("Movement", 0.2f), unitKnob ("Width", 0.45f), unitKnob ("Duck", 0.2f), unitKnob ("Mix", 0.25f) }},
}};
} // namespace

DelayKnobLayout delayKnobLayout (int type) noexcept
{
    // Type 0, negative types and anything above 6 get the value-initialised layout: eight entries
    // with empty names, range 0..1 and default 0.
    if (type < 1 || type > 6)
        return {};

    // The table is indexed directly by type because slot 0 exists; the result is a copy of the
    // table entry.
    return layouts[(size_t) type];
}
