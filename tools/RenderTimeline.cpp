/*
 * Collects per-block levels for the plot. Each block is folded into the previous stretch until
 * that stretch reaches 128 samples. Linear peaks are converted to dBFS with a floor of -120.
 */
#include "RenderTimeline.h"

#include <algorithm>
#include <cmath>

RenderTimeline::RenderTimeline (double sampleRateOfRender, bool hasDetectorValues)
    : sampleRate (sampleRateOfRender), hasDetector (hasDetectorValues)
{
}

void RenderTimeline::add (const TimelinePoint& point)
{
    // With 32-sample blocks, four blocks merge into one 128-sample stretch. The levels take the
    // maximum, while threshold and state take the latest block's values.
    if (points.empty() || points.back().numSamples >= kMinimumSpan)
    {
        points.push_back (point);
        return;
    }

    auto& last = points.back();
    last.numSamples += point.numSamples;
    last.inputDb = std::max (last.inputDb, point.inputDb);
    last.outputDb = std::max (last.outputDb, point.outputDb);
    last.wetDb = std::max (last.wetDb, point.wetDb);
    last.thresholdDb = point.thresholdDb;
    last.state = point.state;
}

float RenderTimeline::toDecibels (float peak) noexcept
{
    // A peak of 0.5 gives about -6.02 dB. Zero, negative or very small peaks give the -120 floor.
    return peak > 0.0f ? std::max (kFloorDb, 20.0f * std::log10 (peak)) : kFloorDb;
}

juce::int64 RenderTimeline::getTotalSamples() const noexcept
{
    return points.empty() ? 0 : points.back().startSample + points.back().numSamples;
}
