#include "dsp/reverb/ShimmerVerb.h"

#include "tests/VerbTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace VerbTestKit;

namespace
{
using Params = ReverbSpace::SpaceParams;

/** The shimmer's settings as the rack gives them (diffusion 0.75, modulation 0.3, width 0.5, wet only,
    no drive), with the entries that follow the rack's controls and the shimmer amount. */
Params shimmerParams (float size = 0.6425f, float decay = 0.5475f, float preDelayMs = 20.0f, float brightness = 0.5625f, float amount = 0.35f)
{
    return { size, decay, preDelayMs, brightness, 0.75f, 0.3f, 0.5f, 1.0f, amount, 0.0f };
}

ShimmerVerb preparedShimmer (const Params& params)
{
    return preparedSpace<ShimmerVerb> (params);
}

const std::vector<float> impulse { 1.0f };

/** White noise from the shimmer tests' own seed. */
std::vector<float> noise (std::size_t length, float amplitude)
{
    return whiteNoise (length, amplitude, 99u);
}

/** Amplitude of the component at `frequency` over samples begin..end (Goertzel recurrence s = x + 2 cos(w) s1 - s2). */
double amplitudeAt (const std::vector<float>& samples, std::size_t begin, std::size_t end, double frequency)
{
    const auto w = twoPi * frequency / sampleRate;
    const auto coefficient = 2.0 * std::cos (w);
    double previous = 0.0, beforePrevious = 0.0;
    for (auto n = begin; n < end; ++n)
    {
        const auto current = samples[n] + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const auto real = previous - beforePrevious * std::cos (w);
    const auto imaginary = beforePrevious * std::sin (w);
    return 2.0 * std::sqrt (real * real + imaginary * imaginary) / static_cast<double> (end - begin);
}

} // namespace

//==============================================================================
TEST (ShimmerVerb, ResetClearsTheStateAndKeepsTheSettings)
{
    const auto params = shimmerParams (0.8f, 0.75f, 40.0f, 0.9f, 1.0f);
    auto shimmer = preparedShimmer (params);

    const auto fresh = runStereoIn (shimmer, {}, 24000);
    EXPECT_EQ (energy (fresh, 0, fresh.left.size()), 0.0);

    runStereoIn (shimmer, noise (48000, 0.5f), 48000);
    shimmer.reset();
    const auto silent = runStereoIn (shimmer, {}, 48000);
    for (std::size_t n = 0; n < silent.left.size(); ++n)
    {
        ASSERT_EQ (silent.left[n], 0.0f) << "sample " << n;
        ASSERT_EQ (silent.right[n], 0.0f) << "sample " << n;
    }

    // After a reset the shimmer answers exactly like a freshly prepared one with the same settings.
    shimmer.reset();
    auto freshShimmer = preparedShimmer (params);
    const auto afterReset = runStereoIn (shimmer, impulse, 48000);
    const auto reference = runStereoIn (freshShimmer, impulse, 48000);
    EXPECT_EQ (afterReset.left, reference.left);
    EXPECT_EQ (afterReset.right, reference.right);
}

TEST (ShimmerVerb, ImpulseGivesDifferentLeftAndRightTails)
{
    auto shimmer = preparedShimmer (shimmerParams());
    const auto out = runStereoIn (shimmer, impulse, 96000);

    double left = 0.0, right = 0.0, product = 0.0;
    for (std::size_t n = 0; n < out.left.size(); ++n)
    {
        left += double (out.left[n]) * out.left[n];
        right += double (out.right[n]) * out.right[n];
        product += double (out.left[n]) * out.right[n];
    }
    ASSERT_GT (left, 0.0);
    ASSERT_GT (right, 0.0);
    EXPECT_LT (std::abs (product / std::sqrt (left * right)), 0.5);
}

TEST (ShimmerVerb, OctavesClimbWithTheShimmerAmount)
{
    // A steady sine at f: the shifted mean puts energy at 2f; fed back into the lines and shifted again it
    // reaches 4f. With no shimmer amount nothing is fed back, so 4f stays at the level of the leakage
    // around it (measured at 1.5f, 2.5f and 3.5f); the first octave still reaches the output through its
    // own path (0.12 x the shifted mean) but never climbs further.
    // 480 Hz is 12 cycles in the 25 ms between the shifter's two heads, so both heads give the octave in phase.
    constexpr double tone = 480.0;
    struct Levels
    {
        double fundamental, firstOctave, secondOctave, leakage;
    };
    const auto measure = [] (float amount)
    {
        auto shimmer = preparedShimmer (shimmerParams (0.6425f, 0.5475f, 20.0f, 0.5625f, amount));
        const auto length = static_cast<std::size_t> (3 * sampleRate);
        const auto out = runStereoIn (shimmer, sine (tone, 0.05f, length), length);
        const auto begin = length - static_cast<std::size_t> (sampleRate);
        const auto at = [&] (double frequency) { return amplitudeAt (out.left, begin, length, frequency); };
        return Levels { at (tone), at (2 * tone), at (4 * tone), std::max ({ at (1.5 * tone), at (2.5 * tone), at (3.5 * tone) }) };
    };

    const auto none = measure (0.0f);
    EXPECT_GT (none.fundamental, 1000.0 * none.leakage);
    EXPECT_GT (none.firstOctave, 30.0 * none.leakage);
    EXPECT_LT (none.secondOctave, 2.0 * none.leakage);

    for (const float amount : { 0.35f, 1.0f })
    {
        const auto levels = measure (amount);
        EXPECT_GT (levels.firstOctave, 30.0 * levels.leakage) << "amount " << amount;
        EXPECT_GT (levels.secondOctave, 30.0 * levels.leakage) << "amount " << amount;
        EXPECT_GT (levels.firstOctave, 2.0 * none.firstOctave) << "amount " << amount;
        EXPECT_LT (levels.secondOctave, levels.firstOctave) << "amount " << amount;
    }
}

TEST (ShimmerVerb, PreDelayShiftsTheTail)
{
    // Without modulation the first arrival moves exactly with the pre-delay; it stops at one sample below
    // and at the 180 ms buffer (8640 samples) above.
    struct Case
    {
        float preDelayMs;
        std::size_t samples;
    };
    const auto arrivalFor = [] (float preDelayMs)
    {
        auto params = shimmerParams (0.6425f, 0.5475f, preDelayMs);
        params[ReverbSpace::paramModulation] = 0.0f;
        auto shimmer = preparedShimmer (params);
        return firstNonZero (runStereoIn (shimmer, impulse, 12000));
    };
    const auto reference = arrivalFor (1.0f);   // 48 samples
    for (const auto& testCase : { Case { 60.0f, 2880 }, Case { 148.0f, 7104 }, Case { 1000.0f, 8640 }, Case { 0.0f, 1 }, Case { -5.0f, 1 } })
        EXPECT_EQ (arrivalFor (testCase.preDelayMs) + 48, reference + testCase.samples) << testCase.preDelayMs << " ms";
}

TEST (ShimmerVerb, TailDecaysAtTheRateOfTheLoopGain)
{
    // With no shimmer amount every pass round the network multiplies the tail by the loop gain
    // g = min(10^(-3 M / T), 0.99) (M the mean line delay, T = 0.5 exp(4.094 decay) within 0.5..30 s), so the
    // tail falls by 20 log10(g) / M dB per second. Read below 400 Hz, where the damping takes almost nothing.
    struct Case
    {
        const char* name;
        float size, decay;
        double meanDelaySeconds, loopGain;
    };
    constexpr double baseMean = 0.25 * (0.0317 + 0.0379 + 0.0423 + 0.0461);
    const Case cases[] {
        { "rack size 0", 0.45f, 0.3f, 1.24 * baseMean, std::pow (10.0, -3.0 * 1.24 * baseMean / (0.5 * std::exp (4.094 * 0.3))) },
        { "rack size 1", 0.8f, 0.75f, 1.66 * baseMean, std::pow (10.0, -3.0 * 1.66 * baseMean / (0.5 * std::exp (4.094 * 0.75))) },
        // 30 s over 27.7 ms would ask for 0.9936: the cap holds it at 0.99
        { "decay above 1, smallest size", -1.0f, 5.0f, 0.7 * baseMean, 0.99 },
    };
    for (const auto& testCase : cases)
    {
        auto shimmer = preparedShimmer (shimmerParams (testCase.size, testCase.decay, 20.0f, 1.0f, 0.0f));
        const auto expected = 20.0 * std::log10 (testCase.loopGain) / testCase.meanDelaySeconds;
        const auto seconds = std::min (10.0, 40.0 / std::abs (expected));   // about 40 dB of tail
        const auto length = static_cast<std::size_t> (seconds * sampleRate);
        const auto out = runStereoIn (shimmer, impulse, length);
        const StereoSignal lowBand { lowPassed (out.left, 400.0), lowPassed (out.right, 400.0) };

        const auto begin = static_cast<std::size_t> ((0.1 + 0.2 * seconds) * sampleRate);
        EXPECT_NEAR (decayDbPerSecond (lowBand, begin, length), expected, 0.1 * std::abs (expected)) << testCase.name;
    }
}

TEST (ShimmerVerb, EveryExtremeSettingDecays)
{
    // Full-scale noise, then silence, with the longest decay and the most shimmer: the octaves climb out
    // of the band and the loop gain stays capped, so each later second holds less energy than the one
    // before, and the saturated output never leaves -1..1.
    struct Case
    {
        const char* name;
        Params params;
    };
    const Case cases[] {
        { "smallest and brightest", { -1.0f, 5.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 12.0f } },
        { "largest and brightest", { 3.0f, 5.0f, 148.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 12.0f } },
        { "rack's largest", shimmerParams (0.8f, 0.75f, 148.0f, 0.9f, 0.35f) },
    };
    const auto second = static_cast<std::size_t> (sampleRate);
    for (const auto& testCase : cases)
    {
        auto shimmer = preparedShimmer (testCase.params);
        const auto out = runStereoIn (shimmer, noise (second, 1.0f), 12 * second);

        for (std::size_t n = 0; n < out.left.size(); ++n)
            ASSERT_TRUE (std::abs (out.left[n]) <= 1.0f && std::abs (out.right[n]) <= 1.0f) << testCase.name << ", sample " << n;
        for (std::size_t start = 2 * second; start + second < out.left.size(); start += second)
            EXPECT_LT (energy (out, start + second, start + 2 * second), energy (out, start, start + second))
                << testCase.name << ", second " << start / second;
    }
}

TEST (ShimmerVerb, OutOfRangeSettingsBehaveAsTheirLimits)
{
    struct Case
    {
        const char* name;
        int entry;
        float outside, limit;
    };
    const Case cases[] {
        { "size above 1", ReverbSpace::paramSize, 4.0f, 1.0f },
        { "negative size", ReverbSpace::paramSize, -3.0f, 0.0f },
        { "decay above 1", ReverbSpace::paramDecay, 5.0f, 1.0f },
        { "negative decay", ReverbSpace::paramDecay, -1.0f, 0.0f },
        { "brightness above 1", ReverbSpace::paramBrightness, 3.0f, 1.0f },
        { "negative brightness", ReverbSpace::paramBrightness, -1.0f, 0.0f },
        { "diffusion above 1", ReverbSpace::paramDiffusion, 4.0f, 1.0f },
        { "negative diffusion", ReverbSpace::paramDiffusion, -2.0f, 0.0f },
        { "modulation above 1", ReverbSpace::paramModulation, 2.0f, 1.0f },
        { "width above 1", ReverbSpace::paramWidth, 2.0f, 1.0f },
        { "negative wet mix", ReverbSpace::paramWetMix, -1.0f, 0.0f },
        { "shimmer amount above 1", ReverbSpace::paramSpecialAmount, 3.0f, 1.0f },
        { "negative shimmer amount", ReverbSpace::paramSpecialAmount, -1.0f, 0.0f },
        { "drive above 12 dB", ReverbSpace::paramDriveDb, 40.0f, 12.0f },
        { "drive below -24 dB", ReverbSpace::paramDriveDb, -90.0f, -24.0f },
    };

    const auto input = noise (2400, 0.3f);
    for (const auto& testCase : cases)
    {
        auto outsideParams = shimmerParams();
        auto limitParams = shimmerParams();
        outsideParams[static_cast<std::size_t> (testCase.entry)] = testCase.outside;
        limitParams[static_cast<std::size_t> (testCase.entry)] = testCase.limit;
        auto outsideShimmer = preparedShimmer (outsideParams);
        auto limitShimmer = preparedShimmer (limitParams);

        const auto outside = runStereoIn (outsideShimmer, input, 19200);
        const auto limit = runStereoIn (limitShimmer, input, 19200);
        EXPECT_EQ (outside.left, limit.left) << testCase.name;
        EXPECT_EQ (outside.right, limit.right) << testCase.name;
        EXPECT_GT (energy (limit, 0, limit.left.size()), 0.0) << testCase.name;
    }
}

TEST (ShimmerVerb, WetMixAndWidth)
{
    const auto input = noise (9600, 0.5f);

    // Wet mix 0: the input passes untouched.
    auto dryParams = shimmerParams();
    dryParams[ReverbSpace::paramWetMix] = 0.0f;
    auto dryShimmer = preparedShimmer (dryParams);
    const auto dry = runStereoIn (dryShimmer, input, input.size());
    for (std::size_t n = 0; n < input.size(); ++n)
        ASSERT_EQ (dry.left[n], input[n]) << "sample " << n;

    // Width 0: a mono output.
    auto monoParams = shimmerParams();
    monoParams[ReverbSpace::paramWidth] = 0.0f;
    auto monoShimmer = preparedShimmer (monoParams);
    const auto mono = runStereoIn (monoShimmer, impulse, 48000);
    EXPECT_EQ (mono.left, mono.right);
    EXPECT_GT (energy (mono, 0, mono.left.size()), 0.0);
}
