#pragma once

#include <juce_core/juce_core.h>

/** A one-line progress bar with the render speed on standard error. It draws nothing unless it
    was enabled, which the renderer does only when standard error is a terminal. */
class ProgressBar
{
public:
    ProgressBar (bool enabled, double sampleRate, juce::int64 inputSamples);
    ~ProgressBar();

    /** Redraws the line, at most ten times a second. */
    void update (juce::int64 samplesDone);

    /** Clears the line, so that what follows starts on a clean one. */
    void finish();

    /** Audio seconds rendered per second of wall time so far. */
    double getRealTimeFactor (juce::int64 samplesDone) const;

    /** Wall time since the bar was made, seconds. */
    double getElapsedSeconds() const;

private:
    bool enabled;
    bool drawn = false;
    double sampleRate;
    juce::int64 inputSamples;
    double startMs;
    double lastDrawMs = 0.0;
};
