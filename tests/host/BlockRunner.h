#pragma once

#include "ScriptedPlayHead.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <random>
#include <vector>

/** What came out of a stretch of processing. */
struct OutputStats
{
    bool allFinite = true;
    float peak = 0.0f;                  // over every output channel
    std::vector<float> channelPeaks;    // per output channel
    double energy = 0.0;                // sum of squares over every output channel
    long long samples = 0;
};

/** Plays the host's audio callback for a prepared instance: feeds a vocal-like signal or
    silence in blocks of a fixed size, or of a size that changes on every call, and measures
    the output. */
class BlockRunner
{
public:
    enum class Input { vocal, silence };

    /** maxBlockSize is what the instance was prepared with; blockSize 0 means a random size
        from 1 to maxBlockSize on every call. */
    BlockRunner (juce::AudioPluginInstance& plugin, double sampleRate, int maxBlockSize, int blockSize,
                 int inputChannels = 2, int outputChannels = 2);

    /** Processes this many seconds of input and returns what came out. */
    OutputStats run (double seconds, Input input);

    /** A play head that the runner moves on by every block it processes. */
    void follow (ScriptedPlayHead* playHead) { following = playHead; }

private:
    juce::AudioPluginInstance& plugin;
    const double sampleRate;
    const int maxBlockSize, blockSize, inputChannels, outputChannels;
    std::vector<float> vocal;
    size_t vocalPosition = 0;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::mt19937 random { 5489u };
    ScriptedPlayHead* following = nullptr;
};
