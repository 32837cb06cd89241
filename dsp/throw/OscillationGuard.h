#pragma once

#include "SilentClock.h"
#include "StereoPair.h"

/** Watches the limited wet for an oscillation: more than 40 sample-to-sample jumps above 1.3
    within one window of about 10 ms (at least 64 samples). */
class OscillationGuard
{
public:
    /** Sets the window for the sample rate and resets. */
    void prepare (double sampleRate) noexcept;

    /** Forgets the previous sample and the counts of the running window. */
    void reset() noexcept
    {
        jumpCount = windowCount = 0;
        prevLimited = {};
    }

    /** Takes one limited wet sample; true at the end of a window that held 41 or more jumps. */
    bool step (StereoPair limited) noexcept;

    int getWindow() const noexcept { return oscWindow; }

    /** Whether the guard has counted no jump and holds the same last sample as `before`: then
        every further step on that same sample leaves it so, and only the window moves. */
    bool restsAsBefore (const OscillationGuard& before) const noexcept
    {
        return jumpCount == 0 && before.jumpCount == 0 && SilentClock::sameBits (prevLimited.left, before.prevLimited.left)
            && SilentClock::sameBits (prevLimited.right, before.prevLimited.right);
    }

    /** `count` steps on the sample it holds, while restsAsBefore(): none of them trips. */
    void advanceResting (int count) noexcept { windowCount = static_cast<int> ((static_cast<int64_t> (windowCount) + count) % oscWindow); }

private:
    int jumpCount = 0;
    int windowCount = 0;
    int oscWindow = 64;
    StereoPair prevLimited;
};
