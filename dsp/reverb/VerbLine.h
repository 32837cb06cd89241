#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/throw/FastMath.h"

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

    /** One sample of a four-line network's modulated, damped reads. Each of `lines` (a struct with
        `line`, `dampState`, `lfoPhase` and `lfoIncrement`) steps its oscillator phase (wrapping
        from 1 to 0), reads its line at delay + sin(2 pi phase) x depth and low-passes the read,
        damp += (read - damp) c; returns the four damped reads. The sines go four at a time
        (FastMath::sinCycles4); with SSE the reads and the damping run in lanes, to the same bits. */
    template <typename NetworkLine>
    static std::array<float, 4> dampedModulatedReads (std::array<NetworkLine, 4>& lines, float depth, float dampCoef) noexcept;

   #if ROADFLARE_FAST_MATH_SSE
    /** read() of four lines at once, lane by lane, to the same bits: the distances split exactly in
        float (FastMath::readPointsBehind4) wherever they lie between 1 sample and the line's size;
        any other distance sends all four through read(). */
    static __m128 readFour (const VerbLine& first, const VerbLine& second, const VerbLine& third, const VerbLine& fourth,
                            __m128 distances) noexcept;
   #endif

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

    //==============================================================================
    // Runs: the steps of the next `count` samples section by section, for a caller that knows its
    // input that far ahead. Each gives the bits of `count` single steps as long as no read of the
    // run reaches a sample the run itself writes: `count` below every read distance (see
    // longestRunAt()). At most maxRun samples.

    static constexpr int maxRun = 64;

    /** The largest run whose reads at `distance` all lie behind the run's writes: the largest whole
        number below `distance`, at least 1 (a run of one is a single step). */
    static int longestRunAt (float distance) noexcept;

    /** What readAtDelay() would give on each of the next `count` samples, one write apart. */
    void readRun (float* out, int count) noexcept;

    /** What read (distances[j]) would give on the j-th of the next `count` samples, one write apart. */
    void readRunAt (const float* distances, float* out, int count) const noexcept;

    /** Writes `count` samples in order. */
    void writeRun (const float* values, int count) noexcept;

    /** delayStep() on each of `count` samples, in place. */
    void delayRun (float* samples, int count) noexcept;

    /** allpassStep() on each of `count` samples, in place. */
    void allpassRun (float* samples, int count) noexcept;

    /** allpassStep (samples[j], distances[j]) on each of `count` samples, in place. */
    void allpassRunAt (float* samples, const float* distances, int count) noexcept;

    /** After a run of `count` writes: what tap (samplesBeforeNewest) gave right after each of them.
        Needs samplesBeforeNewest + count below the size. */
    void tapsOfLastRun (int32_t samplesBeforeNewest, float* out, int count) const noexcept;

    float gain = 0.0f;   // allpass coefficient g
    float delay = 1.0f;  // read distance in samples for delayStep() and allpassStep()

private:
    /** The linear-interpolated read `distance` samples behind the position `position` of the buffer. */
    float interpolateBehind (int32_t position, float distance) const noexcept;

    /** The lattice of a run: samples[j] = reads[j] - gain x; writes x + gain samples[j]. */
    void latticeRun (float* samples, const float* reads, int count) noexcept;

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
inline float VerbLine::interpolateBehind (int32_t position, float distance) const noexcept
{
    // Distances stay below the size, so one addition or subtraction normally suffices.
    double exact = static_cast<double> (position) - static_cast<double> (distance);
    while (exact < 0.0)
        exact += size;
    while (exact >= size)
        exact -= size;

    const auto index = static_cast<int32_t> (exact);
    const auto fraction = static_cast<float> (exact - index);
    const auto next = index + 1 == size ? 0 : index + 1;
    return (1.0f - fraction) * buffer[static_cast<std::size_t> (index)] + fraction * buffer[static_cast<std::size_t> (next)];
}

inline float VerbLine::read (float distance) const noexcept
{
    return interpolateBehind (writePos, distance);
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

//==============================================================================
inline int VerbLine::longestRunAt (float distance) noexcept
{
    if (! (distance > 2.0f))
        return 1;
    const auto whole = static_cast<int> (distance);
    return static_cast<float> (whole) == distance ? whole - 1 : whole;
}

inline void VerbLine::readRun (float* out, int count) noexcept
{
    if (delay != splitFor)
        splitDelay();

    auto index = writePos + delayBase;
    if (index >= size)
        index -= size;

    for (int j = 0; j < count;)
    {
        // Up to the last sample whose neighbour is still inside the buffer, without a wrap check
        const auto straight = std::min (count - j, size - 1 - index);
        const auto* from = buffer.data() + index;
        for (int k = 0; k < straight; ++k)
            out[j + k] = delayKeep * from[k] + delayFraction * from[k + 1];
        j += straight;
        index += straight;
        if (j < count)
        {
            // The buffer's last sample, its neighbour the first
            out[j++] = delayKeep * buffer[static_cast<std::size_t> (index)] + delayFraction * buffer[0];
            index = 0;
        }
    }
}

inline void VerbLine::readRunAt (const float* distances, float* out, int count) const noexcept
{
    for (int j = 0; j < count; ++j)
    {
        const auto position = writePos + j < size ? writePos + j : writePos + j - size;
        out[j] = interpolateBehind (position, distances[j]);
    }
}

inline void VerbLine::writeRun (const float* values, int count) noexcept
{
    for (int j = 0; j < count;)
    {
        const auto straight = std::min (count - j, size - writePos);
        std::copy (values + j, values + j + straight, buffer.data() + writePos);
        j += straight;
        writePos += straight;
        if (writePos == size)
            writePos = 0;
    }
}

inline void VerbLine::delayRun (float* samples, int count) noexcept
{
    float reads[maxRun];
    readRun (reads, count);
    writeRun (samples, count);
    std::copy (reads, reads + count, samples);
}

inline void VerbLine::latticeRun (float* samples, const float* reads, int count) noexcept
{
    float written[maxRun];
    for (int j = 0; j < count; ++j)
    {
        const auto output = reads[j] - gain * samples[j];
        written[j] = samples[j] + gain * output;
        samples[j] = output;
    }
    writeRun (written, count);
}

inline void VerbLine::allpassRun (float* samples, int count) noexcept
{
    float reads[maxRun];
    readRun (reads, count);
    latticeRun (samples, reads, count);
}

inline void VerbLine::allpassRunAt (float* samples, const float* distances, int count) noexcept
{
    float reads[maxRun];
    readRunAt (distances, reads, count);
    latticeRun (samples, reads, count);
}

inline void VerbLine::tapsOfLastRun (int32_t samplesBeforeNewest, float* out, int count) const noexcept
{
    // The j-th write of the run went to writePos - count + j; its tap sat samplesBeforeNewest behind it.
    auto index = writePos - count - samplesBeforeNewest;
    while (index < 0)
        index += size;

    for (int j = 0; j < count;)
    {
        const auto straight = std::min (count - j, size - index);
        std::copy (buffer.data() + index, buffer.data() + index + straight, out + j);
        j += straight;
        index = 0;
    }
}

template <typename NetworkLine>
std::array<float, 4> VerbLine::dampedModulatedReads (std::array<NetworkLine, 4>& lines, float depth, float dampCoef) noexcept
{
    for (auto& each : lines)
    {
        each.lfoPhase += each.lfoIncrement;
        if (each.lfoPhase >= 1.0f)
            each.lfoPhase -= 1.0f;
    }

    std::array<float, 4> taps {};
   #if ROADFLARE_FAST_MATH_SSE
    const __m128 sines = FastMath::sinCycles4 (_mm_setr_ps (lines[0].lfoPhase, lines[1].lfoPhase, lines[2].lfoPhase, lines[3].lfoPhase));
    const __m128 distances = _mm_add_ps (_mm_setr_ps (lines[0].line.delay, lines[1].line.delay, lines[2].line.delay, lines[3].line.delay),
                                         _mm_mul_ps (sines, _mm_set1_ps (depth)));
    const __m128 reads = readFour (lines[0].line, lines[1].line, lines[2].line, lines[3].line, distances);
    __m128 damp = _mm_setr_ps (lines[0].dampState, lines[1].dampState, lines[2].dampState, lines[3].dampState);
    damp = _mm_add_ps (damp, _mm_mul_ps (_mm_sub_ps (reads, damp), _mm_set1_ps (dampCoef)));
    _mm_storeu_ps (taps.data(), damp);
    for (std::size_t i = 0; i < lines.size(); ++i)
        lines[i].dampState = taps[i];
   #else
    float sines[4];
    FastMath::sinCycles4 (lines[0].lfoPhase, lines[1].lfoPhase, lines[2].lfoPhase, lines[3].lfoPhase, sines);
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        auto& each = lines[i];
        each.dampState += (each.line.read (each.line.delay + sines[i] * depth) - each.dampState) * dampCoef;
        taps[i] = each.dampState;
    }
   #endif
    return taps;
}
