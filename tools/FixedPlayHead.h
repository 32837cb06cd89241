#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A play head for offline rendering: a transport that is playing at a fixed tempo in 4/4, at the
    position the renderer moves it to before each block. */
class FixedPlayHead : public juce::AudioPlayHead
{
public:
    FixedPlayHead (double bpmToReport, double sampleRateToUse);

    /** Moves the transport to this sample; the next block starts there. */
    void setPosition (juce::int64 sample) noexcept { position = sample; }

    juce::Optional<PositionInfo> getPosition() const override;

private:
    double bpm;
    double sampleRate;
    juce::int64 position = 0;
};
