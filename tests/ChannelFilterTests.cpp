/*
 * Tests ChannelFilter's cutoff limits, its caching of applied cutoffs, its reset behaviour and its
 * frequency response, and checks that each ChannelFilterQuad lane matches a single filter.
 * Response checks compare two helpers: measuredMagnitude fits a sine to the filter's settled
 * output, and expectedMagnitude gives the closed-form product of the low-pass and high-pass
 * magnitudes. Each filter is prepared before its cutoffs are set. The applied cutoffs are read
 * back through getLastLowPassHz and getLastHighPassHz, and recomputations through
 * getCutoffUpdateCount. Noise comes from fixed-seed generators, so every run feeds the same
 * samples.
 */
#include "dsp/character/ChannelFilter.h"
#include "dsp/character/ChannelFilterQuad.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

/** Magnitude of the bilinear state-variable pair at f: with w = tan(pi f / fs) / tan(pi fc / fs)
    and damping R2 = 1 / 0.65, |LP| = 1 / sqrt((1 - w^2)^2 + (R2 w)^2) and |HP| = w^2 times the same. */
double expectedMagnitude (double hz, double lowPassHz, double highPassHz, double sampleRate)
{
    const double damping = 1.0 / 0.65;
    auto denominator = [&] (double w) { return std::sqrt ((1.0 - w * w) * (1.0 - w * w) + damping * damping * w * w); };
    // Prewarping with tan follows the bilinear transform's frequency mapping, so the prediction
    // stays valid close to Nyquist, where an unwarped ratio would drift.
    const double warped = std::tan (pi * hz / sampleRate);
    // Probing at the low-pass cutoff gives lowW = 1, where the denominator is 1 / 0.65 and the
    // low-pass passes 0.65.
    const double lowW = warped / std::tan (pi * lowPassHz / sampleRate);
    const double highW = warped / std::tan (pi * highPassHz / sampleRate);
    // The two sections run in series, so the total magnitude is the low-pass magnitude times the
    // high-pass magnitude.
    return (1.0 / denominator (lowW)) * (highW * highW / denominator (highW));
}

/** Runs a unit sine through the filter for one second, then fits a sin + b cos over the next
    half second and returns the amplitude. */
double measuredMagnitude (ChannelFilter& filter, double hz, double sampleRate)
{
    const double w = 2.0 * pi * hz / sampleRate;
    // One second of warm-up lets the start transient decay before fitting. The filter also keeps
    // whatever state earlier calls left, so callers may reuse a filter.
    const auto settle = (int) sampleRate;
    const auto window = (int) (0.5 * sampleRate);
    // Running sums for the 2x2 normal equations of the least-squares fit out ≈ a sin + b cos.
    double sinSin = 0.0, cosCos = 0.0, sinCos = 0.0, outSin = 0.0, outCos = 0.0;
    for (int n = 0; n < settle + window; ++n)
    {
        const double sine = std::sin (w * n), cosine = std::cos (w * n);
        const double out = filter.processSample ((float) sine);
        if (n < settle)
            continue;
        sinSin += sine * sine;
        cosCos += cosine * cosine;
        sinCos += sine * cosine;
        outSin += out * sine;
        outCos += out * cosine;
    }
    // Cramer's rule solves the normal equations. Over a window of many cycles sin and cos are
    // nearly orthogonal, so the determinant is close to (N/2)^2 and far from zero.
    const double determinant = sinSin * cosCos - sinCos * sinCos;
    const double sineWeight = (outSin * cosCos - outCos * sinCos) / determinant;
    const double cosineWeight = (outCos * sinSin - outSin * sinCos) / determinant;
    // The amplitude of a sin + b cos is sqrt(a² + b²), which is the filter's gain because the
    // input sine has unit amplitude.
    return std::sqrt (sineWeight * sineWeight + cosineWeight * cosineWeight);
}
}

//==============================================================================
TEST (ChannelFilter, LimitsCutoffsToTheirRangesAndToFortyFivePercentOfTheRate)
{
    struct Case
    {
        double sampleRate;
        float lowPassIn, highPassIn;
        float lowPassApplied, highPassApplied;
    };
    // The rows encode the limits: low-pass 20..20000 Hz, high-pass 10..5000 Hz, and both at most
    // 0.45 times the rate. For example, 0.45 x 44100 = 19845, and at 8000 Hz both cutoffs land on
    // 3600.
    const Case cases[] = {
        { 48000.0, 20000.0f, 0.0f, 20000.0f, 10.0f },
        { 48000.0, 25000.0f, 8000.0f, 20000.0f, 5000.0f },
        { 48000.0, 5.0f, -3.0f, 20.0f, 10.0f },
        { 48000.0, 1000.0f, 300.0f, 1000.0f, 300.0f },
        { 96000.0, 20000.0f, 5000.0f, 20000.0f, 5000.0f },
        { 44100.0, 20000.0f, 20.0f, 19845.0f, 20.0f },
        { 32000.0, 20000.0f, 5000.0f, 14400.0f, 5000.0f },
        { 22050.0, 12000.0f, 5000.0f, 9922.5f, 5000.0f },
        { 8000.0, 20000.0f, 5000.0f, 3600.0f, 3600.0f },
    };

    for (const auto& c : cases)
    {
        ChannelFilter filter;
        filter.prepare (c.sampleRate);
        filter.setCutoffs (c.lowPassIn, c.highPassIn);
        EXPECT_FLOAT_EQ (filter.getLastLowPassHz(), c.lowPassApplied) << c.sampleRate << " Hz rate, low-pass " << c.lowPassIn;
        EXPECT_FLOAT_EQ (filter.getLastHighPassHz(), c.highPassApplied) << c.sampleRate << " Hz rate, high-pass " << c.highPassIn;

        // The applied cutoffs are the ones the filters run at: the low-pass passes 0.65 at its cutoff.
        const double probeHz = c.lowPassApplied;
        // Probing at the applied low-pass cutoff only matches if the filter really runs there. A
        // filter left at the requested 25000 Hz would give a different magnitude.
        EXPECT_NEAR (measuredMagnitude (filter, probeHz, c.sampleRate),
                     expectedMagnitude (probeHz, c.lowPassApplied, c.highPassApplied, c.sampleRate), 0.01)
            << c.sampleRate << " Hz rate, " << c.lowPassIn << " / " << c.highPassIn;
    }
}

TEST (ChannelFilter, FixedLowPassStaysAtTwentyKilohertzOrTheRateLimit)
{
    for (double sampleRate : { 48000.0, 44100.0, 32000.0 })
    {
        // At 44100 Hz this gives 19845 Hz, and at 32000 Hz it gives 14400 Hz.
        const double fixedHz = std::min (20000.0, 0.45 * sampleRate);
        ChannelFilter filter;
        filter.prepareWithFixedLowPass (sampleRate);
        EXPECT_FLOAT_EQ (filter.getLastLowPassHz(), (float) fixedHz);
        // Preparing with the fixed low-pass does not count as a cutoff update.
        EXPECT_EQ (filter.getCutoffUpdateCount(), 0u);

        // A high-pass of 0 is limited to 10 Hz, the value the expectation below uses. Setting it,
        // resetting, then setting it again requires the fixed low-pass to survive a reset while
        // the high-pass is applied afresh.
        filter.setHighPassCutoff (0.0f);
        filter.reset();
        filter.setHighPassCutoff (0.0f);
        // At 0.4 times the rate the probe sits near the fixed corner, so a wrong low-pass shows up
        // in the magnitude.
        const double probeHz = 0.4 * sampleRate;
        EXPECT_NEAR (measuredMagnitude (filter, probeHz, sampleRate), expectedMagnitude (probeHz, fixedHz, 10.0, sampleRate), 0.01)
            << sampleRate;
    }
}

TEST (ChannelFilter, StaysBoundedOnWhiteNoiseAtFortyFourKilohertzAndBelow)
{
    struct Setting
    {
        bool fixedLowPass;
        bool setCutoffs;
        float lowPassHz, highPassHz;
    };
    const Setting settings[] = {
        { false, false, 0.0f, 0.0f },  // prepare's own 12000 Hz / 20 Hz
        { false, true, 20000.0f, 10.0f },
        { false, true, 30000.0f, 8000.0f },
        { true, true, 0.0f, 10.0f },
    };

    // A fixed seed makes any failure reproducible sample for sample.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (double sampleRate : { 44100.0, 40000.0, 32000.0, 22050.0 })
    {
        for (const auto& setting : settings)
        {
            ChannelFilter filter;
            if (setting.fixedLowPass)
                filter.prepareWithFixedLowPass (sampleRate);
            else
                filter.prepare (sampleRate);
            if (setting.setCutoffs)
            {
                if (setting.fixedLowPass)
                    filter.setHighPassCutoff (setting.highPassHz);
                else
                    filter.setCutoffs (setting.lowPassHz, setting.highPassHz);
            }

            // Rates of 44100 Hz and below put 20000 Hz requests above 0.45 fs, so these checks
            // exercise the rate limit.
            EXPECT_LE (filter.getLastLowPassHz(), 0.45 * sampleRate);
            EXPECT_LE (filter.getLastHighPassHz(), 0.45 * sampleRate);

            float peak = 0.0f;
            for (int n = 0; n < (int) (2.0 * sampleRate); ++n)
            {
                const float y = filter.processSample (noise (random));
                ASSERT_TRUE (std::isfinite (y)) << sampleRate << " Hz rate, sample " << n;
                peak = std::max (peak, std::abs (y));
            }
            // Inputs stay within ±1, so a non-finite sample or a peak of 3 or more means the
            // filter has grown instead of filtering.
            EXPECT_LT (peak, 3.0f) << sampleRate << " Hz rate, low-pass " << setting.lowPassHz << ", high-pass " << setting.highPassHz;
        }
    }
}

TEST (ChannelFilter, MagnitudeFollowsTheLowPassAndHighPassResponse)
{
    struct Case
    {
        double sampleRate;
        float lowPassHz, highPassHz;
        double probeHz;
    };
    // Each cutoff pair is probed below, at and above its corners.
    const Case cases[] = {
        { 48000.0, 1000.0f, 10.0f, 250.0 },
        { 48000.0, 1000.0f, 10.0f, 1000.0 },
        { 48000.0, 1000.0f, 10.0f, 4000.0 },
        { 48000.0, 20000.0f, 200.0f, 50.0 },
        { 48000.0, 20000.0f, 200.0f, 200.0 },
        { 48000.0, 20000.0f, 200.0f, 2000.0 },
        { 44100.0, 5000.0f, 500.0f, 1500.0 },
        { 44100.0, 5000.0f, 500.0f, 12000.0 },
    };

    for (const auto& c : cases)
    {
        ChannelFilter filter;
        filter.prepare (c.sampleRate);
        filter.setCutoffs (c.lowPassHz, c.highPassHz);
        const double expected = expectedMagnitude (c.probeHz, c.lowPassHz, c.highPassHz, c.sampleRate);
        // The tolerance is relative with a 1e-4 floor, so deeply attenuated probes such as 12000
        // Hz against a 5000 Hz low-pass are judged fairly.
        EXPECT_NEAR (measuredMagnitude (filter, c.probeHz, c.sampleRate), expected, 0.01 * expected + 1e-4)
            << c.lowPassHz << " / " << c.highPassHz << " at " << c.probeHz << " Hz";
    }
}

TEST (ChannelFilter, RecomputesACutoffOnlyWhenItMoves)
{
    struct Block
    {
        float lowPassHz, highPassHz;
        int repeats;
        bool resetFirst;
        uint64_t expectedCount;
    };
    // Requests are compared after limiting. For example, 30000 / 5 maps to the same 20000 / 10 as
    // 25000 / 0, so the count stays at 6.
    const Block blocks[] = {
        { 8000.0f, 100.0f, 1, false, 2 },      // nothing cached yet: both applied
        { 8000.0f, 100.0f, 500, false, 2 },    // knobs still
        { 9000.0f, 100.0f, 1, false, 3 },      // the high cut moved
        { 9000.0f, 120.0f, 1, false, 4 },      // the low cut moved
        { 9000.0f, 120.0f, 200, false, 4 },
        { 25000.0f, 0.0f, 1, false, 6 },       // both moved, to their limits
        { 30000.0f, 5.0f, 50, false, 6 },      // moved, but the limited cutoffs did not
        { 30000.0f, 5.0f, 1, true, 8 },        // a reset makes the next block apply both again
        { 30000.0f, 5.0f, 100, false, 8 },
    };

    ChannelFilter filter;
    filter.prepare (48000.0);
    EXPECT_EQ (filter.getCutoffUpdateCount(), 0u);
    // -1 marks that no cutoff has been applied since prepare.
    EXPECT_EQ (filter.getLastLowPassHz(), -1.0f);
    EXPECT_EQ (filter.getLastHighPassHz(), -1.0f);

    for (const auto& block : blocks)
    {
        if (block.resetFirst)
        {
            filter.reset();
            EXPECT_EQ (filter.getLastLowPassHz(), -1.0f);
            EXPECT_EQ (filter.getLastHighPassHz(), -1.0f);
        }
        for (int i = 0; i < block.repeats; ++i)
        {
            filter.setCutoffs (block.lowPassHz, block.highPassHz);
            // Samples are processed between calls so that the caching is checked while the filter
            // is running.
            for (int n = 0; n < 64; ++n)
                filter.processSample (n % 2 == 0 ? 0.5f : -0.5f);
        }
        EXPECT_EQ (filter.getCutoffUpdateCount(), block.expectedCount) << block.lowPassHz << " / " << block.highPassHz;
    }
}

TEST (ChannelFilter, ResetClearsTheStateAndKeepsTheResponse)
{
    const double sampleRate = 48000.0;
    ChannelFilter filter;
    filter.prepare (sampleRate);
    filter.setCutoffs (3000.0f, 300.0f);

    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    // A tenth of a second of noise fills the filter state before the reset.
    for (int n = 0; n < 4800; ++n)
        filter.processSample (noise (random));

    filter.reset();
    // Exact zeros from zero input show that no filter state survives the reset.
    for (int n = 0; n < 480; ++n)
        ASSERT_EQ (filter.processSample (0.0f), 0.0f) << n;

    // The reset cleared the cached cutoffs to -1, so they are set again before measuring.
    filter.setCutoffs (3000.0f, 300.0f);
    EXPECT_NEAR (measuredMagnitude (filter, 3000.0, sampleRate), expectedMagnitude (3000.0, 3000.0, 300.0, sampleRate), 0.01);
}

TEST (ChannelFilterQuad, EachLaneGivesTheBitsOfAChannelFilterWithItsSettings)
{
    // Four lanes with their own cutoffs (one at the limits, one past them), changed between blocks,
    // one lane reset in the middle: every output equals that of a ChannelFilter fed the same samples.
    constexpr int lanes = ChannelFilterQuad::numLanes;
    ChannelFilterQuad quad;
    std::array<ChannelFilter, lanes> singles;
    quad.prepare (48000.0);
    for (auto& single : singles)
        single.prepare (48000.0);

    // Lane 0 starts at the limits and lane 3 starts past them, at 30000 / 2. Lane 1 keeps its
    // cutoffs from block 0 to block 1, testing the cache. In block 1, lane 2's high-pass of 400 Hz
    // sits just below its 500 Hz low-pass.
    const float cutoffs[3][lanes][2] {
        { { 20000.0f, 20.0f }, { 3000.0f, 500.0f }, { 8000.0f, 120.0f }, { 30000.0f, 2.0f } },
        { { 12000.0f, 80.0f }, { 3000.0f, 500.0f }, { 500.0f, 400.0f }, { 20.0f, 5000.0f } },
        { { 6000.0f, 250.0f }, { 19000.0f, 30.0f }, { 8000.0f, 120.0f }, { 4000.0f, 60.0f } },
    };
    uint32_t seed = 7u;
    for (int block = 0; block < 3; ++block)
    {
        for (int lane = 0; lane < lanes; ++lane)
        {
            quad.setCutoffs (lane, cutoffs[block][lane][0], cutoffs[block][lane][1]);
            singles[static_cast<std::size_t> (lane)].setCutoffs (cutoffs[block][lane][0], cutoffs[block][lane][1]);
        }
        for (int n = 0; n < 2000; ++n)
        {
            if (block == 1 && n == 1000)
            {
                // Only lane 2 is reset, mid-block and without setting its cutoffs again, so the
                // other three lanes must carry on untouched.
                quad.reset (2);
                singles[2].reset();
            }
            float samples[lanes];
            float expected[lanes];
            for (int lane = 0; lane < lanes; ++lane)
            {
                // The generator is an LCG mod 2^32 through unsigned wrap. Its top 24 bits divided
                // by 2^23 span [0, 2), and subtracting 1 gives [-1, 1).
                seed = seed * 1664525u + 1013904223u;
                samples[lane] = static_cast<float> (seed >> 8) / 8388608.0f - 1.0f;
                expected[lane] = singles[static_cast<std::size_t> (lane)].processSample (samples[lane]);
            }
            // The outputs are written into samples, the same array the inputs were read from.
            quad.processFour (samples[0], samples[1], samples[2], samples[3], samples);
            for (int lane = 0; lane < lanes; ++lane)
                ASSERT_EQ (samples[lane], expected[lane]) << "block " << block << ", sample " << n << ", lane " << lane;
        }
    }
    // Lane 3's last high-pass of 60 Hz lies inside 10..5000 Hz, so it is reported unchanged.
    EXPECT_EQ (quad.getLane (3).getLastHighPassHz(), 60.0f);
}
