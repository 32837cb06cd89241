#include "dsp/delay/ThrowDelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr double pi = 3.14159265358979323846;

// Small enough that the output saturation is linear to well below the test tolerances.
constexpr float smallLevel = 1.0e-3f;

struct Stereo
{
    std::vector<float> left, right;
};

ThrowDelay::CharacterSettings character (float charTone, float charSat, float charAmount, float escape)
{
    ThrowDelay::CharacterSettings settings;
    settings.charTone = charTone;
    settings.charSat = charSat;
    settings.charAmount = charAmount;
    settings.escape = escape;
    return settings;
}

// Brightest loop, no wobble: the plainest echo.
const ThrowDelay::CharacterSettings plain = character (100.0f, 0.0f, 0.0f, 0.0f);

Stereo run (ThrowDelay& delay, const std::vector<float>& input)
{
    Stereo out { std::vector<float> (input.size()), std::vector<float> (input.size()) };
    for (size_t i = 0; i < input.size(); ++i)
        delay.process (input[i], out.left[i], out.right[i]);
    return out;
}

std::vector<float> impulse (size_t length, float level)
{
    std::vector<float> input (length, 0.0f);
    input[0] = level;
    return input;
}

/** Full-scale white noise from the 32-bit linear congruential generator. */
std::vector<float> noise (size_t length, float level)
{
    std::vector<float> input (length);
    uint32_t seed = 12345;
    for (auto& sample : input)
    {
        seed = seed * 1664525u + 1013904223u;
        sample = level * (float) ((int32_t) seed * (1.0 / 2147483648.0));
    }
    return input;
}

Stereo impulseResponse (float timeMs, size_t length, float level = smallLevel,
                        float feedbackAmount = 0.0f, const ThrowDelay::CharacterSettings& settings = plain)
{
    ThrowDelay delay;
    delay.prepare (sampleRate);
    delay.setParams (timeMs, feedbackAmount, settings);
    return run (delay, impulse (length, level));
}

double energy (const std::vector<float>& signal, size_t begin, size_t end)
{
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i)
        sum += (double) signal[i] * signal[i];
    return sum;
}

float peak (const std::vector<float>& signal, size_t begin, size_t end)
{
    float result = 0.0f;
    for (size_t i = begin; i < end; ++i)
        result = std::max (result, std::abs (signal[i]));
    return result;
}

/** Energy-weighted arrival time of the echo around its peak. */
double arrival (const std::vector<float>& signal)
{
    const auto top = (size_t) (std::max_element (signal.begin(), signal.end(),
                                                 [] (float a, float b) { return std::abs (a) < std::abs (b); })
                               - signal.begin());
    double weighted = 0.0, total = 0.0;
    for (size_t i = top - 4; i <= top + 12; ++i)
    {
        weighted += (double) i * signal[i] * signal[i];
        total += (double) signal[i] * signal[i];
    }
    return weighted / total;
}
} // namespace

TEST (ThrowDelay, ReadsFractionalTimesBetweenNeighbouringSamplesAndNeverCloserThanEight)
{
    // 380 ms is exactly 16758 samples: the echo of an integer delay is the reference shape.
    constexpr size_t referenceDelay = 16758, window = 300;
    const auto reference = impulseResponse (380.0f, referenceDelay + window).left;

    struct Case { float timeMs; double delaySamples; };
    const Case cases[] = {
        { 375.0f, 16537.5 },     // halfway between samples 16537 and 16538 back
        { 10.05f, 443.205 },
        { 0.1f, 8.0 },           // 4.41 samples asked for, held at 8
        { 4000.0f, 176400.0 },   // the longest time the rack sends
    };

    for (const auto& c : cases)
    {
        const auto whole = (size_t) c.delaySamples;
        const auto fraction = (float) (c.delaySamples - (double) whole);
        const auto response = impulseResponse (c.timeMs, whole + window);

        EXPECT_EQ (peak (response.left, 0, whole), 0.0f) << c.timeMs << " ms: nothing before the echo";

        for (size_t k = 0; k < window; ++k)
        {
            const auto earlier = k > 0 ? reference[referenceDelay + k - 1] : 0.0f;
            const auto expected = (1.0f - fraction) * reference[referenceDelay + k] + fraction * earlier;
            ASSERT_NEAR (response.left[whole + k], expected, 1.0e-4f * smallLevel) << c.timeMs << " ms, sample " << k;
            ASSERT_EQ (response.right[whole + k], response.left[whole + k]) << c.timeMs << " ms, sample " << k;
        }
    }
}

TEST (ThrowDelay, FeedbackZeroGivesOneRepeatAndTheLoopGainStaysBelowNineTenthsAtEveryLevel)
{
    constexpr size_t period = 4410;     // 100 ms
    constexpr size_t passes = 8;

    for (const float level : { 1.0e-3f, 1.0f, 1000.0f })
    {
        const auto single = impulseResponse (100.0f, period * (passes + 1), level, 0.0f).left;
        EXPECT_GT (energy (single, period, 2 * period), 0.0) << level;
        EXPECT_LE (energy (single, 2 * period, single.size()), 1.0e-12 * energy (single, period, 2 * period)) << level;

        // Asking for more than the 0.9 ceiling: every pass through tanh(y x 0.9) and the two
        // filters keeps at most 0.81 of the energy, so pass k holds at most 0.81^(k-1) of the
        // impulse's. From the second pass on the lines carry only tanh values, below 1, which
        // the low-pass keeps below 1 and the low cut at most doubles.
        const auto looped = impulseResponse (100.0f, period * (passes + 1), level, 0.95f).left;
        const double impulseEnergy = (double) level * level;
        for (size_t pass = 1; pass <= passes; ++pass)
        {
            const auto begin = pass * period, end = (pass + 1) * period;
            EXPECT_GT (energy (looped, begin, end), 0.0) << level << ", pass " << pass;
            EXPECT_LE (energy (looped, begin, end), std::pow (0.81, pass - 1) * impulseEnergy * (1.0 + 1.0e-5)) << level << ", pass " << pass;
            if (pass > 1)
            {
                EXPECT_LE (peak (looped, begin, end), 2.0f) << level << ", pass " << pass;
            }
        }
    }
}

TEST (ThrowDelay, ChannelsAreIdenticalWithoutEscapeAndDriftByUpToThreeTenthsOfTheWobble)
{
    // A 500 Hz sine for one full 0.35 Hz wobble cycle. The channels' read positions differ by
    // 0.3 x the wobble, so |L - R| over the largest step of L estimates that difference in samples.
    constexpr size_t length = 150000, settled = 8000;
    std::vector<float> input (length);
    for (size_t i = 0; i < length; ++i)
        input[i] = 0.1f * (float) std::sin (2.0 * pi * 500.0 * (double) i / sampleRate);

    // Without escape the channels stay identical even through the cross-fed loop; the drift is
    // measured on a single repeat.
    struct Case { float escape; float feedbackAmount; };
    const Case cases[] = { { 0.0f, 0.6f }, { 50.0f, 0.0f }, { 100.0f, 0.0f } };

    for (const auto [escape, feedbackAmount] : cases)
    {
        ThrowDelay delay;
        delay.prepare (sampleRate);
        delay.setParams (100.0f, feedbackAmount, character (65.0f, 30.0f, 20.0f, escape));
        const auto out = run (delay, input);

        float largestDifference = 0.0f, largestStep = 0.0f;
        for (size_t i = settled; i + 1 < length; ++i)
        {
            largestDifference = std::max (largestDifference, std::abs (out.left[i] - out.right[i]));
            largestStep = std::max (largestStep, std::abs (out.left[i + 1] - out.left[i]));
        }

        const double modDepth = escape / 100.0 * 0.00003 * sampleRate;
        if (escape == 0.0f)
            EXPECT_EQ (largestDifference, 0.0f);
        else
            EXPECT_NEAR (largestDifference / largestStep, 0.3 * modDepth, 0.03 * 0.3 * modDepth) << escape;
    }
}

TEST (ThrowDelay, StaysBoundedUnderAMinuteOfFullScaleInputAtTheFeedbackCeilingAndThenDiesAway)
{
    constexpr size_t minute = 60 * 44100, tail = 5 * 44100;
    auto input = noise (minute + tail, 1.0f);
    std::fill (input.begin() + minute, input.end(), 0.0f);

    ThrowDelay delay;
    delay.prepare (sampleRate);
    delay.setParams (20.0f, 0.9f, character (100.0f, 0.0f, 0.0f, 100.0f));
    const auto out = run (delay, input);

    // A line holds at most |in| + 1, the low-pass keeps within that and the low cut at most doubles it.
    for (const auto* channel : { &out.left, &out.right })
    {
        for (size_t i = 0; i < minute; ++i)
            ASSERT_TRUE (std::isfinite ((*channel)[i]) && std::abs ((*channel)[i]) <= 4.0f) << i;

        EXPECT_GT (peak (*channel, minute - 44100, minute), 0.1f);
        EXPECT_LT (peak (*channel, minute + tail - 44100, minute + tail), 1.0e-6f);
    }
}

TEST (ThrowDelay, FeedbackAmountsOutsideTheRangeActAsItsLimits)
{
    struct Case { float requested; float limit; };
    const Case cases[] = { { 0.95f, 0.9f }, { 5.0f, 0.9f }, { -0.5f, 0.0f } };

    const auto input = noise (2 * 44100, 1.0f);
    const auto runWith = [&] (float feedbackAmount)
    {
        ThrowDelay delay;
        delay.prepare (sampleRate);
        delay.setParams (50.0f, feedbackAmount, ThrowDelay::CharacterSettings {});
        return run (delay, input);
    };

    for (const auto& c : cases)
    {
        const auto requested = runWith (c.requested);
        const auto limited = runWith (c.limit);
        EXPECT_EQ (requested.left, limited.left) << c.requested;
        EXPECT_EQ (requested.right, limited.right) << c.requested;
    }
}

TEST (ThrowDelay, SaturatesTheOutputWithDriveAndMixFromSaturateAndCharacter)
{
    // With feedback 0 the signal before the saturation is linear in the input: a quiet run gives
    // its shape, and a loud run must equal o + satMix x (tanh(o x drive) / drive - o) on it.
    struct Case { float charSat; float charAmount; float drive; float satMix; };
    const Case cases[] = {
        { 0.0f, 0.0f, 1.45f, 0.72f },      // always some saturation
        { 0.0f, 100.0f, 1.45f, 0.72f },
        { 30.0f, 20.0f, 1.54f, 0.864f },   // the parameters' defaults
        { 100.0f, 100.0f, 2.95f, 1.0f },
    };

    constexpr size_t delaySamples = 4410, window = 64;
    constexpr float quiet = 1.0e-5f, loud = 3.0f;

    for (const auto& c : cases)
    {
        const auto settings = character (100.0f, c.charSat, c.charAmount, 0.0f);
        const auto linear = impulseResponse (100.0f, delaySamples + window, quiet, 0.0f, settings).left;
        const auto saturated = impulseResponse (100.0f, delaySamples + window, loud, 0.0f, settings).left;

        float largestInput = 0.0f;
        for (size_t i = delaySamples; i < delaySamples + window; ++i)
        {
            const float o = linear[i] * (loud / quiet);
            const float expected = o + c.satMix * (std::tanh (o * c.drive) / c.drive - o);
            EXPECT_NEAR (saturated[i], expected, 2.0e-4f * std::max (1.0f, std::abs (o))) << c.charSat << " / " << c.charAmount << ", sample " << i;
            largestInput = std::max (largestInput, std::abs (o));
        }
        EXPECT_GT (largestInput, 1.5f);    // the curve is tested well into its bend
    }
}

TEST (ThrowDelay, ToneLowPassRunsFromThreeToElevenKilohertzAheadOfA130HertzLowCut)
{
    // Steady-state sine gain of the echo against the two one-poles y += (x - y) x c,
    // c = 1 - exp(-2 pi f / sampleRate): low-pass c / (1 - (1 - c) z^-1), low cut 1 - that.
    const auto onePole = [] (double corner, double frequency)
    {
        const double c = 1.0 - std::exp (-2.0 * pi * corner / sampleRate);
        const auto z = std::polar (1.0, -2.0 * pi * frequency / sampleRate);
        return c / (1.0 - (1.0 - c) * z);
    };

    struct Case { float charTone; double frequency; };
    const Case cases[] = {
        { 0.0f, 3000.0 }, { 0.0f, 6000.0 }, { 100.0f, 11000.0 }, { 50.0f, 7000.0 }, { 50.0f, 130.0 }, { 50.0f, 65.0 },
    };

    constexpr size_t length = 44100, settled = 8000;

    for (const auto& c : cases)
    {
        std::vector<float> input (length);
        for (size_t i = 0; i < length; ++i)
            input[i] = smallLevel * (float) std::sin (2.0 * pi * c.frequency * (double) i / sampleRate);

        ThrowDelay delay;
        delay.prepare (sampleRate);
        delay.setParams (20.0f, 0.0f, character (c.charTone, 0.0f, 0.0f, 0.0f));
        const auto out = run (delay, input);

        const double corner = 3000.0 + 8000.0 * c.charTone / 100.0;
        const auto lowPass = onePole (corner, c.frequency);
        const double expected = std::abs (lowPass * (1.0 - onePole (130.0, c.frequency)));
        const double measured = std::sqrt (energy (out.left, settled, length) / energy (input, settled - 882, length - 882));
        EXPECT_NEAR (measured, expected, 0.01 * expected) << c.charTone << " at " << c.frequency << " Hz";
    }
}

TEST (ThrowDelay, TimeChangesGlideWithAnEightyMillisecondConstantWhileAResetJumpsStraightThere)
{
    // An impulse sent as the time moves from 100 to 110 ms arrives where the read position meets
    // it: n = delay(n), with delay(n) = 4851 - 441 x exp(-(n + 1) / (0.08 x sampleRate)).
    constexpr size_t length = 6000;
    const double staticArrival = arrival (impulseResponse (100.0f, length).left) - 4410.0;   // the filters' own lag

    double meeting = 0.0;
    for (double n = 4400.0; n < 4851.0; n += 0.01)
        if (n >= 4851.0 - 441.0 * std::exp (-(n + 1.0) / (0.08 * sampleRate)))
        {
            meeting = n;
            break;
        }

    ThrowDelay delay;
    delay.prepare (sampleRate);
    delay.setParams (100.0f, 0.0f, plain);
    delay.setParams (110.0f, 0.0f, plain);
    EXPECT_NEAR (arrival (run (delay, impulse (length, smallLevel)).left), meeting + staticArrival, 0.5);

    // A reset in the middle of a ringing loop leaves exact silence, and the next time is taken at once.
    delay.setParams (110.0f, 0.8f, plain);
    run (delay, noise (length, 1.0f));
    delay.reset();
    const auto cleared = run (delay, std::vector<float> (length, 0.0f));
    EXPECT_EQ (peak (cleared.left, 0, length), 0.0f);
    EXPECT_EQ (peak (cleared.right, 0, length), 0.0f);
    delay.reset();
    delay.setParams (110.0f, 0.0f, plain);
    EXPECT_NEAR (arrival (run (delay, impulse (length, smallLevel)).left), 4851.0 + staticArrival, 1.0e-3);
}

TEST (ThrowDelay, AGlideSettlesExactlyOnTheNewTime)
{
    // From 375 ms to the longest 4000 ms: three seconds later the echo has the exact shape of a
    // fresh 4000 ms delay, 176400 samples back.
    constexpr size_t settle = 3 * 44100, length = 176400 + 64;

    ThrowDelay fresh;
    fresh.prepare (sampleRate);
    fresh.setParams (4000.0f, 0.0f, plain);
    const auto expected = run (fresh, impulse (length, smallLevel)).left;

    ThrowDelay gliding;
    gliding.prepare (sampleRate);
    gliding.setParams (375.0f, 0.0f, plain);
    gliding.setParams (4000.0f, 0.0f, plain);
    run (gliding, std::vector<float> (settle, 0.0f));
    const auto settled = run (gliding, impulse (length, smallLevel)).left;

    for (size_t i = 176400 - 8; i < length; ++i)
        ASSERT_NEAR (settled[i], expected[i], 1.0e-5f * smallLevel) << i;
}
