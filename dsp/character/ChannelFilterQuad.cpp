/*
 * Runs four ChannelFilter lanes at once. Each lane keeps its settings in its own ChannelFilter,
 * and those coefficients are mirrored into lane-indexed arrays that one vectorised step reads.
 * Every setter forwards to its lane's ChannelFilter, then copyCoefficients() refreshes that lane's
 * slots, so the arrays never lag a setter. The filter states live and advance only in the quad's
 * arrays; the ChannelFilters' own states are cleared alongside but never stepped. processFour()
 * runs all lanes through the low-pass and then the high-pass, using SSE or a scalar loop with the
 * same per-lane arithmetic.
 */
#include "dsp/character/ChannelFilterQuad.h"

#include "dsp/throw/FastMath.h"

void ChannelFilterQuad::prepare (double sampleRate)
{
    for (int lane = 0; lane < numLanes; ++lane)
    {
        lanes[static_cast<std::size_t> (lane)].prepare (sampleRate);
        // prepare() installs default coefficients, so they must be mirrored before the first
        // processFour().
        copyCoefficients (lane);
    }
    clearState();
}

void ChannelFilterQuad::prepareWithFixedLowPass (double sampleRate)
{
    for (int lane = 0; lane < numLanes; ++lane)
    {
        lanes[static_cast<std::size_t> (lane)].prepareWithFixedLowPass (sampleRate);
        copyCoefficients (lane);
    }
    clearState();
}

void ChannelFilterQuad::setCutoffs (int lane, float lowPassHz, float highPassHz) noexcept
{
    lanes[static_cast<std::size_t> (lane)].setCutoffs (lowPassHz, highPassHz);
    // The copy runs even when the setter found the cutoff unchanged; it only re-copies the same
    // values.
    copyCoefficients (lane);
}

void ChannelFilterQuad::setHighPassCutoff (int lane, float highPassHz) noexcept
{
    lanes[static_cast<std::size_t> (lane)].setHighPassCutoff (highPassHz);
    copyCoefficients (lane);
}

void ChannelFilterQuad::reset (int lane) noexcept
{
    lanes[static_cast<std::size_t> (lane)].reset();
    // The lane's coefficients stay in its arrays, and the cleared cache makes the next setter
    // recompute them.
    lowPass.s1[lane] = lowPass.s2[lane] = 0.0f;
    highPass.s1[lane] = highPass.s2[lane] = 0.0f;
}

void ChannelFilterQuad::clearState() noexcept
{
    for (int lane = 0; lane < numLanes; ++lane)
    {
        lanes[static_cast<std::size_t> (lane)].clearState();
        lowPass.s1[lane] = lowPass.s2[lane] = 0.0f;
        highPass.s1[lane] = highPass.s2[lane] = 0.0f;
    }
}

void ChannelFilterQuad::copyCoefficients (int lane) noexcept
{
    const auto& filter = lanes[static_cast<std::size_t> (lane)];
    const auto low = filter.getLowPassCoefficients();
    const auto high = filter.getHighPassCoefficients();
    lowPass.g[lane] = low.g;
    lowPass.gPlusR2[lane] = low.gPlusR2;
    lowPass.h[lane] = low.h;
    highPass.g[lane] = high.g;
    highPass.gPlusR2[lane] = high.gPlusR2;
    highPass.h[lane] = high.h;
}

namespace
{
#if ROADFLARE_FAST_MATH_SSE
/** One section's step on four lanes from its coefficient and state arrays; returns the low-pass
    (`wantLowPass`) or the high-pass outputs. */
template <bool wantLowPass>
inline __m128 stepSection (const float* gs, const float* gPlusR2s, const float* hs, float* s1s, float* s2s, __m128 input) noexcept
{
    const __m128 g = _mm_load_ps (gs);
    const __m128 s1 = _mm_load_ps (s1s);
    const __m128 s2 = _mm_load_ps (s2s);
    // The operations run in the same order as ChannelFilter's Section::step(). The aligned loads
    // rely on the alignas(16) arrays in Section.
    const __m128 yHP = _mm_mul_ps (_mm_load_ps (hs), _mm_sub_ps (_mm_sub_ps (input, _mm_mul_ps (s1, _mm_load_ps (gPlusR2s))), s2));
    const __m128 yBP = _mm_add_ps (_mm_mul_ps (yHP, g), s1);
    const __m128 yLP = _mm_add_ps (_mm_mul_ps (yBP, g), s2);
    // Both new states are built from the old s1 and s2, which were read before either store.
    _mm_store_ps (s1s, _mm_add_ps (_mm_mul_ps (yHP, g), yBP));
    _mm_store_ps (s2s, _mm_add_ps (_mm_mul_ps (yBP, g), yLP));
    return wantLowPass ? yLP : yHP;
}
#endif
} // namespace

void ChannelFilterQuad::processFour (float a, float b, float c, float d, float* results) noexcept
{
   #if ROADFLARE_FAST_MATH_SSE
    const __m128 lowPassed = stepSection<true> (lowPass.g, lowPass.gPlusR2, lowPass.h, lowPass.s1, lowPass.s2, _mm_setr_ps (a, b, c, d));
    // storeu places no alignment demand on the results pointer.
    _mm_storeu_ps (results, stepSection<false> (highPass.g, highPass.gPlusR2, highPass.h, highPass.s1, highPass.s2, lowPassed));
   #else
    // Scalar path: each lane passes its sample through both sections in turn.
    const float inputs[numLanes] { a, b, c, d };
    for (int lane = 0; lane < numLanes; ++lane)
    {
        auto sample = inputs[lane];
        for (auto* section : { &lowPass, &highPass })
        {
            auto& s = *section;
            const float yHP = s.h[lane] * (sample - s.s1[lane] * s.gPlusR2[lane] - s.s2[lane]);
            const float yBP = yHP * s.g[lane] + s.s1[lane];
            s.s1[lane] = yHP * s.g[lane] + yBP;
            const float yLP = yBP * s.g[lane] + s.s2[lane];
            s.s2[lane] = yBP * s.g[lane] + yLP;
            // The low-pass hands its low-pass output to the high-pass, and the high-pass yields
            // its high-pass output.
            sample = section == &lowPass ? yLP : yHP;
        }
        results[lane] = sample;
    }
   #endif
}
