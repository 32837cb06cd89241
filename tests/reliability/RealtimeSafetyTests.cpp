/*
 * Checks that processBlock makes no heap allocation, free or lock. The first two tests check
 * RealtimeWatch itself: that it counts only the calling thread, and that it sees calls made inside
 * processBlock through a play head. The main test builds a list of Steps (routes, parameter
 * settings, transport changes, one jump of every parameter) and applies each between blocks. It
 * then plays blocks of random size with a watch around each processBlock, and finishes with a
 * minute of random automation.
 */
#include "RandomAutomation.h"
#include "RealtimeWatch.h"
#include "SoakInput.h"

#include "tests/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
/** A host transport the test drives: playing or stopped, at a tempo. */
struct TransportPlayHead : juce::AudioPlayHead
{
    // Reports the playing flag and tempo that the test changes between blocks.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (bpm);
        return info;
    }

    bool playing = true;
    double bpm = 120.0;
};

/** A change a host or the user makes between blocks, and how long to play after it. */
struct Step
{
    std::string name;
    std::function<void()> change;
    double seconds;
};

std::string describe (const RealtimeWatch::Counts& counts)
{
    return std::to_string (counts.allocations) + " allocations, " + std::to_string (counts.deallocations) + " frees, "
           + std::to_string (counts.locks) + " locks";
}

// A volatile global, so the compiler cannot remove the new/delete and malloc/free pairs.
void* volatile escapedPointer = nullptr;
} // namespace

TEST (RealtimeWatch, SeesAllocationsFreesAndLocksOfTheCallingThreadOnly)
{
    std::mutex mutex;
    juce::CriticalSection section;
    RealtimeWatch::Counts counts;
    {
        RealtimeWatch watch;
        escapedPointer = ::operator new (16);
        ::operator delete (escapedPointer);
        escapedPointer = std::malloc (16);
        std::free (escapedPointer);
        juce::AudioBuffer<float> buffer (2, 64);   // JUCE's own heap block
        mutex.lock();
        mutex.unlock();
        const juce::ScopedLock lock (section);       // JUCE's own lock
        // Read while the buffer and the ScopedLock are still alive. That is why at least 3
        // allocations but only 2 frees are expected, with exactly 2 locks: the mutex and the
        // CriticalSection.
        counts = watch.counts();
    }
    EXPECT_GE (counts.allocations, 3);
    EXPECT_GE (counts.deallocations, 2);
    EXPECT_EQ (counts.locks, 2);

    // Another thread's work is not counted.
    std::atomic<int> stage { 0 };
    std::thread other ([&stage]
    {
        // Spins until the watch below exists, so the other thread's allocation happens while the
        // watch is live.
        while (stage.load() != 1) {}
        escapedPointer = ::operator new (16);
        ::operator delete (escapedPointer);
        stage = 2;
    });
    {
        RealtimeWatch watch;
        stage = 1;
        // Waits for the allocation to finish; zero counts then show that another thread's work is
        // not counted.
        while (stage.load() != 2) {}
        counts = watch.counts();
    }
    other.join();
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.deallocations, 0);
}

TEST (RealtimeWatch, SeesWhatHappensInsideProcessBlock)
{
    // A play head that allocates and locks is called from inside processBlock: the watch sees it.
    struct ClumsyPlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            // One lock, one new and one delete per call. The expected count of exactly 1 each
            // means processBlock calls getPosition once and adds nothing of its own.
            const juce::ScopedLock lock (section);
            escapedPointer = ::operator new (16);
            ::operator delete (escapedPointer);
            return PositionInfo();
        }
        juce::CriticalSection section;
    };

    RoadflareProcessor processor;
    ClumsyPlayHead playHead;
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;

    RealtimeWatch::Counts counts;
    {
        RealtimeWatch watch;
        processor.processBlock (buffer, midi);
        counts = watch.counts();
    }
    // The play head is destroyed before the processor at the end of the scope, so the processor
    // must stop pointing at it first.
    processor.setPlayHead (nullptr);
    EXPECT_EQ (counts.allocations, 1);
    EXPECT_EQ (counts.deallocations, 1);
    EXPECT_EQ (counts.locks, 1);
}

TEST (Realtime, ProcessBlockNeitherAllocatesNorLocks)
{
    RoadflareProcessor processor;
    TransportPlayHead transport;
    processor.setPlayHead (&transport);
    processor.prepareToPlay (48000.0, 512);

    // Sets real parameter values, not normalised ones, through setRealValue.
    auto set = [&processor] (const char* id, float value) { setRealValue (processor, id, value); };
    std::vector<Step> steps;
    steps.push_back ({ "the first blocks after prepare", [] {}, 3.5 });

    for (int route = 0; route < processor.getNumPrograms(); ++route)
        steps.push_back ({ "route " + processor.getProgramName (route).toStdString(), [&processor, route] { processor.applyPreset (route); }, 3.5 });

    steps.push_back ({ "back to the stock route", [&processor] { processor.applyPreset (0); }, 1.0 });
    for (int type = 0; type < 7; ++type)
        steps.push_back ({ "delay type " + std::to_string (type), [set, type] { set ("delayType", (float) type); }, 3.5 });
    for (int sync = 0; sync < 10; ++sync)
        steps.push_back ({ "delay time " + std::to_string (sync), [set, sync] { set ("delaySync", (float) sync); }, 1.0 });
    for (int motion = 0; motion < 3; ++motion)
        steps.push_back ({ "delay motion " + std::to_string (motion), [set, motion] { set ("delayMotion", (float) motion); }, 3.5 });
    for (int type = 0; type < 5; ++type)
        steps.push_back ({ "reverb type " + std::to_string (type), [set, type] { set ("verbType", (float) type); }, 3.5 });

    // Sets verbType 1 and shimAmount 100 together, before the voicing steps that follow.
    steps.push_back ({ "shimmer up", [set] { set ("verbType", 1.0f); set ("shimAmount", 100.0f); }, 1.0 });
    for (int voicing = 0; voicing < 5; ++voicing)
        steps.push_back ({ "shimmer voicing " + std::to_string (voicing), [set, voicing] { set ("shimVoicing", (float) voicing); }, 3.5 });
    for (int effect = 0; effect < 4; ++effect)
        steps.push_back ({ "Verb FX " + std::to_string (effect), [set, effect] { set ("verbFx", (float) effect); }, 3.5 });
    for (int routing = 0; routing < 3; ++routing)
        steps.push_back ({ "routing " + std::to_string (routing), [set, routing] { set ("routing", (float) routing); }, 3.5 });

    steps.push_back ({ "gloss on", [set] { set ("gloss", 80.0f); }, 3.5 });
    steps.push_back ({ "gloss auto LPF on", [set] { set ("glossLpf", 1.0f); }, 3.5 });
    steps.push_back ({ "gloss off", [set] { set ("gloss", 0.0f); }, 1.0 });

    steps.push_back ({ "transport stops", [&transport] { transport.playing = false; }, 3.0 });
    steps.push_back ({ "transport plays", [&transport] { transport.playing = true; }, 3.5 });
    // A stop of only 0.3 s, followed by play, as the next step's name describes.
    steps.push_back ({ "transport stops again", [&transport] { transport.playing = false; }, 0.3 });
    steps.push_back ({ "transport plays inside the stop window", [&transport] { transport.playing = true; }, 3.5 });
    steps.push_back ({ "tempo change", [&transport] { transport.bpm = 87.0; }, 3.5 });

    // Created before the steps are run, because the jumpAll step holds a reference to it. The same
    // object drives the final minute, so its jump count covers both uses.
    RandomAutomation automation (processor, 51u, 8.0);
    steps.push_back ({ "every parameter jumped at once", [&automation] { automation.jumpAll (0.0); }, 3.5 });

    SoakInput input (SoakInput::Kind::vocalLike, 48000.0, 1u);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    std::mt19937 random (3u);
    std::uniform_int_distribution<int> blockSizes (1, 512);

    auto play = [&] (double seconds, const std::function<void()>& beforeEachBlock) -> RealtimeWatch::Counts
    {
        RealtimeWatch::Counts total;
        // Block sizes are drawn from 1 to 512 with seed 3. The last block can run past `seconds`,
        // since the loop stops only once `done` reaches the target.
        for (int done = 0; done < (int) (seconds * 48000.0);)
        {
            const int numSamples = blockSizes (random);
            // Wraps the existing channel memory, taking the first numSamples samples of the
            // 512-sample buffer. It is built before the watch starts.
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, numSamples);
            input.render (block.getWritePointer (0), block.getWritePointer (1), numSamples);
            // Input rendering and changes run before the watch starts, so only processBlock's own
            // work is counted.
            if (beforeEachBlock)
                beforeEachBlock();

            RealtimeWatch watch;
            processor.processBlock (block, midi);
            const auto counts = watch.counts();
            total.allocations += counts.allocations;
            total.deallocations += counts.deallocations;
            total.locks += counts.locks;
            done += numSamples;
        }
        return total;
    };

    for (const auto& step : steps)
    {
        step.change();
        const auto counts = play (step.seconds, {});
        EXPECT_EQ (counts.allocations + counts.deallocations + counts.locks, 0) << step.name << ": " << describe (counts);
    }

    // Wild automation of every parameter between blocks, for a minute of audio.
    double now = 0.0;
    // `now` and the jump chance both assume 256-sample blocks, whatever size was drawn. Blocks
    // average about 256.5 samples, so 60 s gives about 11200 blocks. At a 0.043 chance that is
    // about 480 jump events of 2 parameters on average, roughly 960 jumps against the 200
    // required.
    const auto counts = play (60.0, [&automation, &now] { automation.beforeBlock (256.0 / 48000.0, now += 256.0 / 48000.0); });
    EXPECT_EQ (counts.allocations + counts.deallocations + counts.locks, 0) << "random automation: " << describe (counts);
    EXPECT_GT (automation.jumpsMade(), 200);

    // The transport is destroyed before the processor, so the play head is cleared first.
    processor.setPlayHead (nullptr);
}
