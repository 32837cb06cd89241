#include "dsp/throw/BreakoutShimmer.h"
#include "dsp/throw/FastMath.h"
#include "dsp/throw/ModulatedDiffusers.h"
#include "dsp/reverb/VerbLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double twoPi = 6.283185307179586;

using StereoPair = BreakoutShimmer::StereoPair;
using ThrowEnvelopes = BreakoutShimmer::ThrowEnvelopes;

/** The `shimVoicing` choice indices. */
enum Choice : int32_t
{
    velvet = 0,
    choir = 1,
    halo = 2,
    glass = 3,
    air = 4
};

const char* const choiceNames[] { "Velvet", "Choir", "Halo", "Glass", "Air" };

/** Throw and reverb fully open, nothing ducking. */
constexpr ThrowEnvelopes openThrow { 1.0f, 1.0f, 0.0f };

/** Throw closed. */
constexpr ThrowEnvelopes closedThrow { 0.0f, 0.0f, 0.0f };

std::size_t seconds (double time)
{
    return static_cast<std::size_t> (time * sampleRate);
}

struct StereoSignal
{
    std::vector<float> left;
    std::vector<float> right;
};

/** Settings of one block, in the order of setParams(). */
struct Settings
{
    float amount = 1.0f;
    float tone = 0.0f;
    float smooth = 0.5f;
    float bloom = 0.0f;
    float duck = 0.0f;
};

BreakoutShimmer preparedShimmer (int32_t choice, const Settings& settings)
{
    BreakoutShimmer shimmer;
    shimmer.prepare (sampleRate);
    shimmer.setVoicing (choice);
    shimmer.setParams (settings.amount, settings.tone, settings.smooth, settings.bloom, settings.duck);
    return shimmer;
}

/** Runs `length` samples of a sine of the given amplitude on both channels of the reverb pair. */
StereoSignal renderSine (BreakoutShimmer& shimmer, double frequency, float amplitude, std::size_t length,
                         ThrowEnvelopes envelopes = openThrow)
{
    StereoSignal out { std::vector<float> (length), std::vector<float> (length) };
    for (std::size_t n = 0; n < length; ++n)
    {
        const auto x = amplitude * static_cast<float> (std::sin (twoPi * frequency * static_cast<double> (n) / sampleRate));
        const auto shimmerPair = shimmer.process ({}, { x, x }, envelopes);
        out.left[n] = shimmerPair.left;
        out.right[n] = shimmerPair.right;
    }
    return out;
}

/** Power at `frequency`: Goertzel over Hann-windowed frames of 2048 samples (half overlapping), averaged. */
double goertzelPower (const std::vector<float>& signal, std::size_t begin, double frequency)
{
    constexpr std::size_t frame = 2048;
    const auto coefficient = 2.0 * std::cos (twoPi * frequency / sampleRate);
    double total = 0.0;
    int frames = 0;
    for (auto start = begin; start + frame <= signal.size(); start += frame / 2)
    {
        // s[n] = w[n] x[n] + 2 cos(w) s[n-1] - s[n-2]; power = s1^2 + s2^2 - 2 cos(w) s1 s2
        double s1 = 0.0, s2 = 0.0;
        for (std::size_t n = 0; n < frame; ++n)
        {
            const auto window = 0.5 - 0.5 * std::cos (twoPi * static_cast<double> (n) / static_cast<double> (frame - 1));
            const auto s = window * signal[start + n] + coefficient * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        total += s1 * s1 + s2 * s2 - coefficient * s1 * s2;
        ++frames;
    }
    return total / frames;
}

/** Power-weighted mean frequency of the signal around `centreHz`, in cents from it: the signal is
    shifted down by the centre, low-passed by two moving averages of `averageLength` samples, and the
    mean phase step of the result (the pulse-pair estimate) is the mean frequency offset. */
double meanPitchCents (const std::vector<float>& signal, std::size_t begin, double centreHz, std::size_t averageLength)
{
    std::vector<std::complex<double>> shifted;
    for (auto n = begin; n < signal.size(); ++n)
        shifted.push_back (double (signal[n]) * std::polar (1.0, -twoPi * centreHz * static_cast<double> (n) / sampleRate));

    for (int pass = 0; pass < 2; ++pass)
    {
        std::vector<std::complex<double>> averaged (shifted.size());
        std::complex<double> sum = 0.0;
        for (std::size_t n = 0; n < shifted.size(); ++n)
        {
            sum += shifted[n];
            if (n >= averageLength)
                sum -= shifted[n - averageLength];
            averaged[n] = sum / static_cast<double> (averageLength);
        }
        shifted.swap (averaged);
    }

    std::complex<double> lagProduct = 0.0;
    for (auto n = 2 * averageLength; n + 1 < shifted.size(); ++n)
        lagProduct += std::conj (shifted[n]) * shifted[n + 1];

    const auto meanHz = centreHz + std::arg (lagProduct) * sampleRate / twoPi;
    return 1200.0 * std::log2 (meanHz / centreHz);
}

double meanSquare (const std::vector<float>& signal, std::size_t begin, std::size_t end)
{
    double sum = 0.0;
    for (auto n = begin; n < end; ++n)
        sum += double (signal[n]) * signal[n];
    return sum / static_cast<double> (end - begin);
}

bool allZero (const StereoSignal& signal)
{
    return std::all_of (signal.left.begin(), signal.left.end(), [] (float x) { return x == 0.0f; })
        && std::all_of (signal.right.begin(), signal.right.end(), [] (float x) { return x == 0.0f; });
}

double decibels (double powerRatio)
{
    return 10.0 * std::log10 (powerRatio + 1.0e-300);
}
} // namespace

//==============================================================================
TEST (BreakoutShimmer, EveryVoicingShiftsAnOctaveUpAndBloomStacksTheNext)
{
    // A 500 Hz sine: the layer answers at 1 kHz and nowhere near the input or other shifts; with
    // Bloom the regeneration shifts the octave again, so 2 kHz appears.
    constexpr double inputHz = 500.0;
    for (int32_t choice = velvet; choice <= air; ++choice)
    {
        auto dry = preparedShimmer (choice, { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f });
        auto bloomed = preparedShimmer (choice, { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f });
        const auto plain = renderSine (dry, inputHz, 0.5f, seconds (2.0));
        const auto stacked = renderSine (bloomed, inputHz, 0.5f, seconds (2.0));

        for (const auto* side : { &plain.left, &plain.right })
        {
            const auto octave = goertzelPower (*side, seconds (1.0), 2.0 * inputHz);
            for (const auto ratio : { 1.0, 1.5, 3.0, 4.0 })
                EXPECT_LT (decibels (goertzelPower (*side, seconds (1.0), ratio * inputHz) / octave), -50.0)
                    << choiceNames[choice] << ", " << ratio << " x the input, Bloom 0";
        }

        for (const auto* side : { &stacked.left, &stacked.right })
        {
            const auto octave = goertzelPower (*side, seconds (1.0), 2.0 * inputHz);
            EXPECT_GT (decibels (goertzelPower (*side, seconds (1.0), 4.0 * inputHz) / octave), -35.0)
                << choiceNames[choice] << ", two octaves up, Bloom 100";
        }
    }
}

TEST (BreakoutShimmer, PlainModeSplitsTheDetuneAcrossSidesDetunedModeMixesItOnEach)
{
    // Plain mode (Velvet, Glass, Air): each side is one voice, the left one detune cents flat of the
    // octave, the right one as sharp. Detuned mode (Choir, Halo): each side mixes a flat and a sharp
    // voice of equal strength, so its mean pitch sits on the octave. Measured as the power-weighted
    // mean frequency of a long stretch, which the slow diffuser modulation does not move.
    struct Case
    {
        int32_t choice;
        double leftCents, rightCents;
    };
    const Case cases[] { { velvet, -8.0, 8.0 }, { choir, 0.0, 0.0 }, { halo, 0.0, 0.0 }, { glass, 0.0, 0.0 }, { air, 0.0, 0.0 } };

    constexpr double inputHz = 3000.0;
    for (const auto& testCase : cases)
    {
        auto shimmer = preparedShimmer (testCase.choice, { 1.0f, 0.0f, 0.5f, 0.0f, 0.0f });
        const auto out = renderSine (shimmer, inputHz, 0.25f, seconds (6.0));
        const auto averageLength = static_cast<std::size_t> (sampleRate / inputHz);   // nulls the input and the 3rd harmonic

        EXPECT_NEAR (meanPitchCents (out.left, seconds (1.0), 2.0 * inputHz, averageLength), testCase.leftCents, 3.0)
            << choiceNames[testCase.choice] << " left";
        EXPECT_NEAR (meanPitchCents (out.right, seconds (1.0), 2.0 * inputHz, averageLength), testCase.rightCents, 3.0)
            << choiceNames[testCase.choice] << " right";
    }
}

TEST (BreakoutShimmer, AmountZeroGivesExactSilence)
{
    for (int32_t choice = velvet; choice <= air; ++choice)
    {
        auto shimmer = preparedShimmer (choice, { 0.0f, 0.0f, 0.6f, 1.0f, 0.0f });
        EXPECT_TRUE (allZero (renderSine (shimmer, 440.0, 0.8f, seconds (1.0)))) << choiceNames[choice];
    }
}

TEST (BreakoutShimmer, IdlesOnceOffClosedAndSilentAndThenChangesNothing)
{
    auto shimmer = preparedShimmer (halo, { 0.0f, 0.0f, 0.6f, 1.0f, 0.0f });

    // Off but open: silent, yet the regeneration runs with the throw
    const auto open = renderSine (shimmer, 440.0, 0.8f, seconds (1.0));
    EXPECT_TRUE (allZero (open));
    EXPECT_FALSE (shimmer.isIdle()) << "the regeneration stopped while the throw was open";

    // The throw closes and the input falls silent: the gate and the regeneration die away, then it idles
    std::size_t samplesToIdle = 0;
    while (! shimmer.isIdle() && samplesToIdle < seconds (6.0))
    {
        const auto out = shimmer.process ({}, {}, closedThrow);
        ASSERT_EQ (out.left, 0.0f);
        ASSERT_EQ (out.right, 0.0f);
        ++samplesToIdle;
    }
    ASSERT_TRUE (shimmer.isIdle()) << "still running 6 s after the throw closed";
    EXPECT_GT (samplesToIdle, seconds (1.0)) << "idled before the 260 ms gate had closed";

    // While idle, input changes nothing: a twin that hears a loud second sounds the same afterwards
    // as one that heard silence.
    auto twin = shimmer;
    renderSine (twin, 440.0, 0.8f, seconds (1.0), closedThrow);
    EXPECT_TRUE (twin.isIdle());
    renderSine (shimmer, 440.0, 0.0f, seconds (1.0), closedThrow);

    for (auto* layer : { &shimmer, &twin })
        layer->setParams (0.5f, 0.0f, 0.6f, 1.0f, 0.0f);
    const auto fromSilence = renderSine (shimmer, 440.0, 0.5f, seconds (1.0));
    const auto fromLoud = renderSine (twin, 440.0, 0.5f, seconds (1.0));
    EXPECT_FALSE (allZero (fromSilence));
    EXPECT_EQ (fromSilence.left, fromLoud.left);
    EXPECT_EQ (fromSilence.right, fromLoud.right);
}

TEST (BreakoutShimmer, RegenerationStaysBoundedAtItsMaximum)
{
    // Bloom 100, full amount, brightest tone, a loud noise into both pairs with the throw open
    for (int32_t choice = velvet; choice <= air; ++choice)
    {
        auto shimmer = preparedShimmer (choice, { 1.0f, 1.0f, 1.0f, 1.0f, 0.0f });
        std::vector<float> left (seconds (4.5));
        uint32_t state = 99u;
        auto peak = 0.0f;
        for (std::size_t n = 0; n < left.size(); ++n)
        {
            state = state * 1664525u + 1013904223u;
            const auto x = n < seconds (2.0) ? 2.0f * (static_cast<float> (state) / 2147483648.0f - 1.0f) : 0.0f;
            const auto out = shimmer.process ({ x, x }, { x, x }, openThrow);
            ASSERT_TRUE (std::isfinite (out.left) && std::isfinite (out.right)) << choiceNames[choice] << ", sample " << n;
            peak = std::max ({ peak, std::abs (out.left), std::abs (out.right) });
            left[n] = out.left;
        }

        // The saturator holds each side within 0.769, times the output gain 6.2 at full amount
        EXPECT_LE (peak, 0.769f * 6.2f) << choiceNames[choice];

        // Driven, the level settles instead of climbing; left alone with the throw open, the regeneration dies away
        const auto driven = meanSquare (left, seconds (1.5), seconds (2.0));
        EXPECT_NEAR (decibels (driven / meanSquare (left, seconds (1.0), seconds (1.5))), 0.0, 1.5) << choiceNames[choice];
        EXPECT_LT (decibels (meanSquare (left, seconds (4.0), seconds (4.5)) / driven), -60.0) << choiceNames[choice];
    }
}

TEST (BreakoutShimmer, ResetClearsEverySound)
{
    for (int32_t choice = velvet; choice <= air; ++choice)
    {
        const Settings settings { 1.0f, 0.0f, 0.6f, 1.0f, 0.0f };
        auto shimmer = preparedShimmer (choice, settings);
        renderSine (shimmer, 440.0, 0.8f, seconds (1.0));
        shimmer.reset();
        EXPECT_TRUE (allZero (renderSine (shimmer, 440.0, 0.0f, seconds (1.0)))) << choiceNames[choice];

        // Without modulated diffusers (whose LFOs run on across a reset) it starts over exactly like a fresh layer
        if (choice == choir || choice == halo)
            continue;
        shimmer.reset();
        auto fresh = preparedShimmer (choice, settings);
        const auto afterReset = renderSine (shimmer, 440.0, 0.5f, seconds (0.5));
        const auto fromFresh = renderSine (fresh, 440.0, 0.5f, seconds (0.5));
        EXPECT_EQ (afterReset.left, fromFresh.left) << choiceNames[choice];
        EXPECT_EQ (afterReset.right, fromFresh.right) << choiceNames[choice];
    }
}

TEST (BreakoutShimmer, OutputFollowsGateDuckAndAmount)
{
    // Gate g = min(1, min(throwEnv, verbEnv))^1.25 scales both what enters the grains and what leaves,
    // so a small (linear) signal comes out g^2 as strong; the duck 1 - min(1, 1.35 duck) verbDuck and
    // amount^2 scale the output.
    struct Case
    {
        ThrowEnvelopes envelopes;
        float duck;
        float amount;
        double expectedGain;
    };
    const Case cases[] {
        { { 0.5f, 1.0f, 0.0f }, 0.0f, 1.0f, std::pow (0.5, 2.5) },
        { { 1.0f, 0.25f, 0.0f }, 0.0f, 1.0f, std::pow (0.25, 2.5) },
        { { 2.0f, 1.5f, 0.0f }, 0.0f, 1.0f, 1.0 },
        { { 1.0f, 1.0f, 1.0f }, 0.5f, 1.0f, 1.0 - 1.35 * 0.5 },
        { { 1.0f, 1.0f, 0.5f }, 0.8f, 1.0f, 0.5 },
        { { 1.0f, 1.0f, 1.0f }, 0.8f, 1.0f, 0.0 },
        { { 1.0f, 1.0f, 1.0f }, 0.0f, 1.0f, 1.0 },
        { { 1.0f, 1.0f, 0.0f }, 0.0f, 0.5f, 0.25 },
    };

    auto reference = preparedShimmer (velvet, { 1.0f, 0.0f, 0.6f, 0.0f, 0.0f });
    const auto open = renderSine (reference, 700.0, 0.01f, seconds (4.0));
    const auto openLevel = meanSquare (open.left, seconds (3.0), seconds (4.0));

    for (const auto& testCase : cases)
    {
        auto shimmer = preparedShimmer (velvet, { testCase.amount, 0.0f, 0.6f, 0.0f, testCase.duck });
        const auto out = renderSine (shimmer, 700.0, 0.01f, seconds (4.0), testCase.envelopes);
        const auto gain = std::sqrt (meanSquare (out.left, seconds (3.0), seconds (4.0)) / openLevel);
        EXPECT_NEAR (gain, testCase.expectedGain, 0.01 * testCase.expectedGain + 1.0e-3)
            << "throw " << testCase.envelopes.throwEnv << ", verb " << testCase.envelopes.verbEnv
            << ", verbDuck " << testCase.envelopes.verbDuck << ", duck " << testCase.duck << ", amount " << testCase.amount;
    }
}

TEST (BreakoutShimmer, InputPreparationTamesDelayPeaksAndAddsTheReverb)
{
    BreakoutShimmer shimmer;
    shimmer.prepare (sampleRate);

    // A step on the delay pair enters at its follower's level: 1 - 1/e of the step after 45 ms
    const auto riseSamples = seconds (0.045);
    BreakoutShimmer::Feed feed;
    for (std::size_t n = 0; n < riseSamples; ++n)
        feed = shimmer.prepareInput ({ 1.0f, 1.0f }, {}, openThrow);
    EXPECT_NEAR (feed.input / 0.55f, 1.0 - std::exp (-1.0), 0.01);

    // Once the follower has caught up the delay mid passes whole, beside 0.7 x (left + right) of the reverb
    for (std::size_t n = 0; n < seconds (1.0); ++n)
        feed = shimmer.prepareInput ({ 1.0f, 1.0f }, { 0.2f, 0.1f }, openThrow);
    EXPECT_NEAR (feed.input, 0.55f + 0.7f * 0.3f, 1.0e-3);
}

TEST (BreakoutShimmer, GrainWindowsFromOneAngleAreTheHannWindowOfEachGrain)
{
    constexpr int lanes = BreakoutShimmer::voiceLanes;
    for (const int32_t grains : { 2, 3 })
    {
        double worst = 0.0;
        for (int i = 0; i < 100000; i += lanes)
        {
            float phases[lanes], cosines[lanes], sines[lanes];
            for (int v = 0; v < lanes; ++v)
            {
                phases[v] = static_cast<float> (i + v) / 100000.0f;
                const double angle = 2.0 * 3.141592653589793 * phases[v];
                cosines[v] = static_cast<float> (std::cos (angle));
                sines[v] = static_cast<float> (std::sin (angle));
            }
            float windows[BreakoutShimmer::maxGrains][lanes] {};
            BreakoutShimmer::grainWindows (cosines, sines, grains, windows);
            for (int v = 0; v < lanes; ++v)
                for (int32_t k = 0; k < grains; ++k)
                {
                    const double p = static_cast<double> (phases[v]) + static_cast<double> (k) / grains;
                    const double expected = 0.5 - 0.5 * std::cos (2.0 * 3.141592653589793 * p);
                    worst = std::max (worst, std::abs (static_cast<double> (windows[k][v]) - expected));
                }
        }
        EXPECT_LT (worst, 1.0e-6) << grains << " grains";
    }
}

TEST (ModulatedDiffusers, GiveTheBitsOfTwelveSingleModulatedAllpassSteps)
{
    // The bank against twelve reverb lines stepped one allpass at a time, each read at its base
    // delay moved by its own LFO's sine (limited to 2 samples and the line's room): through depths
    // from none to one that pins the reads at both limits, a clear, and LFOs moved on while silent.
    constexpr int stages = ModulatedDiffusers::numStages;
    constexpr double rate = 48000.0;
    double baseMs[stages];
    double ratesHz[stages];
    float startPhases[stages];
    for (int k = 0; k < stages; ++k)
    {
        baseMs[k] = 0.05 + 3.7 * k;
        ratesHz[k] = 0.37 + 0.91 * k;
        startPhases[k] = 0.083f * static_cast<float> (k);
    }

    ModulatedDiffusers bank;
    bank.prepare (rate, baseMs, ratesHz, startPhases);
    bank.setGain (0.62f);

    std::array<VerbLine, stages> lines;
    std::array<float, stages> bases {}, longest {}, phases {}, increments {};
    for (int k = 0; k < stages; ++k)
    {
        bases[k] = static_cast<float> (baseMs[k] * 0.001 * rate);
        const auto size = std::max (static_cast<int32_t> (bases[k] + 0.006 * rate), 12) + 4;
        lines[k].prepare (size);
        lines[k].gain = 0.62f;
        longest[k] = static_cast<float> (size - 3);
        phases[k] = startPhases[k];
        increments[k] = static_cast<float> (ratesHz[k] / rate);
    }

    uint32_t seed = 99u;
    for (int n = 0; n < 20000; ++n)
    {
        if (n == 12000)
        {
            bank.clearLines();
            bank.advanceLfos (777);
            for (int k = 0; k < stages; ++k)
            {
                lines[k].reset();
                for (int step = 0; step < 777; ++step)
                {
                    phases[k] += increments[k];
                    if (phases[k] >= 1.0f)
                        phases[k] -= 1.0f;
                }
            }
        }

        const float depth = n < 5000 ? 0.0f : (n < 10000 ? 43.2f : 400.0f);
        seed = seed * 1664525u + 1013904223u;
        float left = static_cast<float> (seed >> 8) / 8388608.0f - 1.0f;
        float right = 0.5f * left;
        float expectedLeft = left, expectedRight = right;

        float sines[stages];
        for (int k = 0; k < stages; ++k)
        {
            phases[k] += increments[k];
            if (phases[k] >= 1.0f)
                phases[k] -= 1.0f;
        }
        for (int k = 0; k < stages; k += 4)
            FastMath::sinCycles4 (phases.data() + k, sines + k);
        for (int k = 0; k < stages; ++k)
        {
            auto& signal = k < ModulatedDiffusers::stagesPerChain ? expectedLeft : expectedRight;
            signal = lines[k].allpassStep (signal, std::clamp (bases[k] + sines[k] * depth, 2.0f, longest[k]));
        }

        bank.process (left, right, depth);
        ASSERT_EQ (left, expectedLeft) << "sample " << n;
        ASSERT_EQ (right, expectedRight) << "sample " << n;
    }
}
