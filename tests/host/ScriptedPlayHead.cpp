/*
 * Answers the plug-in's position query from atomics the test may write from any thread; with no
 * position it returns an empty Optional.
 */
#include "ScriptedPlayHead.h"

juce::Optional<juce::AudioPlayHead::PositionInfo> ScriptedPlayHead::getPosition() const
{
    if (! hasPosition.load())
        return {};

    PositionInfo info;
    const auto time = samples.load();
    const auto tempo = bpm.load();
    info.setTimeInSamples (time);
    info.setTimeInSeconds ((double) time / sampleRate);
    info.setBpm (tempo);
    // Beats follow from seconds: 96000 samples at 48000 Hz and 120 BPM give 2 s and 4 quarter
    // notes.
    info.setPpqPosition ((double) time / sampleRate * tempo / 60.0);
    info.setTimeSignature (TimeSignature { 4, 4 });
    info.setIsPlaying (playing.load());
    return info;
}
