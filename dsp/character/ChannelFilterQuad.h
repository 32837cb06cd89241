#pragma once

#include "ChannelFilter.h"

#include <array>
#include <cstdint>

/** Four ChannelFilter channels run side by side: each lane keeps its own cutoffs, coefficients and
    states and gives the bits a ChannelFilter with the same settings gives, four samples per step.

    The settings of each lane live in a ChannelFilter (its limits, its caching of cutoffs, its update
    count); the quad copies a lane's coefficients whenever that lane's setters run, and holds the
    states itself.

    Plain C++ held by value; after prepare() nothing allocates, locks or throws. */
class ChannelFilterQuad
{
public:
    static constexpr int numLanes = 4;

    /** Prepares every lane as ChannelFilter::prepare() does. */
    void prepare (double sampleRate);

    /** Prepares every lane as ChannelFilter::prepareWithFixedLowPass() does. */
    void prepareWithFixedLowPass (double sampleRate);

    /** Per block: one lane's ChannelFilter::setCutoffs(). */
    void setCutoffs (int lane, float lowPassHz, float highPassHz) noexcept;

    /** Per block: one lane's ChannelFilter::setHighPassCutoff(). */
    void setHighPassCutoff (int lane, float highPassHz) noexcept;

    /** One sample per lane (a, b, c, d) through its low-pass, then its high-pass, into `results`. */
    void processFour (float a, float b, float c, float d, float* results) noexcept;

    /** One lane's ChannelFilter::reset(): states cleared, cutoffs forgotten. */
    void reset (int lane) noexcept;

    /** Every lane's ChannelFilter::clearState(). */
    void clearState() noexcept;

    /** A lane's settings. */
    const ChannelFilter& getLane (int lane) const noexcept { return lanes[static_cast<std::size_t> (lane)]; }

private:
    /** Copies a lane's coefficients from its ChannelFilter. */
    void copyCoefficients (int lane) noexcept;

    /** One state-variable section on four lanes, as ChannelFilter's section computes each:
        yHP = h (x - s1 (g + R2) - s2); yBP = g yHP + s1; s1 = g yHP + yBP; yLP = g yBP + s2; s2 = g yBP + yLP. */
    struct Section
    {
        alignas (16) float g[numLanes] {};
        alignas (16) float gPlusR2[numLanes] {};
        alignas (16) float h[numLanes] {};
        alignas (16) float s1[numLanes] {};
        alignas (16) float s2[numLanes] {};
    };

    std::array<ChannelFilter, numLanes> lanes;
    Section lowPass;
    Section highPass;
};
