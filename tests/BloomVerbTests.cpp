#include "dsp/reverb/BloomVerb.h"
#include "dsp/reverb/VerbRack.h"

#include "tests/VerbTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

using VerbTestKit::lowPassed;
using VerbTestKit::runMonoIn;
using VerbTestKit::sampleRate;
using VerbTestKit::StereoSignal;
using VerbTestKit::twoPi;

namespace
{
/** Line lengths at size scale 1 and the lines' modulation rates. */
constexpr std::array<double, 4> baseDelaysMs { 30.5, 36.3, 40.9, 44.3 };
constexpr std::array<double, 4> lfoRatesHz { 0.07, 0.11, 0.16, 0.23 };

/** The Room and Dark types as the rack runs them: two bloom spaces bound into the rack's slots. */
struct BloomRack
{
    BloomRack()
    {
        rack.bindBloomSpace (VerbRack::roomType, &room);
        rack.bindBloomSpace (VerbRack::darkType, &dark);
        rack.prepare (sampleRate);
    }

    BloomRack (const BloomRack&) = delete;
    BloomRack& operator= (const BloomRack&) = delete;

    /** Switches to a type with the given controls; the reset ends the cross-fade so only that type sounds. */
    void use (int32_t type, float size, float preDelayMs, float damping)
    {
        rack.selectType (type);
        rack.pushParams (size, preDelayMs, damping);
        rack.resetActive();
    }

    BloomVerb room;
    BloomVerb dark;
    VerbRack rack;
};

const std::vector<float> impulse { 1.0f };

/** White noise from the bloom tests' own seed. */
std::vector<float> noise (std::size_t length, float amplitude)
{
    return VerbTestKit::whiteNoise (length, amplitude, 77u);
}

double energy (const std::vector<float>& samples, std::size_t begin, std::size_t end)
{
    double sum = 0.0;
    for (auto n = begin; n < end; ++n)
        sum += double (samples[n]) * samples[n];
    return sum;
}

/** Energy of both channels, the left one summed first. */
double channelEnergy (const StereoSignal& signal, std::size_t begin, std::size_t end)
{
    return energy (signal.left, begin, end) + energy (signal.right, begin, end);
}

std::size_t firstNonZero (const std::vector<float>& samples)
{
    return static_cast<std::size_t> (std::find_if (samples.begin(), samples.end(), [] (float x) { return x != 0.0f; }) - samples.begin());
}

/** Four one-pole high-passes in series at `cornerHz` (l += (x - l) c; y = x - l). */
std::vector<float> highPassed (const std::vector<float>& samples, double cornerHz)
{
    const auto coefficient = 1.0 - std::exp (-twoPi * cornerHz / sampleRate);
    std::vector<float> out (samples);
    for (int stage = 0; stage < 4; ++stage)
    {
        double low = 0.0;
        for (auto& sample : out)
        {
            low += (sample - low) * coefficient;
            sample = static_cast<float> (sample - low);
        }
    }
    return out;
}

/** Slope in dB per second of the energy in 50 ms windows from `begin` to `end`, each window's
    energy taken channel by channel. */
double channelDecayDbPerSecond (const StereoSignal& signal, std::size_t begin, std::size_t end)
{
    return VerbTestKit::decayDbPerSecond (signal, begin, end, channelEnergy);
}

/** The line delays in samples for a rack size: 0.6 to 1.8 times the base lengths. */
std::array<double, 4> lineDelaysForSize (double size)
{
    std::array<double, 4> delays {};
    for (std::size_t i = 0; i < delays.size(); ++i)
        delays[i] = (0.6 + 1.2 * size) * baseDelaysMs[i] * 0.001 * sampleRate;
    return delays;
}

double meanSeconds (const std::array<double, 4>& delays)
{
    return (delays[0] + delays[1] + delays[2] + delays[3]) / 4.0 / sampleRate;
}

/** The reverb time of a type for a rack size: 0.4 (Room) or 0.52 (Dark) seconds times exp(2.7 size). */
double reverbSecondsFor (int32_t type, double size)
{
    return (type == VerbRack::darkType ? 0.52 : 0.4) * std::exp (2.7 * size);
}

/** First sample of a line's output after an impulse at sample 0, with the pre-delay and the line's sine modulation.
    The impulse enters the line at `preDelay` (a whole number of samples); the line is read at its delay plus
    sin(2 pi phase) x depth, its phase starting a quarter cycle per line apart and advancing before each read.
    The linear interpolation touches the impulse once the read position passes preDelay - 1. */
std::size_t lineArrival (double preDelay, double lineDelay, double modDepth, std::size_t line)
{
    for (std::size_t n = 0;; ++n)
    {
        const auto phase = 0.25 * static_cast<double> (line) + static_cast<double> (n + 1) * lfoRatesHz[line] / sampleRate;
        const auto distance = lineDelay + std::sin (twoPi * phase) * modDepth;
        if (static_cast<double> (n) - distance > preDelay - 1.0)
            return n;
    }
}

/** First non-zero samples of the left output (line 0 minus line 3) and the right (line 1 minus line 2). */
std::array<std::size_t, 2> expectedArrivals (double preDelay, const std::array<double, 4>& lineDelays, double modDepth)
{
    std::array<std::size_t, 4> arrivals {};
    for (std::size_t line = 0; line < arrivals.size(); ++line)
        arrivals[line] = lineArrival (preDelay, lineDelays[line], modDepth, line);
    return { std::min (arrivals[0], arrivals[3]), std::min (arrivals[1], arrivals[2]) };
}

const char* nameOf (int32_t type)
{
    return type == VerbRack::roomType ? "Room" : "Dark";
}

} // namespace

//==============================================================================
TEST (BloomVerb, ResetGivesExactSilenceAndAFreshStart)
{
    for (const auto type : { VerbRack::roomType, VerbRack::darkType })
    {
        BloomRack bloom;
        bloom.use (type, 0.7f, 30.0f, 0.6f);
        const auto fresh = runMonoIn (bloom.rack, {}, 24000);
        EXPECT_EQ (channelEnergy (fresh, 0, fresh.left.size()), 0.0) << nameOf (type);

        runMonoIn (bloom.rack, noise (48000, 0.5f), 48000);
        bloom.rack.resetActive();
        const auto silent = runMonoIn (bloom.rack, {}, 48000);
        for (std::size_t n = 0; n < silent.left.size(); ++n)
        {
            ASSERT_EQ (silent.left[n], 0.0f) << nameOf (type) << ", sample " << n;
            ASSERT_EQ (silent.right[n], 0.0f) << nameOf (type) << ", sample " << n;
        }

        // After a reset the space answers exactly like a freshly prepared one with the same settings.
        bloom.rack.resetActive();
        BloomRack reference;
        reference.use (type, 0.7f, 30.0f, 0.6f);
        const auto afterReset = runMonoIn (bloom.rack, impulse, 48000);
        const auto expected = runMonoIn (reference.rack, impulse, 48000);
        EXPECT_EQ (afterReset.left, expected.left) << nameOf (type);
        EXPECT_EQ (afterReset.right, expected.right) << nameOf (type);
    }
}

TEST (BloomVerb, ImpulseGivesDifferentLeftAndRightTails)
{
    for (const auto type : { VerbRack::roomType, VerbRack::darkType })
    {
        BloomRack bloom;
        bloom.use (type, 0.5f, 10.0f, 0.5f);
        const auto out = runMonoIn (bloom.rack, impulse, 96000);

        double product = 0.0;
        for (std::size_t n = 0; n < out.left.size(); ++n)
            product += double (out.left[n]) * out.right[n];
        const auto left = energy (out.left, 0, out.left.size());
        const auto right = energy (out.right, 0, out.right.size());
        ASSERT_GT (left, 0.0) << nameOf (type);
        ASSERT_GT (right, 0.0) << nameOf (type);
        EXPECT_LT (std::abs (product / std::sqrt (left * right)), 0.5) << nameOf (type);
        EXPECT_NE (firstNonZero (out.left), firstNonZero (out.right)) << nameOf (type);
    }
}

TEST (BloomVerb, FirstArrivalsFollowTheLineDelaysAndThePreDelay)
{
    // The first non-zero sample of each output shows the pre-delay plus the delay of its earliest line
    // (with the rack's settings line 0 on the left, line 1 on the right), to the sample.
    // At 48 kHz, 250 ms is 12000 samples, within the 12484-sample buffer.
    struct Case
    {
        int32_t type;
        float size, preDelayMs;
    };
    const Case cases[] {
        { VerbRack::roomType, 0.0f, 20.0f },   // lines 18.3, 21.78 ms
        { VerbRack::roomType, 1.0f, 20.0f },   // lines 54.9, 65.34 ms
        { VerbRack::darkType, 0.0f, 20.0f },
        { VerbRack::darkType, 1.0f, 20.0f },
        { VerbRack::roomType, 0.0f, 250.0f },
        { VerbRack::darkType, 1.0f, 250.0f },
        { VerbRack::roomType, 0.5f, 0.5f },
    };
    const auto modDepth = 0.0008 * sampleRate;
    for (const auto& testCase : cases)
    {
        BloomRack bloom;
        bloom.use (testCase.type, testCase.size, testCase.preDelayMs, 0.5f);
        const auto out = runMonoIn (bloom.rack, impulse, 24000);

        const auto expected = expectedArrivals (testCase.preDelayMs * 0.001 * sampleRate, lineDelaysForSize (testCase.size), modDepth);
        EXPECT_EQ (firstNonZero (out.left), expected[0]) << nameOf (testCase.type) << ", size " << testCase.size << ", " << testCase.preDelayMs << " ms";
        EXPECT_EQ (firstNonZero (out.right), expected[1]) << nameOf (testCase.type) << ", size " << testCase.size << ", " << testCase.preDelayMs << " ms";
    }
}

TEST (BloomVerb, SettingsBeyondTheBuffersAreHeldWithinThem)
{
    // Settings handed over directly: a pre-delay past the 260 ms buffer stops at its end (12480 samples)
    // and one of 0 takes one sample; line delays below 4 samples take 4, and a modulation deeper than the
    // shortest line is held to 3 samples, so no read reaches past the newest sample round to the oldest.
    struct Case
    {
        const char* name;
        float preDelayMs;
        std::array<float, 4> lineDelayMs;
        float modDepthMs;
        double preDelay;                      // samples expected
        std::array<double, 4> lineDelays;     // samples expected
        double modDepth;                      // samples expected
    };
    const Case cases[] {
        { "pre-delay 400 ms", 400.0f, { 17.0f, 19.0f, 21.0f, 23.0f }, 0.0f, 12480.0, { 816.0, 912.0, 1008.0, 1104.0 }, 0.0 },
        { "pre-delay 0", 0.0f, { 17.0f, 19.0f, 21.0f, 23.0f }, 0.0f, 1.0, { 816.0, 912.0, 1008.0, 1104.0 }, 0.0 },
        { "line delays 0, modulation 0.8 ms", 5.0f, { 0.0f, 0.0f, 0.0f, 0.0f }, 0.8f, 240.0, { 4.0, 4.0, 4.0, 4.0 }, 3.0 },
    };
    for (const auto& testCase : cases)
    {
        BloomSettings settings;
        settings.dampingHz = 5000.0f;
        settings.inputHighPassHz = 120.0f;
        settings.inputLowPassHz = 15000.0f;
        settings.lineDelayMs = testCase.lineDelayMs;
        settings.feedbackGain = 0.5f;
        settings.modDepthMs = testCase.modDepthMs;
        settings.preDelayMs = testCase.preDelayMs;

        BloomVerb space;
        space.prepare (sampleRate);
        space.apply (settings);
        const auto out = runMonoIn (space, impulse, 14000);
        const auto expected = expectedArrivals (testCase.preDelay, testCase.lineDelays, testCase.modDepth);
        EXPECT_EQ (firstNonZero (out.left), expected[0]) << testCase.name;
        EXPECT_EQ (firstNonZero (out.right), expected[1]) << testCase.name;
    }
}

TEST (BloomVerb, TailDecaysAtTheRateOfTheLoopGain)
{
    // Every pass round the network multiplies the tail by the loop gain g = 10^(-3 M / T) (M the mean line
    // delay, T the reverb time), so the tail falls by 20 log10(g) / M dB per second: 60 dB in T. The slope
    // is read below 400 Hz, where the damping low-pass takes almost nothing; higher up it takes more each pass.
    struct Case
    {
        int32_t type;
        float size;
        double start, end;   // seconds after the impulse
    };
    const Case cases[] {
        { VerbRack::roomType, 0.0f, 0.1, 0.6 },    // T 0.4 s
        { VerbRack::roomType, 1.0f, 0.8, 3.5 },    // T 5.95 s
        { VerbRack::darkType, 0.0f, 0.1, 0.6 },    // T 0.52 s
        { VerbRack::darkType, 1.0f, 0.8, 3.5 },    // T 7.74 s
    };
    for (const auto& testCase : cases)
    {
        BloomRack bloom;
        bloom.use (testCase.type, testCase.size, 0.5f, 1.0f);
        const auto length = static_cast<std::size_t> (testCase.end * sampleRate);
        const auto out = runMonoIn (bloom.rack, impulse, length);
        const StereoSignal lowBand { lowPassed (out.left, 400.0), lowPassed (out.right, 400.0) };

        const auto meanDelay = meanSeconds (lineDelaysForSize (testCase.size));
        const auto loopGain = std::pow (10.0, -3.0 * meanDelay / reverbSecondsFor (testCase.type, testCase.size));
        const auto expected = 20.0 * std::log10 (loopGain) / meanDelay;
        const auto measured = channelDecayDbPerSecond (lowBand, static_cast<std::size_t> (testCase.start * sampleRate), length);
        EXPECT_NEAR (measured, expected, 0.05 * std::abs (expected)) << nameOf (testCase.type) << ", size " << testCase.size;
    }
}

TEST (BloomVerb, DarkKeepsLessTopEndThanRoom)
{
    // Share of the tail's energy above 5 kHz, for the same controls: the Dark loop corner (1400 to 4760 Hz)
    // and its 8 kHz input cut leave less there than the Room's (3300 to 14850 Hz, 15 kHz).
    for (const float size : { 0.0f, 0.5f, 1.0f })
    {
        for (const float damping : { 0.0f, 0.5f, 1.0f })
        {
            double share[2] {};
            for (const auto type : { VerbRack::roomType, VerbRack::darkType })
            {
                BloomRack bloom;
                bloom.use (type, size, 0.5f, damping);
                const auto out = runMonoIn (bloom.rack, noise (480, 1.0f), 24000);
                const StereoSignal high { highPassed (out.left, 5000.0), highPassed (out.right, 5000.0) };
                share[type - VerbRack::roomType] = channelEnergy (high, 0, 24000) / channelEnergy (out, 0, 24000);
            }
            EXPECT_LT (share[1], 0.5 * share[0]) << "size " << size << ", damping " << damping;
        }
    }
}

TEST (BloomVerb, LoopGainIsCappedSoTheTailAlwaysDies)
{
    // A loop gain above 0.985 is taken as 0.985 (one below -0.985 as -0.985): the tail then falls by 20 log10(0.985) / M dB per second
    // (M = 20 ms here, so 6.6 dB per second), where a gain of 1 or more would ring on or grow.
    for (const float requestedGain : { 0.985f, 1.0f, 1.5f, -4.0f })
    {
        BloomSettings settings;
        settings.dampingHz = 14000.0f;
        settings.inputHighPassHz = 120.0f;
        settings.inputLowPassHz = 15000.0f;
        settings.lineDelayMs = { 17.0f, 19.0f, 21.0f, 23.0f };
        settings.feedbackGain = requestedGain;
        settings.modDepthMs = 0.8f;
        settings.preDelayMs = 1.0f;

        BloomVerb space;
        space.prepare (sampleRate);
        space.apply (settings);
        const auto length = static_cast<std::size_t> (4 * sampleRate);
        const auto out = runMonoIn (space, noise (4800, 0.5f), length);
        const StereoSignal lowBand { lowPassed (out.left, 400.0), lowPassed (out.right, 400.0) };

        const auto second = static_cast<std::size_t> (sampleRate);
        for (std::size_t start = second; start + second < length; start += second)
            EXPECT_LT (channelEnergy (out, start + second, start + 2 * second), channelEnergy (out, start, start + second))
                << "gain " << requestedGain << ", second " << start / second;

        const auto expected = 20.0 * std::log10 (0.985) / 0.020;
        EXPECT_NEAR (channelDecayDbPerSecond (lowBand, second / 2, length), expected, 0.1 * std::abs (expected)) << "gain " << requestedGain;
    }
}

TEST (BloomVerb, EveryTypeDecaysAtItsLongestSettings)
{
    // Full-scale noise, then silence, at the largest size and brightest damping: each later second holds
    // less energy than the one before, and the output stays bounded.
    for (const auto type : { VerbRack::roomType, VerbRack::darkType })
    {
        BloomRack bloom;
        bloom.use (type, 1.0f, 250.0f, 1.0f);
        const auto second = static_cast<std::size_t> (sampleRate);
        const auto out = runMonoIn (bloom.rack, noise (second, 1.0f), 8 * second);

        for (std::size_t n = 0; n < out.left.size(); ++n)
            ASSERT_TRUE (std::isfinite (out.left[n]) && std::isfinite (out.right[n])) << nameOf (type) << ", sample " << n;
        for (std::size_t start = 2 * second; start + second < out.left.size(); start += second)
            EXPECT_LT (channelEnergy (out, start + second, start + 2 * second), channelEnergy (out, start, start + second))
                << nameOf (type) << ", second " << start / second;
        EXPECT_LT (channelEnergy (out, 7 * second, 8 * second), 1.0e-3 * channelEnergy (out, 2 * second, 3 * second)) << nameOf (type);
    }
}
