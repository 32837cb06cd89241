#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>

/** The host's audio thread: processes a vocal-like signal through a prepared instance in
    512-sample blocks, a little faster than real time, until stopped, while the test's main
    thread acts as the host's message thread. */
class BackgroundAudio
{
public:
    BackgroundAudio (juce::AudioPluginInstance& plugin, double sampleRate);
    ~BackgroundAudio();

    /** Waits until at least this many more blocks have been processed (at most two seconds). */
    void waitForBlocks (int count);

    /** Stops the thread; idempotent. */
    void stop();

    long long blocks() const { return processed.load(); }
    bool allFinite() const { return finite.load(); }
    float peak() const { return peakSeen.load(); }

private:
    void run (juce::AudioPluginInstance& plugin, double sampleRate);

    std::atomic<bool> running { true };
    std::atomic<long long> processed { 0 };
    std::atomic<bool> finite { true };
    std::atomic<float> peakSeen { 0.0f };
    std::thread thread;
};
