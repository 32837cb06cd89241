#include "dsp/delay/MachineParams.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace
{
std::string lowerCase (std::string_view text)
{
    std::string result (text);
    std::transform (result.begin(), result.end(), result.begin(),
                    [] (unsigned char c) { return (char) std::tolower (c); });
    return result;
}

/** Below the minimum gives the minimum, otherwise the smaller of the value and the maximum. */
float clampToRange (float value, float minimum, float maximum) noexcept
{
    return value < minimum ? minimum : std::min (value, maximum);
}
} // namespace

MachineParams MachineParams::fromLayout (const DelayKnobLayout& layout)
{
    MachineParams block;

    for (size_t i = 0; i < layout.size() && i < block.values.size(); ++i)
    {
        const auto& knob = layout[i];
        if (knob.name.empty())
            continue;

        const auto name = lowerCase (knob.name);
        float value = knob.defaultValue;

        if (name == "time")
        {
            block.timeIndex = (int32_t) i;
            block.timeMin = knob.minValue;
            block.timeMax = knob.maxValue;
        }
        else if (name.find ("feedback") != std::string::npos)
        {
            block.feedbackIndex = (int32_t) i;
            block.feedbackMin = knob.minValue;
            block.feedbackMax = knob.maxValue;
        }
        else if (name == "mix")
        {
            value = 1.0f;    // the machine gives only its wet signal
        }
        else if (name == "duck")
        {
            value = 0.0f;    // ducking belongs to the throw envelope
        }
        else if (name == "width")
        {
            value = 0.5f;    // unity mid/side; the user's Delay Width acts after the rack
        }

        block.values[i] = value;
    }

    return block;
}

void MachineParams::applyTimeAndFeedback (float timeMs, float feedbackAmount) noexcept
{
    if (timeIndex >= 0)
        values[(size_t) timeIndex] = clampToRange (timeMs, timeMin, timeMax);

    if (feedbackIndex >= 0)
        values[(size_t) feedbackIndex] = clampToRange (feedbackAmount, feedbackMin, feedbackMax);
}
