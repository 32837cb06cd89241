#include "dsp/delay/DelayKnob.h"
#include "dsp/delay/MachineParams.h"
#include "dsp/delay/TapeWitness.h"

#include "tests/MachineTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace MachineTestKit;

namespace
{
constexpr int tapeWitnessType = 4;

/** The machine fed the parameter array the delay rack builds for it from its control layout. */
class TapeWitnessTest : public RackArrayTest<TapeWitness, tapeWitnessType>
{
};

TEST_F (TapeWitnessTest, RackArrayGivesTheSlapSettings)
{
    send (300.0f, 0.3f);

    EXPECT_FLOAT_EQ (machine.getDelaySamples(), 14400.0f);

    // Tone 0.5 and Character 0.45 put the loop low-pass at 10000 - 8300 x (0.3 + 0.2025) = 5829.25 Hz.
    EXPECT_NEAR (machine.getLoopLowPassCoef(), onePoleCoef (5829.25), 1.0e-5);

    // Movement 0.2: wow 0.6 ms and flutter 0.18 ms deep; a full kick jolts by 0.0009 x (0.4 + 0.12 + 0.225) s.
    EXPECT_NEAR (machine.getWowDepth(), 0.0006 * sampleRate, 1.0e-3);
    EXPECT_NEAR (machine.getFlutterDepth(), 0.00018 * sampleRate, 1.0e-3);
    EXPECT_NEAR (machine.getKickDepth(), 0.0006705 * sampleRate, 1.0e-3);

    // Width 0.5: the heads sit 2 ms either side of the set time, with 11 % cross-feed.
    EXPECT_NEAR (machine.getSpreadSamples(), 0.004 * sampleRate, 1.0e-3);
    EXPECT_NEAR (machine.getCrossFeed(), 0.11f, 1.0e-6);
    EXPECT_NEAR (machine.getHissLevel(), 0.000405f, 1.0e-8);
}

TEST_F (TapeWitnessTest, DelayTimeIsHeldBetweenTwoSamplesAndTheLineLength)
{
    float values[DelayMachine::numParams] { 0.01f, 0.3f, 0.5f, 0.45f, 0.2f, 0.5f, 0.0f, 1.0f, 0.0f, 0.0f };
    machine.setParams (values);
    EXPECT_FLOAT_EQ (machine.getDelaySamples(), 2.0f);

    values[0] = 10000.0f;
    machine.setParams (values);
    EXPECT_FLOAT_EQ (machine.getDelaySamples(), (float) ((int) (3.0 * sampleRate) + 8 - 4));
}

TEST_F (TapeWitnessTest, KicksComeAtTheirIntervalAndDecay)
{
    struct Case
    {
        const char* label;
        float character, movement;
        double intervalSeconds;
        double kickDepthSeconds;     // delay-time jolt of a full kick
    };
    const Case cases[] {
        { "rack array: 0.6 + 0.24 + 0.36 reaches the 1.1 limit", 0.45f, 0.2f, 0.5, 0.0006705 },
        { "character 0, movement 0", 0.0f, 0.0f, 1.0, 0.00036 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        restart();
        set ("Character", c.character);
        set ("Movement", c.movement);
        send (300.0f, 0.3f);
        EXPECT_NEAR (machine.getKickDepth(), c.kickDepthSeconds * sampleRate, 1.0e-3);

        std::vector<size_t> kickSamples;
        float previous = machine.getKick();
        float outL = 0.0f, outR = 0.0f;
        for (size_t n = 0; n < (size_t) (2.6 * sampleRate); ++n)
        {
            machine.process (0.0f, 0.0f, outL, outR);
            const float kick = machine.getKick();
            if (kick > previous)
            {
                kickSamples.push_back (n);
                EXPECT_GE (kick, 0.6f * 0.999f - 1.0e-6f);
                EXPECT_LE (kick, 0.999f + 1.0e-6f);
            }
            else if (previous > 0.0f)
            {
                EXPECT_NEAR (kick / previous, 0.999f, 1.0e-6f);
            }
            previous = kick;
        }

        // The first kick is the 2000th sample after the reset.
        ASSERT_GE (kickSamples.size(), 3u);
        EXPECT_EQ (kickSamples[0], 1999u);
        // The interval is the integer part of a product: up to one sample short of the exact figure.
        for (size_t i = 1; i < kickSamples.size(); ++i)
            EXPECT_NEAR ((double) (kickSamples[i] - kickSamples[i - 1]), c.intervalSeconds * sampleRate, 1.5);
    }
}

TEST_F (TapeWitnessTest, KickDecaysToHalfInAbout693Samples)
{
    send (300.0f, 0.3f);

    float outL = 0.0f, outR = 0.0f;
    for (int n = 0; n < 2000; ++n)
        machine.process (0.0f, 0.0f, outL, outR);
    const float atKick = machine.getKick();
    for (int n = 0; n < 693; ++n)
        machine.process (0.0f, 0.0f, outL, outR);

    EXPECT_NEAR (machine.getKick() / atKick, 0.5f, 0.001f);
}

TEST_F (TapeWitnessTest, KickDipsTheOutputByUpTo18Percent)
{
    // A steady tone on a short delay, no hiss, no wow: the output stands still until the first kick.
    set ("Character", 0.0f);
    set ("Movement", 0.0f);
    send (20.0f, 0.0f);

    const std::vector<float> input (2000, 0.1f);
    const auto out = runMono (machine, input);

    const float kick = machine.getKick();
    const float steady = std::atanh (out.left[1998]);
    const float dipped = std::atanh (out.left[1999]);
    ASSERT_GT (steady, 0.01f);
    EXPECT_NEAR (dipped / steady, 1.0f - 0.18f * kick, 1.0e-4f);
    EXPECT_GE (dipped / steady, 1.0f - 0.18f - 1.0e-4f);
    EXPECT_LE (dipped / steady, 1.0f - 0.18f * 0.6f * 0.999f + 1.0e-4f);
}

TEST_F (TapeWitnessTest, EchoArrivesAtTheTimeEntryWithTheHeadsSpreadAroundIt)
{
    struct Case
    {
        float timeMs;
        bool still;      // Movement 0: no wow or flutter, and no kick left by the time the echo arrives
    };
    const Case cases[] { { 20.0f, false }, { 300.0f, false }, { 2000.0f, false },
                         { 20.0f, true }, { 300.0f, true }, { 1000.0f, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.timeMs << " ms" << (c.still ? ", movement 0" : ", rack array"));
        restart();
        if (c.still)
            set ("Movement", 0.0f);
        send (c.timeMs, 0.0f);

        const double delay = c.timeMs * 0.001 * sampleRate;
        const double halfSpread = 0.5 * machine.getSpreadSamples();
        const double tolerance = c.still ? 2.0 : machine.getWowDepth() + machine.getFlutterDepth() + machine.getKickDepth() + 2.0;

        const auto out = runMono (machine, impulse ((size_t) (delay + 2.0 * halfSpread + tolerance + 16.0), 0.5f));

        EXPECT_NEAR ((double) peakIndex (out.left), delay + halfSpread, tolerance);
        EXPECT_NEAR ((double) peakIndex (out.right), delay - halfSpread, tolerance);
    }
}

TEST_F (TapeWitnessTest, MixAndDuckEntriesAreRead)
{
    // Mix 0 passes the input through untouched; Duck 1 with a full-scale input silences the wet
    // signal: 1 - 3 x level is below 0.
    checkMixZeroIsDryAndFullDuckIsSilent();
}

TEST_F (TapeWitnessTest, StaysBoundedAtTheRacksMaximumFeedbackAndDecaysAfterwards)
{
    send (300.0f, 0.9f);

    // A minute of full-scale noise: every output finite, the largest within full scale.
    const auto noiseRun = runFullScaleNoise (machine, 60.0, 99u);
    ASSERT_TRUE (noiseRun.allFinite);
    EXPECT_LE (noiseRun.largest, 1.0f);
    EXPECT_GT (noiseRun.largest, 0.1f);

    // With the input gone the loop dies away: every pass is scaled by the feedback of 0.9 and by
    // stages of gain at most 1, so nine seconds on the tail has lost at least 10 % per pass.
    const auto tail = runMono (machine, std::vector<float> ((size_t) (10.0 * sampleRate), 0.0f));
    const auto second = (size_t) sampleRate;
    const double longestPass = (machine.getDelaySamples() + 0.5 * machine.getSpreadSamples() + machine.getWowDepth()
                                + machine.getFlutterDepth() + machine.getKickDepth()) / sampleRate;
    const int passes = (int) (9.0 / longestPass) - 1;
    EXPECT_LT (rmsLevel (tail.left, tail.left.size() - second, tail.left.size()),
               std::pow (0.9, passes) * rmsLevel (tail.left, 0, second) + machine.getHissLevel());
}

TEST_F (TapeWitnessTest, NoisePatternRepeatsAfterReset)
{
    send (300.0f, 0.5f);

    // Silence first, so that the hiss bed alone is compared, then a signal through the loop.
    auto input = std::vector<float> ((size_t) (0.6 * sampleRate), 0.0f);
    const auto signal = noise ((size_t) (0.9 * sampleRate), 0.5f, 4242);
    input.insert (input.end(), signal.begin(), signal.end());

    const auto first = runMono (machine, input);
    runMono (machine, noise (24000, 0.8f, 1));
    machine.reset();
    const auto second = runMono (machine, input);

    // The silent stretch carries the hiss at its level (Character 0.45: 0.000405).
    const auto silentEnd = first.left.begin() + (long) (0.6 * sampleRate);
    const float hissPeak = std::abs (*std::max_element (first.left.begin(), silentEnd,
                                                        [] (float a, float b) { return std::abs (a) < std::abs (b); }));
    EXPECT_GT (hissPeak, 0.8f * machine.getHissLevel());
    EXPECT_LE (hissPeak, machine.getHissLevel());

    for (size_t i = 0; i < input.size(); ++i)
    {
        ASSERT_EQ (first.left[i], second.left[i]) << "sample " << i;
        ASSERT_EQ (first.right[i], second.right[i]) << "sample " << i;
    }
}
} // namespace
