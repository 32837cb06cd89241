#include "dsp/character/CharacterRack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

struct Knobs
{
    float amount, age, wow, sat, tone;
};

struct StereoSignal
{
    std::vector<float> left, right;
};

CharacterRack preparedRack (double sampleRate, Knobs knobs, uint64_t seed = CharacterRack::kDefaultSeed)
{
    CharacterRack rack;
    rack.setSeed (seed);
    rack.prepare (sampleRate);
    rack.setParams (knobs.amount, knobs.age, knobs.wow, knobs.sat, knobs.tone);
    return rack;
}

/** Runs a stereo input through the rack. */
StereoSignal run (CharacterRack& rack, const std::vector<float>& left, const std::vector<float>& right)
{
    StereoSignal out { left, right };
    for (size_t n = 0; n < left.size(); ++n)
        rack.process (out.left[n], out.right[n]);
    return out;
}

/** Runs the same mono input through both channels. */
StereoSignal run (CharacterRack& rack, const std::vector<float>& input)
{
    return run (rack, input, input);
}

/** One-pole coefficient of a corner frequency, c = 1 - exp(-2 pi f / fs). */
double cornerCoefficient (double hz, double sampleRate)
{
    return 1.0 - std::exp (-2.0 * pi * hz / sampleRate);
}

/** Response of y += (x - y) c at angular frequency w: c / (1 - (1 - c) e^-jw). */
std::complex<double> onePoleResponse (double coefficient, double w)
{
    return coefficient / (1.0 - (1.0 - coefficient) * std::polar (1.0, -w));
}

/** Undoes y += (x - y) c, giving back x. */
std::vector<double> undoOnePole (const std::vector<double>& y, double coefficient)
{
    std::vector<double> x (y.size());
    double previous = 0.0;
    for (size_t n = 0; n < y.size(); ++n)
    {
        x[n] = (y[n] - (1.0 - coefficient) * previous) / coefficient;
        previous = y[n];
    }
    return x;
}

// With the same input on both channels and no wow, both channels carry the same signal s and the
// hiss h enters as left = tone(s + h), right = tone(s + 0.9 h). Everything after the saturator is
// linear, so the two parts separate exactly.

/** tone(s): 10 right - 9 left. */
std::vector<double> signalPart (const StereoSignal& out)
{
    std::vector<double> part (out.left.size());
    for (size_t n = 0; n < part.size(); ++n)
        part[n] = 10.0 * out.right[n] - 9.0 * (double) out.left[n];
    return part;
}

/** tone(h): 10 (left - right). */
std::vector<double> hissPart (const StereoSignal& out)
{
    std::vector<double> part (out.left.size());
    for (size_t n = 0; n < part.size(); ++n)
        part[n] = 10.0 * ((double) out.left[n] - out.right[n]);
    return part;
}

double rms (const std::vector<double>& x, size_t begin, size_t end)
{
    double sum = 0.0;
    for (size_t n = begin; n < end; ++n)
        sum += x[n] * x[n];
    return std::sqrt (sum / (double) (end - begin));
}

/** The recurrence written out: state = (state a + 11) mod 2^48, value = bits 16..47. */
uint32_t referenceStep (uint64_t& state)
{
    const uint64_t mask = (uint64_t { 1 } << 48) - 1;
    state = (state * 0x5DEECE66DULL + 11) & mask;
    return (uint32_t) (state >> 16);
}
}

//==============================================================================
TEST (CharacterRack, GeneratorFollowsTheDrand48Recurrence)
{
    const uint64_t seeds[] = { CharacterRack::kDefaultSeed, 0x47D058, 0, 0xFFFFFFFFFFFF };

    for (auto seed : seeds)
    {
        CharacterRack rack;
        if (seed != CharacterRack::kDefaultSeed)
            rack.setSeed (seed);
        rack.prepare (48000.0);

        uint64_t state = seed;
        unsigned short libcState[3] = { (unsigned short) (seed & 0xFFFF),
                                        (unsigned short) ((seed >> 16) & 0xFFFF),
                                        (unsigned short) ((seed >> 32) & 0xFFFF) };
        for (int i = 0; i < 16; ++i)
        {
            const uint32_t bits = referenceStep (state);
            EXPECT_EQ (bits, (uint32_t) jrand48 (libcState)) << "seed " << seed << " step " << i;
            EXPECT_EQ (rack.nextUniform(), (float) (bits / 4294967296.0)) << "seed " << seed << " step " << i;
        }

        const uint32_t bits = referenceStep (state);
        EXPECT_EQ (rack.nextBipolar(), 2.0f * (float) (bits / 4294967296.0) - 1.0f) << "seed " << seed;
    }

    CharacterRack defaultRack;
    defaultRack.prepare (48000.0);
    EXPECT_EQ (defaultRack.getSeed(), 0x47D057u);
}

TEST (CharacterRack, GeneratorStaysBelowOne)
{
    // A seed whose next state has all of bits 16..47 set: (top - 11) times the inverse of the multiplier.
    const uint64_t mask = (uint64_t { 1 } << 48) - 1;
    const uint64_t multiplier = 0x5DEECE66DULL;
    uint64_t inverse = multiplier;
    for (int i = 0; i < 5; ++i)
        inverse *= 2 - multiplier * inverse;
    const uint64_t top = 0xFFFFFFFF0000ULL;
    const uint64_t seed = ((top - 11) * inverse) & mask;
    ASSERT_EQ ((seed * multiplier + 11) & mask, top);

    auto rack = preparedRack (48000.0, { 0, 0, 0, 0, 0 }, seed);
    const float value = rack.nextUniform();
    EXPECT_LT (value, 1.0f);
    EXPECT_GE (value, 0.9999999f);

    rack.reset();
    EXPECT_LT (rack.nextBipolar(), 1.0f);
}

//==============================================================================
TEST (CharacterRack, CharacterZeroDelaysTwentyFourMillisecondsThroughASixteenKilohertzLowPass)
{
    // The other knobs at their extremes must do nothing while Character is 0.
    const double sampleRate = 44100.0;
    auto rack = preparedRack (sampleRate, { 0, 100, 100, 100, 0 });

    const size_t spacing = 11025;  // an impulse every 250 ms, across several wow cycles
    const size_t impulses = 16;
    std::vector<float> input (spacing * impulses, 0.0f);
    for (size_t k = 0; k < impulses; ++k)
        input[k * spacing] = 1.0f;

    const auto out = run (rack, input);

    // Linear interpolation keeps the centroid at the fractional delay; the one-pole adds (1 - c) / c.
    const double coefficient = cornerCoefficient (16000.0, sampleRate);
    const double expectedCentroid = 0.024 * sampleRate + (1.0 - coefficient) / coefficient;
    const auto arrival = (size_t) (0.024 * sampleRate);

    for (size_t n = 0; n < arrival; ++n)
        ASSERT_EQ (out.left[n], 0.0f) << n;

    for (size_t k = 0; k < impulses; ++k)
    {
        const size_t begin = k * spacing;
        const size_t end = std::min (begin + spacing, input.size());
        double sum = 0.0, moment = 0.0, stray = 0.0;
        for (size_t n = begin; n < end; ++n)
        {
            EXPECT_EQ (out.left[n], out.right[n]) << n;
            sum += out.left[n];
            moment += (double) (n - begin) * out.left[n];
            if (n < begin + arrival || n > begin + arrival + 100)
                stray += std::abs (out.left[n]);
        }

        EXPECT_NEAR (sum, 1.0, 1e-5) << "impulse " << k;
        EXPECT_NEAR (moment / sum, expectedCentroid, 1e-3) << "impulse " << k;
        EXPECT_LT (stray, 1e-30) << "impulse " << k;
    }
}

TEST (CharacterRack, ToneLowPassFollowsToneAndReachesFullMixAtCharacterTwentyFive)
{
    struct Case
    {
        Knobs knobs;
        double toneMix;
        double toneHz;
    };
    // Tone spans 2200 Hz to 16000 Hz exponentially; its mix is 4 x Character, at most 1.
    const Case cases[] = {
        { { 0, 100, 100, 100, 0 }, 0.0, 2200.0 },
        { { 10, 0, 0, 0, 0 }, 0.4, 2200.0 },
        { { 25, 0, 0, 0, 0 }, 1.0, 2200.0 },
        { { 60, 0, 0, 0, 0 }, 1.0, 2200.0 },
        { { 100, 0, 0, 0, 0 }, 1.0, 2200.0 },
        { { 100, 0, 0, 0, 50 }, 1.0, 2200.0 * std::sqrt (16000.0 / 2200.0) },
        { { 100, 0, 0, 0, 100 }, 1.0, 16000.0 },
    };

    const double sampleRate = 48000.0;
    const auto delay = (size_t) (0.024 * sampleRate);  // whole samples at this rate
    const double dullCoefficient = cornerCoefficient (16000.0, sampleRate);

    for (const auto& c : cases)
    {
        auto rack = preparedRack (sampleRate, c.knobs);
        std::vector<float> input (delay + 1024, 0.0f);
        input[0] = 1.0f;
        const auto out = run (rack, input);

        const double toneCoefficient = cornerCoefficient (c.toneHz, sampleRate);
        for (double hz : { 300.0, 2200.0, 6000.0, 12000.0 })
        {
            const double w = 2.0 * pi * hz / sampleRate;
            std::complex<double> measured = 0.0;
            for (size_t n = delay; n < out.left.size(); ++n)
                measured += (double) out.left[n] * std::polar (1.0, -w * (double) (n - delay));

            const auto expected = onePoleResponse (dullCoefficient, w)
                                * ((1.0 - c.toneMix) + c.toneMix * onePoleResponse (toneCoefficient, w));
            EXPECT_NEAR (std::abs (measured - expected), 0.0, 1e-4)
                << "Character " << c.knobs.amount << ", Tone " << c.knobs.tone << ", " << hz << " Hz: |H| "
                << std::abs (measured) << ", expected " << std::abs (expected);
        }
    }
}

TEST (CharacterRack, SaturationBendsASteadyLevel)
{
    struct Case
    {
        Knobs knobs;
        double drive;
        double mix;
    };
    const Case cases[] = {
        { { 100, 0, 0, 100, 100 }, 6.0, 1.0 },
        { { 100, 0, 0, 10, 100 }, 1.5, 0.4 },
        { { 50, 0, 0, 50, 100 }, 2.25, 1.0 },
        { { 0, 0, 0, 100, 100 }, 1.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        auto rack = preparedRack (48000.0, c.knobs);
        const auto out = run (rack, std::vector<float> (4800, 0.5f));
        const double expected = 0.5 + c.mix * (std::tanh (0.5 * c.drive) / c.drive - 0.5);
        EXPECT_NEAR (out.left.back(), expected, 1e-6) << "Saturate " << c.knobs.sat << ", Character " << c.knobs.amount;
        EXPECT_NEAR (out.right.back(), expected, 1e-6);
    }
}

//==============================================================================
TEST (CharacterRack, FullAgeHoldsEveryThreeOrFourSamplesAndDullsAtSixtyFiveHundredHertz)
{
    // A ramp on the left only: the right carries nothing but 0.9 of the hiss, so left - right / 0.9
    // is tone(dull(hold(ramp))). Undoing the tone (16 kHz at Tone 100) and the dulling (6500 Hz at
    // full Age) shows every held step; a wrong corner would leave the steps sloped.
    const double sampleRate = 48000.0;
    auto rack = preparedRack (sampleRate, { 100, 100, 0, 0, 100 });

    const auto delay = (size_t) (0.024 * sampleRate);
    const size_t length = delay + 4000;
    std::vector<float> ramp (length);
    for (size_t n = 0; n < length; ++n)
        ramp[n] = 0.001f * (float) n;

    const auto out = run (rack, ramp, std::vector<float> (length, 0.0f));
    std::vector<double> signal (length);
    for (size_t n = 0; n < length; ++n)
        signal[n] = out.left[n] - out.right[n] / 0.9;
    const auto held = undoOnePole (undoOnePole (signal, cornerCoefficient (16000.0, sampleRate)),
                                   cornerCoefficient (6500.0, sampleRate));

    // Steps are 0.003 to 0.004 high; the reconstruction is good to about 1e-6.
    std::vector<size_t> captures;
    for (size_t n = delay + 1; n < length; ++n)
        if (std::abs (held[n] - held[n - 1]) > 0.0005)
            captures.push_back (n);

    ASSERT_GT (captures.size(), 100u);
    for (size_t k = 0; k < captures.size(); ++k)
    {
        const size_t n = captures[k];
        EXPECT_NEAR (held[n], ramp[n - delay], 1e-5) << "capture at " << n;
        if (k > 0)
        {
            const size_t gap = n - captures[k - 1];
            EXPECT_TRUE (gap == 3 || gap == 4) << "gap " << gap << " before " << n;
            for (size_t m = captures[k - 1]; m < n; ++m)
                EXPECT_NEAR (held[m], held[captures[k - 1]], 1e-5) << m;
        }
    }

    const double span = (double) (captures.back() - captures.front());
    EXPECT_NEAR (span / (double) (captures.size() - 1), 1.0 / 0.3, 0.01);
}

TEST (CharacterRack, HissFollowsTheEnvelopeAndDiesWithTheRelease)
{
    const double sampleRate = 48000.0;
    const Knobs fullAge { 100, 100, 0, 0, 100 };
    const size_t length = (size_t) (4.0 * sampleRate);
    const size_t stop = (size_t) (0.5 * sampleRate);

    // Both racks draw the same noise: one keeps its input going, the other falls silent.
    auto steadyRack = preparedRack (sampleRate, fullAge);
    auto stoppingRack = preparedRack (sampleRate, fullAge);
    std::vector<float> steadyInput (length, 0.5f);
    std::vector<float> stoppingInput (length, 0.0f);
    std::fill (stoppingInput.begin(), stoppingInput.begin() + (long) stop, 0.5f);

    const auto steadyOut = run (steadyRack, steadyInput);
    const auto stoppingOut = run (stoppingRack, stoppingInput);
    const auto steady = hissPart (steadyOut);
    const auto stopping = hissPart (stoppingOut);

    const auto delay = (size_t) (0.024 * sampleRate);
    for (size_t n = 0; n < delay; ++n)
        ASSERT_EQ (stoppingOut.left[n], 0.0f) << "no hiss before any signal, sample " << n;

    // At full envelope: noise through the 3800 Hz and 16 kHz one-poles, peak 0.0045.
    const double hissCoefficient = cornerCoefficient (3800.0, sampleRate);
    const double toneCoefficient = cornerCoefficient (16000.0, sampleRate);
    double hissState = 1.0, toneState = 0.0, energy = 0.0;
    for (int n = 0; n < 2000; ++n)
    {
        toneState += (hissCoefficient * hissState - toneState) * toneCoefficient;
        hissState *= 1.0 - hissCoefficient;
        energy += toneState * toneState;
    }
    const double expectedRms = 0.0045 * std::sqrt (energy / 3.0);  // a uniform -1..1 source has variance 1/3

    const size_t settled = delay + (size_t) (0.1 * sampleRate);
    double peak = 0.0;
    for (size_t n = settled; n < length; ++n)
        peak = std::max (peak, std::abs (steady[n]));
    EXPECT_LE (peak, 0.0045);
    EXPECT_GT (peak, 0.002);
    EXPECT_NEAR (rms (steady, settled, length), expectedRms, 0.1 * expectedRms);

    // While both see the signal the outputs are identical.
    for (size_t n = 0; n < stop + delay; ++n)
        ASSERT_EQ (stoppingOut.left[n], steadyOut.left[n]) << n;

    // After the stop the envelope falls from 0.5 with the 250 ms release; the hiss scales with
    // min(8 envelope, 1), so it stays full for ln 4 x 250 ms and then fades.
    const double stopArrives = (double) (stop + delay);
    for (double seconds : { 0.1, 0.5, 0.75, 1.0, 1.5 })
    {
        const auto centre = (size_t) (stopArrives + seconds * sampleRate);
        double cross = 0.0, power = 0.0;
        for (size_t n = centre - 240; n < centre + 240; ++n)
        {
            cross += steady[n] * stopping[n];
            power += steady[n] * steady[n];
        }
        const double expected = std::min (8.0 * 0.5 * std::exp (-seconds / 0.25), 1.0);
        EXPECT_NEAR (cross / power, expected, 0.03 * expected + 1e-4) << seconds << " s after the stop";
    }

    double latePeak = 0.0;
    for (size_t n = (size_t) (stopArrives + 3.0 * sampleRate); n < length; ++n)
        latePeak = std::max (latePeak, std::abs (stopping[n]));
    EXPECT_LT (latePeak, 1e-6);
}

TEST (CharacterRack, NoiseRepeatsAfterResetAndDiffersBetweenSeeds)
{
    const double sampleRate = 48000.0;
    std::vector<float> input (24000);
    for (size_t n = 0; n < input.size(); ++n)
        input[n] = 0.4f * (float) std::sin (2.0 * pi * 220.0 * (double) n / sampleRate);

    // Everything on, so drift and hiss both draw from the generator.
    const Knobs everything { 100, 100, 100, 50, 50 };
    auto rack = preparedRack (sampleRate, everything);
    const auto first = run (rack, input);
    run (rack, std::vector<float> (7000, 0.25f));
    rack.reset();
    const auto afterReset = run (rack, input);
    EXPECT_EQ (afterReset.left, first.left);
    EXPECT_EQ (afterReset.right, first.right);

    rack.prepare (sampleRate);
    rack.setParams (everything.amount, everything.age, everything.wow, everything.sat, everything.tone);
    const auto afterPrepare = run (rack, input);
    EXPECT_EQ (afterPrepare.left, first.left);

    // Without wow the seeds differ only in the hiss: the signal parts agree, the hiss does not.
    const Knobs noWow { 100, 100, 0, 0, 100 };
    auto delayRack = preparedRack (sampleRate, noWow);
    auto verbRack = preparedRack (sampleRate, noWow, 0x47D058);
    const auto delayOut = run (delayRack, input);
    const auto verbOut = run (verbRack, input);

    const auto delaySignal = signalPart (delayOut), verbSignal = signalPart (verbOut);
    const auto delayHiss = hissPart (delayOut), verbHiss = hissPart (verbOut);
    double cross = 0.0, delayPower = 0.0, verbPower = 0.0, signalDifference = 0.0;
    for (size_t n = 4800; n < input.size(); ++n)
    {
        cross += delayHiss[n] * verbHiss[n];
        delayPower += delayHiss[n] * delayHiss[n];
        verbPower += verbHiss[n] * verbHiss[n];
        signalDifference = std::max (signalDifference, std::abs (delaySignal[n] - verbSignal[n]));
    }
    EXPECT_LT (signalDifference, 1e-5);
    EXPECT_GT (delayPower, 0.0);
    EXPECT_LT (std::abs (cross) / std::sqrt (delayPower * verbPower), 0.1);
}

//==============================================================================
TEST (CharacterRack, WowSwingsTheDelayAroundTwentyFourMilliseconds)
{
    // A ramp of sample indices comes back as n - delay: linear interpolation is exact on it, and
    // each 16 kHz one-pole (dulling, tone) lags a unit ramp by (1 - c) / c. The ramp restarts
    // every 65536 samples to keep float precision; the samples just after a restart are skipped.
    const double sampleRate = 48000.0;
    const auto length = (size_t) (20.0 * sampleRate);
    const size_t period = 65536;
    std::vector<float> ramp (length);
    for (size_t n = 0; n < length; ++n)
        ramp[n] = (float) (n % period);

    const double coefficient = cornerCoefficient (16000.0, sampleRate);
    const double lag = 2.0 * (1.0 - coefficient) / coefficient;
    const double baseDelay = 0.024 * sampleRate;

    auto deviations = [&] (float amount, bool rightChannel)
    {
        auto rack = preparedRack (sampleRate, { amount, 0, 100, 0, 100 });
        const auto out = run (rack, ramp);
        const auto& channel = rightChannel ? out.right : out.left;
        std::vector<double> deviation (length, 0.0);
        for (size_t n = 0; n < length; ++n)
            if (n % period >= 2000)
                deviation[n] = (double) (n % period) - channel[n] - lag - baseDelay;
        return deviation;
    };

    // The modulation written out: sines at 0.31 Hz and 0.87 Hz (phases kept in float cycles,
    // starting at 0 and 0.37) plus a drift that takes a new generator target every 150 ms and
    // follows it with a 0.7 s time constant.
    std::vector<double> modulation (length);
    float phase1 = 0.0f, phase2 = 0.37f;
    const auto phase1Step = (float) (0.31 / sampleRate), phase2Step = (float) (0.87 / sampleRate);
    const auto driftPeriod = (size_t) (0.15 * sampleRate);
    const double driftCoefficient = 1.0 - std::exp (-1.0 / (0.7 * sampleRate));
    uint64_t generator = CharacterRack::kDefaultSeed;
    double drift = 0.0, driftTarget = 0.0;
    for (size_t n = 0; n < length; ++n)
    {
        phase1 += phase1Step;
        if (phase1 >= 1.0f)
            phase1 -= 1.0f;
        phase2 += phase2Step;
        if (phase2 >= 1.0f)
            phase2 -= 1.0f;
        if (n % driftPeriod == 0)
            driftTarget = 2.0 * (float) (referenceStep (generator) / 4294967296.0) - 1.0;
        drift += (driftTarget - drift) * driftCoefficient;
        modulation[n] = 0.62 * std::sin (2.0 * pi * phase1) + 0.38 * std::sin (2.0 * pi * phase2 + 1.1) + 0.55 * drift;
    }

    const auto left = deviations (100, false);
    const auto right = deviations (100, true);
    const auto halfLeft = deviations (50, false);

    const double depth = 0.0035 * sampleRate;
    double largest = 0.0;
    for (size_t n = 0; n < length; ++n)
    {
        if (n % period < 2000)
            continue;
        largest = std::max (largest, std::abs (left[n]));
        ASSERT_NEAR (left[n], depth * modulation[n], 0.05) << n;
        ASSERT_NEAR (right[n], 0.83 * left[n], 0.05) << n;
        ASSERT_NEAR (halfLeft[n], 0.5 * left[n], 0.05) << n;
    }
    EXPECT_LE (largest, 1.55 * depth);
    EXPECT_GE (largest, 0.6 * depth);
}

// Two racks run side by side give each rack the bits it gives alone, with the settings shared (the
// four-lane path) and with different settings (one rack after the other).
TEST (CharacterRack, PairOfRacksMatchesEachRackAlone)
{
    for (const bool sameSettings : { true, false })
    {
        CharacterRack pairFirst, pairSecond, aloneFirst, aloneSecond;
        for (auto* rack : { &pairSecond, &aloneSecond })
            rack->setSeed (CharacterRack::kDefaultSeed + 1);
        for (auto* rack : { &pairFirst, &pairSecond, &aloneFirst, &aloneSecond })
        {
            rack->prepare (48000.0);
            rack->setParams (100.0f, 80.0f, 60.0f, 70.0f, 40.0f);
        }
        if (! sameSettings)
            for (auto* rack : { &pairSecond, &aloneSecond })
                rack->setParams (50.0f, 10.0f, 30.0f, 90.0f, 90.0f);

        size_t different = 0;
        for (int i = 0; i < 48000; ++i)
        {
            const float a = 0.9f * std::sin (0.013f * static_cast<float> (i));
            const float b = (i % 97 < 40) ? 0.7f : -0.6f;
            float pair[4] = { a, -a, b, 0.5f * a };
            float alone[4] = { a, -a, b, 0.5f * a };
            CharacterRack::processPair (pairFirst, pair[0], pair[1], pairSecond, pair[2], pair[3]);
            aloneFirst.process (alone[0], alone[1]);
            aloneSecond.process (alone[2], alone[3]);
            different += std::memcmp (pair, alone, sizeof (pair)) == 0 ? 0 : 1;
        }
        EXPECT_EQ (different, 0u) << (sameSettings ? "shared settings" : "own settings");
    }
}
