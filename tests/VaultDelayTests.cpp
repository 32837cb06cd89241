#include "dsp/delay/DelayKnob.h"
#include "dsp/delay/JitterEngine.h"
#include "dsp/delay/MachineParams.h"
#include "dsp/delay/VaultDelay.h"

#include "tests/MachineTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

using namespace MachineTestKit;

namespace
{
constexpr int vaultDelayType = 6;

/** A pulse of a few samples, long enough for the sample-and-hold to take it at any rate the rack's array gives. */
std::vector<float> pulse (size_t length, size_t width, float level)
{
    std::vector<float> input (length, 0.0f);
    std::fill (input.begin(), input.begin() + (long) width, level);
    return input;
}

size_t firstAbove (const std::vector<float>& signal, float threshold)
{
    for (size_t i = 0; i < signal.size(); ++i)
        if (std::abs (signal[i]) > threshold)
            return i;
    return signal.size();
}

/** The machine fed the parameter array the delay rack builds for it from its control layout. */
class VaultDelayTest : public RackArrayTest<VaultDelay, vaultDelayType>
{
};

TEST_F (VaultDelayTest, RackArrayGivesTheSamplerSettingsAt44100)
{
    const double rate = 44100.0;
    machine.prepare (rate);
    send (500.0f, 0.3f);

    EXPECT_FLOAT_EQ (machine.getDelaySamples(), 22050.0f);

    // Character 0.35: the sampler at 52920 - 46920 x 0.35 = 36498 Hz holds for 1.208 samples, 13 bits.
    EXPECT_NEAR (machine.getSamplerRate(), 36498.0, 0.01);
    EXPECT_NEAR (machine.getSampleHold().getHoldLength(), rate / 36498.0, 1.0e-5);
    EXPECT_NEAR (machine.getSampleHold().getHoldJitter(), 0.12f, 1.0e-6f);
    EXPECT_EQ (machine.getQuantLevels(), 4096.0f);

    // Movement 0.2: jitter 0.0007 s x 0.11^2 deep, a new target every 1008 samples, 20 % wandering tap.
    const auto& jitter = machine.getJitter();
    EXPECT_TRUE (jitter.isEnabled());
    EXPECT_NEAR (jitter.getDepth(), 0.3735f, 1.0e-4f);
    EXPECT_NEAR ((double) jitter.getInterval(), 1008.0, 1.5);
    EXPECT_NEAR (jitter.getWetTarget(), 0.2f, 1.0e-6f);
    EXPECT_NEAR (jitter.getBaseDelay(), 0.0015 * rate, 1.0e-3);

    // Drift 0.0025 s x 0.04 deep with a new target every 70 ms.
    EXPECT_NEAR (machine.getDriftDepth(), 4.41f, 1.0e-4f);
    // Intervals are the integer part of a product in float: up to one sample short of the exact figure.
    EXPECT_NEAR ((double) machine.getDriftInterval(), 0.07 * rate, 1.5);

    EXPECT_NEAR (1.0f + 2.0f * machine.getOutputDrive(), 1.595f, 1.0e-6f);
    EXPECT_NEAR (machine.getHissLevel(), 0.000525f, 1.0e-8f);

    // Tone 0.45 puts the loop low-pass at 9000 - 7500 x (0.33 + 0.14) = 5475 Hz.
    EXPECT_NEAR (machine.getLoopLowPassCoef(), onePoleCoef (5475.0, rate), 1.0e-5);

    // Width 0.5: the reads 5 ms apart, 20 % cross-feed.
    EXPECT_NEAR (machine.getSpreadSamples(), 0.005 * rate, 1.0e-3);
    EXPECT_NEAR (machine.getCrossFeed(), 0.2f, 1.0e-6f);
}

TEST_F (VaultDelayTest, CharacterSetsSamplerRateAndBitDepth)
{
    struct Case
    {
        float character;
        double samplerRate;
        int bits;
    };
    const Case cases[] {
        { 0.0f, 1.2 * sampleRate, 16 },     // holds for 0.833 samples: takes every sample
        { 0.1875f, 1.2 * sampleRate - (1.2 * sampleRate - 6000.0) * 0.1875, 15 },    // 14.5 bits: the half rounds away from zero
        { 1.0f, 6000.0, 8 },                // holds for 8 samples
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "character " << c.character);
        set ("Character", c.character);
        send (500.0f, 0.3f);
        EXPECT_NEAR (machine.getSamplerRate(), c.samplerRate, 1.0e-3);
        EXPECT_NEAR (machine.getSampleHold().getHoldLength(), sampleRate / c.samplerRate, 1.0e-5);
        EXPECT_EQ (machine.getQuantLevels(), std::ldexp (1.0f, c.bits - 1));
        EXPECT_NEAR (machine.getHissLevel(), 0.0015f * c.character, 1.0e-8f);
    }
}

TEST_F (VaultDelayTest, MovementSetsDriftJitterAndHoldJitter)
{
    struct Case
    {
        float movement;
        double driftSeconds;         // between drift targets
        float driftDepth;            // samples
        bool jitterOn;
        float jitterDepth;           // samples
        int jitterInterval;
        float holdJitter;
    };
    const Case cases[] {
        { 0.0f, 0.08, 0.0f, false, 0.0f, 1156, 0.0f },
        { 0.2f, 0.07, 4.8f, true, 0.40656f, 1008, 0.12f },
        { 1.0f, 0.03, 120.0f, true, 10.164f, 416, 0.6f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "movement " << c.movement);
        set ("Movement", c.movement);
        send (500.0f, 0.3f);
        EXPECT_NEAR ((double) machine.getDriftInterval(), c.driftSeconds * sampleRate, 1.5);
        EXPECT_NEAR (machine.getDriftDepth(), c.driftDepth, 1.0e-3f);
        EXPECT_EQ (machine.getJitter().isEnabled(), c.jitterOn);
        EXPECT_NEAR (machine.getJitter().getDepth(), c.jitterDepth, 1.0e-4f);
        EXPECT_NEAR ((double) machine.getJitter().getInterval(), (double) c.jitterInterval, 1.5);
        EXPECT_NEAR (machine.getJitter().getWetTarget(), c.movement, 1.0e-6f);
        EXPECT_NEAR (machine.getSampleHold().getHoldJitter(), c.holdJitter, 1.0e-6f);
    }
}

TEST (VaultSampleHold, TakesOneSampleInEveryHold)
{
    VaultDelay::SampleHold hold;
    hold.prepare (sampleRate);
    hold.setSamplerRate (6000.0, 0.0f);

    // On a ramp the held value is the input of the last take: the 8th, 16th, ... sample.
    for (int n = 0; n < 200; ++n)
    {
        const float expected = n < 7 ? 0.0f : (float) (8 * ((n + 1) / 8) - 1);
        ASSERT_EQ (hold.process ((float) n), expected) << "sample " << n;
    }

    // Above the host rate every sample is taken.
    hold.reset();
    hold.setSamplerRate (1.2 * sampleRate, 0.0f);
    for (int n = 0; n < 200; ++n)
        ASSERT_EQ (hold.process ((float) n), (float) n) << "sample " << n;
}

TEST (VaultSampleHold, SlowerRateTakesEffectAtOnceAfterRunningAboveTheHostRate)
{
    VaultDelay::SampleHold hold;
    hold.prepare (sampleRate);
    hold.setSamplerRate (1.2 * sampleRate, 0.0f);
    for (int n = 0; n < (int) (600.0 * sampleRate); ++n)
        hold.process (0.0f);

    hold.setSamplerRate (6000.0, 0.0f);
    std::vector<int> takes;
    float previous = 0.0f;
    for (int n = 1; n <= 400; ++n)
    {
        const float held = hold.process ((float) n);
        if (held != previous)
            takes.push_back (n);
        previous = held;
    }

    ASSERT_GE (takes.size(), 40u);
    EXPECT_LE (takes[0], 8);
    for (size_t i = 1; i < takes.size(); ++i)
        EXPECT_EQ (takes[i] - takes[i - 1], 8) << "take " << i;
}

TEST (VaultSampleHold, JitteredHoldVariesButKeepsTheRate)
{
    VaultDelay::SampleHold hold;
    hold.prepare (sampleRate);
    hold.setSamplerRate (6000.0, 1.0f);

    std::set<int> intervals;
    int takes = 0, lastTake = 0;
    float previous = 0.0f;
    for (int n = 1; n <= (int) sampleRate; ++n)
    {
        const float held = hold.process ((float) n);
        if (held != previous)
        {
            if (takes > 0)
                intervals.insert (n - lastTake);
            ++takes;
            lastTake = n;
        }
        previous = held;
    }

    // The hold moves by up to 0.4 samples either way, around 8 samples between takes.
    EXPECT_GE (*intervals.begin(), 6);
    EXPECT_LE (*intervals.rbegin(), 9);
    EXPECT_EQ (intervals.count (7) + intervals.count (8) + intervals.count (9), 3u);
    EXPECT_NEAR (takes, 6000.0, 0.03 * 6000.0);
}

TEST (VaultJitterEngine, StillEngineIsTheFixedTap)
{
    JitterEngine engine;
    engine.prepare (sampleRate);
    engine.setParams (0.0f, 800, 0.0f);
    engine.reset();

    const auto base = (size_t) std::lround (0.0015 * sampleRate);
    const auto input = noise (2000, 0.7f, 5);
    for (size_t n = 0; n < input.size(); ++n)
    {
        const float left = engine.processSample (0, input[n]);
        const float right = engine.processSample (1, input[n]);
        const float expected = n < base ? 0.0f : input[n - base];
        ASSERT_EQ (left, expected) << "sample " << n;
        ASSERT_EQ (right, expected) << "sample " << n;
    }
}

/** Delay of the wandering tap in samples at every sample, read off a ramp (linear interpolation of a ramp is exact). */
std::vector<std::vector<double>> wanderingDelays (JitterEngine& engine, size_t length)
{
    std::vector<std::vector<double>> delays (2, std::vector<double> (length));
    for (size_t n = 0; n < length; ++n)
    {
        const auto ramp = (float) n;
        delays[0][n] = n - (double) engine.processSample (0, ramp);
        delays[1][n] = n - (double) engine.processSample (1, ramp);
    }
    return delays;
}

TEST (VaultJitterEngine, WanderingTapRampsBetweenRandomTargets)
{
    JitterEngine engine;
    engine.prepare (sampleRate);
    const float depth = 10.0f;
    const int interval = 100;
    engine.setParams (depth, interval, 1.0f);
    engine.reset();

    const auto base = (double) engine.getBaseDelay();
    const auto delays = wanderingDelays (engine, 1200);

    // The left channel takes a new target at once, the right one 50 samples later; in between the
    // delay moves in a straight line and lands on its target after one interval.
    const int firstTargets[] { 0, 50 };
    for (size_t channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE (::testing::Message() << "channel " << channel);
        const auto& delay = delays[channel];
        std::set<long> targets;

        // From the 100th sample on the line holds only the ramp.
        for (size_t n = 100; n + 1 < delay.size(); ++n)
        {
            EXPECT_NEAR (delay[n], base, depth + 0.01);
            const bool retarget = ((int) n + 1 - firstTargets[channel]) % interval == 0
                               || ((int) n - firstTargets[channel]) % interval == 0;
            if (! retarget)
            {
                EXPECT_NEAR (delay[n + 1] - delay[n], delay[n] - delay[n - 1], 0.01) << "sample " << n;
            }
            else if (((int) n + 1 - firstTargets[channel]) % interval == 0)
            {
                targets.insert (std::lround (delay[n] * 100.0));
            }
        }
        EXPECT_GE (targets.size(), 8u);     // the targets are random, not one value
    }
}

TEST (VaultJitterEngine, WanderingTapStaysInsideItsLine)
{
    // A depth far beyond the fixed tap: the delay is held between 1 sample and 4 ms.
    JitterEngine engine;
    engine.prepare (sampleRate);
    engine.setParams (1000.0f, 50, 1.0f);
    engine.reset();

    const auto delays = wanderingDelays (engine, 4000);
    for (const auto& delay : delays)
    {
        const auto [shortest, longest] = std::minmax_element (delay.begin() + 200, delay.end());
        EXPECT_NEAR (*shortest, 1.0, 0.01);
        EXPECT_NEAR (*longest, engine.getMaxDelay(), 0.01);
    }
}

TEST (VaultJitterEngine, PairOfChannelsGivesTheBitsOfEachChannelInTurn)
{
    // Still, wandering, held at both ends of the line and settling back after the wander stops,
    // with a blend on its way between taps.
    struct Setting { float depth; int interval; float wet; };
    const Setting settings[] { { 0.0f, 800, 0.0f }, { 10.0f, 100, 1.0f }, { 1000.0f, 50, 0.6f }, { 0.0f, 100, 0.3f } };
    JitterEngine pair, single;
    for (auto* engine : { &pair, &single })
        engine->prepare (sampleRate);

    const auto input = noise (3000, 0.7f, 11);
    for (const auto& setting : settings)
        for (size_t n = 0; n < input.size(); ++n)
        {
            for (auto* engine : { &pair, &single })
                engine->setParams (setting.depth, setting.interval, setting.wet);
            float left = input[n], right = -0.5f * input[n];
            pair.processPair (left, right);
            const float expectedLeft = single.processSample (0, input[n]);
            const float expectedRight = single.processSample (1, -0.5f * input[n]);
            ASSERT_EQ (left, expectedLeft) << "depth " << setting.depth << ", sample " << n;
            ASSERT_EQ (right, expectedRight) << "depth " << setting.depth << ", sample " << n;
        }
}

TEST (VaultJitterEngine, WanderRepeatsAfterReset)
{
    JitterEngine engine;
    engine.prepare (sampleRate);
    engine.setParams (10.0f, 100, 1.0f);
    engine.reset();

    const auto first = wanderingDelays (engine, 3000);
    engine.reset();
    const auto second = wanderingDelays (engine, 3000);
    EXPECT_EQ (first, second);
}

TEST_F (VaultDelayTest, EchoArrivesAtTheTimeEntryWithTheReadsSpreadAroundIt)
{
    struct Case
    {
        float timeMs;
        bool still;      // Movement 0: no drift
    };
    const Case cases[] { { 20.0f, false }, { 500.0f, false }, { 2000.0f, false },
                         { 20.0f, true }, { 500.0f, true }, { 2000.0f, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.timeMs << " ms" << (c.still ? ", movement 0" : ", rack array"));
        restart();
        if (c.still)
            set ("Movement", 0.0f);
        send (c.timeMs, 0.0f);

        const double delay = c.timeMs * 0.001 * sampleRate;
        const double halfSpread = 0.5 * machine.getSpreadSamples();
        const double tolerance = machine.getDriftDepth() + 2.0;

        const auto out = runMono (machine, pulse ((size_t) (delay + 2.0 * halfSpread + tolerance + 16.0), 8, 0.25f));

        EXPECT_NEAR ((double) firstAbove (out.left, 0.05f), delay + halfSpread, tolerance);
        EXPECT_NEAR ((double) firstAbove (out.right, 0.05f), delay - halfSpread, tolerance);
    }
}

TEST_F (VaultDelayTest, InputIsQuantisedBeforeItsFirstRepeat)
{
    // Character 0: 16 bits, no hiss, every sample taken. A pulse under half a 16-bit step never
    // reaches the line; one above it does.
    set ("Character", 0.0f);
    send (500.0f, 0.9f);
    const auto quiet = runMono (machine, pulse ((size_t) (1.2 * sampleRate), 8, 1.0e-7f));
    for (size_t i = 0; i < quiet.left.size(); ++i)
    {
        ASSERT_EQ (quiet.left[i], 0.0f) << "sample " << i;
        ASSERT_EQ (quiet.right[i], 0.0f) << "sample " << i;
    }

    machine.reset();
    const auto audible = runMono (machine, pulse ((size_t) (1.2 * sampleRate), 8, 1.0e-3f));
    EXPECT_GT (peakLevel (audible.left, 0, audible.left.size()), 0.3e-3f);
}

TEST_F (VaultDelayTest, JitterEngineDelaysOnlyTheRepeatsFedBack)
{
    // Movement 0: no drift and the jitter engine is its fixed 1.5 ms tap. The first echo comes at
    // the set time; the second one 1.5 ms later than twice the time, plus each channel's read offset.
    set ("Character", 0.0f);
    set ("Movement", 0.0f);
    send (500.0f, 0.9f);

    std::vector<float> input ((size_t) (1.2 * sampleRate), 0.0f);
    input[0] = 0.01f;
    const auto out = runMono (machine, input);

    const auto time = (size_t) (0.5 * sampleRate);
    const auto offset = (size_t) std::lround (0.5 * machine.getSpreadSamples());
    const auto jitterTap = (size_t) std::lround (0.0015 * sampleRate);

    EXPECT_NEAR ((double) peakIndex (out.left, 0, time + 1000), (double) (time + offset), 1.0);
    EXPECT_NEAR ((double) peakIndex (out.right, 0, time + 1000), (double) (time - offset), 1.0);
    EXPECT_NEAR ((double) peakIndex (out.left, time + 1000, out.left.size()), (double) (2 * time + 2 * offset + jitterTap), 1.0);
    EXPECT_NEAR ((double) peakIndex (out.right, time + 1000, out.right.size()), (double) (2 * time - 2 * offset + jitterTap), 1.0);
}

TEST_F (VaultDelayTest, MixAndDuckEntriesAreRead)
{
    // Mix 0 passes the input through untouched; Duck 1 with a full-scale input silences the wet
    // signal: 1 - 2.6 x level is below 0.
    checkMixZeroIsDryAndFullDuckIsSilent();
}

TEST_F (VaultDelayTest, StaysBoundedAtTheRacksMaximumFeedbackAndDecaysAfterwards)
{
    send (500.0f, 0.9f);

    // A minute of full-scale noise: every output finite, the largest within full scale.
    const auto noiseRun = runFullScaleNoise (machine, 60.0, 99u);
    ASSERT_TRUE (noiseRun.allFinite);
    EXPECT_LE (noiseRun.largest, 1.0f);
    EXPECT_GT (noiseRun.largest, 0.1f);

    // With the input gone the loop dies away: every pass is scaled by the feedback of 0.9 and by
    // stages of gain at most 1, so nine seconds on the tail has lost at least 10 % per pass.
    const auto tail = runMono (machine, std::vector<float> ((size_t) (10.0 * sampleRate), 0.0f));
    const auto second = (size_t) sampleRate;
    const double longestPass = (machine.getDelaySamples() + 0.5 * machine.getSpreadSamples() + machine.getDriftDepth()
                                + machine.getJitter().getMaxDelay()) / sampleRate;
    const int passes = (int) (9.0 / longestPass) - 1;
    EXPECT_LT (rmsLevel (tail.left, tail.left.size() - second, tail.left.size()),
               std::pow (0.9, passes) * rmsLevel (tail.left, 0, second) + machine.getHissLevel());
}

TEST_F (VaultDelayTest, NoisePatternRepeatsAfterReset)
{
    send (500.0f, 0.5f);

    // Silence first, so that the hiss bed alone is compared, then a signal through the loop;
    // long enough for the jitter engine, the drift and the hold jitter to act on the repeats.
    auto input = std::vector<float> ((size_t) (0.8 * sampleRate), 0.0f);
    const auto signal = noise ((size_t) (1.0 * sampleRate), 0.5f, 4242);
    input.insert (input.end(), signal.begin(), signal.end());

    const auto first = runMono (machine, input);
    runMono (machine, noise (24000, 0.8f, 1));
    machine.reset();
    const auto second = runMono (machine, input);

    // The hiss written into the line comes back after the delay time.
    EXPECT_GT (peakLevel (first.left, (size_t) (0.55 * sampleRate), (size_t) (0.8 * sampleRate)), 0.3f * machine.getHissLevel());

    for (size_t i = 0; i < input.size(); ++i)
    {
        ASSERT_EQ (first.left[i], second.left[i]) << "sample " << i;
        ASSERT_EQ (first.right[i], second.right[i]) << "sample " << i;
    }
}
} // namespace
