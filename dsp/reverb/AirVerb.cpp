#include "AirVerb.h"

#include <algorithm>
#include <cmath>
#include "dsp/throw/FastMath.h"

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double degreesToRadians = 3.141592653589793 / 180.0;

/** Line lengths at size factor 1, ms. */
constexpr double lineTimesMs[AirVerb::numLines] { 31.73, 41.23, 47.85, 59.1, 67.27, 79.85, 89.52, 103.15 };

/** Oscillator constants k: each line's oscillator runs at k / pi Hz (0.113 to 0.541 Hz). */
constexpr double oscillatorConstants[AirVerb::numLines] { 0.355, 0.524646, 0.7571238, 0.9204867,
                                                          1.0901327, 1.2849115, 1.4545574, 1.6996017 };

/** Start phase of each line's oscillator, degrees. */
constexpr double oscillatorStartDegrees[AirVerb::numLines] { 0.0, 133.2, 255.6, 46.8, 212.4, 104.4, 298.8, 169.2 };

/** Modulation depth of each line at modScale 1, ms. */
constexpr double modulationDepthsMs[AirVerb::numLines] { 0.45, 0.48, 0.51, 0.54, 0.57, 0.60, 0.63, 0.66 };

/** Input diffuser lengths, ms. */
constexpr double diffuserTimesMs[AirVerb::numDiffusers] { 5.3, 8.9, 13.7, 22.1 };

/** Signs of the eight line reads in the left and right outputs; the two patterns are orthogonal. */
constexpr float leftSigns[AirVerb::numLines] { 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f };
constexpr float rightSigns[AirVerb::numLines] { 1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f };

/** Signs with which each line takes its reflected feedback and the diffused input. */
constexpr float feedbackSigns[AirVerb::numLines] { 1.0f, -1.0f, 1.0f, 1.0f, -1.0f, 1.0f, -1.0f, -1.0f };
constexpr float inputSigns[AirVerb::numLines] { 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f };

/** The smallest power of two from 1024 up that holds at least `samples`. */
int32_t powerOfTwoAtLeast (int32_t samples) noexcept
{
    int32_t length = 1024;
    while (length < samples)
        length *= 2;
    return length;
}
} // namespace

float AirVerb::cornerCoefficient (double cornerHz, double rate) noexcept
{
    return static_cast<float> (1.0 - std::exp (-twoPi * std::min (0.45 * rate, cornerHz) / rate));
}

void AirVerb::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    // Every line gets the length the longest needs: room for the largest size factor (1.45), the
    // modulation (below 1 ms) and the interpolation
    int32_t needed = 0;
    for (std::size_t i = 0; i < numLines; ++i)
    {
        baseDelays[i] = static_cast<float> (lineTimesMs[i] * sampleRate / 1000.0);
        needed = std::max (needed, static_cast<int32_t> (1.45 * baseDelays[i] + sampleRate / 1000.0) + 16);
        oscillatorSteps[i] = static_cast<float> (2.0 * std::sin (oscillatorConstants[i] / sampleRate));
    }
    lineLength = powerOfTwoAtLeast (needed);
    lineMask = lineLength - 1;
    lineStride = lineLength + readPadding;
    lineStore.assign (static_cast<std::size_t> (numLines * lineStride), 0.0f);

    for (std::size_t i = 0; i < diffusers.size(); ++i)
    {
        const auto length = static_cast<int32_t> (diffuserTimesMs[i] * sampleRate / 1000.0);
        diffusers[i].prepare (length < 5 ? 4 : length);
    }

    preDelayLine.prepare (static_cast<int32_t> (0.26 * sampleRate) + 8);

    inLowPassCoef = cornerCoefficient (14000.0, sampleRate);
    shelfCoef = cornerCoefficient (6000.0, sampleRate);
    setInputLowCut (inputLowCutHz);
    setTankLowCut (tankLowCutHz);

    setParams (roomSize, decay, damping, preDelayMs);
    reset();
}

void AirVerb::reset() noexcept
{
    std::fill (lineStore.begin(), lineStore.end(), 0.0f);
    writeIndex = 0;
    for (std::size_t i = 0; i < numLines; ++i)
    {
        crossoverStates[i] = 0.0f;
        tankLowCutStates[i] = 0.0f;
        const auto startPhase = oscillatorStartDegrees[i] * degreesToRadians;
        sines[i] = static_cast<float> (std::sin (startPhase));
        cosines[i] = static_cast<float> (std::cos (startPhase));
    }

    for (auto& diffuser : diffusers)
        diffuser.reset();
    preDelayLine.reset();

    inputHighPassState1 = 0.0f;
    inputHighPassState2 = 0.0f;
    inputLowPassState = 0.0f;
    shelfStateL = 0.0f;
    shelfStateR = 0.0f;
}

void AirVerb::setInputLowCut (float cornerHz) noexcept
{
    inputLowCutHz = std::clamp (cornerHz, 40.0f, 1000.0f);
    inputLowCutCoef = cornerCoefficient (inputLowCutHz, sampleRate);
}

void AirVerb::setTankLowCut (float cornerHz) noexcept
{
    tankLowCutHz = std::clamp (cornerHz, 20.0f, 300.0f);
    tankLowCutCoef = cornerCoefficient (tankLowCutHz, sampleRate);
}

void AirVerb::setParams (float newRoomSize, float newDecay, float newDamping, float newPreDelayMs) noexcept
{
    // Negative values count as 0
    roomSize = newRoomSize > 0.0f ? std::min (newRoomSize, 1.0f) : 0.0f;
    decay = newDecay > 0.0f ? std::min (newDecay, 1.3f) : 0.0f;
    damping = newDamping > 0.0f ? std::min (newDamping, 1.0f) : 0.0f;
    preDelayMs = newPreDelayMs > 0.0f ? std::min (newPreDelayMs, 250.0f) : 0.0f;

    // Reverb time of the body T = 1.2 x 12.5^decay s; the top end rings for (0.65 damping + 0.5) T
    const auto sizeFactor = 0.9 * roomSize + 0.55;
    const auto lowSeconds = 1.2 * std::pow (12.5, static_cast<double> (decay));
    const auto highSeconds = (0.65 * damping + 0.5) * lowSeconds;

    for (std::size_t i = 0; i < numLines; ++i)
    {
        delays[i] = static_cast<float> (baseDelays[i] * sizeFactor);
        // Each pass loses 10^(-3 delay / (T sampleRate)): -60 dB after T
        lowGains[i] = static_cast<float> (std::min (std::pow (10.0, -3.0 * delays[i] / (lowSeconds * sampleRate)), 0.995));
        highGains[i] = static_cast<float> (std::min (std::pow (10.0, -3.0 * delays[i] / (highSeconds * sampleRate)), 0.995));
        modDepths[i] = static_cast<float> (modScale * modulationDepthsMs[i] * sampleRate / 1000.0);
    }

    // Crossover 2500 Hz at damping 0 up to 9000 Hz at damping 1
    crossoverCoef = cornerCoefficient (2500.0 * std::pow (3.6, static_cast<double> (damping)), sampleRate);

    diffusion = 0.15f * roomSize + 0.55f;
    for (auto& diffuser : diffusers)
        diffuser.gain = diffusion;

    const auto preDelaySamples = std::trunc (preDelayMs * 0.001 * sampleRate);
    preDelayLine.delay = preDelaySamples < 2.0 ? 1.0f : static_cast<float> (preDelaySamples);
}

void AirVerb::readPoints (const LineValues& distances, LineValues& before, LineValues& x0, LineValues& x1, LineValues& x2,
                          LineValues& t) const noexcept
{
    // A distance (a whole sample or more, below the line's length) splits exactly into whole
    // samples and a fraction t (FastMath::readPointBehind). The four points start one sample before
    // the one at or before the read, wrapped into the line; the padding after the end holds the
    // samples a read starting near the end runs into.
   #if ROADFLARE_FAST_MATH_SSE
    const __m128i write = _mm_set1_epi32 (writeIndex);
    const __m128i length = _mm_set1_epi32 (lineLength);
    const __m128i mask = _mm_set1_epi32 (lineMask);
    for (std::size_t first = 0; first < numLines; first += 4)
    {
        const auto points = FastMath::readPointsBehind4 (_mm_load_ps (distances.data() + first), write, length);
        const __m128i start = _mm_and_si128 (_mm_sub_epi32 (points.index, _mm_set1_epi32 (1)), mask);
        _mm_store_ps (t.data() + first, points.fraction);

        alignas (16) int32_t starts[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (starts), start);
        __m128 p0 = _mm_loadu_ps (lineStart (first) + starts[0]);
        __m128 p1 = _mm_loadu_ps (lineStart (first + 1) + starts[1]);
        __m128 p2 = _mm_loadu_ps (lineStart (first + 2) + starts[2]);
        __m128 p3 = _mm_loadu_ps (lineStart (first + 3) + starts[3]);
        _MM_TRANSPOSE4_PS (p0, p1, p2, p3);
        _mm_store_ps (before.data() + first, p0);
        _mm_store_ps (x0.data() + first, p1);
        _mm_store_ps (x1.data() + first, p2);
        _mm_store_ps (x2.data() + first, p3);
    }
   #else
    for (std::size_t i = 0; i < numLines; ++i)
    {
        const auto point = FastMath::readPointBehind (distances[i], writeIndex, lineLength);
        const auto* points = lineStart (i) + ((point.index - 1) & lineMask);
        before[i] = points[0];
        x0[i] = points[1];
        x1[i] = points[2];
        x2[i] = points[3];
        t[i] = point.fraction;
    }
   #endif
}

void AirVerb::process (float in, float& outL, float& outR) noexcept
{
    // Pre-delay, whole samples
    auto v = preDelayLine.delayStep (in);

    // Input low cut, two one-pole high-pass stages: h += (v - h) c; v = v - h (twice); then a one-pole low-pass l += (v - l) c
    inputHighPassState1 += (v - inputHighPassState1) * inputLowCutCoef;
    v -= inputHighPassState1;
    inputHighPassState2 += (v - inputHighPassState2) * inputLowCutCoef;
    v -= inputHighPassState2;
    inputLowPassState += (v - inputLowPassState) * inLowPassCoef;
    v = inputLowPassState;

    // Input diffusion: four full-length allpasses, H(z) = (z^-N - g) / (1 - g z^-N)
    for (auto& diffuser : diffusers)
        v = diffuser.fullLengthAllpassStep (v);
    const auto networkInput = 0.5f * v;

    // All eight reads before any write. The loops over the lines below are written lane by lane,
    // so the compiler runs them four lines at a time; each line computes what it would alone.
    // The coupled-form oscillator (s += e c; c -= e s) modulates each delay.
    alignas (16) LineValues distances;
    for (std::size_t i = 0; i < numLines; ++i)
    {
        sines[i] += oscillatorSteps[i] * cosines[i];
        cosines[i] -= oscillatorSteps[i] * sines[i];
        distances[i] = delays[i] + sines[i] * modDepths[i];
    }

    alignas (16) LineValues before, x0, x1, x2, t;
    readPoints (distances, before, x0, x1, x2, t);

    // Cubic Hermite: p(t) = ((c3 t + c2) t + c1) t + x0 with c1 = (x1 - x[-1]) / 2,
    // c2 = x[-1] - 2.5 x0 + 2 x1 - x2 / 2, c3 = (x2 - x[-1]) / 2 + 1.5 (x0 - x1)
    alignas (16) LineValues reads;
    for (std::size_t i = 0; i < numLines; ++i)
    {
        const auto c1 = 0.5f * (x1[i] - before[i]);
        const auto c2 = before[i] - 2.5f * x0[i] + 2.0f * x1[i] - 0.5f * x2[i];
        const auto c3 = 0.5f * (x2[i] - before[i]) + 1.5f * (x0[i] - x1[i]);
        reads[i] = ((c3 * t[i] + c2) * t[i] + c1) * t[i] + x0[i];
    }

    // Output: two orthogonal sign patterns, then a high shelf per channel: s += (x - s) c; out = x + presence (x - s)
    auto wetL = 0.0f;
    auto wetR = 0.0f;
   #if ROADFLARE_FAST_MATH_SSE
    {
        // Four lines to a lane, then the lanes summed pairwise: the same sums up to float rounding
        const __m128 low = _mm_load_ps (reads.data());
        const __m128 high = _mm_load_ps (reads.data() + 4);
        const __m128 left = _mm_add_ps (_mm_mul_ps (low, _mm_loadu_ps (leftSigns)), _mm_mul_ps (high, _mm_loadu_ps (leftSigns + 4)));
        const __m128 right = _mm_add_ps (_mm_mul_ps (low, _mm_loadu_ps (rightSigns)), _mm_mul_ps (high, _mm_loadu_ps (rightSigns + 4)));
        __m128 sums = _mm_add_ps (_mm_unpacklo_ps (left, right), _mm_unpackhi_ps (left, right));
        sums = _mm_add_ps (sums, _mm_movehl_ps (sums, sums));
        wetL = _mm_cvtss_f32 (sums);
        wetR = _mm_cvtss_f32 (_mm_shuffle_ps (sums, sums, _MM_SHUFFLE (1, 1, 1, 1)));
    }
   #else
    for (std::size_t i = 0; i < numLines; ++i)
    {
        wetL += leftSigns[i] * reads[i];
        wetR += rightSigns[i] * reads[i];
    }
   #endif
    wetL *= 0.3f;
    wetR *= 0.3f;
    shelfStateL += (wetL - shelfStateL) * shelfCoef;
    shelfStateR += (wetR - shelfStateR) * shelfCoef;
    outL = wetL + presence * (wetL - shelfStateL);
    outR = wetR + presence * (wetR - shelfStateR);

    // Two-band decay, y = highGain (p - c) + lowGain c with the crossover low-pass c += (p - c) k;
    // then the tank low cut q += (y - q) k; y = y - q
    alignas (16) LineValues decayed;
    for (std::size_t i = 0; i < numLines; ++i)
    {
        crossoverStates[i] += (reads[i] - crossoverStates[i]) * crossoverCoef;
        auto y = highGains[i] * (reads[i] - crossoverStates[i]) + lowGains[i] * crossoverStates[i];
        tankLowCutStates[i] += (y - tankLowCutStates[i]) * tankLowCutCoef;
        y -= tankLowCutStates[i];
        decayed[i] = y;
    }
    auto sum = 0.0f;
   #if ROADFLARE_FAST_MATH_SSE
    {
        __m128 lanes = _mm_add_ps (_mm_load_ps (decayed.data()), _mm_load_ps (decayed.data() + 4));
        lanes = _mm_add_ps (lanes, _mm_movehl_ps (lanes, lanes));
        sum = _mm_cvtss_f32 (_mm_add_ss (lanes, _mm_shuffle_ps (lanes, lanes, _MM_SHUFFLE (1, 1, 1, 1))));
    }
   #else
    for (const auto y : decayed)
        sum += y;
   #endif

    // Householder feedback: each line gets +-(y_i - Z) +- u with Z = (y_0 + ... + y_7) / 4
    const auto reflection = 0.25f * sum;
    alignas (16) LineValues written;
    for (std::size_t i = 0; i < numLines; ++i)
        written[i] = feedbackSigns[i] * (decayed[i] - reflection) + inputSigns[i] * networkInput;
    for (std::size_t i = 0; i < numLines; ++i)
        lineStart (i)[writeIndex] = written[i];
    if (writeIndex < readPadding)
        for (std::size_t i = 0; i < numLines; ++i)
            lineStart (i)[lineLength + writeIndex] = written[i];
    writeIndex = (writeIndex + 1) & lineMask;
}
