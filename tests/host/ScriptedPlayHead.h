#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

/** A host's play head whose tempo and transport the test sets from any thread. The position
    moves on by each block that the host advances it by. */
class ScriptedPlayHead : public juce::AudioPlayHead
{
public:
    explicit ScriptedPlayHead (double rate = 48000.0) : sampleRate (rate) {}

    juce::Optional<PositionInfo> getPosition() const override;

    void setBpm (double newBpm) { bpm.store (newBpm); }
    void setPlaying (bool shouldPlay) { playing.store (shouldPlay); }
    /** A play head that has no position to give, as some hosts have while stopped or offline. */
    void setHasPosition (bool shouldHave) { hasPosition.store (shouldHave); }
    void advance (int numSamples) { samples.fetch_add (numSamples); }

private:
    std::atomic<double> bpm { 120.0 };
    std::atomic<bool> playing { true };
    std::atomic<bool> hasPosition { true };
    std::atomic<int64_t> samples { 0 };
    const double sampleRate;
};
