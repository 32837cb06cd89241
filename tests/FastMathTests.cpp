#include "dsp/throw/FastMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace
{
struct Case
{
    const char* name;
    std::function<float (float)> fast;
    std::function<double (float)> standard;
    float lowest, highest;   // the arguments the per-sample paths pass
};

/** The largest absolute difference from the standard function over a dense sweep of the range. */
double worstError (const Case& testCase, float& worstArgument)
{
    constexpr int steps = 2000000;
    double worst = 0.0;
    for (int i = 0; i <= steps; ++i)
    {
        const auto x = static_cast<float> (testCase.lowest + (static_cast<double> (testCase.highest) - testCase.lowest) * i / steps);
        const double error = std::abs (static_cast<double> (testCase.fast (x)) - testCase.standard (x));
        if (error > worst)
        {
            worst = error;
            worstArgument = x;
        }
    }
    return worst;
}
}

// Each stand-in against the standard function over the arguments it sees: saturators and
// limiters see any level, the oscillators 2 pi x phase plus an offset of up to about 1.1, the
// pans and cross-fades 0..pi/2.
TEST (FastMath, StaysWithinAMillionthOfTheStandardFunctions)
{
    const Case cases[] = {
        { "tanh", [] (float x) { return FastMath::tanh (x); }, [] (float x) { return std::tanh (static_cast<double> (x)); }, -40.0f, 40.0f },
        { "tanh near 0", [] (float x) { return FastMath::tanh (x); }, [] (float x) { return std::tanh (static_cast<double> (x)); }, -0.01f, 0.01f },
        { "sin", [] (float x) { return FastMath::sin (x); }, [] (float x) { return std::sin (static_cast<double> (x)); }, -14.0f, 14.0f },
        { "cos", [] (float x) { return FastMath::cos (x); }, [] (float x) { return std::cos (static_cast<double> (x)); }, -14.0f, 14.0f },
        { "sin of a double", [] (float x) { return FastMath::sinOf (static_cast<double> (x)); }, [] (float x) { return std::sin (static_cast<double> (x)); }, 0.0f, 6.3f },
        { "sin of a phase", [] (float t) { return FastMath::sinCycles (t); }, [] (float t) { return std::sin (6.283185307179586 * t); }, -0.5f, 1.5f },
        { "cos of a phase", [] (float t) { return FastMath::cosCycles (t); }, [] (float t) { return std::cos (6.283185307179586 * t); }, -0.5f, 1.5f },
        { "sin of a phase far out", [] (float t) { return FastMath::sinCycles (t); }, [] (float t) { return std::sin (6.283185307179586 * t); }, -300.0f, 300.0f },
        // The compander's log2 (1 + 255 |x|), the gloss filter's level ratios 14 dB below the peak
        // and up, the power it takes of them through exp2, and the detector's levels in dB
        { "log2 of 1 + 255 x", [] (float x) { return FastMath::log2 (x); }, [] (float x) { return std::log2 (static_cast<double> (x)); }, 1.0f, 256.0f },
        { "log2 of a ratio", [] (float x) { return FastMath::log2 (x); }, [] (float x) { return std::log2 (static_cast<double> (x)); }, 0.19f, 1.0f },
        { "log10 of a level", [] (float x) { return 0.301029996f * FastMath::log2 (x); }, [] (float x) { return std::log10 (static_cast<double> (x)); }, 3.0e-5f, 4.0f },
        { "exp2", [] (float y) { return FastMath::exp2 (y); }, [] (float y) { return std::exp2 (static_cast<double> (y)); }, -4.0f, 0.0f },
        { "ratio to the power 1.5",
          [] (float r) { return FastMath::exp2 (1.50164639f * FastMath::log2 (r)); },
          [] (float r) { return std::pow (static_cast<double> (r), static_cast<double> (1.50164639f)); }, 0.19f, 1.0f },
    };

    for (const auto& testCase : cases)
    {
        float worstArgument = 0.0f;
        const double worst = worstError (testCase, worstArgument);
        EXPECT_LT (worst, 1.0e-6) << testCase.name << " at " << worstArgument;
    }
}

TEST (FastMath, TanhSaturatesAndKeepsNonFiniteValuesVisible)
{
    EXPECT_FLOAT_EQ (FastMath::tanh (1.0e30f), 1.0f);
    EXPECT_FLOAT_EQ (FastMath::tanh (-std::numeric_limits<float>::infinity()), -1.0f);
    EXPECT_EQ (FastMath::tanh (0.0f), 0.0f);
    // The guards downstream look for a NaN: the stand-in must pass it on, as std::tanh does.
    EXPECT_TRUE (std::isnan (FastMath::tanh (std::numeric_limits<float>::quiet_NaN())));
    // Odd symmetry, so saturation adds no offset
    for (const float x : { 0.1f, 0.7f, 2.5f, 6.0f })
        EXPECT_EQ (FastMath::tanh (-x), -FastMath::tanh (x));
}

TEST (FastMath, SineOfHugeOrNonFiniteArgumentsFallsBackToTheLibrary)
{
    EXPECT_NEAR (FastMath::sin (1.0e12f), std::sin (1.0e12f), 1.0e-6);
    EXPECT_TRUE (std::isnan (FastMath::sin (std::numeric_limits<float>::quiet_NaN())));
    EXPECT_NEAR (FastMath::sinCycles (1.0e12 + 0.125), std::sin (6.283185307179586 * (1.0e12 + 0.125)), 1.0e-3);
    EXPECT_TRUE (std::isnan (FastMath::sinCycles (std::numeric_limits<double>::quiet_NaN())));
}

#if ROADFLARE_FAST_MATH_SSE
// Four lanes at once give each lane the bits of the one-value form, saturation and NaN included.
TEST (FastMath, FourLaneAndPairTanhAreTheScalarTanhPerLane)
{
    std::vector<float> values { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), 0.0f, -0.0f, 7.9053111f, -1.0e30f, 1.0e-30f };
    for (float x = -9.0f; x < 9.0f; x += 0.00137f)
        values.push_back (x);
    while (values.size() % 4 != 0)
        values.push_back (0.5f);

    for (size_t i = 0; i < values.size(); i += 4)
    {
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, FastMath::tanh4 (_mm_loadu_ps (values.data() + i)));
        for (size_t lane = 0; lane < 4; ++lane)
        {
            const float expected = FastMath::tanh (values[i + lane]);
            ASSERT_EQ (std::memcmp (&lanes[lane], &expected, sizeof (float)), 0) << values[i + lane];
        }

        // The pair form on the first two of the four
        float first = 0.0f, second = 0.0f;
        FastMath::tanh2 (values[i], values[i + 1], first, second);
        ASSERT_EQ (std::memcmp (&first, &lanes[0], sizeof (float)), 0) << values[i];
        ASSERT_EQ (std::memcmp (&second, &lanes[1], sizeof (float)), 0) << values[i + 1];
    }
}
#endif

TEST (FastMath, FourPhaseSineStaysWithinAMillionth)
{
    // The oscillators' phases lie within 0..1.5; the lanes also reduce anything of moderate size.
    double worst = 0.0;
    float worstPhase = 0.0f;
    constexpr int steps = 400000;
    for (int i = 0; i < steps; i += 4)
    {
        float phases[4];
        for (int lane = 0; lane < 4; ++lane)
            phases[lane] = -40.0f + 80.0f * static_cast<float> (i + lane) / steps;
        float sines[4];
        FastMath::sinCycles4 (phases, sines);
        for (int lane = 0; lane < 4; ++lane)
        {
            const double error = std::abs (sines[lane] - std::sin (6.283185307179586 * phases[lane]));
            if (error > worst)
            {
                worst = error;
                worstPhase = phases[lane];
            }
        }
    }
    for (int i = 0; i <= steps; i += 4)
    {
        float phases[4];
        for (int lane = 0; lane < 4; ++lane)
            phases[lane] = 1.5f * static_cast<float> (i + lane) / steps;
        float sines[4];
        FastMath::sinCycles4 (phases, sines);
        for (int lane = 0; lane < 4; ++lane)
            worst = std::max (worst, std::abs (sines[lane] - std::sin (6.283185307179586 * phases[lane])));
    }
    EXPECT_LT (worst, 1.0e-6) << "at " << worstPhase;
}

TEST (FastMath, RoundIsTheLibraryRoundToTheBit)
{
    // Halves and their float neighbours, both signs, the edge of whole floats, and what is not a number
    std::vector<float> values { 0.0f, -0.0f, 0.5f, -0.5f, 1.5f, 2.5f, -2.5f, 0.49999997f, -0.49999997f, 0.50000006f,
                                8388607.5f, -8388607.5f, 8388608.0f, 16777217.0f, 3.0e9f, -3.0e9f, 1.0e-40f,
                                std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };
    for (float x = -40000.0f; x < 40000.0f; x += 0.13f)
        values.push_back (x);
    for (float half = 0.5f; half < 32768.0f; half += 1.0f)
        for (float x : { half, std::nextafter (half, 0.0f), std::nextafter (half, 1.0e9f) })
        {
            values.push_back (x);
            values.push_back (-x);
        }

    for (float x : values)
    {
        const float fast = FastMath::round (x);
        const float expected = std::round (x);
        ASSERT_EQ (std::memcmp (&fast, &expected, sizeof (float)), 0) << x;
    }
    EXPECT_TRUE (std::isnan (FastMath::round (std::numeric_limits<float>::quiet_NaN())));
}
