#pragma once

#include <juce_graphics/juce_graphics.h>

/** Paints the editor's two embedded pictures in its palette: the header (a night road running
    into a city skyline, headlights coming up the road) and the product lockup. The drawing is
    deterministic, so the same build writes the same pixels. */
class ArtworkPainter
{
public:
    static constexpr int kHeaderWidth = 1165;
    static constexpr int kHeaderHeight = 246;
    static constexpr int kLockupWidth = 1648;
    static constexpr int kLockupHeight = 704;

    /** The 1165 x 246 header picture, RGBA. */
    static juce::Image paintHeader();
    /** The 1648 x 704 lockup with the product name on a transparent ground, RGBA. */
    static juce::Image paintLockup();
};
