/*
 * Derives the delay rack's time and its feedback from the user's settings.
 */
#include "dsp/delay/DelayRackInputs.h"

#include <algorithm>

float delayTimeMs (float delaySync, float delayMs, std::optional<double> hostBpm) noexcept
{
    constexpr double shortestMs = 20.0, longestMs = 4000.0;

    double timeMs = delayMs;

    if (delaySync < 9.0f)    // a note division; 9 and above is "Free"
    {
        // A choice of zero or below, including any negative value, reads as choice 0.
        const auto choice = delaySync > 0.0f ? (size_t) delaySync : 0;
        const auto bpm = std::max (20.0, hostBpm.value_or (120.0));
        // For example, choice 2 at 120 BPM gives 1 x 60000 / 120 = 500 ms.
        timeMs = rfDivisionQuarters[choice] * 60000.0 / bpm;
    }

    return (float) std::clamp (timeMs, shortestMs, longestMs);
}

float effectiveFeedback (float feedbackPercent, float escapePercent) noexcept
{
    // For example, 100% feedback with 100% escape gives 1.02, which is capped to 0.9.
    return std::min (0.9f * feedbackPercent / 100.0f + 0.12f * escapePercent / 100.0f, 0.9f);
}
