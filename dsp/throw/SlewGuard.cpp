/*
 * Keeps a leaky count of large sample-to-sample jumps and reports a mute while that count stays at
 * 46 or above.
 */
#include "SlewGuard.h"

#include <algorithm>
#include <cmath>

bool SlewGuard::step (StereoPair wet) noexcept
{
    const float jump = std::max (std::abs (wet.left - prevWet.left), std::abs (wet.right - prevWet.right));
    prevWet = wet;

    if (jump > 5.0f)
        slewCount += 3;
    else if (slewCount > 0)
        --slewCount;

    return slewCount >= 46;
}
