#include "SoakInput.h"

#include "tests/TestHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

// Built on its own so that scripts/tsan-check.sh can build it, and only it, with ThreadSanitizer.
TEST (Concurrency, AudioThreadAgainstFeedReadsAutomationAndStateChanges)
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 256;
    constexpr double kSeconds = 10.0;

    RoadflareProcessor processor;
    processor.prepareToPlay (kRate, kBlock);
    processor.applyPreset (3);

    std::atomic<bool> audioDone { false };

    // Each thread keeps its own tallies; they are read only after the threads have joined.
    long badOutputSamples = 0;
    long feedReads = 0, badFeedReads = 0, parameterMoves = 0;
    long messageThreadRounds = 0;

    std::thread audio ([&]
    {
        SoakInput input (SoakInput::Kind::vocalLike, kRate, 1u);
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        for (int done = 0; done < (int) (kSeconds * kRate); done += kBlock)
        {
            input.render (buffer.getWritePointer (0), buffer.getWritePointer (1), kBlock);
            processor.processBlock (buffer, midi);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < kBlock; ++i)
                    if (const float sample = buffer.getSample (channel, i); ! (std::abs (sample) <= 1.0f))
                        ++badOutputSamples;
        }
        audioDone = true;
    });

    // The editor's reads and the host's automation, on one thread: reads of everything the engine
    // publishes, and a parameter moved through the host path between them.
    std::thread host ([&]
    {
        std::mt19937 random (5u);
        std::uniform_int_distribution<int> anyParameter (0, RoadflareProcessor::kNumParameters - 1);
        std::uniform_real_distribution<float> anyValue (0.0f, 1.0f);
        std::array<float, ThrowEngine::kScopePoints> levels {}, throws {};
        const auto& engine = processor.getEngine();

        while (! audioDone)
        {
            const int state = engine.getPublishedState();
            const float threshold = engine.getPublishedThreshold();
            const int guards = engine.getGuardCount();
            const int hotRuns = engine.getHotCount();
            engine.copyScopeHistory (levels, throws);

            bool good = state >= 0 && state <= 3 && threshold >= -60.0f && threshold <= 0.0f && guards >= 0 && hotRuns >= 0;
            for (int k = 0; k < ThrowEngine::kScopePoints; ++k)
                good = good && levels[(size_t) k] >= 0.0f && std::isfinite (levels[(size_t) k])
                       && throws[(size_t) k] >= 0.0f && throws[(size_t) k] <= 1.0f;
            ++feedReads;
            if (! good)
                ++badFeedReads;

            auto& parameter = parameterOf (processor, RoadflareProcessor::kParameterIds[(size_t) anyParameter (random)]);
            parameter.setValueNotifyingHost (anyValue (random));
            ++parameterMoves;

            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    // Meanwhile the message thread does what hosts and users do during playback: saves the
    // state, restores a saved one and picks a program.
    juce::MemoryBlock saved;
    while (! audioDone)
    {
        switch (messageThreadRounds++ % 3)
        {
            case 0:  saved = saveState (processor); break;
            case 1:  restoreState (processor, saved); break;
            default: processor.setCurrentProgram ((int) (messageThreadRounds % 12)); break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    audio.join();
    host.join();

    EXPECT_EQ (badOutputSamples, 0);
    EXPECT_EQ (badFeedReads, 0);
    EXPECT_GT (feedReads, 10);
    EXPECT_GT (parameterMoves, 10);
    EXPECT_GT (messageThreadRounds, 6);
}
