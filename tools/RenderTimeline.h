#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** One stretch of a render as the plot draws it: peak levels in dBFS over the stretch, and the
    detector's threshold and state as published at its end. */
struct TimelinePoint
{
    juce::int64 startSample = 0;
    int numSamples = 0;
    float inputDb = -120.0f;
    float outputDb = -120.0f;
    float wetDb = -120.0f;
    float thresholdDb = -120.0f;
    int state = 0;
};

/** The levels and detector values of a whole render, block by block. Very short blocks are
    merged into stretches of at least kMinimumSpan samples, so a long render with tiny blocks
    keeps a modest amount of memory. */
class RenderTimeline
{
public:
    static constexpr float kFloorDb = -120.0f;
    static constexpr int kMinimumSpan = 128;

    /** hasDetector: whether the wet level, threshold and state are known (the linked processor)
        or only the input and output levels (a hosted plug-in). */
    RenderTimeline (double sampleRate, bool hasDetector);

    /** Appends a block, or merges it into the last stretch while that one is still short. */
    void add (const TimelinePoint& point);

    /** A linear peak in dBFS, kFloorDb for silence. */
    static float toDecibels (float peak) noexcept;

    const std::vector<TimelinePoint>& getPoints() const noexcept { return points; }
    double getSampleRate() const noexcept { return sampleRate; }
    bool hasDetectorValues() const noexcept { return hasDetector; }
    juce::int64 getTotalSamples() const noexcept;

    /** Where the input ended and the tail began. */
    juce::int64 inputSamples = 0;
    /** Throws fired over the render, when known. */
    int throwsFired = 0;

private:
    double sampleRate;
    bool hasDetector;
    std::vector<TimelinePoint> points;
};
