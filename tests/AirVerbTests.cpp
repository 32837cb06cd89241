#include "dsp/reverb/AirSpace.h"
#include "dsp/reverb/AirVerb.h"

#include "tests/VerbTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

using namespace VerbTestKit;

namespace
{
std::size_t seconds (double time)
{
    return static_cast<std::size_t> (time * sampleRate);
}

/** White noise from the air tests' own seed. */
std::vector<float> noise (std::size_t length, float amplitude)
{
    return whiteNoise (length, amplitude, 777u);
}

/** Constant-peak band-pass biquad (RBJ cookbook): H(s) = (s / Q) / (s^2 + s / Q + 1), bilinear-transformed at f0. */
class BandPass
{
public:
    BandPass (double centreHz, double q)
    {
        const auto w0 = twoPi * centreHz / sampleRate;
        const auto alpha = std::sin (w0) / (2.0 * q);
        const auto a0 = 1.0 + alpha;
        b0 = alpha / a0;
        b2 = -alpha / a0;
        a1 = -2.0 * std::cos (w0) / a0;
        a2 = (1.0 - alpha) / a0;
    }

    /** y[n] = b0 x[n] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2] */
    double process (double x)
    {
        const auto y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    double b0 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

/** Reverb time of an impulse response in the band around `centreHz`: the slope of the band's energy
    in dB over time (least squares over 50 ms frames from 0.25 s to `fitEnd`), expressed as the time
    for a 60 dB fall. */
double bandDecaySeconds (const StereoSignal& response, double centreHz, double fitEnd)
{
    BandPass left (centreHz, 2.0);
    BandPass right (centreHz, 2.0);
    const auto frame = seconds (0.05);

    double sumT = 0.0, sumY = 0.0, sumTT = 0.0, sumTY = 0.0;
    int count = 0;
    double frameEnergy = 0.0;
    for (std::size_t n = 0; n < response.left.size(); ++n)
    {
        const auto l = left.process (response.left[n]);
        const auto r = right.process (response.right[n]);
        frameEnergy += l * l + r * r;
        if ((n + 1) % frame != 0)
            continue;

        const auto t = (static_cast<double> (n + 1) - 0.5 * static_cast<double> (frame)) / sampleRate;
        if (t >= 0.25 && t <= fitEnd)
        {
            const auto y = 10.0 * std::log10 (frameEnergy + 1.0e-30);
            sumT += t;
            sumY += y;
            sumTT += t * t;
            sumTY += t * y;
            ++count;
        }
        frameEnergy = 0.0;
    }

    const auto slopeDbPerSecond = (count * sumTY - sumT * sumY) / (count * sumTT - sumT * sumT);
    return -60.0 / slopeDbPerSecond;
}

/** Mean over 20 ms windows of the kurtosis m4 / m2^2 (3 for Gaussian noise, large for sparse peaks). */
double meanKurtosis (const std::vector<float>& signal, std::size_t begin, std::size_t end)
{
    const auto window = seconds (0.02);
    double sum = 0.0;
    int windows = 0;
    for (auto start = begin; start + window <= end; start += window)
    {
        double m2 = 0.0, m4 = 0.0;
        for (auto n = start; n < start + window; ++n)
        {
            const auto square = double (signal[n]) * signal[n];
            m2 += square;
            m4 += square * square;
        }
        m2 /= static_cast<double> (window);
        m4 /= static_cast<double> (window);
        sum += m4 / (m2 * m2);
        ++windows;
    }
    return sum / windows;
}

AirVerb preparedVerb (float roomSize, float decay, float damping, float preDelayMs)
{
    AirVerb verb;
    verb.prepare (sampleRate);
    verb.setParams (roomSize, decay, damping, preDelayMs);
    return verb;
}

/** Magnitude of the one-pole high-pass y = x - l, l += (x - l) c, at `frequency`:
    H(z) = (1 - c)(1 - z^-1) / (1 - (1 - c) z^-1). */
double onePoleHighPassMagnitude (double cornerHz, double frequency)
{
    const auto c = 1.0 - std::exp (-twoPi * cornerHz / sampleRate);
    const auto z1 = std::polar (1.0, -twoPi * frequency / sampleRate);
    return std::abs ((1.0 - c) * (1.0 - z1) / (1.0 - (1.0 - c) * z1));
}

double decibels (double energyRatio)
{
    return 10.0 * std::log10 (energyRatio);
}
} // namespace

//==============================================================================
TEST (AirVerb, SilenceStaysExactlySilentFreshAndAfterReset)
{
    auto verb = preparedVerb (0.8f, 1.0f, 0.6f, 30.0f);
    const auto fresh = runMonoIn (verb, {}, seconds (1.0));
    EXPECT_EQ (firstNonZero (fresh), fresh.left.size()) << "a freshly prepared hall made sound from silence";

    runMonoIn (verb, noise (seconds (0.5), 0.8f), seconds (1.0));
    verb.reset();
    const auto afterReset = runMonoIn (verb, {}, seconds (2.0));
    EXPECT_EQ (firstNonZero (afterReset), afterReset.left.size()) << "the tail survived reset()";
}

TEST (AirVerb, ImpulseGivesDenseDecorrelatedTails)
{
    auto verb = preparedVerb (0.5f, 0.5f, 0.6f, 10.0f);
    const auto response = runMonoIn (verb, { 1.0f }, seconds (1.5));

    double leftEnergy = 0.0, rightEnergy = 0.0, cross = 0.0;
    for (auto n = seconds (0.05); n < response.left.size(); ++n)
    {
        leftEnergy += double (response.left[n]) * response.left[n];
        rightEnergy += double (response.right[n]) * response.right[n];
        cross += double (response.left[n]) * response.right[n];
    }

    ASSERT_GT (leftEnergy, 0.0);
    ASSERT_GT (rightEnergy, 0.0);
    EXPECT_LT (std::abs (cross) / std::sqrt (leftEnergy * rightEnergy), 0.2) << "left and right tails are alike";
    EXPECT_NEAR (decibels (leftEnergy / rightEnergy), 0.0, 3.0) << "one side carries most of the tail";

    // After 0.4 s the feedback matrix has mixed the echoes into noise: the kurtosis of short windows is
    // near a Gaussian's 3 (separate recirculating echoes would still stand out as sparse peaks)
    for (const auto* side : { &response.left, &response.right })
        EXPECT_LT (meanKurtosis (*side, seconds (0.4), seconds (0.8)), 3.5);
}

TEST (AirVerb, ReverbTimeFollowsDecay)
{
    // Damping 10/13 gives the top end the body's reverb time ((0.65 x 10/13 + 0.5) T = T), so the band
    // decays at T whatever the crossover; the tank low cut sits at its 20 Hz minimum, where its small
    // loss per pass (about 0.01 dB) hardly shortens even the longest tail.
    for (const auto decay : { 0.0f, 0.5f, 1.0f })
    {
        const auto expectedSeconds = 1.2 * std::pow (12.5, static_cast<double> (decay));
        auto verb = preparedVerb (0.5f, decay, 10.0f / 13.0f, 0.0f);
        verb.setTankLowCut (20.0f);
        const auto fitEnd = std::min (0.25 + 0.5 * expectedSeconds, 6.0);
        const auto response = runMonoIn (verb, { 1.0f }, seconds (fitEnd + 0.1));

        const auto measured = bandDecaySeconds (response, 2000.0, fitEnd);
        EXPECT_GT (measured, 0.9 * expectedSeconds) << "decay " << decay;
        EXPECT_LT (measured, 1.05 * expectedSeconds) << "decay " << decay;
    }
}

TEST (AirVerb, DampingSetsHowLongTheTopEndRings)
{
    // Damping 0: the band above the 2.5 kHz crossover has half the body's reverb time.
    // Damping 1: the crossover moves to 9 kHz and the top end rings 1.15 times as long as the body.
    struct Case
    {
        float damping;
        double lowestRatio, highestRatio;   // reverb time at 6 kHz over reverb time at 800 Hz
    };
    for (const auto& testCase : { Case { 0.0f, 0.45, 0.8 }, Case { 1.0f, 0.9, 1.2 } })
    {
        auto verb = preparedVerb (0.5f, 0.5f, testCase.damping, 0.0f);
        verb.setTankLowCut (20.0f);
        const auto response = runMonoIn (verb, { 1.0f }, seconds (2.6));

        const auto ratio = bandDecaySeconds (response, 6000.0, 2.5) / bandDecaySeconds (response, 800.0, 2.5);
        EXPECT_GT (ratio, testCase.lowestRatio) << "damping " << testCase.damping;
        EXPECT_LT (ratio, testCase.highestRatio) << "damping " << testCase.damping;
    }
}

TEST (AirVerb, PreDelayPlacesTheFirstArrival)
{
    // Whole samples of pre-delay at 48 kHz: trunc(ms x 48), but 1 below 2.
    struct Case
    {
        float preDelayMs;
        std::size_t delaySamples;
    };
    const Case cases[] { { 0.0f, 1 }, { 0.02f, 1 }, { 1.0f, 48 }, { 20.0f, 960 }, { 100.0f, 4800 }, { 250.0f, 12000 }, { 400.0f, 12000 } };

    auto reference = preparedVerb (0.5f, 0.5f, 0.6f, 0.0f);
    const auto referenceArrival = firstNonZero (runMonoIn (reference, { 1.0f }, seconds (0.5)));
    ASSERT_LT (referenceArrival, seconds (0.5));

    for (const auto& testCase : cases)
    {
        auto verb = preparedVerb (0.5f, 0.5f, 0.6f, testCase.preDelayMs);
        const auto arrival = firstNonZero (runMonoIn (verb, { 1.0f }, seconds (0.8)));

        // The line modulation moves the first arrival by a few samples over a quarter of a second
        const auto shift = static_cast<double> (arrival) - static_cast<double> (referenceArrival);
        EXPECT_NEAR (shift, static_cast<double> (testCase.delaySamples - 1), 8.0) << testCase.preDelayMs << " ms";
    }
}

TEST (AirVerb, BoundedAndDecayingAtItsLargestSettings)
{
    // Decay beyond 1.3 counts as 1.3 (a 32 s reverb time)
    auto limited = preparedVerb (1.0f, 1.3f, 1.0f, 250.0f);
    auto beyond = preparedVerb (1.0f, 2.0f, 1.0f, 250.0f);
    const auto burst = noise (seconds (0.5), 1.0f);
    const auto beyondResponse = runMonoIn (beyond, burst, seconds (1.0));
    const auto response = runMonoIn (limited, burst, seconds (8.5));
    EXPECT_TRUE (std::equal (beyondResponse.left.begin(), beyondResponse.left.end(), response.left.begin()));
    EXPECT_TRUE (std::equal (beyondResponse.right.begin(), beyondResponse.right.end(), response.right.begin()));

    auto peak = 0.0f;
    for (std::size_t n = 0; n < response.left.size(); ++n)
    {
        ASSERT_TRUE (std::isfinite (response.left[n]) && std::isfinite (response.right[n])) << "sample " << n;
        peak = std::max ({ peak, std::abs (response.left[n]), std::abs (response.right[n]) });
    }
    EXPECT_LT (peak, 4.0f);

    // After the burst every two seconds hold less energy than the two before
    auto previous = energy (response, seconds (0.5), seconds (2.5));
    for (double start = 2.5; start + 2.0 <= 8.5; start += 2.0)
    {
        const auto current = energy (response, seconds (start), seconds (start + 2.0));
        EXPECT_LT (current, previous) << "from " << start << " s";
        previous = current;
    }
    EXPECT_LT (decibels (previous / energy (response, seconds (0.5), seconds (2.5))), -8.0);
}

//==============================================================================
TEST (AirSpace, InputLowCutAttenuatesAsTheOnePolePairSays)
{
    // The hall behind its input filter is linear, so the level of a sine with the 240 Hz low cut,
    // against the same hall with the cut bypassed (coefficient 0), is the response of two one-pole
    // high-pass stages at 240 Hz: about -27.6 dB at 50 Hz and -0.1 dB at 2 kHz.
    AirSettings settings;
    settings.roomSize = 0.3f;
    settings.decay = 0.2f;
    settings.damping = 0.5f;
    settings.preDelayMs = 1.0f;
    settings.inputLowCutHz = 240.0f;

    for (const auto frequency : { 50.0, 2000.0 })
    {
        AirSpace space;
        space.prepare (sampleRate);
        space.apply (settings);

        auto bypassed = preparedVerb (settings.roomSize, settings.decay, settings.damping, settings.preDelayMs);
        bypassed.inputLowCutCoef = 0.0f;

        const auto input = sine (frequency, 0.5f, seconds (3.0));
        const auto cut = runMonoIn (space, input, input.size());
        const auto open = runMonoIn (bypassed, input, input.size());

        const auto measuredDb = decibels (energy (cut, seconds (1.5), input.size()) / energy (open, seconds (1.5), input.size()));
        const auto expectedDb = 40.0 * std::log10 (onePoleHighPassMagnitude (240.0, frequency));
        EXPECT_NEAR (measuredDb, expectedDb, 0.5) << frequency << " Hz";
        if (frequency > 1000.0)
            EXPECT_GT (measuredDb, -0.5) << "the low cut reaches into the mids";
        else
            EXPECT_LT (measuredDb, -25.0) << "the low cut lets the rumble through";
    }
}

TEST (AirSpace, HandsTheRackSettingsToTheHall)
{
    // Records as the rack builds them: size s, decay 0.8 s + 0.1, damping, pre-delay, the 240 Hz low cut
    const AirSettings cases[] {
        { 0.0f, 0.1f, 0.0f, 0.5f, 240.0f },
        { 0.55f, 0.54f, 0.55f, 60.0f, 240.0f },
        { 1.0f, 0.9f, 1.0f, 250.0f, 240.0f },
    };

    for (const auto& settings : cases)
    {
        AirSpace space;
        space.prepare (sampleRate);
        space.apply (settings);

        auto verb = preparedVerb (settings.roomSize, settings.decay, settings.damping, settings.preDelayMs);
        verb.setInputLowCut (settings.inputLowCutHz);

        const auto burst = noise (seconds (0.1), 0.5f);
        const auto fromSpace = runMonoIn (space, burst, seconds (1.0));
        const auto fromVerb = runMonoIn (verb, burst, seconds (1.0));
        EXPECT_EQ (fromSpace.left, fromVerb.left) << "size " << settings.roomSize;
        EXPECT_EQ (fromSpace.right, fromVerb.right) << "size " << settings.roomSize;

        space.reset();
        const auto afterReset = runMonoIn (space, {}, seconds (0.5));
        EXPECT_EQ (firstNonZero (afterReset), afterReset.left.size()) << "size " << settings.roomSize;
    }
}
