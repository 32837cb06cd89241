#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

/** A circular delay line shared by the reverb spaces: fractional reads, writes and the allpass step.

    Reads are taken before the write of the same sample, so a read at distance 1 returns the
    previous input and a read at distance `size` returns the oldest sample, the one about to be
    overwritten. Every distance passed to a read lies between 1 and `size` - 1; the full-length
    allpass is the one reader of the oldest sample.

    prepare() is the only call that allocates. */
class VerbLine
{
public:
    /** Sizes the buffer to the given number of samples (at least 1), zeroes it and rewinds the write position. */
    void prepare (int32_t lengthInSamples);

    /** Zeroes the buffer and rewinds the write position; keeps `gain` and `delay`. */
    void reset() noexcept;

    /** The buffer length in samples. */
    int32_t getSize() const noexcept { return size; }

    /** Linear-interpolated read `distance` samples behind the write position:
        value = (1 - f) x buffer[i] + f x buffer[(i + 1) mod size], with i + f = writePos - distance wrapped into 0..size. */
    float read (float distance) const noexcept;

    /** The oldest sample of the buffer, the one the next write replaces. */
    float readOldest() const noexcept { return buffer[static_cast<std::size_t> (writePos)]; }

    /** The sample written `samplesBeforeNewest` writes before the newest one (0 is the newest); no interpolation. */
    float tap (int32_t samplesBeforeNewest) const noexcept;

    /** Stores one sample and advances the write position, back to 0 at the end of the buffer. */
    void write (float value) noexcept;

    /** Plain delay: reads at `delay`, then writes the input; returns the read value. */
    float delayStep (float input) noexcept;

    /** Lattice allpass at `delay`: d = read (delay); y = d - gain x; write x + gain y; returns y.
        Transfer function H(z) = (z^-D - g) / (1 - g z^-D). */
    float allpassStep (float input) noexcept;

    /** The lattice allpass step with its read at the given distance (used by the modulated allpasses). */
    float allpassStep (float input, float distance) noexcept;

    /** The lattice allpass step reading the oldest sample, so its delay is the whole buffer length. */
    float fullLengthAllpassStep (float input) noexcept;

    float gain = 0.0f;   // allpass coefficient g
    float delay = 1.0f;  // read distance in samples for delayStep() and allpassStep()

private:
    /** read (delay), with the split of the distance into whole samples and a fraction worked out
        once per value of `delay` instead of on every sample. */
    float readAtDelay() noexcept;

    /** The lattice allpass around a read taken before the write: y = delayed - gain x; write x + gain y; returns y. */
    float latticeStep (float delayed, float input) noexcept;

    /** Splits `delay` the way read() splits writePos - delay: for every write position w,
        w - delay wraps to (w + delayBase) mod size plus delayFraction, the same numbers exactly. */
    void splitDelay() noexcept;

    std::vector<float> buffer;
    int32_t writePos = 0;
    int32_t size = 0;

    float splitFor = std::numeric_limits<float>::quiet_NaN();   // the `delay` the split below is for
    int32_t delayBase = 0;
    float delayFraction = 0.0f;
    float delayKeep = 1.0f;                                       // 1 - delayFraction
};

// The per-sample steps are defined here so that the reverbs' sample loops can inline them.
inline float VerbLine::read (float distance) const noexcept
{
    // Distances stay below the size, so one addition or subtraction normally suffices.
    double position = static_cast<double> (writePos) - static_cast<double> (distance);
    while (position < 0.0)
        position += size;
    while (position >= size)
        position -= size;

    const auto index = static_cast<int32_t> (position);
    const auto fraction = static_cast<float> (position - index);
    const auto next = index + 1 == size ? 0 : index + 1;
    return (1.0f - fraction) * buffer[static_cast<std::size_t> (index)] + fraction * buffer[static_cast<std::size_t> (next)];
}

inline float VerbLine::tap (int32_t samplesBeforeNewest) const noexcept
{
    auto index = writePos - 1 - samplesBeforeNewest;
    while (index < 0)
        index += size;
    return buffer[static_cast<std::size_t> (index)];
}

inline void VerbLine::write (float value) noexcept
{
    buffer[static_cast<std::size_t> (writePos)] = value;
    if (++writePos == size)
        writePos = 0;
}

inline float VerbLine::readAtDelay() noexcept
{
    if (delay != splitFor)
        splitDelay();

    auto index = writePos + delayBase;
    if (index >= size)
        index -= size;
    const auto next = index + 1 == size ? 0 : index + 1;
    return delayKeep * buffer[static_cast<std::size_t> (index)] + delayFraction * buffer[static_cast<std::size_t> (next)];
}

inline float VerbLine::delayStep (float input) noexcept
{
    const auto delayed = readAtDelay();
    write (input);
    return delayed;
}

inline float VerbLine::latticeStep (float delayed, float input) noexcept
{
    const auto output = delayed - gain * input;
    write (input + gain * output);
    return output;
}

inline float VerbLine::allpassStep (float input) noexcept
{
    return latticeStep (readAtDelay(), input);
}

inline float VerbLine::allpassStep (float input, float distance) noexcept
{
    return latticeStep (read (distance), input);
}

inline float VerbLine::fullLengthAllpassStep (float input) noexcept
{
    return latticeStep (readOldest(), input);
}
