#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

/** Cheap stand-ins for the transcendental functions of the per-sample paths. Each stays within
    1e-6 of the standard function over every argument it is given there (the tests check the
    ranges), so they change nothing but the last bits of the arithmetic. */
namespace FastMath
{
/** tanh(x) as a 13/6 rational minimax fit on -7.905..7.905, saturating outside; a NaN stays NaN.
    Absolute error below 3e-7 everywhere. */
inline float tanh (float x) noexcept
{
    const float limited = std::max (std::min (x, 7.90531110763549805f), -7.90531110763549805f);
    const float x2 = limited * limited;

    float numerator = -2.76076847742355e-16f;
    numerator = numerator * x2 + 2.00018790482477e-13f;
    numerator = numerator * x2 + -8.60467152213735e-11f;
    numerator = numerator * x2 + 5.12229709037114e-08f;
    numerator = numerator * x2 + 1.48572235717979e-05f;
    numerator = numerator * x2 + 6.37261928875436e-04f;
    numerator = numerator * x2 + 4.89352455891786e-03f;
    numerator *= limited;

    float denominator = 1.19825839466702e-06f;
    denominator = denominator * x2 + 1.18534705686654e-04f;
    denominator = denominator * x2 + 2.26843463243900e-03f;
    denominator = denominator * x2 + 4.89352518554385e-03f;
    return numerator / denominator;
}

/** sin(r) for r within -pi/2..pi/2: the odd Taylor series up to r^13, in double (error below 1e-9). */
inline double sinQuarter (double r) noexcept
{
    const double r2 = r * r;
    double p = 1.0 / 6227020800.0;              // 1 / 13!
    p = p * r2 - 1.0 / 39916800.0;              // 1 / 11!
    p = p * r2 + 1.0 / 362880.0;                // 1 / 9!
    p = p * r2 - 1.0 / 5040.0;                  // 1 / 7!
    p = p * r2 + 1.0 / 120.0;                   // 1 / 5!
    p = p * r2 - 1.0 / 6.0;                     // 1 / 3!
    return r + r * r2 * p;
}

/** sin(x) for a finite x of moderate size: reduced to -pi..pi in double, folded to -pi/2..pi/2,
    then the series. Absolute error below 1e-7; very large or non-finite x go to std::sin. */
inline float sinOf (double x) noexcept
{
    constexpr double twoPi = 6.283185307179586476925;
    constexpr double pi = 3.141592653589793238463;
    constexpr double halfPi = 1.570796326794896619231;

    const double turns = x * (1.0 / twoPi);
    if (! (std::abs (turns) < 1.0e9))
        return static_cast<float> (std::sin (x));

    const auto nearest = static_cast<double> (static_cast<int64_t> (turns + (turns >= 0.0 ? 0.5 : -0.5)));
    double r = x - nearest * twoPi;
    if (r > halfPi)
        r = pi - r;
    else if (r < -halfPi)
        r = -pi - r;
    return static_cast<float> (sinQuarter (r));
}

/** sin(x) of a float argument, as std::sin (x) to within 1e-7. */
inline float sin (float x) noexcept
{
    return sinOf (static_cast<double> (x));
}

/** cos(x) of a float argument, as std::cos (x) to within 1e-7. */
inline float cos (float x) noexcept
{
    return sinOf (static_cast<double> (x) + 1.570796326794896619231);
}
}
