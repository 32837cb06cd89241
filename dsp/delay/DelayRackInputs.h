#pragma once

#include <array>
#include <optional>

/** Note lengths in quarter notes of the delaySync choices 0 ("1/1") to 8 ("1/16T"). Choice 9,
    "Free", uses the free time delayMs instead. */
inline constexpr std::array<double, 9> rfDivisionQuarters { 4.0, 2.0, 1.0, 0.75, 0.5, 1.0 / 3.0, 0.375, 0.25, 1.0 / 6.0 };

/** The delay rack's delay time in ms from delaySync, delayMs and the host tempo (120 BPM when the
    host gives none, at least 20 BPM), limited to 20..4000 ms. */
float delayTimeMs (float delaySync, float delayMs, std::optional<double> hostBpm) noexcept;

/** Feedback before the throw engine's scale, from the feedback and escape percentages:
    min(0.9 x feedback / 100 + 0.12 x escape / 100, 0.9). */
float effectiveFeedback (float feedbackPercent, float escapePercent) noexcept;
