/*
 * Counts, within each window, the samples where either channel jumps by more than 1.3 from the
 * previous limited sample, and reports at the window's end whether 41 or more such jumps occurred.
 */
#include "OscillationGuard.h"

#include <algorithm>
#include <cmath>

void OscillationGuard::prepare (double sampleRate) noexcept
{
    oscWindow = static_cast<int> (0.01 * sampleRate);
    // For example, 44.1 kHz gives a window of 441 samples.
    if (oscWindow < 65)
        oscWindow = 64;
    reset();
}

bool OscillationGuard::step (StereoPair limited) noexcept
{
    const float jump = std::max (std::abs (limited.left - prevLimited.left), std::abs (limited.right - prevLimited.right));
    prevLimited = limited;
    if (jump > 1.3f)
        ++jumpCount;

    if (++windowCount < oscWindow)
        return false;

    const bool oscillating = jumpCount >= 41;
    windowCount = jumpCount = 0;
    return oscillating;
}
