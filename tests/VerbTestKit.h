#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

/** Shared pieces of the reverb space tests: runs of a space at 48 kHz with an input followed by
    silence, test signals, and the energy and decay measurements taken from the outputs. */
namespace VerbTestKit
{
inline constexpr double sampleRate = 48000.0;
inline constexpr double twoPi = 6.283185307179586;

struct StereoSignal
{
    std::vector<float> left;
    std::vector<float> right;
};

/** A space prepared at 48 kHz and given its parameter block. */
template <typename Space, typename Params>
Space preparedSpace (const Params& params)
{
    Space space;
    space.prepare (sampleRate);
    space.setParams (params.data());
    return space;
}

/** Runs `length` samples through a stereo-in, stereo-out space with the same value into both
    inputs: `input` first, then silence. */
template <typename Space>
StereoSignal runStereoIn (Space& space, const std::vector<float>& input, std::size_t length)
{
    StereoSignal out { std::vector<float> (length), std::vector<float> (length) };
    for (std::size_t n = 0; n < length; ++n)
    {
        const float in = n < input.size() ? input[n] : 0.0f;
        space.process (in, in, out.left[n], out.right[n]);
    }
    return out;
}

/** Runs `length` samples through a mono-in, stereo-out space (or the reverb rack): `input` first,
    then silence. */
template <typename Space>
StereoSignal runMonoIn (Space& space, const std::vector<float>& input, std::size_t length)
{
    StereoSignal out { std::vector<float> (length), std::vector<float> (length) };
    for (std::size_t n = 0; n < length; ++n)
        space.process (n < input.size() ? input[n] : 0.0f, out.left[n], out.right[n]);
    return out;
}

/** Deterministic white noise in -amplitude..amplitude (32-bit linear congruential generator). */
inline std::vector<float> whiteNoise (std::size_t length, float amplitude, uint32_t seed)
{
    std::vector<float> samples (length);
    uint32_t state = seed;
    for (auto& sample : samples)
    {
        state = state * 1664525u + 1013904223u;
        sample = amplitude * (static_cast<float> (state) / 2147483648.0f - 1.0f);
    }
    return samples;
}

inline std::vector<float> sine (double frequency, float amplitude, std::size_t length)
{
    std::vector<float> samples (length);
    for (std::size_t n = 0; n < length; ++n)
        samples[n] = amplitude * static_cast<float> (std::sin (twoPi * frequency * static_cast<double> (n) / sampleRate));
    return samples;
}

/** Energy of both channels over begin..end, summed sample by sample. */
inline double energy (const StereoSignal& signal, std::size_t begin, std::size_t end)
{
    double sum = 0.0;
    for (auto n = begin; n < end; ++n)
        sum += double (signal.left[n]) * signal.left[n] + double (signal.right[n]) * signal.right[n];
    return sum;
}

/** First sample at which either channel is not zero, the length if there is none. */
inline std::size_t firstNonZero (const StereoSignal& signal)
{
    for (std::size_t n = 0; n < signal.left.size(); ++n)
        if (signal.left[n] != 0.0f || signal.right[n] != 0.0f)
            return n;
    return signal.left.size();
}

/** Two one-pole low-passes in series at `cornerHz` (y += (x - y) c, c = 1 - exp(-2 pi f / sr)). */
inline std::vector<float> lowPassed (const std::vector<float>& samples, double cornerHz)
{
    const auto coefficient = 1.0 - std::exp (-twoPi * cornerHz / sampleRate);
    std::vector<float> out (samples.size());
    double first = 0.0, second = 0.0;
    for (std::size_t n = 0; n < samples.size(); ++n)
    {
        first += (samples[n] - first) * coefficient;
        second += (first - second) * coefficient;
        out[n] = static_cast<float> (second);
    }
    return out;
}

/** Slope in dB per second of the energy in 50 ms windows from `begin` to `end` (least-squares line),
    each window's energy taken by `windowEnergy (signal, start, start + window)`. */
template <typename WindowEnergy>
double decayDbPerSecond (const StereoSignal& signal, std::size_t begin, std::size_t end, WindowEnergy windowEnergy)
{
    const std::size_t window = 2400;
    std::vector<double> times, levels;
    for (auto start = begin; start + window <= end; start += window)
    {
        times.push_back (static_cast<double> (start) / sampleRate);
        levels.push_back (10.0 * std::log10 (windowEnergy (signal, start, start + window)));
    }
    double meanTime = 0.0, meanLevel = 0.0;
    for (std::size_t i = 0; i < times.size(); ++i)
    {
        meanTime += times[i] / static_cast<double> (times.size());
        meanLevel += levels[i] / static_cast<double> (times.size());
    }
    double covariance = 0.0, variance = 0.0;
    for (std::size_t i = 0; i < times.size(); ++i)
    {
        covariance += (times[i] - meanTime) * (levels[i] - meanLevel);
        variance += (times[i] - meanTime) * (times[i] - meanTime);
    }
    return covariance / variance;
}

/** The same slope with the windows' energy summed sample by sample over both channels. */
inline double decayDbPerSecond (const StereoSignal& signal, std::size_t begin, std::size_t end)
{
    return decayDbPerSecond (signal, begin, end,
                             [] (const StereoSignal& s, std::size_t from, std::size_t to) { return energy (s, from, to); });
}
} // namespace VerbTestKit
