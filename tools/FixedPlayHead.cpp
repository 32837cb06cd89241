/*
 * Reports a transport that is always playing at a fixed tempo in 4/4. getPosition derives the
 * time, quarter notes and bar from the sample last given to setPosition.
 */
#include "FixedPlayHead.h"

FixedPlayHead::FixedPlayHead (double bpmToReport, double sampleRateToUse)
    : bpm (bpmToReport), sampleRate (sampleRateToUse)
{
}

juce::Optional<juce::AudioPlayHead::PositionInfo> FixedPlayHead::getPosition() const
{
    const double seconds = (double) position / sampleRate;
    const double quarterNotes = seconds * bpm / 60.0;

    PositionInfo info;
    info.setBpm (bpm);
    info.setTimeSignature (TimeSignature { 4, 4 });
    info.setTimeInSamples (position);
    info.setTimeInSeconds (seconds);
    info.setPpqPosition (quarterNotes);
    // At 120 bpm and 48 kHz, sample 96000 is 2 s, or 4 quarter notes, so bar 1 starts at ppq 4.
    info.setPpqPositionOfLastBarStart (std::floor (quarterNotes / 4.0) * 4.0);
    info.setBarCount ((juce::int64) (quarterNotes / 4.0));
    info.setIsPlaying (true);
    info.setIsRecording (false);
    info.setIsLooping (false);
    return info;
}
