/*
 * Runs twelve allpass stages, each reading its own circular delay line at a distance swept by its
 * own sine LFO. prepare() sizes the lines and sets each LFO's rate and phase. process() then works
 * through each sample in a fixed order: it steps every LFO, takes all twelve interpolated reads,
 * runs the two six-stage chains (which write the lines), and only then advances every write
 * position. The SSE branches do in groups of four what the scalar loops do one stage at a time, so
 * they rely on numStages being a multiple of 4 and on 16-byte-aligned arrays.
 */
#include "dsp/throw/ModulatedDiffusers.h"

#include "dsp/throw/FastMath.h"
#include "dsp/throw/SilentClock.h"

#include <algorithm>

void ModulatedDiffusers::prepare (double sampleRate, const double* baseMs, const double* lfoRatesHz, const float* startPhases)
{
    for (int k = 0; k < numStages; ++k)
    {
        // Converts milliseconds to samples, for example 10 ms at 48 kHz gives 480.
        baseDelays[k] = static_cast<float> (baseMs[k] * 0.001 * sampleRate);
        // Room for the modulation (up to 6 ms) and the interpolation
        sizes[k] = std::max (static_cast<int32_t> (baseDelays[k] + 0.006 * sampleRate), 12) + 4;
        // Keeps the longest read 3 samples short of the size; for example 480 + 288 gives a size
        // of 772 and a longest read of 769.
        longestDelays[k] = static_cast<float> (sizes[k] - 3);
        // This is the only allocation in the class; process() only indexes into these buffers.
        lines[k].assign (static_cast<std::size_t> (sizes[k]), 0.0f);
        lfoPhases[k] = startPhases[k];
        // Converts the rate to cycles per sample, for example 0.5 Hz at 48 kHz gives about
        // 1.04e-5.
        lfoIncrements[k] = static_cast<float> (lfoRatesHz[k] / sampleRate);
    }
    // Also rewinds every write position to 0, which assign() leaves untouched.
    clearLines();
}

void ModulatedDiffusers::clearLines() noexcept
{
    for (auto& line : lines)
        std::fill (line.begin(), line.end(), 0.0f);
    writePositions.fill (0);
}

void ModulatedDiffusers::stepLfos (float* phases) noexcept
{
   #if ROADFLARE_FAST_MATH_SSE
    const __m128 one = _mm_set1_ps (1.0f);
    // Aligned loads of four floats at a time, so this relies on the member arrays being 16-byte
    // aligned and numStages being a multiple of 4.
    for (int k = 0; k < numStages; k += 4)
    {
        // phase += increment; phase >= 1: phase -= 1 (less 0 otherwise, which leaves it as it is)
        __m128 phase = _mm_add_ps (_mm_load_ps (lfoPhases.data() + k), _mm_load_ps (lfoIncrements.data() + k));
        // A single subtraction brings the phase back below 1 as long as the increment stays below
        // 1.
        phase = _mm_sub_ps (phase, _mm_and_ps (_mm_cmpge_ps (phase, one), one));
        _mm_store_ps (lfoPhases.data() + k, phase);
        // The caller's copy feeds the sine evaluation in process().
        _mm_store_ps (phases + k, phase);
    }
   #else
    for (int k = 0; k < numStages; ++k)
    {
        auto phase = lfoPhases[k] + lfoIncrements[k];
        phase = phase >= 1.0f ? phase - 1.0f : phase;
        lfoPhases[k] = phase;
        phases[k] = phase;
    }
   #endif
}

void ModulatedDiffusers::advanceLfos (int count) noexcept
{
    // Gives the phases that `count` calls of stepLfos() would reach, without a per-sample loop.
    for (int k = 0; k < numStages; ++k)
        SilentClock::advanceWrappedPhase (lfoPhases[k], lfoIncrements[k], count);
}

void ModulatedDiffusers::process (float& left, float& right, float depth) noexcept
{
    // The alignment is needed for the four-wide loads in sinCycles4 and the SSE loops below.
    alignas (16) float phases[numStages];
    stepLfos (phases);
    alignas (16) float sines[numStages];
    for (int k = 0; k < numStages; k += 4)
        FastMath::sinCycles4 (phases + k, sines + k);

    // Each read's distance (2 or more, below the line's size) splits exactly into whole samples and
    // a fraction (FastMath::readPointBehind)
    alignas (16) int32_t index[numStages];
    alignas (16) int32_t next[numStages];
    alignas (16) float fraction[numStages];
   #if ROADFLARE_FAST_MATH_SSE
    const __m128 two = _mm_set1_ps (2.0f);
    const __m128 scaled = _mm_set1_ps (depth);
    for (int k = 0; k < numStages; k += 4)
    {
        // clamp (v, 2, longest) as max then min: the same value for every number
        const __m128 moved = _mm_add_ps (_mm_load_ps (baseDelays.data() + k), _mm_mul_ps (_mm_load_ps (sines + k), scaled));
        // For example, a base of 480, a sine of -1 and a depth of 600 give -120, which is clamped
        // up to 2.
        const __m128 distance = _mm_min_ps (_mm_max_ps (moved, two), _mm_load_ps (longestDelays.data() + k));
        const auto points = FastMath::readPointsBehind4 (distance, _mm_load_si128 (reinterpret_cast<const __m128i*> (writePositions.data() + k)),
                                                         _mm_load_si128 (reinterpret_cast<const __m128i*> (sizes.data() + k)));
        _mm_store_si128 (reinterpret_cast<__m128i*> (index + k), points.index);
        _mm_store_si128 (reinterpret_cast<__m128i*> (next + k), points.next);
        _mm_store_ps (fraction + k, points.fraction);
    }
   #else
    for (int k = 0; k < numStages; ++k)
    {
        const auto distance = std::clamp (baseDelays[k] + sines[k] * depth, 2.0f, longestDelays[k]);
        const auto point = FastMath::readPointBehind (distance, writePositions[k], sizes[k]);
        index[k] = point.index;
        next[k] = point.next;
        fraction[k] = point.fraction;
    }
   #endif

    alignas (16) float here[numStages];
    alignas (16) float there[numStages];
    // All reads happen before any write below, and each read sits at least 2 samples behind its
    // write position.
    for (int k = 0; k < numStages; ++k)
    {
        const auto* line = lines[static_cast<std::size_t> (k)].data();
        here[k] = line[index[k]];
        there[k] = line[next[k]];
    }
    alignas (16) float reads[numStages];
    for (int k = 0; k < numStages; ++k)
        reads[k] = (1.0f - fraction[k]) * here[k] + fraction[k] * there[k];

    // The two chains: y = read - g x; write x + g y
    for (int k = 0; k < stagesPerChain; ++k)
    {
        // For example, g = 0.5, an input of 1 and a read of 0 give an output of -0.5 and write
        // 0.75 into the line.
        const auto leftOut = reads[k] - gain * left;
        lines[static_cast<std::size_t> (k)][static_cast<std::size_t> (writePositions[k])] = left + gain * leftOut;
        // Each stage's output is the input to the next stage of the same chain.
        left = leftOut;

        // The right chain's stages sit six places above the left chain's stages.
        const auto r = k + stagesPerChain;
        const auto rightOut = reads[r] - gain * right;
        lines[static_cast<std::size_t> (r)][static_cast<std::size_t> (writePositions[r])] = right + gain * rightOut;
        right = rightOut;
    }

   #if ROADFLARE_FAST_MATH_SSE
    for (int k = 0; k < numStages; k += 4)
    {
        auto* positions = reinterpret_cast<__m128i*> (writePositions.data() + k);
        const __m128i moved = _mm_add_epi32 (_mm_load_si128 (positions), _mm_set1_epi32 (1));
        const __m128i size = _mm_load_si128 (reinterpret_cast<const __m128i*> (sizes.data() + k));
        // The equality mask is all ones where the position reached the size, and andnot clears
        // exactly those lanes back to 0.
        _mm_store_si128 (positions, _mm_andnot_si128 (_mm_cmpeq_epi32 (moved, size), moved));
    }
   #else
    for (int k = 0; k < numStages; ++k)
    {
        const auto moved = writePositions[k] + 1;
        // For example, with a size of 772, position 771 wraps to 0.
        writePositions[k] = moved == sizes[k] ? 0 : moved;
    }
   #endif
}
