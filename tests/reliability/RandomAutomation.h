#pragma once

#include "plugin/PluginProcessor.h"

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

/** Moves the processor's parameters the way wild host automation does: at random blocks it jumps
    one to three parameters straight to random legal values through setValueNotifyingHost with a
    random normalised value. Parameters are taken in a shuffled cycle, so over a run every one of
    them is jumped many times. Deterministic for a seed. */
class RandomAutomation
{
public:
    RandomAutomation (RoadflareProcessor& processorToMove, uint32_t seed, double jumpsPerSecond);

    /** Called before each block: jumps parameters with the chance of a jump in blockSeconds.
        `now` is the block's start in seconds, kept for the report. */
    void beforeBlock (double blockSeconds, double now);

    /** Jumps every parameter once, in random order. */
    void jumpAll (double now);

    /** The last few jumps, newest last, as "time id from -> to" lines. */
    std::string describeRecentJumps() const;

    /** Jumps made so far. */
    int64_t jumpsMade() const noexcept { return jumps; }

private:
    void jumpNext (double now);

    struct Jump
    {
        double time;
        const char* id;
        float from;
        float to;
    };

    RoadflareProcessor& processor;
    std::mt19937 random;
    double jumpsPerSecond;
    std::vector<size_t> cycle;
    size_t cyclePosition = 0;
    std::deque<Jump> recent;
    int64_t jumps = 0;
};
