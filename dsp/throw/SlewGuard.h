#pragma once

#include "SilentClock.h"
#include "StereoPair.h"

/** Watches the wet after the DC blocker for a runaway: every jump above 5 between samples adds
    3 to a count, every calmer sample takes 1 away, and a count of 46 or more means the wet must
    be muted. */
class SlewGuard
{
public:
    /** Forgets the previous sample and the count. */
    void reset() noexcept
    {
        slewCount = 0;
        prevWet = {};
    }

    /** Takes one wet sample; true when it must be muted. */
    bool step (StereoPair wet) noexcept;

    int getCount() const noexcept { return slewCount; }

    /** Whether this guard is in the same state as `other`, to the bit. */
    bool sameStateAs (const SlewGuard& other) const noexcept
    {
        return slewCount == other.slewCount && SilentClock::sameBits (prevWet.left, other.prevWet.left)
            && SilentClock::sameBits (prevWet.right, other.prevWet.right);
    }

private:
    int slewCount = 0;
    StereoPair prevWet;
};
