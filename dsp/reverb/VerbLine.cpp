#include "VerbLine.h"

#include <algorithm>

#if ROADFLARE_FAST_MATH_SSE
__m128 VerbLine::readFour (const VerbLine& first, const VerbLine& second, const VerbLine& third, const VerbLine& fourth,
                           __m128 distances) noexcept
{
    const __m128i sizes = _mm_setr_epi32 (first.size, second.size, third.size, fourth.size);
    const __m128 outside = _mm_or_ps (_mm_cmplt_ps (distances, _mm_set1_ps (1.0f)), _mm_cmpge_ps (distances, _mm_cvtepi32_ps (sizes)));
    if (_mm_movemask_ps (outside) != 0)
    {
        alignas (16) float each[4];
        _mm_store_ps (each, distances);
        return _mm_setr_ps (first.read (each[0]), second.read (each[1]), third.read (each[2]), fourth.read (each[3]));
    }

    const auto points = FastMath::readPointsBehind4 (distances, _mm_setr_epi32 (first.writePos, second.writePos, third.writePos, fourth.writePos), sizes);
    // (1 - f) x[i] + f x[i + 1], as read() weighs them
    const float* const lines[4] { first.buffer.data(), second.buffer.data(), third.buffer.data(), fourth.buffer.data() };
    return FastMath::blendAt4 (lines, points);
}
#endif

void VerbLine::prepare (int32_t lengthInSamples)
{
    size = std::max<int32_t> (1, lengthInSamples);
    buffer.assign (static_cast<std::size_t> (size), 0.0f);
    writePos = 0;
    splitFor = std::numeric_limits<float>::quiet_NaN();
}

void VerbLine::reset() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writePos = 0;
}

void VerbLine::splitDelay() noexcept
{
    // read()'s arithmetic at write position 0; the position at any other w differs by the
    // integer w only, which moves the index and leaves the fraction as it is.
    double position = -static_cast<double> (delay);
    while (position < 0.0)
        position += size;
    while (position >= size)
        position -= size;

    delayBase = static_cast<int32_t> (position);
    delayFraction = static_cast<float> (position - delayBase);
    delayKeep = 1.0f - delayFraction;
    splitFor = delay;
}
