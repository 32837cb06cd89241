#pragma once

#include "dsp/delay/DelayKnob.h"
#include "dsp/delay/DelayMachine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>
#include "dsp/throw/FastMath.h"

/** Small pieces shared by the character delay machines: parameter clamping, one-pole
    coefficients, the wrapped and interpolated delay-line read, the cross-fed loop write, the 32-bit
    noise generator and the tape saturator. Header-only; nothing here allocates except resizeLine(). */
namespace MachineDsp
{
inline constexpr double twoPi = 6.283185307179586476925;

/** A parameter limited to minimum..maximum: below the minimum (or NaN) gives the minimum, otherwise
    the smaller of the value and the maximum. */
inline float clampParam (float value, float minimum, float maximum) noexcept
{
    return value >= minimum ? std::min (value, maximum) : minimum;
}

/** A delay time in samples from milliseconds: ms x 0.001 x sampleRate (a double product, stored as
    float); below the shortest (or NaN) gives the shortest, otherwise at most the longest. */
inline float delayInSamples (float timeMs, double sampleRate, double shortest, double longest) noexcept
{
    const double requested = (double) timeMs * 0.001 * sampleRate;
    return (float) (requested >= shortest ? std::min (requested, longest) : shortest);
}

/** Coefficient of the one-pole y += (x - y) x c with corner frequency f: c = 1 - exp(-2 pi f / sampleRate). */
inline float onePoleCoef (double frequency, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-twoPi * frequency / sampleRate));
}

/** Writes each line's cross-fed loop, ((1 - crossFeed) x its own side + crossFeed x the other) x
    feedback, plus its input, and moves both write positions on, wrapping at `size`. */
inline void writeCrossFedLoop (std::vector<float>& lineL, std::vector<float>& lineR, int32_t& writePosL, int32_t& writePosR,
                               int32_t size, const std::array<float, 2>& loop, float crossFeed, float feedback,
                               float inputL, float inputR) noexcept
{
    lineL[(size_t) writePosL] = ((1.0f - crossFeed) * loop[0] + crossFeed * loop[1]) * feedback + inputL;
    lineR[(size_t) writePosR] = ((1.0f - crossFeed) * loop[1] + crossFeed * loop[0]) * feedback + inputR;
    if (++writePosL >= size)
        writePosL = 0;
    if (++writePosR >= size)
        writePosR = 0;
}

/** Advances a phase in cycles by an increment, subtracting 1 once it reaches 1; returns the new phase. */
inline float advancePhase (float& phase, float increment) noexcept
{
    phase += increment;
    if (phase >= 1.0f)
        phase -= 1.0f;
    return phase;
}

/** Advances a phase as advancePhase() does; returns sin(2 pi phase). */
inline float advanceSine (float& phase, float increment) noexcept
{
    return FastMath::sinCycles (advancePhase (phase, increment));
}

/** Brings a read position into 0..size: adds size while negative, subtracts it while size or more. */
inline double wrapPosition (double position, int32_t size) noexcept
{
    while (position < 0.0)
        position += size;
    while (position >= size)
        position -= size;
    return position;
}

/** Reads a line at position (write position - distance), wrapped, with linear interpolation:
    (1 - f) x line[i] + f x line[(i + 1) mod size]. */
inline float readBehind (const std::vector<float>& line, int32_t writePos, double distance) noexcept
{
    const auto size = (int32_t) line.size();
    const double position = wrapPosition ((double) writePos - distance, size);
    const auto index = std::min ((int32_t) position, size - 1);
    const auto fraction = (float) (position - index);
    const auto next = index + 1 < size ? index + 1 : 0;
    return (1.0f - fraction) * line[(size_t) index] + fraction * line[(size_t) next];
}

/** Resizes a line and fills it with zeros (prepare only). */
inline void resizeLine (std::vector<float>& line, int32_t size)
{
    line.assign ((size_t) std::max<int32_t> (size, 1), 0.0f);
}

/** The next state of the 32-bit linear congruential generator x = 1664525 x + 1013904223 (mod 2^32). */
inline uint32_t nextRandom (uint32_t state) noexcept
{
    return state * 1664525u + 1013904223u;
}

/** A generator state as its signed value x 2^-31, in -1..1. */
inline double bipolar (uint32_t state) noexcept
{
    return (double) (int32_t) state * (1.0 / 2147483648.0);
}

/** The parameter array of a machine type's layout defaults, padded with zeros: the
    machines' construction defaults. */
inline std::array<float, DelayMachine::numParams> layoutDefaults (int type) noexcept
{
    std::array<float, DelayMachine::numParams> values {};
    const auto layout = delayKnobLayout (type);
    for (size_t i = 0; i < layout.size() && i < values.size(); ++i)
        values[i] = layout[i].defaultValue;
    return values;
}

/** The two-stage tape saturation of a channel pair in place, the two tanh of each stage at once:
    y = tanh(x x drive); when asymmetric, then tanh(k y) with k = positiveK for y > 0 and negativeK
    otherwise, handed with the sign test to `normalise` for the stage's own scaling. */
template <typename Normalise>
inline void saturatePair (float& left, float& right, float drive, bool asymmetric, float positiveK, float negativeK,
                          Normalise normalise) noexcept
{
    float yLeft = 0.0f, yRight = 0.0f;
    FastMath::tanh2 (left * drive, right * drive, yLeft, yRight);
    if (! asymmetric)
    {
        left = yLeft;
        right = yRight;
        return;
    }

    float shapedLeft = 0.0f, shapedRight = 0.0f;
    FastMath::tanh2 ((yLeft > 0.0f ? positiveK : negativeK) * yLeft, (yRight > 0.0f ? positiveK : negativeK) * yRight,
                     shapedLeft, shapedRight);
    left = normalise (shapedLeft, yLeft > 0.0f);
    right = normalise (shapedRight, yRight > 0.0f);
}

/** The tape saturation, `tapeSat`: y = tanh(x x drive); when the character is above
    0.001 a second, asymmetric stage y = tanh(k y) / tanh(k), with k = 1 + 0.45 x character for
    y > 0 and k = 1 + 0.1575 x character (0.45 x 0.35) otherwise. set() computes tanh(k) once per block. */
struct TapeSaturator
{
    /** Per block: the drive and the character that shapes the asymmetric stage. */
    void set (float newDrive, float character) noexcept
    {
        drive = newDrive;
        asymmetric = character > 0.001f;
        positiveK = 1.0f + 0.45f * character;
        negativeK = 1.0f + 0.1575f * character;
        positiveNorm = std::tanh (positiveK);
        negativeNorm = std::tanh (negativeK);
    }

    float process (float x) const noexcept
    {
        const float y = FastMath::tanh (x * drive);
        if (! asymmetric)
            return y;

        return y > 0.0f ? FastMath::tanh (positiveK * y) / positiveNorm
                        : FastMath::tanh (negativeK * y) / negativeNorm;
    }

    /** process() of a channel pair in place, each to the same bits, the two tanh of a stage at once. */
    void processPair (float& left, float& right) const noexcept
    {
        saturatePair (left, right, drive, asymmetric, positiveK, negativeK,
                      [this] (float shaped, bool positive) { return shaped / (positive ? positiveNorm : negativeNorm); });
    }

    float drive = 1.0f;
    bool asymmetric = false;
    float positiveK = 1.0f, negativeK = 1.0f;
    float positiveNorm = 1.0f, negativeNorm = 1.0f;
};
} // namespace MachineDsp
