#include "dsp/character/CharacterRack.h"
#include "dsp/throw/SilentClock.h"
#include "dsp/throw/ThrowEngine.h"
#include "tests/support/VocalLikeSignal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace
{
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

float loopedPhase (float phase, float step, int64_t count)
{
    for (int64_t k = 0; k < count; ++k)
    {
        phase += step;
        if (phase >= 1.0f)
            phase -= 1.0f;
    }
    return phase;
}
}

// The closed form lands on the bits of the sample loop: slow and fast clocks, a step lost in the
// rounding, a step halfway between two multiples of a binade's spacing (rounding to even then
// alternates), starts at 0, in the last binade below 1 and just below the wrap.
TEST (SilentClock, WrappedPhaseMatchesTheSampleLoop)
{
    const float halfwayStep = 3.0f * std::ldexp (1.0f, -26);   // 1.5 spacings in [0.25, 0.5)
    const float steps[] = { 0.31f / 48000.0f, 0.87f / 44100.0f, 0.35f / 192000.0f, 1.0f / 2400.0f, 0.0155f,
                            0.3f, 1.0f, halfwayStep, 1.0e-9f, 0.0f };
    const float starts[] = { 0.0f, 1.0e-7f, 0.2f, 0.37f, 0.5f, 0.9999999f };
    const int64_t counts[] = { 0, 1, 2, 511, 4096, 200000 };

    for (const float step : steps)
        for (const float start : starts)
            for (const int64_t count : counts)
            {
                float phase = start;
                SilentClock::advanceWrappedPhase (phase, step, count);
                const float expected = loopedPhase (start, step, count);
                ASSERT_TRUE (sameBits (phase, expected))
                    << "step " << step << " start " << start << " count " << count << ": " << phase << " vs " << expected;
            }

    // Random phases and steps, in block-sized pieces as the engine takes them
    std::mt19937 random (7);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (int trial = 0; trial < 200; ++trial)
    {
        const float step = std::ldexp (unit (random), -static_cast<int> (random() % 20));
        const float start = unit (random);
        float phase = start, expected = start;
        for (int block = 0; block < 50; ++block)
        {
            const int count = 1 + static_cast<int> (random() % 1024);
            SilentClock::advanceWrappedPhase (phase, step, count);
            expected = loopedPhase (expected, step, count);
        }
        ASSERT_TRUE (sameBits (phase, expected)) << "step " << step << " start " << start;
    }
}

// A block of silent input at rest runs one sample and only the clocks for the rest: every output
// sample, the scope and the wet chain's clocks stay exactly as the sample-by-sample engine has
// them, across a throw, the silence after it and the next phrase.
TEST (RestingShortcut, OutputIsBitForBitThatOfTheSampleLoop)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    const auto phrase = VocalLikeSignal {}.render (rate, 1.5);

    const std::pair<const char*, std::function<void (ThrowSettings&)>> cases[] = {
        { "defaults", [] (ThrowSettings&) {} },
        { "ping-pong, swell", [] (ThrowSettings& s) { s.delayMotion = 1.0f; s.verbFx = 3.0f; } },
        { "motion, gated, worn", [] (ThrowSettings& s) { s.delayMotion = 2.0f; s.verbFx = 2.0f; s.charAmount = 100.0f; s.charAge = 100.0f; s.charWow = 100.0f; } },
        { "detuned shimmer, no character", [] (ThrowSettings& s) { s.shimVoicing = 1.0f; s.shimSmooth = 100.0f; s.charAmount = 0.0f; } },
        { "shimmer off", [] (ThrowSettings& s) { s.shimAmount = 0.0f; } },
    };

    for (const auto& [name, change] : cases)
    {
        ThrowSettings settings;
        settings.tail = 0.0f;   // a short throw, so the engine comes to rest within seconds
        change (settings);

        ThrowEngine shortcut, sampleLoop;
        shortcut.prepare (rate, block);
        sampleLoop.prepare (rate, block);
        sampleLoop.setRestingShortcut (false);

        std::vector<float> input;
        for (int cycle = 0; cycle < 2; ++cycle)
        {
            input.insert (input.end(), phrase.begin(), phrase.end());
            input.insert (input.end(), static_cast<size_t> (25.0 * rate), 0.0f);
        }

        std::array<float, block> left {}, right {}, otherLeft {}, otherRight {};
        size_t mismatches = 0;
        for (size_t start = 0; start + block <= input.size(); start += block)
        {
            for (size_t i = 0; i < (size_t) block; ++i)
                left[i] = right[i] = otherLeft[i] = otherRight[i] = input[start + i];
            float* channels[] = { left.data(), right.data() };
            float* otherChannels[] = { otherLeft.data(), otherRight.data() };
            shortcut.process (channels, 2, 2, block, settings);
            sampleLoop.process (otherChannels, 2, 2, block, settings);
            for (size_t i = 0; i < (size_t) block; ++i)
                mismatches += (sameBits (left[i], otherLeft[i]) && sameBits (right[i], otherRight[i])) ? 0 : 1;
        }

        std::array<float, ThrowEngine::kScopePoints> levels {}, throws {}, otherLevels {}, otherThrows {};
        shortcut.copyScopeHistory (levels, throws);
        sampleLoop.copyScopeHistory (otherLevels, otherThrows);

        EXPECT_EQ (mismatches, 0u) << name;
        EXPECT_EQ (levels, otherLevels) << name;
        EXPECT_EQ (throws, otherThrows) << name;
        EXPECT_EQ (shortcut.getThrowsFired(), 2) << name;
        EXPECT_EQ (shortcut.getWetChain().getSkippedSamples(), sampleLoop.getWetChain().getSkippedSamples()) << name;
        EXPECT_GT (shortcut.getRestingBlocks(), 1000) << name << ": the shortcut was hardly taken";
        EXPECT_EQ (sampleLoop.getRestingBlocks(), 0) << name;
    }
}

// Input that is not exactly silent, a transport stop and one-sample blocks keep the sample loop.
TEST (RestingShortcut, OnlySilentBlocksAtRestTakeIt)
{
    ThrowSettings settings;
    settings.tail = 0.0f;
    ThrowEngine engine;
    engine.prepare (48000.0, 512);

    std::array<float, 512> left {}, right {};
    float* channels[] = { left.data(), right.data() };
    auto run = [&] (int blocks, float level, int blockSize = 512)
    {
        for (int b = 0; b < blocks; ++b)
        {
            left.fill (0.0f);
            right.fill (0.0f);
            left[(size_t) blockSize / 2] = level;
            engine.process (channels, 2, 2, blockSize, settings);
        }
    };

    run (3000, 0.0f);
    const auto restingAfterSilence = engine.getRestingBlocks();
    EXPECT_GT (restingAfterSilence, 2000);

    run (100, 1.0e-12f);   // far below any level, but not silence
    EXPECT_EQ (engine.getRestingBlocks(), restingAfterSilence);

    run (500, 0.0f, 1);
    EXPECT_EQ (engine.getRestingBlocks(), restingAfterSilence);

    settings.isPlaying = false;   // the stop window and its fades run sample by sample
    run (50, 0.0f);
    EXPECT_EQ (engine.getRestingBlocks(), restingAfterSilence);
}

// A rack's block of silence leaves it where as many silent samples do: after it, the same sound
// comes out of both (the hiss filter, run only over its last stretch, within float rounding).
TEST (SilentClock, CharacterRackBlockMatchesItsSamples)
{
    struct Setting { float amount, age, wow; };
    for (const double rate : { 48000.0, 192000.0 })
        for (const Setting setting : { Setting { 20.0f, 30.0f, 25.0f }, Setting { 100.0f, 100.0f, 100.0f }, Setting { 0.0f, 0.0f, 0.0f } })
        {
            CharacterRack blocks, samples;
            for (auto* rack : { &blocks, &samples })
            {
                rack->prepare (rate);
                rack->setParams (setting.amount, setting.age, setting.wow, 30.0f, 65.0f);
            }

            std::mt19937 random (3);
            int64_t silent = 0;
            for (int block = 0; block < 400; ++block)
            {
                const int count = 1 + static_cast<int> (random() % 4096);
                blocks.advanceSilentBlock (count);
                for (int k = 0; k < count; ++k)
                    samples.advanceSilent();
                silent += count;
            }
            ASSERT_GT (silent, static_cast<int64_t> (15.0 * 48000.0));   // many drift targets drawn

            float largest = 0.0f;
            size_t differentBits = 0;
            const auto sound = VocalLikeSignal {}.render (rate, 0.5);
            for (const float sample : sound)
            {
                float left = sample, right = -sample, otherLeft = sample, otherRight = -sample;
                blocks.process (left, right);
                samples.process (otherLeft, otherRight);
                largest = std::max ({ largest, std::abs (left - otherLeft), std::abs (right - otherRight) });
                differentBits += (sameBits (left, otherLeft) && sameBits (right, otherRight)) ? 0 : 1;
            }
            EXPECT_LT (largest, 1.0e-7f) << rate << " Hz, age " << setting.age;
            if (setting.age == 0.0f)
            {
                EXPECT_EQ (differentBits, 0u) << rate << " Hz: without hiss the block is exact";
            }
        }
}
