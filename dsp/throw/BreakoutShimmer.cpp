/*
 * Builds a pitch-shifted layer from a throw delay and a reverb. prepareInput() mixes a peak-tamed
 * delay mid with the reverb sum and sets the gate and duck targets. render() band-limits that
 * input and writes it, with the regenerated output, into a circular grain buffer; Hann-windowed
 * grains read it back at about twice the write speed, then it is diffused, optionally fed through
 * a four-line cloud, low-passed, saturated and scaled. The rendered mid feeds back as the next
 * sample's regeneration. prepare() allocates and must come first, setVoicing() takes effect at the
 * next setParams(), and the silent functions move clocks and followers without audio.
 */
#include "dsp/throw/BreakoutShimmer.h"

#include <algorithm>
#include <cmath>
#include "dsp/throw/FastMath.h"
#include "dsp/throw/SilentClock.h"

namespace
{
constexpr double twoPi = 6.283185307179586;

/** Fixed diffuser lengths per side, ms. */
constexpr double fixedLeftMs[4] { 7.9, 13.7, 23.3, 31.1 };
constexpr double fixedRightMs[4] { 8.7, 14.9, 21.7, 33.9 };

/** Modulated diffusers: base delays per side (ms), LFO rates (Hz; the right side takes them in reverse) and start phases. */
constexpr double modulatedLeftMs[6] { 7.9, 11.3, 17.1, 23.3, 29.7, 37.9 };
constexpr double modulatedRightMs[6] { 8.7, 12.7, 18.9, 21.7, 31.1, 41.3 };
constexpr double lfoRatesHz[6] { 0.37, 0.53, 0.67, 0.83, 0.97, 1.13 };
constexpr float startPhasesLeft[6] { 0.0f, 0.17f, 0.39f, 0.58f, 0.71f, 0.93f };
constexpr float startPhasesRight[6] { 0.44f, 0.62f, 0.08f, 0.86f, 0.25f, 0.51f };

/** Cloud line lengths, ms. */
constexpr double cloudMs[4] { 37.1, 53.3, 71.9, 89.3 };

/** Start phases of the grain voices. */
constexpr std::array<float, 2> simpleStartPhases { 0.0f, 0.31f };
// Lanes in order flat left, sharp left, flat right, sharp right, matching detunedSteps, the
// lengths and offsets in render() and the sums it splits.
constexpr std::array<float, 4> detunedStartPhases { 0.0f, 0.53f, 0.31f, 0.77f };

/** Whole samples for a length in ms, with a floor below which the length becomes `shortLength`. */
int32_t samplesFor (double ms, double sampleRate, int32_t minimum, int32_t shortLength) noexcept
{
    // Truncates toward zero: 7.9 ms at 48 kHz gives 379.2, so 379 samples, while at 500 Hz it
    // gives 3, below a minimum of 5, so shortLength is returned.
    const auto samples = static_cast<int32_t> (ms * 0.001 * sampleRate);
    return samples < minimum ? shortLength : samples;
}

/** A one-pole follower with separate rising and falling coefficients: y += (x - y) c. */
void follow (float& state, float target, float riseCoef, float fallCoef) noexcept
{
    // The rise coefficient is used only when the target is above the state; e.g. state 0, target
    // 1, riseCoef 0.1 gives 0.1. The result passes through SilentClock::restBelowFloor before it
    // is stored.
    state = SilentClock::restBelowFloor (state + (target - state) * (target > state ? riseCoef : fallCoef));
}
} // namespace

// One-pole coefficient for a corner frequency, c = 1 - exp(-2 pi fc / fs); 6000 Hz at 48 kHz gives
// exp(-0.785) = 0.456, so c = 0.544.
float BreakoutShimmer::cornerCoef (double cornerHz) const noexcept
{
    return static_cast<float> (1.0 - std::exp (-twoPi * cornerHz / sampleRate));
}

// Coefficient for a time constant T: after T seconds a step has moved 1 - 1/e, about 63%, of the
// way; 0.3 s at 48 kHz gives about 6.9e-5 per sample.
float BreakoutShimmer::timeCoef (double seconds) const noexcept
{
    return static_cast<float> (1.0 - std::exp (-1.0 / (seconds * sampleRate)));
}

// Delays are in samples and the LFO phase runs in cycles from 0 to 1. E.g. 19.7 ms at 48 kHz: base
// 945.6, 945.6 + 288 truncates to 1233, size 1237 and longestDelay 1234, three samples short of
// the line size, which is where runModulatedStage() clamps its distance.
void BreakoutShimmer::prepareModulatedStage (ModulatedStage& stage, double baseMs, double rateHz, float startPhase)
{
    stage.baseDelay = static_cast<float> (baseMs * 0.001 * sampleRate);
    // Room for the modulation (up to 6 ms) and the interpolation
    const auto size = std::max (static_cast<int32_t> (stage.baseDelay + 0.006 * sampleRate), 12) + 4;
    stage.line.prepare (size);
    stage.longestDelay = static_cast<float> (size - 3);
    stage.lfoPhase = startPhase;
    stage.lfoIncrement = static_cast<float> (rateHz / sampleRate);
}

void BreakoutShimmer::prepare (double newSampleRate)
{
    // Stored first because every coefficient and length below, and setParams(), read it.
    sampleRate = newSampleRate;

    // Covers the longest read distance setParams() can produce: halo's 1.045 x 310 ms grain plus
    // the 11.3 ms sharp-voice offset plus 2 samples, about 335 ms.
    grainBufferSize = static_cast<int32_t> (0.35 * sampleRate) + 8;
    grainBuffer.assign (static_cast<std::size_t> (grainBufferSize), 0.0f);

    for (std::size_t i = 0; i < 4; ++i)
    {
        fixedDiffusersLeft[i].prepare (samplesFor (fixedLeftMs[i], sampleRate, 5, 4));
        fixedDiffusersRight[i].prepare (samplesFor (fixedRightMs[i], sampleRate, 5, 4));
    }

    // The modulated stages, left chain then right chain; the right side takes the LFO rates in reverse
    constexpr int chain = ModulatedDiffusers::stagesPerChain;
    // Both chains are gathered into one array per quantity, left stages first, then right.
    double baseMs[ModulatedDiffusers::numStages];
    double ratesHz[ModulatedDiffusers::numStages];
    float startPhases[ModulatedDiffusers::numStages];
    for (int k = 0; k < chain; ++k)
    {
        baseMs[k] = modulatedLeftMs[k];
        baseMs[chain + k] = modulatedRightMs[k];
        ratesHz[k] = lfoRatesHz[k];
        // Right stage k takes the rate of left stage chain - 1 - k, so the right chain's first
        // stage runs at the left chain's last rate.
        ratesHz[chain + k] = lfoRatesHz[chain - 1 - k];
        startPhases[k] = startPhasesLeft[k];
        startPhases[chain + k] = startPhasesRight[k];
    }
    modDiffusers.prepare (sampleRate, baseMs, ratesHz, startPhases);
    // The regeneration diffuser keeps this fixed gain of 0.5; setParams() sets the gain of the
    // other diffusers only.
    prepareModulatedStage (regenDiffuser, 19.7, 0.041, 0.29f);
    regenDiffuser.line.gain = 0.5f;

    // Added to the read distance of the sharp lanes in detuned voicings; 11.3 ms is 542.4 samples
    // at 48 kHz.
    highVoiceOffset = static_cast<float> (0.0113 * sampleRate);

    for (std::size_t i = 0; i < cloudLines.size(); ++i)
        cloudLines[i].prepare (samplesFor (cloudMs[i], sampleRate, 9, 8));
    cloudLowCoef = cornerCoef (3500.0);
    // Each cloud line is fed back at 0.68 through the scaled Hadamard mix in render().
    cloudFeedback = 0.68f;

    // The input, ceiling and regeneration low-pass coefficients here are recomputed per voicing by
    // setParams(); regenHighCoef and the follower coefficients are set only here, so they change
    // only with the rate.
    inputHighCoef = cornerCoef (350.0);
    inputLowCoef = cornerCoef (9000.0);
    ceilingCoef = cornerCoef (10500.0);
    regenLowCoef = cornerCoef (5200.0);
    regenHighCoef = cornerCoef (300.0);
    gateRiseCoef = timeCoef (0.3);
    gateFallCoef = timeCoef (0.26);
    duckRiseCoef = timeCoef (0.012);
    duckFallCoef = timeCoef (0.18);
    regenEnvRiseCoef = timeCoef (0.005);
    regenEnvFallCoef = timeCoef (0.3);
    inputEnvRiseCoef = timeCoef (0.045);
    inputEnvFallCoef = timeCoef (0.32);
    // reset() leaves the input follower alone, so it is cleared here.
    shimmerInputEnv = 0.0f;

    // Default controls, so every field setParams() derives holds a value before any other
    // setParams() call; it overwrites some of the coefficients set above.
    setParams (0.45f, 0.0f, 0.6f, 0.5f, 0.8f);
    reset();
}

// Clears the audio and the filter and follower states and restarts the voice phases at their start
// values; the regeneration diffuser's LFO phase and the input follower are left as they are.
void BreakoutShimmer::reset() noexcept
{
    std::fill (grainBuffer.begin(), grainBuffer.end(), 0.0f);
    writePos = 0;
    simplePhase = simpleStartPhases;
    detunedPhase = detunedStartPhases;

    for (auto& line : fixedDiffusersLeft)
        line.reset();
    for (auto& line : fixedDiffusersRight)
        line.reset();
    modDiffusers.clearLines();
    regenDiffuser.line.reset();

    for (auto& line : cloudLines)
        line.reset();
    cloudLowState = {};

    inputHighState = 0.0f;
    inputLowState = 0.0f;
    toneState = {};
    ceilingState = {};
    regenLow1 = 0.0f;
    regenLow2 = 0.0f;
    regenSource = 0.0f;
    regenEnv = 0.0f;
    shimmerGate = 0.0f;
    // Duck 1 leaves the output unscaled, so a reset layer starts unducked, while the gate starts
    // closed at 0.
    shimmerDuck = 1.0f;
    idle = false;
}

// Empties the audio while the voice phases, gate, duck and idle flag carry on, so the layer's
// clocks resume where they were.
void BreakoutShimmer::clearAudio() noexcept
{
    const auto keptSimple = simplePhase;
    const auto keptDetuned = detunedPhase;
    const auto keptGate = shimmerGate;
    const auto keptDuck = shimmerDuck;
    const auto keptIdle = idle;
    reset();
    simplePhase = keptSimple;
    detunedPhase = keptDetuned;
    shimmerGate = keptGate;
    shimmerDuck = keptDuck;
    idle = keptIdle;
    shimmerInputEnv = 0.0f;
}

// What render() does for a silent sample, without touching the buffer: zero inputs move the input
// follower toward 0, the gate and duck followers move to their targets and, unless idle, the write
// position, voice phases and, when modulated, the LFOs advance.
void BreakoutShimmer::advanceSilent (ThrowEnvelopes envelopes) noexcept
{
    const Feed feed = prepareInput ({}, {}, envelopes);
    follow (shimmerGate, feed.gateTarget, gateRiseCoef, gateFallCoef);
    follow (shimmerDuck, feed.duckTarget, duckRiseCoef, duckFallCoef);

    // Same idle test as render(): no amount, no regeneration left and a closed gate.
    idle = amount < 0.001f && std::abs (regenSource) < 0.000001f && shimmerGate < 0.001f;
    if (idle)
        return;

    if (++writePos == grainBufferSize)
        writePos = 0;

    advanceVoicePhases();

    if (modDepthMs > 0.0f)
    {
        modDiffusers.advanceLfos (1);
        advanceLfo (regenDiffuser);
    }
}

// Advances count silent samples. Once SilentClock::isSettled accepts each follower under its
// one-step update, the followers stay put and only positions and phases jump by count; the input
// follower's target 0 matches prepareInput() on zero pairs.
void BreakoutShimmer::advanceSilentBlock (int count, ThrowEnvelopes envelopes) noexcept
{
    Feed feed;
    setOpeningTargets (feed, envelopes);
    const bool settled = SilentClock::isSettled (shimmerInputEnv, [this] (float env) { follow (env, 0.0f, inputEnvRiseCoef, inputEnvFallCoef); return env; })
                      && SilentClock::isSettled (shimmerGate, [&] (float gate) { follow (gate, feed.gateTarget, gateRiseCoef, gateFallCoef); return gate; })
                      && SilentClock::isSettled (shimmerDuck, [&] (float amount) { follow (amount, feed.duckTarget, duckRiseCoef, duckFallCoef); return amount; });
    if (! settled)
    {
        // The followers still move, and with them whether the layer idles: one sample at a time
        for (int k = 0; k < count; ++k)
            advanceSilent (envelopes);
        return;
    }

    // With the followers settled, amount and regenSource unchanged, the idle test gives the same
    // answer for every sample of the block, so it is taken once.
    idle = amount < 0.001f && std::abs (regenSource) < 0.000001f && shimmerGate < 0.001f;
    if (idle || count <= 0)
        return;

    // Only the phase set in use advances, as in advanceVoicePhases().
    writePos = SilentClock::advancePosition (writePos, count, grainBufferSize);
    if (! detuned)
    {
        for (std::size_t v = 0; v < simplePhase.size(); ++v)
            SilentClock::advanceWrappedPhase (simplePhase[v], simpleSteps[v], count);
    }
    else
    {
        for (std::size_t v = 0; v < detunedPhase.size(); ++v)
            SilentClock::advanceWrappedPhase (detunedPhase[v], detunedSteps[v], count);
    }

    // Same condition under which render() runs the LFOs.
    if (modDepthMs > 0.0f)
    {
        modDiffusers.advanceLfos (count);
        SilentClock::advanceWrappedPhase (regenDiffuser.lfoPhase, regenDiffuser.lfoIncrement, count);
    }
}

void BreakoutShimmer::setVoicing (int32_t choiceIndex) noexcept
{
    // An out-of-range index takes the nearest end of kVoiceMap, e.g. -3 gives entry 0; the voicing
    // is read only by the next setParams().
    const auto index = std::clamp<int32_t> (choiceIndex, 0, static_cast<int32_t> (kVoiceMap.size()) - 1);
    voicing = kVoiceMap[static_cast<std::size_t> (index)];
}

void BreakoutShimmer::setParams (float newAmount, float tone, float smooth, float bloom, float newDuck) noexcept
{
    // Starts from the shared defaults; the voicing switch below overrides only what it changes.
    modDepthMs = 0.0f;
    detuned = false;
    threeTaps = false;
    cloud = false;
    regenLowCoef = cornerCoef (5200.0);
    duck = std::clamp (newDuck, 0.0f, 1.0f);

    // Smooth lengthens the grains (a base length of 50 to 130 ms) and thickens the diffusion
    const auto smoothness = std::clamp (smooth, 0.0f, 1.0f);
    // E.g. smooth 0.6 at 48 kHz: (50 + 48) ms = 4704 samples, grainLengthB 4915.7 and diffusion
    // 0.588.
    const auto baseLength = (50.0f + 80.0f * smoothness) * 0.001f * static_cast<float> (sampleRate);
    grainLength = baseLength;
    grainLengthB = 1.045f * baseLength;
    diffusion = 0.42f + 0.28f * smoothness;

    // Tone scales the tone corner by 2^(1.1 tone): 0.4665 .. 2.1435
    const auto toneScale = std::pow (2.0, 1.1 * std::clamp (tone, -1.0f, 1.0f));

    inputHighCoef = cornerCoef (350.0);
    inputLowCoef = cornerCoef (9000.0);
    ceilingCoef = cornerCoef (10500.0);
    // E.g. tone 0.5 scales by 2^0.55 = 1.464, moving the 6000 Hz corner to about 8785 Hz.
    toneCoef = cornerCoef (6000.0 * toneScale);

    // Bloom 0..1 gives a regeneration gain of 0..0.5.
    regen = 0.5f * std::clamp (bloom, 0.0f, 1.0f);
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    // Grains per voice in simple voicings only; detuned voicings use threeTaps instead.
    taps = 2;
    auto detuneCents = 0.0;

    switch (voicing)
    {
        case airVoicing:
            inputHighCoef = cornerCoef (450.0);
            inputLowCoef = cornerCoef (12000.0);
            ceilingCoef = cornerCoef (16000.0);
            toneCoef = cornerCoef (10000.0 * toneScale);
            regenLowCoef = cornerCoef (7000.0);
            break;

        case glassVoicing:
            inputHighCoef = cornerCoef (460.0);
            inputLowCoef = cornerCoef (12000.0);
            ceilingCoef = cornerCoef (15000.0);
            toneCoef = cornerCoef (9000.0 * toneScale);
            regenLowCoef = cornerCoef (6500.0);
            grainLength = 1.4f * baseLength;
            grainLengthB = 1.4f * baseLength * 1.045f;
            taps = 3;
            break;

        case haloVoicing:
            inputHighCoef = cornerCoef (400.0);
            ceilingCoef = cornerCoef (12000.0);
            toneCoef = cornerCoef (7500.0 * toneScale);
            grainLength = (220.0f + 90.0f * smoothness) * 0.001f * static_cast<float> (sampleRate);
            grainLengthB = grainLength * 1.045f;
            diffusion = 0.55f + 0.18f * smoothness;
            detuneCents = 5.0;
            modDepthMs = 0.9f;
            detuned = true;
            threeTaps = true;
            cloud = true;
            break;

        case velvetVoicing:
            ceilingCoef = cornerCoef (6500.0);
            toneCoef = cornerCoef (4000.0 * toneScale);
            regenLowCoef = cornerCoef (3000.0);
            grainLength = 2.0f * baseLength;
            grainLengthB = 2.0f * baseLength * 1.045f;
            diffusion = 0.64f + 0.14f * smoothness;
            detuneCents = 8.0;
            break;

        case choirVoicing:
            inputHighCoef = cornerCoef (470.0);
            inputLowCoef = cornerCoef (11000.0);
            ceilingCoef = cornerCoef (14000.0);
            toneCoef = cornerCoef (9000.0 * toneScale);
            regenLowCoef = cornerCoef (6000.0);
            grainLength = 1.9f * baseLength;
            grainLengthB = 1.9f * baseLength * 1.07f;
            diffusion = 0.6f + 0.18f * smoothness;
            detuneCents = 14.0;
            modDepthMs = 0.7f;
            detuned = true;
            threeTaps = true;
            break;

        // Any other voicing keeps the defaults.
        default:
            break;
    }

    // Read speeds around 2, an octave up: 5 cents gives 2 x 2^(5/1200) = 2.00578 high and 1.99423
    // low, and 0 cents gives exactly 2 for both.
    ratioLow = static_cast<float> (2.0 * std::pow (2.0, -detuneCents / 1200.0));
    ratioHigh = static_cast<float> (2.0 * std::pow (2.0, detuneCents / 1200.0));

    // Each voice's phase moves (ratio - 1) / length per sample
    simpleSteps = { (ratioLow - 1.0f) / grainLength, (ratioHigh - 1.0f) / grainLengthB };
    // The read distance (1 - p) G shrinks by ratio - 1 per sample while the write head moves 1, so
    // the read head moves ratio samples per sample; ratio 2 with G 4704 gives a step of 1/4704.
    detunedSteps = { (ratioLow - 1.0f) / grainLength, (ratioHigh - 1.0f) / grainLength,
                     (ratioLow - 1.0f) / grainLengthB, (ratioHigh - 1.0f) / grainLengthB };

    // Fixed and modulated diffusers share the diffusion gain.
    for (auto* side : { &fixedDiffusersLeft, &fixedDiffusersRight })
        for (auto& line : *side)
            line.gain = diffusion;
    modDiffusers.setGain (diffusion);
}

// The follower is updated before the ratio, so it includes this sample. Below the follower the mid
// passes unchanged; above it the mid is scaled to the follower's level, e.g. level 1 against a
// follower of 0.2 gives 0.2. The 0.000001 keeps silence from dividing by zero.
BreakoutShimmer::Feed BreakoutShimmer::prepareInput (StereoPair delayPair, StereoPair verbPair, ThrowEnvelopes envelopes) noexcept
{
    // The delay mid's peaks above its follower are pulled down to it
    const auto mid = 0.5f * (delayPair.left + delayPair.right);
    const auto level = std::abs (mid);
    follow (shimmerInputEnv, level, inputEnvRiseCoef, inputEnvFallCoef);
    const auto tamedMid = mid * std::min (1.0f, shimmerInputEnv / (level + 0.000001f));

    Feed feed;
    feed.input = 0.55f * tamedMid + 0.7f * (verbPair.left + verbPair.right);
    setOpeningTargets (feed, envelopes);
    return feed;
}

void BreakoutShimmer::setOpeningTargets (Feed& feed, ThrowEnvelopes envelopes) const noexcept
{
    const auto opening = std::min (envelopes.verbEnv, envelopes.throwEnv);
    // opening^1.25 as opening x opening^(1/4), two square roots instead of a power
    const auto limitedOpening = std::min (1.0f, opening);
    feed.gateTarget = opening > 0.0f ? limitedOpening * std::sqrt (std::sqrt (limitedOpening)) : 0.0f;
    feed.duckTarget = 1.0f - std::min (1.0f, 1.35f * duck) * envelopes.verbDuck;
}

// Only the phase set the current voicing reads advances; the other set holds its values.
void BreakoutShimmer::advanceVoicePhases() noexcept
{
    // Each phase moves by its step and wraps from 1 to 0
    const auto advance = [] (auto& phases, const auto& steps)
    {
        for (std::size_t v = 0; v < phases.size(); ++v)
        {
            phases[v] += steps[v];
            if (phases[v] >= 1.0f)
                phases[v] -= 1.0f;
        }
    };
    if (detuned)
        advance (detunedPhase, detunedSteps);
    else
        advance (simplePhase, simpleSteps);
}

// Hann windows for each lane from c = cos(2 pi p) and s = sin(2 pi p): grain 0 is 0.5 - 0.5 c and
// each further grain is the same window shifted by 1 / grains of a cycle. Two grains half a cycle
// apart sum to 1; three a third apart sum to 1.5, which render() scales back.
void BreakoutShimmer::grainWindows (const float* c, const float* s, int32_t grains, float (*windows)[voiceLanes]) noexcept
{
    for (int v = 0; v < voiceLanes; ++v)
        windows[0][v] = 0.5f - 0.5f * c[v];

    if (grains == 2)
    {
        for (int v = 0; v < voiceLanes; ++v)
            windows[1][v] = 0.5f + 0.5f * c[v];
    }
    else if (grains == 3)
    {
        // cos(a + 2 pi / 3) = -c / 2 - (sqrt 3 / 2) s; cos(a + 4 pi / 3) = -c / 2 + (sqrt 3 / 2) s
        for (int v = 0; v < voiceLanes; ++v)
        {
            const auto halfCos = -0.5f * c[v];
            const auto rootSin = 0.866025404f * s[v];
            windows[1][v] = 0.5f - 0.5f * (halfCos - rootSin);
            windows[2][v] = 0.5f - 0.5f * (halfCos + rootSin);
        }
    }
}

void BreakoutShimmer::readVoices (const float* phases, const float* cosines, const float* sines, const float* lengths,
                                  const float* offsets, int32_t grains, float* sums) const noexcept
{
    // Grain k reads at phase p + k / grains, wrapped once. Its window is 0 at p = 0 and 1, so the
    // jump of its distance from 2 back to G + 2 happens at zero weight. E.g. two grains, p 0.75, G
    // 4704: grain 0 reads 1178 samples back, grain 1 at phase 0.25 reads 3530.
    const auto spacing = 1.0f / static_cast<float> (grains);
    alignas (16) float windows[maxGrains][voiceLanes];
    grainWindows (cosines, sines, grains, windows);

    // Each grain reads (1 - p) G + 2 + offset samples behind the newest write, so its distance
    // shrinks as its phase p grows. The distance (2 or more, below the buffer's length) splits
    // exactly into whole samples and a fraction (FastMath::readPointBehind). The interpolated value
    // is x[i] + f (x[i + 1] - x[i]).
    const auto* buffer = grainBuffer.data();

   #if ROADFLARE_FAST_MATH_SSE
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128i size = _mm_set1_epi32 (grainBufferSize);
    const __m128i position = _mm_set1_epi32 (writePos);
    const __m128 phase = _mm_loadu_ps (phases);
    const __m128 length = _mm_loadu_ps (lengths);
    const __m128 offset = _mm_loadu_ps (offsets);
    __m128 acc = _mm_setzero_ps();

    for (int32_t k = 0; k < grains; ++k)
    {
        // phase < 1 and k x spacing < 1: one subtraction wraps it
        __m128 p = _mm_add_ps (phase, _mm_set1_ps (static_cast<float> (k) * spacing));
        // Where p >= 1 the compare mask selects 1 and it is subtracted; other lanes subtract 0.
        p = _mm_sub_ps (p, _mm_and_ps (_mm_cmpge_ps (p, one), one));

        const __m128 distance = _mm_add_ps (_mm_add_ps (_mm_mul_ps (_mm_sub_ps (one, p), length), _mm_set1_ps (2.0f)), offset);
        const __m128 value = FastMath::interpolateAt4 (buffer, FastMath::readPointsBehind4 (distance, position, size));
        acc = _mm_add_ps (acc, _mm_mul_ps (value, _mm_load_ps (windows[k])));
    }
    _mm_storeu_ps (sums, acc);
   #else
    // Scalar path with the same steps: read point, two neighbours, linear interpolation, window
    // weight, sum over grains.
    float acc[voiceLanes] {};
    float here[voiceLanes] {};
    float there[voiceLanes] {};
    for (int32_t k = 0; k < grains; ++k)
    {
        float fraction[voiceLanes] {};
        for (int v = 0; v < voiceLanes; ++v)
        {
            auto p = phases[v] + static_cast<float> (k) * spacing;
            p = p >= 1.0f ? p - 1.0f : p;
            const auto distance = (1.0f - p) * lengths[v] + 2.0f + offsets[v];
            const auto point = FastMath::readPointBehind (distance, writePos, grainBufferSize);
            fraction[v] = point.fraction;
            here[v] = buffer[point.index];
            there[v] = buffer[point.next];
        }
        for (int v = 0; v < voiceLanes; ++v)
            acc[v] += (here[v] + fraction[v] * (there[v] - here[v])) * windows[k][v];
    }
    for (int v = 0; v < voiceLanes; ++v)
        sums[v] = acc[v];
   #endif
}

#if ROADFLARE_FAST_MATH_SSE
// Both simple voices' two grains in one four-lane pass; render() uses it only for two taps.
// sums[0] gets the left voice and sums[1] the right, the lanes readVoices() fills first.
void BreakoutShimmer::readTwoVoicesOfTwoGrains (float cosLeft, float cosRight, float* sums) const noexcept
{
    // Lanes: left voice's grains 0 and 1, right voice's grains 0 and 1. Each lane takes the steps
    // readVoices() takes for its grain: the second grain half a cycle on, wrapped; the distance
    // (1 - p) G + 2 split into a read point; the interpolated value times the grain's window.
    const __m128 one = _mm_set1_ps (1.0f);
    __m128 p = _mm_setr_ps (simplePhase[0], simplePhase[0] + 0.5f, simplePhase[1], simplePhase[1] + 0.5f);
    // Only the half-cycle-on lanes can reach 1 and wrap here.
    p = _mm_sub_ps (p, _mm_and_ps (_mm_cmpge_ps (p, one), one));
    const __m128 length = _mm_setr_ps (grainLength, grainLength, grainLengthB, grainLengthB);
    const __m128 distance = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (one, p), length), _mm_set1_ps (2.0f));
    const __m128 value = FastMath::interpolateAt4 (grainBuffer.data(),
                                                   FastMath::readPointsBehind4 (distance, _mm_set1_epi32 (writePos), _mm_set1_epi32 (grainBufferSize)));

    // Windows 0.5 - 0.5 c and 0.5 + 0.5 c, the latter as 0.5 + (-0.5) c: the same numbers
    const __m128 half = _mm_set1_ps (0.5f);
    const __m128 windows = _mm_add_ps (half, _mm_mul_ps (_mm_setr_ps (-0.5f, 0.5f, -0.5f, 0.5f),
                                                         _mm_setr_ps (cosLeft, cosLeft, cosRight, cosRight)));
    const __m128 weighted = _mm_mul_ps (value, windows);

    // Per voice (0 + grain 0) + grain 1, the order readVoices() sums in
    const __m128 first = _mm_shuffle_ps (weighted, weighted, _MM_SHUFFLE (2, 0, 2, 0));
    const __m128 second = _mm_shuffle_ps (weighted, weighted, _MM_SHUFFLE (3, 1, 3, 1));
    // first holds grain 0 of each voice in lanes 0 and 1, second holds grain 1, so lane 0 of sum
    // is the left voice and lane 1 the right.
    const __m128 sum = _mm_add_ps (_mm_add_ps (_mm_setzero_ps(), first), second);
    sums[0] = _mm_cvtss_f32 (sum);
    sums[1] = _mm_cvtss_f32 (_mm_shuffle_ps (sum, sum, _MM_SHUFFLE (1, 1, 1, 1)));
}
#endif

// Returns the phase after the step, in 0..1; one subtraction wraps it while the increment stays
// below 1.
float BreakoutShimmer::advanceLfo (ModulatedStage& stage) noexcept
{
    stage.lfoPhase += stage.lfoIncrement;
    if (stage.lfoPhase >= 1.0f)
        stage.lfoPhase -= 1.0f;
    return stage.lfoPhase;
}

inline float BreakoutShimmer::runModulatedStage (ModulatedStage& stage, float input, float modulation) noexcept
{
    // The modulated distance is held between 2 samples and longestDelay, the bound
    // prepareModulatedStage() set three samples inside the line.
    const auto distance = std::clamp (stage.baseDelay + modulation, 2.0f, stage.longestDelay);
    return stage.line.allpassStep (input, distance);
}

// One sample of the layer; prepareInput() has already updated the input follower for this sample.
BreakoutShimmer::StereoPair BreakoutShimmer::render (Feed feed) noexcept
{
    follow (shimmerGate, feed.gateTarget, gateRiseCoef, gateFallCoef);
    follow (shimmerDuck, feed.duckTarget, duckRiseCoef, duckFallCoef);

    idle = amount < 0.001f && std::abs (regenSource) < 0.000001f && shimmerGate < 0.001f;
    // An idle layer writes nothing and leaves the write position and voice phases where they are.
    if (idle)
        return {};

    // Input band: one-pole high-pass h += (x - h) c; x = x - h, then one-pole low-pass l += (x - l) c; x = l
    inputHighState += (feed.input - inputHighState) * inputHighCoef;
    auto x = feed.input - inputHighState;
    inputLowState += (x - inputLowState) * inputLowCoef;
    x = inputLowState;

    // Regeneration band: two one-pole low-passes, band = low1 - low2 (regenHighCoef to regenLowCoef)
    regenLow1 += (regenSource - regenLow1) * regenLowCoef;
    regenLow2 += (regenLow1 - regenLow2) * regenHighCoef;
    // With the default corners this keeps roughly 300 Hz to 5200 Hz of the previous sample's
    // output.
    const auto band = regenLow1 - regenLow2;
    follow (regenEnv, std::abs (band), regenEnvRiseCoef, regenEnvFallCoef);
    // The band is softened by tanh and compressed by its own envelope: an envelope of 0.25 halves
    // it, since 1 + 16 x 0.0625 = 2. It scales with regen and the gate, so a closing gate also
    // ends the regeneration.
    const auto regenerated = FastMath::tanh (band) * regen * shimmerGate / (1.0f + 16.0f * regenEnv * regenEnv);

    // The regeneration re-enters the buffer the grains read at about twice speed, so each pass
    // comes back pitched up again.
    grainBuffer[static_cast<std::size_t> (writePos)] = x * shimmerGate + regenerated;
    if (++writePos == grainBufferSize)
        writePos = 0;

    // Grains: overlap-add of Hann-windowed grains, each reading the buffer `ratio` times faster than it is written
    float left = 0.0f;
    float right = 0.0f;
    if (! detuned)
    {
        // The two voices' cosines and sines in one go
        float waves[4];
        // Arguments phase + 0.25 give the cosines in waves[0..1] and the plain phases give the
        // sines in waves[2..3].
        FastMath::sinCycles4 (simplePhase[0] + 0.25f, simplePhase[1] + 0.25f, simplePhase[0], simplePhase[1], waves);

        float sums[voiceLanes];
       #if ROADFLARE_FAST_MATH_SSE
        // The four-lane fast path holds only two grains of two voices; three taps go through
        // readVoices().
        if (taps == 2)
        {
            readTwoVoicesOfTwoGrains (waves[0], waves[1], sums);
        }
        else
       #endif
        {
            // Two voices, given twice: lanes 2 and 3 are not used
            const float phasesTwice[voiceLanes] { simplePhase[0], simplePhase[1], simplePhase[0], simplePhase[1] };
            const float cosines[voiceLanes] { waves[0], waves[1], waves[0], waves[1] };
            const float sines[voiceLanes] { waves[2], waves[3], waves[2], waves[3] };
            const float lengths[voiceLanes] { grainLength, grainLengthB, grainLength, grainLengthB };
            const float offsets[voiceLanes] {};
            readVoices (phasesTwice, cosines, sines, lengths, offsets, taps, sums);
        }

        // Two Hann grains sum to 1 and three to 1.5, so 2 / taps brings both to unity: 2/3 x 1.5 =
        // 1.
        const auto scale = 2.0f / static_cast<float> (taps);
        left = scale * sums[0];
        right = scale * sums[1];
    }
    else
    {
        // The four voices' cosines four at a time, and their sines when three grains need them
        float cosines[4];
        FastMath::sinCycles4 (detunedPhase[0] + 0.25f, detunedPhase[1] + 0.25f, detunedPhase[2] + 0.25f, detunedPhase[3] + 0.25f, cosines);
        float sines[4] {};
        if (threeTaps)
            FastMath::sinCycles4 (detunedPhase.data(), sines);

        const auto grains = threeTaps ? 3 : 2;
        // Same normalization for the detuned voices.
        const auto scale = threeTaps ? 2.0f / 3.0f : 1.0f;
        const float lengths[voiceLanes] { grainLength, grainLength, grainLengthB, grainLengthB };
        // Sharp lanes read 11.3 ms further back than the flat lane of the same side.
        const float offsets[voiceLanes] { 0.0f, highVoiceOffset, 0.0f, highVoiceOffset };
        float sums[voiceLanes];
        readVoices (detunedPhase.data(), cosines, sines, lengths, offsets, grains, sums);
        const auto flatLeft = scale * sums[0];
        const auto sharpLeft = scale * sums[1];
        const auto flatRight = scale * sums[2];
        const auto sharpRight = scale * sums[3];
        // Each side is the mean of its flat and sharp voices.
        left = 0.5f * (flatLeft + sharpLeft);
        right = 0.5f * (flatRight + sharpRight);
    }
    // Phases advance after the read, so this sample used the phases the previous sample left.
    advanceVoicePhases();

    // Diffusion: allpass stages y = read - g x; write x + g y
    if (modDepthMs > 0.0f)
    {
        // Modulated voicings use the LFO-driven chains; the others use the four fixed allpasses
        // per side.
        modDiffusers.process (left, right, modulationDepth());
    }
    else
    {
        for (std::size_t k = 0; k < fixedDiffusersLeft.size(); ++k)
        {
            left = fixedDiffusersLeft[k].fullLengthAllpassStep (left);
            right = fixedDiffusersRight[k].fullLengthAllpassStep (right);
        }
    }

    // Cloud: a four-line feedback delay network; each line is low-passed (l += (read - l) c) and fed
    // back through a 4 x 4 Hadamard matrix scaled by 0.68 / 2
    if (cloud)
    {
        // The lines are read before they are written. The matrix 0.68 / 2 H is 0.68 times an
        // orthogonal matrix, so each trip round the loop shrinks the vector of line outputs to
        // 0.68 of its length, and the 3500 Hz low-passes remove more.
        const auto in = 0.5f * (left + right);
        for (std::size_t i = 0; i < cloudLines.size(); ++i)
            cloudLowState[i] += (cloudLines[i].readOldest() - cloudLowState[i]) * cloudLowCoef;

        const auto& lows = cloudLowState;
        const auto feedback = cloudFeedback * 0.5f;
        cloudLines[0].write (in + feedback * (lows[0] + lows[1] + lows[2] + lows[3]));
        cloudLines[1].write (in + feedback * ((lows[0] - lows[1]) + (lows[2] - lows[3])));
        cloudLines[2].write (in + feedback * ((lows[0] + lows[1]) - (lows[2] + lows[3])));
        cloudLines[3].write (in + feedback * ((lows[0] - lows[1]) - (lows[2] - lows[3])));

        left = 0.35f * left + 0.375f * (lows[0] + lows[2]);
        right = 0.35f * right + 0.375f * (lows[1] + lows[3]);
    }

    // Tone, then the fixed ceiling above it: two one-pole low-passes per side, y += (x - y) c
    toneState[0] += (left - toneState[0]) * toneCoef;
    toneState[1] += (right - toneState[1]) * toneCoef;
    ceilingState[0] += (toneState[0] - ceilingState[0]) * ceilingCoef;
    ceilingState[1] += (toneState[1] - ceilingState[1]) * ceilingCoef;

    // Soft saturation: 0.769 tanh(1.3 x), unity gain for small signals
    float saturatedLeft = 0.0f, saturatedRight = 0.0f;
    // E.g. an input of 1 gives 0.769 x tanh(1.3) = 0.663.
    FastMath::tanh2 (1.3f * ceilingState[0], 1.3f * ceilingState[1], saturatedLeft, saturatedRight);
    left = 0.769f * saturatedLeft;
    right = 0.769f * saturatedRight;

    // The output mid, before amount, gate and duck, feeds the next sample's regeneration, so the
    // feedback does not depend on amount or duck; in modulated voicings it first passes the
    // regeneration allpass.
    regenSource = 0.5f * (left + right);
    if (modDepthMs > 0.0f)
        regenSource = runModulatedStage (regenDiffuser, regenSource,
                                         FastMath::sinCycles (advanceLfo (regenDiffuser)) * modulationDepth());

    // Amount enters squared; e.g. 0.45 gives 0.2025 x 6.2 = 1.256 with gate and duck at 1.
    const auto gain = amount * amount * 6.2f * shimmerGate * shimmerDuck;
    return { left * gain, right * gain };
}
