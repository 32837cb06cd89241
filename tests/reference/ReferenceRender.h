#pragma once

#include <vector>

/** The render the speed work is checked against: every factory route at 48 kHz, stereo,
    512-sample blocks, on two sung phrases with their rests followed by silence, long enough for
    each route's throw to fire, bloom, be ducked, fire again and die away.

    To keep the stored file small only every kDecimation-th stereo frame is kept; a change in the
    arithmetic of any module spreads through the tails into every frame, so the kept frames show
    it as surely as the whole render would. */
struct ReferenceRender
{
    static constexpr double kSampleRate = 48000.0;
    static constexpr int kBlockSize = 512;
    static constexpr double kSeconds = 10.0;
    static constexpr double kVocalSeconds = 5.5;
    static constexpr int kDecimation = 32;

    /** Number of kept frames per route. */
    static int framesPerRoute();

    /** Renders one factory route; returns the kept frames interleaved left, right. */
    static std::vector<float> renderRoute (int route);
};
