#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 #define ROADFLARE_FAST_MATH_SSE 1
#else
 #define ROADFLARE_FAST_MATH_SSE 0
#endif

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

#if ROADFLARE_FAST_MATH_SSE
/** Four copies of each of a lane form's constants, 16-byte aligned. */
template <std::size_t count>
struct alignas (16) LaneConstants
{
    float lanes[count][4];
};

template <typename... Values>
constexpr LaneConstants<sizeof... (Values)> laneConstants (Values... values) noexcept
{
    return { { { values, values, values, values }... } };
}

/** A lane form's constants, read through a pointer the compiler cannot see into. GCC builds a vector
    of four equal constants from a scalar load and a shuffle on every use; loaded from a table it
    does not know, each is one load, most often folded into the arithmetic that uses it. */
struct LaneTable
{
    template <std::size_t count>
    explicit LaneTable (const LaneConstants<count>& constants) noexcept : table (&constants.lanes[0][0])
    {
        asm ("" : "+r" (table));
    }

    __m128 operator[] (int index) const noexcept { return _mm_load_ps (table + 4 * index); }

    const float* table;
};

inline constexpr auto tanhConstants = laneConstants (-7.90531110763549805f, 7.90531110763549805f,
                                                     -2.76076847742355e-16f, 2.00018790482477e-13f, -8.60467152213735e-11f,
                                                     5.12229709037114e-08f, 1.48572235717979e-05f, 6.37261928875436e-04f,
                                                     4.89352455891786e-03f,
                                                     1.19825839466702e-06f, 1.18534705686654e-04f, 2.26843463243900e-03f,
                                                     4.89352518554385e-03f);

/** tanh() of four values at once, each lane to the same bits as tanh() of that value. */
inline __m128 tanh4 (__m128 x) noexcept
{
    const LaneTable constant (tanhConstants);

    // min (limit, x) and max (-limit, ...) keep a NaN lane NaN, as std::min and std::max do above
    const __m128 limited = _mm_max_ps (constant[0], _mm_min_ps (constant[1], x));
    const __m128 x2 = _mm_mul_ps (limited, limited);
    auto step = [x2] (__m128 sum, __m128 coefficient) { return _mm_add_ps (_mm_mul_ps (sum, x2), coefficient); };

    __m128 numerator = constant[2];
    for (int k = 3; k <= 8; ++k)
        numerator = step (numerator, constant[k]);
    numerator = _mm_mul_ps (numerator, limited);

    __m128 denominator = constant[9];
    for (int k = 10; k <= 12; ++k)
        denominator = step (denominator, constant[k]);
    return _mm_div_ps (numerator, denominator);
}
#endif

/** tanh() of four values given one by one, each to the same bits as tanh() of that value; the values
    reach the lanes through registers. */
inline void tanh4 (float a, float b, float c, float d, float* results) noexcept
{
#if ROADFLARE_FAST_MATH_SSE
    _mm_storeu_ps (results, tanh4 (_mm_setr_ps (a, b, c, d)));
#else
    const float values[4] { a, b, c, d };
    for (int i = 0; i < 4; ++i)
        results[i] = tanh (values[i]);
#endif
}

/** tanh() of a pair of values at once (a channel pair, say), each to the same bits as tanh() of it. */
inline void tanh2 (float a, float b, float& tanhA, float& tanhB) noexcept
{
#if ROADFLARE_FAST_MATH_SSE
    const __m128 results = tanh4 (_mm_setr_ps (a, b, 0.0f, 0.0f));
    tanhA = _mm_cvtss_f32 (results);
    tanhB = _mm_cvtss_f32 (_mm_shuffle_ps (results, results, _MM_SHUFFLE (1, 1, 1, 1)));
#else
    tanhA = tanh (a);
    tanhB = tanh (b);
#endif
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

/** sin(2 pi t) for a phase t in cycles, as std::sin (2 pi t) to within 1e-7. The oscillators'
    phases lie within -0.5..1.5, where one comparison wraps them; any other finite t takes the
    general reduction, very large or non-finite t std::sin. */
inline float sinCycles (double t) noexcept
{
    constexpr double twoPi = 6.283185307179586476925;

    double r = t >= 0.5 ? t - 1.0 : t;
    if (! (r >= -0.5 && r < 0.5))
    {
        if (! (std::abs (t) < 1.0e9))
            return static_cast<float> (std::sin (twoPi * t));
        r = t - static_cast<double> (static_cast<int64_t> (t + (t >= 0.0 ? 0.5 : -0.5)));
    }

    // Fold to -1/4..1/4 of a cycle: sin(2 pi (1/2 - r)) = sin(2 pi r)
    if (r > 0.25)
        r = 0.5 - r;
    else if (r < -0.25)
        r = -0.5 - r;
    return static_cast<float> (sinQuarter (twoPi * r));
}

/** cos(2 pi t) for a phase t in cycles, as sinCycles (t + 1/4). */
inline float cosCycles (double t) noexcept
{
    return sinCycles (t + 0.25);
}

#if ROADFLARE_FAST_MATH_SSE
/** sin(2 pi t) of the four phases in `t`, as sinCycles4() below. */
inline constexpr auto sineConstants = laneConstants (0.25f, -0.25f, 0.5f, -0.5f, 6.28318530717958647692f,
                                                     -1.0f / 39916800.0f,   // -1 / 11!
                                                     1.0f / 362880.0f,      // 1 / 9!
                                                     -1.0f / 5040.0f,       // -1 / 7!
                                                     1.0f / 120.0f,         // 1 / 5!
                                                     -1.0f / 6.0f);         // -1 / 3!

inline __m128 sinCycles4 (__m128 t) noexcept
{
    const LaneTable constant (sineConstants);

    // Nearest integer by the conversion's round-to-nearest
    __m128 r = _mm_sub_ps (t, _mm_cvtepi32_ps (_mm_cvtps_epi32 (t)));

    // r > 1/4: 1/2 - r; r < -1/4: -1/2 - r
    const __m128 above = _mm_cmpgt_ps (r, constant[0]);
    const __m128 below = _mm_cmplt_ps (r, constant[1]);
    const __m128 mirrored = _mm_sub_ps (_mm_or_ps (_mm_and_ps (above, constant[2]), _mm_andnot_ps (above, constant[3])), r);
    r = _mm_or_ps (_mm_and_ps (_mm_or_ps (above, below), mirrored), _mm_andnot_ps (_mm_or_ps (above, below), r));

    const __m128 x = _mm_mul_ps (r, constant[4]);
    const __m128 x2 = _mm_mul_ps (x, x);
    __m128 p = constant[5];
    for (int k = 6; k <= 9; ++k)
        p = _mm_add_ps (_mm_mul_ps (p, x2), constant[k]);
    return _mm_add_ps (x, _mm_mul_ps (_mm_mul_ps (x, x2), p));
}
#endif

/** sin(2 pi t) of four phases at once, each within 1e-6 of std::sin (2 pi t) for |t| below 2^20 cycles.
    The lanes run in float: t less its nearest integer, folded to -1/4..1/4 of a cycle, then the odd
    series up to r^11. Without SSE each lane is sinCycles(). */
inline void sinCycles4 (const float* phases, float* sines) noexcept
{
#if ROADFLARE_FAST_MATH_SSE
    _mm_storeu_ps (sines, sinCycles4 (_mm_loadu_ps (phases)));
#else
    for (int i = 0; i < 4; ++i)
        sines[i] = sinCycles (phases[i]);
#endif
}

/** sinCycles4() of four phases given one by one: they reach the lanes through registers, where
    floats just stored one at a time would hold up a vector load. */
inline void sinCycles4 (float a, float b, float c, float d, float* sines) noexcept
{
#if ROADFLARE_FAST_MATH_SSE
    _mm_storeu_ps (sines, sinCycles4 (_mm_setr_ps (a, b, c, d)));
#else
    const float phases[4] { a, b, c, d };
    sinCycles4 (phases, sines);
#endif
}

/** Where a linear-interpolated read falls in a circular line of `size` samples: `distance` (0 or
    more, below `size`) behind `position` lies `fraction` past the sample `index`, and `next` is the
    sample after it, wrapping to 0. The distance splits exactly in float into whole samples and the
    fraction above them (distance - trunc(distance) is exact, and so is 1 - that for a distance of 1
    or more): the point lies 1 - above past the sample whole + 1 behind `position`, or on the sample
    whole behind it. These are the numbers the same arithmetic in double gives. */
struct ReadPoint
{
    int32_t index;
    int32_t next;
    float fraction;
};

inline ReadPoint readPointBehind (float distance, int32_t position, int32_t size) noexcept
{
    const auto whole = static_cast<int32_t> (distance);
    const auto above = distance - static_cast<float> (whole);
    auto index = position - whole - (above > 0.0f ? 1 : 0);
    index = index < 0 ? index + size : index;
    return { index, index + 1 == size ? 0 : index + 1, above > 0.0f ? 1.0f - above : 0.0f };
}

#if ROADFLARE_FAST_MATH_SSE
/** readPointBehind() for four reads at once, each lane to the same numbers. */
struct ReadPoints4
{
    __m128i index;
    __m128i next;
    __m128 fraction;
};

inline ReadPoints4 readPointsBehind4 (__m128 distance, __m128i position, __m128i size) noexcept
{
    const __m128i whole = _mm_cvttps_epi32 (distance);
    const __m128 above = _mm_sub_ps (distance, _mm_cvtepi32_ps (whole));
    const __m128 hasFraction = _mm_cmpgt_ps (above, _mm_setzero_ps());

    // position - whole, one less with a fraction (the mask is -1), wrapped into the line
    __m128i index = _mm_add_epi32 (_mm_sub_epi32 (position, whole), _mm_castps_si128 (hasFraction));
    index = _mm_add_epi32 (index, _mm_and_si128 (_mm_cmplt_epi32 (index, _mm_setzero_si128()), size));
    __m128i next = _mm_add_epi32 (index, _mm_set1_epi32 (1));
    next = _mm_andnot_si128 (_mm_cmpeq_epi32 (next, size), next);
    return { index, next, _mm_and_ps (hasFraction, _mm_sub_ps (_mm_set1_ps (1.0f), above)) };
}

/** The four linear-interpolated reads of one buffer at `points`: x[index] + fraction (x[next] - x[index])
    in each lane. The samples are gathered into registers (a vector load of floats just stored one by
    one would stall). */
inline __m128 interpolateAt4 (const float* buffer, const ReadPoints4& points) noexcept
{
    alignas (16) int32_t index[4];
    alignas (16) int32_t next[4];
    _mm_store_si128 (reinterpret_cast<__m128i*> (index), points.index);
    _mm_store_si128 (reinterpret_cast<__m128i*> (next), points.next);
    const __m128 here = _mm_setr_ps (buffer[index[0]], buffer[index[1]], buffer[index[2]], buffer[index[3]]);
    const __m128 there = _mm_setr_ps (buffer[next[0]], buffer[next[1]], buffer[next[2]], buffer[next[3]]);
    return _mm_add_ps (here, _mm_mul_ps (points.fraction, _mm_sub_ps (there, here)));
}

/** Four linear-interpolated reads at `points`, each lane from its own line: (1 - fraction) x[index]
    + fraction x[next], the weighting of the reverb lines' and the delay lines' reads. */
inline __m128 blendAt4 (const float* const (&lines)[4], const ReadPoints4& points) noexcept
{
    alignas (16) int32_t index[4];
    alignas (16) int32_t next[4];
    _mm_store_si128 (reinterpret_cast<__m128i*> (index), points.index);
    _mm_store_si128 (reinterpret_cast<__m128i*> (next), points.next);
    const __m128 here = _mm_setr_ps (lines[0][index[0]], lines[1][index[1]], lines[2][index[2]], lines[3][index[3]]);
    const __m128 there = _mm_setr_ps (lines[0][next[0]], lines[1][next[1]], lines[2][next[2]], lines[3][next[3]]);
    return _mm_add_ps (_mm_mul_ps (_mm_sub_ps (_mm_set1_ps (1.0f), points.fraction), here), _mm_mul_ps (points.fraction, there));
}
#endif

/** std::round (halves away from zero) without the library call SSE2 needs for it: below 2^23 the
    value less its truncation is exact, so a fraction of 0.5 or more rounds the magnitude up; from
    2^23 on every float is whole, and a NaN or an infinity passes through as std::round passes it. */
inline float round (float x) noexcept
{
    const float magnitude = std::abs (x);
    if (! (magnitude < 8388608.0f))
        return x;
#if ROADFLARE_FAST_MATH_SSE
    // Without a branch on the fraction, which goes either way as often as not
    const __m128 value = _mm_set_ss (magnitude);
    const __m128 whole = _mm_cvtepi32_ps (_mm_cvttps_epi32 (value));
    const __m128 up = _mm_and_ps (_mm_cmpge_ss (_mm_sub_ss (value, whole), _mm_set_ss (0.5f)), _mm_set_ss (1.0f));
    return std::copysign (_mm_cvtss_f32 (_mm_add_ss (whole, up)), x);
#else
    const auto whole = static_cast<float> (static_cast<int32_t> (magnitude));
    return std::copysign (magnitude - whole >= 0.5f ? whole + 1.0f : whole, x);
#endif
}

/** log2(x) of a positive, normal, finite x: the exponent, plus the series 2/ln 2 (t + t^3/3 + ... +
    t^9/9) with t = (m - 1) / (m + 1) of the mantissa m taken to sqrt(1/2)..sqrt(2). Within 1e-7 of
    std::log2 near 1, and within the float's own rounding (half an ulp of the result) further out. */
inline float log2 (float x) noexcept
{
    uint32_t bits = 0;
    std::memcpy (&bits, &x, sizeof (bits));
    auto exponent = static_cast<int32_t> (bits >> 23) - 127;
    bits = (bits & 0x007fffffu) | 0x3f800000u;
    float mantissa = 0.0f;
    std::memcpy (&mantissa, &bits, sizeof (mantissa));
    if (mantissa > 1.41421356f)
    {
        mantissa *= 0.5f;
        ++exponent;
    }

    const float t = (mantissa - 1.0f) / (mantissa + 1.0f);
    const float t2 = t * t;
    float series = 1.0f / 9.0f;
    series = series * t2 + 1.0f / 7.0f;
    series = series * t2 + 0.2f;
    series = series * t2 + 1.0f / 3.0f;
    series = series * t2 + 1.0f;
    return static_cast<float> (exponent) + 2.88539008f * t * series;   // 2 / ln 2
}

/** 2^y for y within -126..126 (limited to it): 2^n for the nearest whole n by its exponent bits, times
    e^(f ln 2) of the rest f (|f| up to 1/2) by its Taylor series to f^7. Relative error below 3e-7. */
inline float exp2 (float y) noexcept
{
    const float limited = std::max (std::min (y, 126.0f), -126.0f);
    const auto whole = static_cast<int32_t> (limited + 128.5f) - 128;   // floor(y + 1/2) by truncation of a positive value
    const float z = (limited - static_cast<float> (whole)) * 0.693147181f;

    float series = 1.0f / 5040.0f;
    series = series * z + 1.0f / 720.0f;
    series = series * z + 1.0f / 120.0f;
    series = series * z + 1.0f / 24.0f;
    series = series * z + 1.0f / 6.0f;
    series = series * z + 0.5f;
    series = series * z + 1.0f;
    series = series * z + 1.0f;

    const auto scaleBits = static_cast<uint32_t> (whole + 127) << 23;
    float scale = 0.0f;
    std::memcpy (&scale, &scaleBits, sizeof (scale));
    return series * scale;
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
