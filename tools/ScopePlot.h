#pragma once

#include "RenderTimeline.h"

#include <juce_graphics/juce_graphics.h>

/** Draws a render's timeline: the input level as a grey area, the output and wet levels as
    lines, the threshold in use as a dashed line, and the detector's state as coloured bands in
    the colours of the editor's lamps. Time runs left to right in seconds; levels are in dBFS. */
class ScopePlot
{
public:
    /** The whole render in an image of this size; caption heads it (file, route, tempo). */
    static juce::Image draw (const RenderTimeline& timeline, int width, int height, const juce::String& caption);

    /** Writes the image as a PNG; false when the stream fails. */
    static bool writePng (const juce::Image& image, juce::OutputStream& stream);

    /** The lamp colour of a detector state 0..3. */
    static juce::Colour stateColour (int state);

    /** The lamp label of a detector state 0..3. */
    static juce::String stateLabel (int state);

    static constexpr float kTopDb = 0.0f;
    static constexpr float kBottomDb = -90.0f;
};
