#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

/** Whole-block forms of the per-sample clocks that keep running while the wet path is skipped.
    Each gives, bit for bit, the value the per-sample recurrence reaches after `count` samples, but
    at a cost that hardly depends on the count, so an idle block costs next to nothing. */
namespace SilentClock
{
/** A decaying level below 1e-12 (-240 dB) counts as 0, so a follower comes to rest a few seconds
    after its sound instead of creeping down to the float underflow for minutes. */
inline float restBelowFloor (float value) noexcept
{
    return std::abs (value) < 1.0e-12f ? 0.0f : value;
}

/** Whether two values are the same bits (so 0 and -0 differ, and a NaN equals itself). */
template <typename T>
bool sameBits (T a, T b) noexcept
{
    return std::memcmp (&a, &b, sizeof (T)) == 0;
}

/** Runs `step` on `value` up to `count` times and stops at the first step that changes nothing:
    from there on every further step would change nothing either. Returns whether it got there. */
template <typename T, typename Step>
bool settle (T& value, int count, Step step) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        const T next = step (value);
        if (sameBits (next, value))
            return true;
        value = next;
    }
    return false;
}

/** Whether one more `step` would leave `value` as it is. */
template <typename T, typename Step>
bool isSettled (T value, Step step) noexcept
{
    return sameBits (step (value), value);
}

/** Whether one more step of the one-pole smoother value += (target - value) x coef would leave
    `value` as it is: with the target and the coefficient held, it then stays there. */
template <typename T>
bool isSmootherSettled (T value, T target, T coef) noexcept
{
    return isSettled (value, [target, coef] (T current) { return current + (target - current) * coef; });
}

/** 2^exponent for the exponents of normal doubles. */
inline double powerOfTwo (int exponent) noexcept
{
    const uint64_t bits = static_cast<uint64_t> (exponent + 1023) << 52;
    double value = 0.0;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

/** `count` samples of the phase accumulator
        phase += step; if (phase >= 1) phase -= 1;
    with the result the sample loop gives, to the last bit.

    Inside one binade [2^(e-1), 2^e) the floats are evenly spaced, and the phase is a multiple of
    that spacing; so every addition of the same step rounds to the same multiple q of the spacing
    (unless the step lies exactly halfway between two multiples, when rounding to even alternates),
    and k additions that stay inside the binade add exactly k q. The additions that leave a binade,
    and the wrap, run one at a time. */
inline void advanceWrappedPhase (float& phase, float step, int64_t count) noexcept
{
    // A step of more than 1/64 wraps within 64 samples: the plain loop is as quick.
    const bool longStretches = step > 0.0f && step < 0.015625f;

    while (count > 0)
    {
        if (longStretches && phase > 0.0f && phase < 1.0f)
        {
            // phase in [2^(e - 1), 2^e): the binade's top and float spacing from the exponent bits
            uint32_t bits = 0;
            std::memcpy (&bits, &phase, sizeof (bits));
            const int exponent = static_cast<int> ((bits >> 23) & 0xffu) - 126;
            const double top = powerOfTwo (exponent);
            const double spacing = powerOfTwo (exponent - 24);
            const float next = phase + step;

            if (static_cast<double> (next) < top)
            {
                const double q = static_cast<double> (next) - static_cast<double> (phase);
                if (q == 0.0)
                    return;   // the step is lost in the rounding: the phase no longer moves

                const double units = static_cast<double> (step) / spacing;
                if (units - std::floor (units) != 0.5)
                {
                    // The largest k with phase + k q < top
                    const double room = (top - static_cast<double> (phase)) / q;
                    auto steps = static_cast<int64_t> (std::ceil (room)) - 1;
                    if (steps > count)
                        steps = count;
                    phase = static_cast<float> (static_cast<double> (phase) + static_cast<double> (steps) * q);
                    count -= steps;
                    if (count == 0)
                        return;
                }
            }
        }

        phase += step;
        if (phase >= 1.0f)
            phase -= 1.0f;
        --count;
    }
}

/** `count` steps of a write position that wraps at `size`. */
inline int32_t advancePosition (int32_t position, int64_t count, int32_t size) noexcept
{
    return static_cast<int32_t> ((static_cast<int64_t> (position) + count) % size);
}
} // namespace SilentClock
