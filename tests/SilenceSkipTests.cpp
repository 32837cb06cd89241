#include "dsp/throw/ThrowEngine.h"
#include "tests/support/VocalLikeSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

/** A phrase, 20 s of silence in which the wet dies away, the phrase again, and 4 s for its throw. */
std::vector<float> throwCycleInput()
{
    const auto phrase = VocalLikeSignal {}.render (kRate, 2.0);
    std::vector<float> input;
    const auto silence = [&input] (double seconds) { input.insert (input.end(), static_cast<size_t> (seconds * kRate), 0.0f); };
    input.insert (input.end(), phrase.begin(), phrase.end());
    silence (20.0);
    input.insert (input.end(), phrase.begin(), phrase.end());
    silence (4.0);
    return input;
}

struct SkipCase
{
    const char* name;
    float delayMotion;
    float verbFx;
    float feedback;
};

// Named in failure messages instead of gtest's byte dump, which would read the struct's padding.
void PrintTo (const SkipCase& skipCase, std::ostream* out) { *out << skipCase.name; }

class SilenceSkipTest : public testing::TestWithParam<SkipCase> {};
}

// Skipping the wet chain while it is silent changes the output by less than -120 dBFS over a whole
// cycle: a throw that dies away, the skipped stretch, and the next phrase with its throw, when the
// oscillators and glides that ran on unseen must be exactly where a running chain has them.
TEST_P (SilenceSkipTest, OutputMatchesTheChainThatNeverSkips)
{
    ThrowSettings settings;
    settings.delayMotion = GetParam().delayMotion;
    settings.verbFx = GetParam().verbFx;
    settings.feedback = GetParam().feedback;

    ThrowEngine skipping, running;
    skipping.prepare (kRate, kBlock);
    running.prepare (kRate, kBlock);
    running.getWetChain().setSilenceSkipping (false);

    const auto input = throwCycleInput();
    std::vector<float> left (kBlock), right (kBlock), otherLeft (kBlock), otherRight (kBlock);
    double largestDifference = 0.0, loudest = 0.0;

    for (size_t start = 0; start < input.size(); start += kBlock)
    {
        const int length = static_cast<int> (std::min<size_t> (kBlock, input.size() - start));
        for (int i = 0; i < length; ++i)
            left[(size_t) i] = right[(size_t) i] = otherLeft[(size_t) i] = otherRight[(size_t) i] = input[start + (size_t) i];

        float* channels[] = { left.data(), right.data() };
        float* otherChannels[] = { otherLeft.data(), otherRight.data() };
        skipping.process (channels, 2, 2, length, settings);
        running.process (otherChannels, 2, 2, length, settings);

        for (size_t i = 0; i < (size_t) length; ++i)
        {
            loudest = std::max (loudest, (double) std::abs (otherLeft[i]));
            largestDifference = std::max ({ largestDifference, (double) std::abs (left[i] - otherLeft[i]),
                                            (double) std::abs (right[i] - otherRight[i]) });
        }
    }

    // The chain did skip, for seconds, and both phrases threw
    EXPECT_GT (skipping.getWetChain().getSkippedSamples(), static_cast<int64_t> (3.0 * kRate));
    EXPECT_EQ (running.getWetChain().getSkippedSamples(), 0);
    EXPECT_EQ (skipping.getThrowsFired(), 2);
    EXPECT_GT (loudest, 0.05);
    EXPECT_LT (largestDifference, 1.0e-6) << GetParam().name << ": " << 20.0 * std::log10 (largestDifference) << " dBFS";
}

INSTANTIATE_TEST_SUITE_P (Routes, SilenceSkipTest,
                          testing::Values (SkipCase { "straight", 0.0f, 0.0f, 40.0f },
                                           SkipCase { "ping-pong", 1.0f, 0.0f, 40.0f },
                                           SkipCase { "motion, gated", 2.0f, 2.0f, 60.0f },
                                           SkipCase { "swell", 0.0f, 3.0f, 20.0f }),
                          [] (const testing::TestParamInfo<SkipCase>& info) { return std::to_string (info.index); });

// A chain that cannot be skipped exactly (dub regeneration, a gloss, another delay type) keeps running.
TEST (SilenceSkip, ChainsWithoutASilentPathNeverSkip)
{
    for (const auto change : { +[] (ThrowSettings& s) { s.feedback = 85.0f; },
                               +[] (ThrowSettings& s) { s.gloss = 30.0f; },
                               +[] (ThrowSettings& s) { s.delayType = 3.0f; },
                               +[] (ThrowSettings& s) { s.verbType = 4.0f; } })
    {
        ThrowSettings settings;
        change (settings);
        ThrowEngine engine;
        engine.prepare (kRate, kBlock);
        std::vector<float> left (kBlock, 0.0f), right (kBlock, 0.0f);
        for (int block = 0; block < static_cast<int> (12.0 * kRate) / kBlock; ++block)
        {
            float* channels[] = { left.data(), right.data() };
            engine.process (channels, 2, 2, kBlock, settings);
        }
        EXPECT_EQ (engine.getWetChain().getSkippedSamples(), 0);
    }
}
