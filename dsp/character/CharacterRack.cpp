#include "dsp/character/CharacterRack.h"

#include <algorithm>
#include <cmath>
#include "dsp/throw/FastMath.h"
#include "dsp/throw/SilentClock.h"

namespace
{
constexpr double twoPi = 6.283185307179586;

constexpr uint64_t generatorMultiplier = 0x5DEECE66DULL;
constexpr uint64_t generatorIncrement = 11;
constexpr uint64_t generatorMask = (uint64_t { 1 } << 48) - 1;

/** One-pole coefficient for a time constant: c = 1 - exp(-1 / (seconds x sampleRate)). */
float timeCoefficient (double seconds, double sampleRate)
{
    return static_cast<float> (1.0 - std::exp (-1.0 / (seconds * sampleRate)));
}
}

void CharacterRack::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    size = static_cast<int32_t> (0.05 * sampleRate) + 8;
    bufferL.assign (static_cast<size_t> (size), 0.0f);
    bufferR.assign (static_cast<size_t> (size), 0.0f);

    baseDelay = static_cast<float> (0.024 * sampleRate);
    wowStep = { static_cast<float> (0.31 / sampleRate), static_cast<float> (0.87 / sampleRate) };
    driftCoef = timeCoefficient (0.7, sampleRate);
    hissCoef = cornerCoefficient (3800.0);
    hissWarmup = static_cast<int32_t> (std::ceil (37.0 / -std::log (1.0 - static_cast<double> (hissCoef))));
    envAttack = timeCoefficient (0.005, sampleRate);
    envRelease = timeCoefficient (0.25, sampleRate);
    driftPeriod = std::max (1, static_cast<int32_t> (0.15 * sampleRate));

    reset();
}

void CharacterRack::reset() noexcept
{
    rngState = seed;
    std::fill (bufferL.begin(), bufferL.end(), 0.0f);
    std::fill (bufferR.begin(), bufferR.end(), 0.0f);
    writePos = 0;
    wowPhase = { 0.0f, 0.37f };
    drift = driftTarget = 0.0f;
    driftCountdown = 0;
    holdPhase = 1.0f;
    heldL = heldR = 0.0f;
    dullState = { 0.0f, 0.0f };
    toneState = { 0.0f, 0.0f };
    hissState = 0.0f;
    envelope = 0.0f;
}

void CharacterRack::clearAudio() noexcept
{
    std::fill (bufferL.begin(), bufferL.end(), 0.0f);
    std::fill (bufferR.begin(), bufferR.end(), 0.0f);
    heldL = heldR = 0.0f;
    dullState = { 0.0f, 0.0f };
    toneState = { 0.0f, 0.0f };
    envelope = 0.0f;
}

void CharacterRack::advanceWowAndDrift() noexcept
{
    // Wow: two slow sines at 0.31 Hz and 0.87 Hz.
    wowPhase[0] += wowStep[0];
    if (wowPhase[0] >= 1.0f)
        wowPhase[0] -= 1.0f;
    wowPhase[1] += wowStep[1];
    if (wowPhase[1] >= 1.0f)
        wowPhase[1] -= 1.0f;

    // Drift: a new random target every driftPeriod samples, approached with a 0.7 s one-pole.
    if (driftCountdown-- <= 1)
    {
        driftTarget = nextBipolar();
        driftCountdown = driftPeriod;
    }
    drift += (driftTarget - drift) * driftCoef;
}

void CharacterRack::advanceSilent() noexcept
{
    advanceWowAndDrift();

    if (++writePos >= size)
        writePos = 0;

    if (holdMix > 0.0f)
    {
        holdPhase += holdStep;
        if (holdPhase >= 1.0f)
            holdPhase -= 1.0f;
    }

    if (hissLevel > 0.0f)
        hissState += (nextBipolar() - hissState) * hissCoef;
}

void CharacterRack::advanceSilentBlock (int count) noexcept
{
    advanceSilentPair (*this, *this, count);
}

void CharacterRack::advanceSilentPair (CharacterRack& first, CharacterRack& second, int count) noexcept
{
    const bool pair = &first != &second;
    CharacterRack* const racks[] = { &first, pair ? &second : nullptr };
    for (auto* rack : racks)
    {
        if (rack == nullptr)
            continue;
        SilentClock::advanceWrappedPhase (rack->wowPhase[0], rack->wowStep[0], count);
        SilentClock::advanceWrappedPhase (rack->wowPhase[1], rack->wowStep[1], count);
        rack->writePos = SilentClock::advancePosition (rack->writePos, count, rack->size);
    }

    // The drift and the hiss share a rack's generator: between two drift targets only the hiss
    // draws. Each stretch without a new target runs the glides of both racks in one loop, four
    // independent recurrences side by side.
    while (count > 0)
    {
        int stretch = count;
        for (auto* rack : racks)
        {
            if (rack == nullptr)
                continue;
            if (rack->driftCountdown-- <= 1)
            {
                rack->driftTarget = rack->nextBipolar();
                rack->driftCountdown = rack->driftPeriod;
            }
            // This sample and the next driftCountdown - 1 draw no target
            stretch = std::min (stretch, rack->driftCountdown);
        }
        first.driftCountdown -= stretch - 1;
        if (pair)
            second.driftCountdown -= stretch - 1;

        runDriftAndHiss (first, pair ? &second : nullptr, stretch);
        count -= stretch;
    }
}

void CharacterRack::runDriftAndHiss (CharacterRack& first, CharacterRack* second, int count) noexcept
{
    // The hiss filter forgets: hissWarmup samples of it bring any state to within 1e-16 of the
    // running one. Of a longer stretch only the last hissWarmup samples are filtered, after the
    // generator has jumped over the draws before them.
    const bool hissFirst = first.hissLevel > 0.0f;
    const bool hissSecond = second != nullptr && second->hissLevel > 0.0f;
    const int hissFromA = std::max (0, count - first.hissWarmup);
    const int hissFromB = second != nullptr ? std::max (0, count - second->hissWarmup) : 0;
    if (hissFirst)
        first.rngState = jumpGenerator (first.rngState, static_cast<uint64_t> (hissFromA));
    if (hissSecond)
        second->rngState = jumpGenerator (second->rngState, static_cast<uint64_t> (hissFromB));

    float driftA = first.drift, hissA = first.hissState;
    float driftB = second != nullptr ? second->drift : 0.0f, hissB = second != nullptr ? second->hissState : 0.0f;
    const float targetA = first.driftTarget, targetB = second != nullptr ? second->driftTarget : 0.0f;

    // The hold phases step by 0.3 to 1 and wrap every few samples: they run in the same loop
    const bool holdFirst = first.holdMix > 0.0f;
    const bool holdSecond = second != nullptr && second->holdMix > 0.0f;
    float holdA = first.holdPhase, holdB = second != nullptr ? second->holdPhase : 0.0f;
    const float holdStepA = first.holdStep, holdStepB = second != nullptr ? second->holdStep : 0.0f;

    for (int k = 0; k < count; ++k)
    {
        driftA += (targetA - driftA) * first.driftCoef;
        if (holdFirst)
        {
            holdA += holdStepA;
            if (holdA >= 1.0f)
                holdA -= 1.0f;
        }
        if (hissFirst && k >= hissFromA)
            hissA += (first.nextBipolar() - hissA) * first.hissCoef;
        if (second != nullptr)
        {
            driftB += (targetB - driftB) * second->driftCoef;
            if (holdSecond)
            {
                holdB += holdStepB;
                if (holdB >= 1.0f)
                    holdB -= 1.0f;
            }
            if (hissSecond && k >= hissFromB)
                hissB += (second->nextBipolar() - hissB) * second->hissCoef;
        }
    }

    first.drift = driftA;
    first.hissState = hissA;
    first.holdPhase = holdA;
    if (second != nullptr)
    {
        second->drift = driftB;
        second->hissState = hissB;
        second->holdPhase = holdB;
    }
}

uint64_t CharacterRack::jumpGenerator (uint64_t state, uint64_t draws) noexcept
{
    // n steps of s -> a s + c are s -> A s + C with A = a^n and C = c (a^(n-1) + ... + 1), built
    // by squaring; everything modulo 2^64 holds modulo 2^48 too.
    uint64_t stepMultiplier = generatorMultiplier, stepIncrement = generatorIncrement;
    uint64_t multiplier = 1, increment = 0;
    while (draws > 0)
    {
        if ((draws & 1u) != 0)
        {
            multiplier *= stepMultiplier;
            increment = increment * stepMultiplier + stepIncrement;
        }
        stepIncrement *= stepMultiplier + 1;
        stepMultiplier *= stepMultiplier;
        draws >>= 1;
    }
    return (multiplier * state + increment) & generatorMask;
}

void CharacterRack::setParams (float charAmount, float charAge, float charWow, float charSat, float charTone) noexcept
{
    const float amount = std::clamp (charAmount / 100.0f, 0.0f, 1.0f);

    wowDepth = static_cast<float> (0.0035 * sampleRate) * (charWow / 100.0f) * amount;

    const float age = (charAge / 100.0f) * amount;
    holdStep = std::max (0.3f, 1.0f - 0.7f * age);
    holdMix = std::min (1.6f * age, 1.0f);
    dullCoef = cornerCoefficient (16000.0 - 9500.0 * age);
    hissLevel = 0.0045f * age;

    const float saturation = (charSat / 100.0f) * amount;
    drive = 1.0f + 5.0f * saturation;
    satMix = std::min (4.0f * saturation, 1.0f);

    // 2200 Hz at Tone 0 to 16000 Hz at Tone 100, exponential.
    const float toneHz = std::clamp (2200.0f * std::pow (7.2727275f, charTone / 100.0f), 2200.0f, 16000.0f);
    toneCoef = cornerCoefficient (toneHz);
    toneMix = std::min (4.0f * amount, 1.0f);
}

void CharacterRack::process (float& left, float& right) noexcept
{
    runDelay (left, right);

    // Soft saturation: x + satMix (tanh(x drive) / drive - x).
    if (satMix > 0.0f)
    {
        left += satMix * (FastMath::tanh (left * drive) / drive - left);
        right += satMix * (FastMath::tanh (right * drive) / drive - right);
    }

    runHold (left, right);

    // Dulling one-pole: y += (x - y) dullCoef.
    dullState[0] += (left - dullState[0]) * dullCoef;
    dullState[1] += (right - dullState[1]) * dullCoef;
    left = dullState[0];
    right = dullState[1];

    runHiss (left, right);

    // Tone one-pole: t += (x - t) toneCoef; x += toneMix (t - x).
    toneState[0] += (left - toneState[0]) * toneCoef;
    toneState[1] += (right - toneState[1]) * toneCoef;
    left += toneMix * (toneState[0] - left);
    right += toneMix * (toneState[1] - right);
}

CharacterRack::Pairing CharacterRack::pairingOf (const CharacterRack& first, const CharacterRack& second) noexcept
{
    Pairing pairing;
    pairing.sameSettings = first.satMix == second.satMix && first.drive == second.drive
                        && first.dullCoef == second.dullCoef && first.toneCoef == second.toneCoef
                        && first.toneMix == second.toneMix;
    pairing.sameHiss = first.hissLevel > 0.0f && second.hissLevel > 0.0f && first.envAttack == second.envAttack
                    && first.envRelease == second.envRelease && first.hissCoef == second.hissCoef;
    return pairing;
}

void CharacterRack::processPair (CharacterRack& first, float& firstLeft, float& firstRight,
                                 CharacterRack& second, float& secondLeft, float& secondRight, Pairing pairing) noexcept
{
   #if ROADFLARE_FAST_MATH_SSE
    // The four channels side by side wherever the two racks apply the same settings; every lane
    // takes the steps process() takes, in the same order, so the results are the same bits.
    if (pairing.sameSettings)
    {
        alignas (16) float lanes[4] = { firstLeft, firstRight, secondLeft, secondRight };
        first.advanceWowAndDrift();
        second.advanceWowAndDrift();
        float phases[4];
        first.wowPhasesInto (phases);
        second.wowPhasesInto (phases + 2);
        float waves[4];
        FastMath::sinCycles4 (phases[0], phases[1], phases[2], phases[3], waves);
        runDelaysWith (first, second, lanes, waves);
        __m128 x = _mm_load_ps (lanes);

        if (first.satMix > 0.0f)
        {
            const __m128 drive = _mm_set1_ps (first.drive);
            const __m128 shaped = _mm_div_ps (FastMath::tanh4 (_mm_mul_ps (x, drive)), drive);
            x = _mm_add_ps (x, _mm_mul_ps (_mm_set1_ps (first.satMix), _mm_sub_ps (shaped, x)));
        }
        // The hold and the hiss work a channel at a time; their results return to the lanes through
        // registers (a vector load of floats just stored one by one would stall)
        _mm_store_ps (lanes, x);
        float a = lanes[0], b = lanes[1], c = lanes[2], d = lanes[3];
        first.runHold (a, b);
        second.runHold (c, d);

        __m128 dull = _mm_setr_ps (first.dullState[0], first.dullState[1], second.dullState[0], second.dullState[1]);
        dull = _mm_add_ps (dull, _mm_mul_ps (_mm_sub_ps (_mm_setr_ps (a, b, c, d), dull), _mm_set1_ps (first.dullCoef)));
        _mm_store_ps (lanes, dull);
        first.dullState = { lanes[0], lanes[1] };
        second.dullState = { lanes[2], lanes[3] };

        if (pairing.sameHiss)
        {
            x = addHissPair (first, second, dull);
        }
        else
        {
            a = lanes[0];
            b = lanes[1];
            c = lanes[2];
            d = lanes[3];
            first.runHiss (a, b);
            second.runHiss (c, d);
            x = _mm_setr_ps (a, b, c, d);
        }
        __m128 tone = _mm_setr_ps (first.toneState[0], first.toneState[1], second.toneState[0], second.toneState[1]);
        tone = _mm_add_ps (tone, _mm_mul_ps (_mm_sub_ps (x, tone), _mm_set1_ps (first.toneCoef)));
        x = _mm_add_ps (x, _mm_mul_ps (_mm_set1_ps (first.toneMix), _mm_sub_ps (tone, x)));
        alignas (16) float toneLanes[4];
        _mm_store_ps (toneLanes, tone);
        first.toneState = { toneLanes[0], toneLanes[1] };
        second.toneState = { toneLanes[2], toneLanes[3] };
        _mm_store_ps (lanes, x);

        firstLeft = lanes[0];
        firstRight = lanes[1];
        secondLeft = lanes[2];
        secondRight = lanes[3];
        return;
    }
   #else
    (void) pairing;
   #endif

    first.process (firstLeft, firstRight);
    second.process (secondLeft, secondRight);
}

void CharacterRack::wowPhasesInto (float* phases) const noexcept
{
    phases[0] = wowPhase[0];
    phases[1] = wowPhase[1] + 0.175070437f;   // 1.1 / (2 pi)
}

void CharacterRack::runDelay (float& left, float& right) noexcept
{
    advanceWowAndDrift();

    // The sines in the lanes a pair of racks uses, so one rack alone gives the same bits
    float phases[4] {};
    wowPhasesInto (phases);
    float waves[4];
    FastMath::sinCycles4 (phases[0], phases[1], phases[2], phases[3], waves);
    runDelayWith (left, right, waves);
}

void CharacterRack::runDelayWith (float& left, float& right, const float* waves) noexcept
{
    const float modulation = 0.62f * waves[0] + 0.38f * waves[1] + 0.55f * drift;

    bufferL[static_cast<size_t> (writePos)] = left;
    bufferR[static_cast<size_t> (writePos)] = right;
    left = readLine (bufferL, baseDelay + wowDepth * modulation);
    right = readLine (bufferR, baseDelay + 0.83f * wowDepth * modulation);
    if (++writePos >= size)
        writePos = 0;
}

void CharacterRack::runDelaysWith (CharacterRack& first, CharacterRack& second, float* lanes, const float* waves) noexcept
{
   #if ROADFLARE_FAST_MATH_SSE
    const float firstModulation = 0.62f * waves[0] + 0.38f * waves[1] + 0.55f * first.drift;
    const float secondModulation = 0.62f * waves[2] + 0.38f * waves[3] + 0.55f * second.drift;

    first.bufferL[static_cast<size_t> (first.writePos)] = lanes[0];
    first.bufferR[static_cast<size_t> (first.writePos)] = lanes[1];
    second.bufferL[static_cast<size_t> (second.writePos)] = lanes[2];
    second.bufferR[static_cast<size_t> (second.writePos)] = lanes[3];

    // readLine() in lanes: the delay limited to 1..size - 3 (a delay below 1 reads at 1, as the
    // lower limit tested first), then split exactly into whole samples and a fraction
    // (FastMath::readPointsBehind4).
    const __m128 delays = _mm_setr_ps (first.baseDelay + first.wowDepth * firstModulation,
                                       first.baseDelay + 0.83f * first.wowDepth * firstModulation,
                                       second.baseDelay + second.wowDepth * secondModulation,
                                       second.baseDelay + 0.83f * second.wowDepth * secondModulation);
    const __m128 longest = _mm_setr_ps (static_cast<float> (first.size - 3), static_cast<float> (first.size - 3),
                                        static_cast<float> (second.size - 3), static_cast<float> (second.size - 3));
    const __m128 limited = _mm_max_ps (_mm_min_ps (delays, longest), _mm_set1_ps (1.0f));
    const auto points = FastMath::readPointsBehind4 (limited,
                                                     _mm_setr_epi32 (first.writePos, first.writePos, second.writePos, second.writePos),
                                                     _mm_setr_epi32 (first.size, first.size, second.size, second.size));

    alignas (16) int32_t indices[4];
    alignas (16) int32_t nexts[4];
    _mm_store_si128 (reinterpret_cast<__m128i*> (indices), points.index);
    _mm_store_si128 (reinterpret_cast<__m128i*> (nexts), points.next);
    // Gathered into registers, not through memory a float at a time, which would stall the vector load
    const __m128 here = _mm_setr_ps (first.bufferL[static_cast<size_t> (indices[0])], first.bufferR[static_cast<size_t> (indices[1])],
                                     second.bufferL[static_cast<size_t> (indices[2])], second.bufferR[static_cast<size_t> (indices[3])]);
    const __m128 there = _mm_setr_ps (first.bufferL[static_cast<size_t> (nexts[0])], first.bufferR[static_cast<size_t> (nexts[1])],
                                      second.bufferL[static_cast<size_t> (nexts[2])], second.bufferR[static_cast<size_t> (nexts[3])]);
    _mm_storeu_ps (lanes, _mm_add_ps (here, _mm_mul_ps (points.fraction, _mm_sub_ps (there, here))));

    for (auto* rack : { &first, &second })
        if (++rack->writePos >= rack->size)
            rack->writePos = 0;
   #else
    first.runDelayWith (lanes[0], lanes[1], waves);
    second.runDelayWith (lanes[2], lanes[3], waves + 2);
   #endif
}

void CharacterRack::runHold (float& left, float& right) noexcept
{
    // Sample-and-hold: capture whenever the phase passes 1, then blend towards the held pair.
    if (holdMix > 0.0f)
    {
        holdPhase += holdStep;
        if (holdPhase >= 1.0f)
        {
            holdPhase -= 1.0f;
            heldL = left;
            heldR = right;
        }
        left += holdMix * (heldL - left);
        right += holdMix * (heldR - right);
    }
}

#if ROADFLARE_FAST_MATH_SSE
__m128 CharacterRack::addHissPair (CharacterRack& first, CharacterRack& second, __m128 x) noexcept
{
    // runHiss() of both racks, lanes (first left, first right, second left, second right): each
    // rack's envelope and hiss state sit in both of its lanes and take the steps runHiss() takes.
    const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), x);
    const __m128 peak = _mm_max_ps (magnitude, _mm_shuffle_ps (magnitude, magnitude, _MM_SHUFFLE (2, 3, 0, 1)));
    __m128 envelope = _mm_setr_ps (first.envelope, first.envelope, second.envelope, second.envelope);
    const __m128 rising = _mm_cmpgt_ps (peak, envelope);
    const __m128 coef = _mm_or_ps (_mm_and_ps (rising, _mm_set1_ps (first.envAttack)), _mm_andnot_ps (rising, _mm_set1_ps (first.envRelease)));
    envelope = _mm_add_ps (envelope, _mm_mul_ps (_mm_sub_ps (peak, envelope), coef));

    const float noiseFirst = first.nextBipolar();
    const float noiseSecond = second.nextBipolar();
    __m128 hissState = _mm_setr_ps (first.hissState, first.hissState, second.hissState, second.hissState);
    hissState = _mm_add_ps (hissState, _mm_mul_ps (_mm_sub_ps (_mm_setr_ps (noiseFirst, noiseFirst, noiseSecond, noiseSecond), hissState),
                                                   _mm_set1_ps (first.hissCoef)));

    const __m128 opening = _mm_min_ps (_mm_mul_ps (_mm_set1_ps (8.0f), envelope), _mm_set1_ps (1.0f));
    const __m128 levels = _mm_setr_ps (first.hissLevel, first.hissLevel, second.hissLevel, second.hissLevel);
    // hiss on the left, 0.9 x hiss on the right (1 x hiss is hiss exactly)
    const __m128 hiss = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (opening, hissState), levels), _mm_setr_ps (1.0f, 0.9f, 1.0f, 0.9f));

    alignas (16) float states[4];
    _mm_store_ps (states, envelope);
    first.envelope = states[0];
    second.envelope = states[2];
    _mm_store_ps (states, hissState);
    first.hissState = states[0];
    second.hissState = states[2];
    return _mm_add_ps (x, hiss);
}
#endif

void CharacterRack::runHiss (float& left, float& right) noexcept
{
    // Hiss: generator noise through a 3800 Hz one-pole, scaled by the signal's envelope
    // (5 ms attack, 250 ms release), so it lives and dies with the signal.
    if (hissLevel > 0.0f)
    {
        const float peak = std::max (std::abs (left), std::abs (right));
        envelope += (peak - envelope) * (peak > envelope ? envAttack : envRelease);
        hissState += (nextBipolar() - hissState) * hissCoef;
        const float hiss = std::min (8.0f * envelope, 1.0f) * hissState * hissLevel;
        left += hiss;
        right += 0.9f * hiss;
    }
}

float CharacterRack::nextUniform() noexcept
{
    // drand48 recurrence: state = (state x 0x5DEECE66D + 11) mod 2^48.
    rngState = (rngState * generatorMultiplier + generatorIncrement) & generatorMask;
    const auto bits = static_cast<uint32_t> (rngState >> 16);
    return std::min (static_cast<float> (bits * (1.0 / 4294967296.0)), 0.9999999f);
}

float CharacterRack::nextBipolar() noexcept
{
    return 2.0f * nextUniform() - 1.0f;
}

float CharacterRack::cornerCoefficient (double frequencyHz) const noexcept
{
    return static_cast<float> (1.0 - std::exp (-twoPi * frequencyHz / sampleRate));
}

float CharacterRack::readLine (const std::vector<float>& line, float delay) const noexcept
{
    const float limitedDelay = delay < 1.0f ? 1.0f : std::min (delay, static_cast<float> (size - 3));

    // In double the position is exact, so a position just below 0 cannot round up to size.
    double position = static_cast<double> (writePos) - static_cast<double> (limitedDelay);
    while (position < 0.0)
        position += static_cast<double> (size);

    const auto index = static_cast<int32_t> (position);
    const auto fraction = static_cast<float> (position - static_cast<double> (index));
    const int32_t next = index + 1 >= size ? 0 : index + 1;
    const float current = line[static_cast<size_t> (index)];
    return current + fraction * (line[static_cast<size_t> (next)] - current);
}
