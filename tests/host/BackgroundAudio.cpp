/*
 * Runs a prepared instance on its own thread, looping a vocal-like render through it in stereo
 * blocks of kBlock samples. It keeps atomics for the blocks done, whether any output was
 * non-finite, and the loudest output so far. The thread starts in the constructor, so the instance
 * must outlive this object. The destructor calls stop, which clears the flag and joins.
 */
#include "BackgroundAudio.h"

#include "tests/support/VocalLikeSignal.h"

#include <chrono>
#include <cmath>
#include <vector>

namespace
{
constexpr int kBlock = 512;
}

BackgroundAudio::BackgroundAudio (juce::AudioPluginInstance& plugin, double sampleRate)
{
    thread = std::thread ([this, &plugin, sampleRate] { run (plugin, sampleRate); });
}

BackgroundAudio::~BackgroundAudio() { stop(); }

void BackgroundAudio::stop()
{
    running.store (false);
    if (thread.joinable())
        thread.join();
}

void BackgroundAudio::waitForBlocks (int count)
{
    // The target counts from now. With 10 blocks done and count 2, it waits for 12, or gives up
    // after 2000 ms without saying which.
    const auto target = processed.load() + count;
    const auto end = juce::Time::getMillisecondCounter() + 2000;
    while (processed.load() < target && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (1);
}

void BackgroundAudio::run (juce::AudioPluginInstance& plugin, double sampleRate)
{
    const auto vocal = VocalLikeSignal().render (sampleRate, 7.0);
    size_t position = 0;
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    float peak = 0.0f;

    while (running.load())
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i)
                buffer.setSample (c, i, vocal[(position + (size_t) i) % vocal.size()]);
        // Wrapping keeps position inside the render however long the thread runs.
        position = (position + kBlock) % vocal.size();

        plugin.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i)
            {
                const auto sample = buffer.getSample (c, i);
                if (! std::isfinite (sample))
                    finite.store (false);
                else
                    peak = juce::jmax (peak, std::abs (sample));
            }
        // peak is never reset, so this is the maximum since the thread started, not per block.
        peakSeen.store (peak);
        processed.fetch_add (1);

        // A block is about 11 ms of audio; a real host would wait for the device here.
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}
