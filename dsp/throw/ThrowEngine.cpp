#include "ThrowEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "dsp/throw/FastMath.h"
#include "dsp/throw/SilentClock.h"

#if defined (__x86_64__) || defined (_M_X64) || defined (__SSE__) || (defined (_M_IX86_FP) && _M_IX86_FP >= 1)
 #include <xmmintrin.h>
 #define ROADFLARE_HAS_MXCSR 1
#else
 #define ROADFLARE_HAS_MXCSR 0
#endif

namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr int kRoutingDelay = 0;      // "Delay"
constexpr int kMotionStraight = 0;    // "Straight"

/** One-pole coefficient for a time constant: c = 1 - exp(-1 / (seconds x sampleRate)). */
float timeConstantCoef (double seconds, double sampleRate)
{
    return static_cast<float> (1.0 - std::exp (-1.0 / (seconds * sampleRate)));
}

/** Linear gain of a level in dB: 10^(dB / 20), and 0 at -100 dB or below. */
float decibelsToGain (double decibels)
{
    return decibels <= -100.0 ? 0.0f : static_cast<float> (std::pow (10.0, decibels / 20.0));
}

int choiceIndex (float value)
{
    return static_cast<int> (std::lround (value));
}

/** Switches flush-to-zero and denormals-are-zero on for its lifetime and restores the caller's
    MXCSR when it ends, also while an exception unwinds the block. Does nothing off x86. */
class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() noexcept
    {
       #if ROADFLARE_HAS_MXCSR
        savedMode = _mm_getcsr();
        _mm_setcsr (savedMode | 0x8040u);   // FTZ | DAZ
       #endif
    }

    ~ScopedFlushDenormals()
    {
       #if ROADFLARE_HAS_MXCSR
        _mm_setcsr (savedMode);
       #endif
    }

    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;

private:
    [[maybe_unused]] unsigned int savedMode = 0;
};
}

//==============================================================================
ThrowEngine::ThrowEngine()
{
    prepare (44100.0, 512);
}

void ThrowEngine::prepare (double newSampleRate, int /* maxBlockSize: the engine keeps no block buffers */)
{
    sampleRate = newSampleRate;
    wetChain.prepare (sampleRate);

    levelRiseCoef = timeConstantCoef (0.0015, sampleRate);
    levelFallCoef = timeConstantCoef (0.018, sampleRate);
    recentRiseCoef = timeConstantCoef (0.020, sampleRate);
    floorFallCoef = timeConstantCoef (0.150, sampleRate);
    recentFallPerSample = static_cast<float> (3.0 / sampleRate);
    floorRisePerSample = static_cast<float> (1.5 / sampleRate);
    envelopeRiseCoef = timeConstantCoef (0.004, sampleRate);
    duckRiseCoef = timeConstantCoef (0.012, sampleRate);
    voiceFallCoef = timeConstantCoef (0.180, sampleRate);
    sectionRestFallCoef = timeConstantCoef (0.030, sampleRate);
    sectionPhraseFallCoef = timeConstantCoef (2.5, sampleRate);
    gainSmoothCoef = timeConstantCoef (0.010, sampleRate);
    limiterEnvCoef = timeConstantCoef (0.120, sampleRate);
    limiterDownCoef = timeConstantCoef (0.0005, sampleRate);
    limiterUpCoef = timeConstantCoef (0.250, sampleRate);
    dcCoef = static_cast<float> (1.0 - std::exp (-kTwoPi * 24.0 / sampleRate));
    hotRunLimit = static_cast<int> (0.5 * sampleRate);

    // Detector at rest
    inputEnv = 0.0f;
    levelDb = -90.0f;
    recentLevelDb = -40.0f;
    floorLevelDb = -70.0f;
    thresholdInUse = thresholdParameter;
    voiceOn = false;
    armed = false;
    detectorState = DetectorState::Listening;
    holdCountdown = 0;
    restSamples = 0;
    throwRising = false;
    verbRising = false;
    verbOpened = false;
    verbOpenPulse = false;

    // Envelopes, followers and gates closed
    throwEnv = 0.0f;
    verbEnv = 0.0f;
    voiceDuck = 0.0f;
    throwDuck = 0.0f;
    verbDuck = 0.0f;
    throwGate = 0.0f;
    verbGate = 0.0f;
    feedbackScale = 1.0f;

    // Smoothed gains from 0, so the whole output (dry included) fades in over about 10 ms
    smoothThrowGain = 0.0f;
    smoothDryGain = 0.0f;
    smoothWetGain = 0.0f;
    smoothOutputGain = 0.0f;
    gainsSettled = false;
    transportGate = 1.0f;
    dcState.fill (0.0f);
    limiterEnv = 0.0f;
    limiterGain = 1.0f;
    hotRun = 0;
    throwsFired = 0;
    blockWetPeak = 0.0f;
    restingBlocks = 0;

    // Guards: the oscillation window is about 10 ms, at least 64 samples
    finalWetGuardFlag = false;
    slewGuard.reset();
    oscillationGuard.prepare (sampleRate);

    // Transport
    transportFallCoef = timeConstantCoef (0.060, sampleRate);
    transportRiseCoef = timeConstantCoef (0.800, sampleRate);
    stopCountdown = 0;
    stopResetDone = false;
    wasPlaying = true;
    firstBlock = true;

    // Scope: one point per 5 ms
    scopeDecimation = std::max (1, static_cast<int> (0.005 * sampleRate));
    scopeCounter = 0;
    scopeLevelPeak = scopeThrowPeak = 0.0f;
    for (int i = 0; i < kScopePoints; ++i)
    {
        scopeLevelRing[(size_t) i].store (0.0f, std::memory_order_relaxed);
        scopeThrowRing[(size_t) i].store (0.0f, std::memory_order_relaxed);
    }
    scopeWriteIndex.exchange (0);
}

void ThrowEngine::resetWetChain() noexcept
{
    wetChain.reset();
    feedbackScale = 1.0f;

    // The detector and the envelopes back to rest
    inputEnv = voiceDuck = throwDuck = verbDuck = throwEnv = verbEnv = 0.0f;
    levelDb = -90.0f;
    holdCountdown = restSamples = 0;
    detectorState = DetectorState::Listening;
    throwRising = verbRising = verbOpened = verbOpenPulse = false;
    armed = voiceOn = false;
    recentLevelDb = -40.0f;
    floorLevelDb = -70.0f;
    thresholdInUse = thresholdParameter;
    throwGate = verbGate = 0.0f;

    slewGuard.reset();
    oscillationGuard.reset();
    dcState.fill (0.0f);

    // The wet restarts silent: the envelope decays from here and passes 0.71 after about 1.7 s.
    limiterEnv = 1000000.0f;
    limiterGain = 0.0f;
}

void ThrowEngine::injectFault (FaultPoint point, float value, int samples) noexcept
{
    switch (point)
    {
        case FaultPoint::delayRack:  wetChain.injectFault (WetChain::FaultPoint::delayRack, value, samples); break;
        case FaultPoint::reverbRack: wetChain.injectFault (WetChain::FaultPoint::reverbRack, value, samples); break;
        case FaultPoint::glossHall:  wetChain.injectFault (WetChain::FaultPoint::glossHall, value, samples); break;
        case FaultPoint::finalWet:   finalFaultValue = value; finalFaultSamples = samples; break;
    }
}

void ThrowEngine::copyScopeHistory (std::array<float, kScopePoints>& levels, std::array<float, kScopePoints>& throws) const noexcept
{
    const int oldest = scopeWriteIndex.load();
    for (int k = 0; k < kScopePoints; ++k)
    {
        const auto index = static_cast<size_t> ((oldest + k) % kScopePoints);
        levels[(size_t) k] = scopeLevelRing[index].load (std::memory_order_relaxed);
        throws[(size_t) k] = scopeThrowRing[index].load (std::memory_order_relaxed);
    }
}

void ThrowEngine::updateTransport (bool playing) noexcept
{
    if (firstBlock)
    {
        wasPlaying = playing;
        firstBlock = false;
    }

    // A stop opens a 2.5 s window; starting again does not shorten it
    if (wasPlaying && ! playing)
    {
        stopCountdown = static_cast<int> (2.5 * sampleRate);
        stopResetDone = false;
    }
    wasPlaying = playing;
}

void ThrowEngine::advanceTransportGate() noexcept
{
    // Fades out with 60 ms during the stop window, back in with 800 ms after it. Fully open outside
    // the window, a step would leave the gate as it is.
    if (stopCountdown == 0 && transportGate == 1.0f)
        return;
    const float target = stopCountdown > 0 ? 0.0f : 1.0f;
    transportGate += (target - transportGate) * (transportGate > target ? transportFallCoef : transportRiseCoef);

    if (stopCountdown > 0)
    {
        --stopCountdown;
        if (! stopResetDone && transportGate < 0.002f)
        {
            // The wet is inaudible: clear every tail once
            stopResetDone = true;
            wetChain.clearTails();
            dcState.fill (0.0f);
            limiterEnv = 0.0f;
            limiterGain = 1.0f;
        }
    }
}

void ThrowEngine::tripFinalWetGuard() noexcept
{
    if (finalWetGuardFlag)
        return;

    finalWetGuardFlag = true;
    resetWetChain();
    guardCount.fetch_add (1);
}

void ThrowEngine::feedScope (StereoPair limitedWet) noexcept
{
    scopeLevelPeak = std::max (scopeLevelPeak, inputEnv);
    scopeThrowPeak = std::max (scopeThrowPeak, std::max (std::abs (limitedWet.left), std::abs (limitedWet.right)));

    if (++scopeCounter >= scopeDecimation)
        writeScopePoint();
}

void ThrowEngine::writeScopePoint() noexcept
{
    const int index = scopeWriteIndex.load (std::memory_order_relaxed);
    scopeLevelRing[(size_t) index].store (scopeLevelPeak, std::memory_order_relaxed);
    scopeThrowRing[(size_t) index].store (scopeThrowPeak, std::memory_order_relaxed);
    scopeWriteIndex.exchange ((index + 1) % kScopePoints);
    scopeCounter = 0;
    scopeLevelPeak = scopeThrowPeak = 0.0f;
}

ThrowEngine::MixGains ThrowEngine::mixLaw (float mixPercent) noexcept
{
    const float mix = mixPercent / 100.0f;
    MixGains gains;
    gains.dry = mix <= 0.5f ? 1.0f : 2.0f * (1.0f - mix);
    gains.wet = mix >= 0.5f ? 1.0f : 2.0f * mix;
    return gains;
}

//==============================================================================
void ThrowEngine::process (float* const* channels, int numInputChannels, int numOutputChannels, int numSamples,
                           const ThrowSettings& settings)
{
    const ScopedFlushDenormals flushDenormals;

    updateTransport (settings.isPlaying);
    finalWetGuardFlag = false;
    computeBlockValues (settings, numSamples);
    gainsSettled = gainSmoothingSettled();
    wetChain.beginBlock (settings, WetChain::BlockValues { escapeAmount, effectiveSize, effectiveFeedback, feedbackScale, stereoSpread, numSamples });

    // Input right is the second input when there is one, else the first input feeds both sides.
    const float* inputLeft = numInputChannels > 0 ? channels[0] : nullptr;
    const float* inputRight = numInputChannels > 1 ? channels[1] : inputLeft;
    float* outputLeft = numOutputChannels > 0 ? channels[0] : nullptr;
    float* outputRight = numOutputChannels > 1 ? channels[1] : nullptr;
    inputGuardTripped = false;
    blockWetPeak = 0.0f;

    auto readInput = [&] (int i)
    {
        return inputLeft != nullptr ? StereoPair { inputLeft[i], inputRight[i] } : StereoPair {};
    };
    // `output` into `count` samples from sample i on; a mono output takes the mean of the pair
    auto writeOutput = [&] (int i, StereoPair output, int count = 1)
    {
        if (outputRight != nullptr)
        {
            std::fill_n (outputLeft + i, count, output.left);
            std::fill_n (outputRight + i, count, output.right);
        }
        else if (outputLeft != nullptr)
        {
            std::fill_n (outputLeft + i, count, 0.5f * (output.left + output.right));
        }
    };

    int start = 0;
    if (restingShortcut && numSamples > 1 && detectorState == DetectorState::Listening && wetChain.isSkippingSilence()
        && isSilentInput (inputLeft, inputRight, numSamples))
    {
        // At rest on silent input, one sample that changes nothing means that none of the block's
        // other samples changes anything either: they give the same output, and only the clocks
        // of the skipped wet chain and the scope move.
        const RestingState before = captureRestingState();
        const StereoPair output = processSample ({});
        writeOutput (0, output);
        start = 1;

        if (captureRestingState().sameAs (before) && oscillationGuard.restsAsBefore (before.oscillation)
            && wetChain.staysSkipping())
        {
            const int rest = numSamples - 1;
            wetChain.advanceSilentBlock (rest, currentGates());
            oscillationGuard.advanceResting (rest);
            feedScopeResting (rest);
            writeOutput (1, output, rest);
            start = numSamples;
            ++restingBlocks;
        }
    }

    for (int i = start; i < numSamples; ++i)
        writeOutput (i, processSample (readInput (i)));

    publishedState.exchange (static_cast<int> (detectorState));
    publishedThreshold.exchange (thresholdInUse);
}

ThrowEngine::StereoPair ThrowEngine::processSample (StereoPair input) noexcept
{
    // A non-finite input sample counts as 0 for the detector and the dry path alike.
    if (! std::isfinite (input.left) || ! std::isfinite (input.right))
    {
        if (! std::isfinite (input.left))
            input.left = 0.0f;
        if (! std::isfinite (input.right))
            input.right = 0.0f;

        if (! inputGuardTripped)
        {
            inputGuardTripped = true;
            guardCount.fetch_add (1);
        }
    }

    followInputLevel (input);
    updateThreshold();
    stepStateMachine();
    updateRestAndReverbGate();
    advanceEnvelopes();
    advanceDuckFollowers();
    advanceSectionGates();
    advanceTransportGate();
    if (! gainsSettled)
        advanceGainSmoothing();

    const StereoPair wet = processWet (input);
    if (const int trips = wetChain.takeGuardTrips())
        guardCount.fetch_add (trips);
    if (wetChain.takeDelayGuardTrip())
        feedbackScale = 1.0f;
    return assembleOutput (input, wet);
}

bool ThrowEngine::isSilentInput (const float* left, const float* right, int numSamples) noexcept
{
    if (left == nullptr)
        return true;

    // Every sample 0 or -0: no bit set but the sign bits, gathered without a branch
    uint32_t bits = 0;
    for (int i = 0; i < numSamples; ++i)
    {
        uint32_t leftBits = 0, rightBits = 0;
        std::memcpy (&leftBits, left + i, sizeof (leftBits));
        std::memcpy (&rightBits, right + i, sizeof (rightBits));
        bits |= leftBits | rightBits;
    }
    return (bits & 0x7fffffffu) == 0;
}

ThrowEngine::RestingState ThrowEngine::captureRestingState() const noexcept
{
    RestingState state;
    state.values = { inputEnv, levelDb, recentLevelDb, floorLevelDb, thresholdInUse, throwEnv, verbEnv, voiceDuck,
                     throwDuck, verbDuck, throwGate, verbGate, feedbackScale, smoothThrowGain, smoothDryGain,
                     smoothWetGain, smoothOutputGain, transportGate, dcState[0], dcState[1], dcState[2], dcState[3],
                     limiterEnv, limiterGain, finalFaultValue };
    state.counts = { voiceOn, armed, static_cast<int> (detectorState), holdCountdown, restSamples, throwRising,
                     verbRising, verbOpened, verbOpenPulse, stopCountdown, stopResetDone, hotRun, finalFaultSamples,
                     throwsFired, finalWetGuardFlag };
    state.slew = slewGuard;
    state.oscillation = oscillationGuard;
    return state;
}

bool ThrowEngine::RestingState::sameAs (const RestingState& other) const noexcept
{
    return std::memcmp (values.data(), other.values.data(), sizeof (values)) == 0 && counts == other.counts
        && slew.sameStateAs (other.slew);
}

void ThrowEngine::feedScopeResting (int count) noexcept
{
    // count calls of feedScope() with the level and the limited wet of the last sample
    const float wetPeak = std::max (std::abs (lastLimitedWet.left), std::abs (lastLimitedWet.right));
    while (count > 0)
    {
        scopeLevelPeak = std::max (scopeLevelPeak, inputEnv);
        scopeThrowPeak = std::max (scopeThrowPeak, wetPeak);
        const int untilWrite = std::max (1, scopeDecimation - scopeCounter);
        if (count < untilWrite)
        {
            scopeCounter += count;
            return;
        }
        writeScopePoint();
        count -= untilWrite;
    }
}

//==============================================================================
void ThrowEngine::computeBlockValues (const ThrowSettings& settings, int numSamples) noexcept
{
    // Detector
    autoOn = settings.autoThresh > 0.5f;
    verbHoldSamples = std::max (0, static_cast<int> (settings.verbConfirm * 0.001 * sampleRate));
    holdSamples = static_cast<int> (settings.hold * 0.001 * sampleRate);
    if (holdSamples < 2)
        holdSamples = 1;
    thresholdParameter = settings.threshold;

    // Escape macro
    const double escape = settings.escape / 100.0;
    escapeAmount = static_cast<float> (escape);
    effectiveSize = static_cast<float> (std::min (settings.reverbSize / 100.0 + 0.25 * escape, 1.0));
    effectiveFeedback = static_cast<float> (std::min (0.9 * settings.feedback / 100.0 + 0.12 * escape, 0.9));

    double spread = std::clamp (0.3 + 1.2 * escape * escape, 0.0, 1.5);
    if (choiceIndex (settings.delayMotion) != kMotionStraight)
        spread = std::max (spread, 1.0);
    stereoSpread = static_cast<float> (spread);

    // Life of the throw: 0.4 x 20^(tail) x (1 + 0.8 e^2) x (1 + 3.5 f^3) x size stretch, at least 50 ms
    const double feedbackFraction = settings.feedback / 100.0;
    const double tailStretch = 1.0 + 3.5 * feedbackFraction * feedbackFraction * feedbackFraction;
    const double sizeStretch = choiceIndex (settings.routing) != kRoutingDelay ? 1.0 + effectiveSize : 1.0;
    lifeSeconds = std::max (0.05, 0.4 * std::pow (20.0, settings.tail / 100.0) * (1.0 + 0.8 * escape * escape)
                                      * tailStretch * sizeStretch);

    // 60 dB of decay over the life: decay = exp(-ln(1000) / (sampleRate x life))
    const double decay = std::exp (-6.9078 / (sampleRate * lifeSeconds));
    throwDecay = static_cast<float> (decay);

    // Samples to fall to exp(-0.9985288) = 0.3684 of the value, the first 8.7 dB of the decay
    lifeSamples = static_cast<int> (-0.9985288 / std::log (decay));
    if (lifeSamples < 2)
        lifeSamples = 1;
    verbGateSamples = std::max (1, std::min (verbHoldSamples, lifeSamples));
    verbFollowsThrow = std::min (verbHoldSamples, lifeSamples) >= 2;

    // Section gates and ducking
    attackCoef = timeConstantCoef (std::max (settings.attack * 0.001, 0.001), sampleRate);
    releaseCoef = timeConstantCoef (std::max (settings.release * 0.001, 0.01), sampleRate);
    duckAmount = std::clamp (settings.duck / 100.0f, 0.0f, 1.0f);

    // Gain staging; Escape adds up to 3 dB of throw level
    throwGain = decibelsToGain (settings.throwLevel + 3.0 * escape);
    const MixGains mixGains = mixLaw (settings.mix);
    dryGain = mixGains.dry;
    wetGain = mixGains.wet;
    outputGain = decibelsToGain (settings.output);

    // Feedback scale, one step per block toward less regeneration while the voice is present:
    // scale += (target - scale) x (1 - exp(-N / (0.05 x sampleRate)))
    const float feedbackTarget = stopCountdown > 0 ? 0.05f : 1.0f - 0.75f * voiceDuck;
    const float feedbackCoef = static_cast<float> (1.0 - std::exp (-numSamples / (0.05 * sampleRate)));
    feedbackScale += (feedbackTarget - feedbackScale) * feedbackCoef;
}

//==============================================================================
void ThrowEngine::followInputLevel (StereoPair input) noexcept
{
    // Peak follower: inputEnv += (peak - inputEnv) x c, c of 1.5 ms rising and 18 ms falling
    const float peak = std::max (std::abs (input.left), std::abs (input.right));
    inputEnv = SilentClock::restBelowFloor (inputEnv + (peak - inputEnv) * (peak > inputEnv ? levelRiseCoef : levelFallCoef));
    // 20 log10(env) as (20 log10 2) log2(env)
    levelDb = inputEnv > 0.0f ? std::max (6.02059991f * FastMath::log2 (inputEnv), -90.0f) : -90.0f;
}

void ThrowEngine::updateThreshold() noexcept
{
    if (autoOn)
    {
        // Recent loud level: rises with 20 ms, falls 3 dB/s, never below the floor + 12 dB of the previous sample
        if (levelDb > recentLevelDb)
            recentLevelDb += (levelDb - recentLevelDb) * recentRiseCoef;
        else
            recentLevelDb = std::max (recentLevelDb - recentFallPerSample, floorLevelDb + 12.0f);

        // Noise floor: falls with 150 ms, rises 1.5 dB/s, never above the recent level - 12 dB
        if (floorLevelDb > levelDb)
            floorLevelDb += (levelDb - floorLevelDb) * floorFallCoef;
        else
            floorLevelDb = std::min (recentLevelDb - 12.0f, floorLevelDb + floorRisePerSample);
        floorLevelDb = std::clamp (floorLevelDb, -80.0f, -25.0f);

        thresholdInUse = std::clamp (std::max (recentLevelDb - 14.0f, floorLevelDb + 6.0f), -55.0f, -8.0f);
    }
    else
    {
        thresholdInUse = thresholdParameter;
    }

    voiceOn = levelDb > thresholdInUse;
    if (voiceOn)
        armed = true;
}

void ThrowEngine::startHold() noexcept
{
    detectorState = DetectorState::Holding;
    holdCountdown = holdSamples;
}

void ThrowEngine::stepStateMachine() noexcept
{
    const float reentryLevel = thresholdInUse - 2.5f;
    const bool throwDiedOut = ! throwRising && throwEnv < 0.003f;

    switch (detectorState)
    {
        case DetectorState::Listening:
            if (levelDb < reentryLevel && armed)
                startHold();
            break;

        case DetectorState::Holding:
            if (levelDb > thresholdInUse)
            {
                detectorState = DetectorState::Listening;
            }
            else
            {
                // Fires on the holdSamples-th quiet sample after the one that entered Holding.
                const int countBefore = holdCountdown--;
                if (countBefore <= 1)
                {
                    ++throwsFired;
                    detectorState = DetectorState::Throwing;
                    throwRising = true;
                    armed = false;
                }
            }
            break;

        case DetectorState::Throwing:
            if (levelDb > thresholdInUse)
            {
                detectorState = DetectorState::Ducking;
                throwRising = false;
            }
            else if (throwDiedOut)
            {
                detectorState = DetectorState::Listening;
            }
            break;

        case DetectorState::Ducking:
            if (levelDb < reentryLevel && armed)
                startHold();
            else if (throwDiedOut)
                detectorState = DetectorState::Listening;
            break;
    }
}

void ThrowEngine::updateRestAndReverbGate() noexcept
{
    restSamples = isInRest() ? restSamples + 1 : 0;

    verbOpenPulse = false;
    if (isInRest())
    {
        if (! verbOpened && restSamples >= verbGateSamples)
        {
            verbRising = true;
            verbOpened = true;
            verbOpenPulse = true;
        }
    }
    else
    {
        verbRising = false;
        verbOpened = false;
    }
}

void ThrowEngine::advanceEnvelopes() noexcept
{
    // Throw envelope: rises toward 1 with 4 ms until past 0.95, then env *= throwDecay
    if (throwRising)
    {
        throwEnv += (1.0f - throwEnv) * envelopeRiseCoef;
        if (throwEnv > 0.95f)
            throwRising = false;
    }
    else
    {
        throwEnv = SilentClock::restBelowFloor (throwEnv * throwDecay);
    }

    // Reverb envelope: a reverb let in late joins the throw at its current, decaying level
    if (verbRising)
    {
        const float target = verbFollowsThrow ? throwEnv : 1.0f;
        verbEnv += (target - verbEnv) * envelopeRiseCoef;
        if (verbEnv > 0.95f * target)
            verbRising = false;
    }
    else
    {
        verbEnv = SilentClock::restBelowFloor (verbEnv * throwDecay);
    }
    verbEnv = std::min (verbEnv, throwEnv);
}

void ThrowEngine::advanceDuckFollowers() noexcept
{
    // Each follows voiceOn: follower += (voice - follower) x c, c of 12 ms rising and its own fall
    const float voice = voiceOn ? 1.0f : 0.0f;
    const bool inRest = isInRest();
    const bool verbLetIn = inRest && restSamples >= verbGateSamples;

    voiceDuck = SilentClock::restBelowFloor (voiceDuck + (voice - voiceDuck) * (voice > voiceDuck ? duckRiseCoef : voiceFallCoef));
    throwDuck = SilentClock::restBelowFloor (throwDuck + (voice - throwDuck) * (voice > throwDuck ? duckRiseCoef
                                                                                               : (inRest ? sectionRestFallCoef : sectionPhraseFallCoef)));
    verbDuck = SilentClock::restBelowFloor (verbDuck + (voice - verbDuck) * (voice > verbDuck ? duckRiseCoef
                                                                                           : (verbLetIn ? sectionRestFallCoef : sectionPhraseFallCoef)));
}

void ThrowEngine::advanceSectionGates() noexcept
{
    // gate += (envelope x (1 - duck x follower) - gate) x coef, attackCoef opening, releaseCoef closing
    const float throwTarget = throwEnv * (1.0f - duckAmount * throwDuck);
    const float verbTarget = verbEnv * (1.0f - duckAmount * verbDuck);
    throwGate = SilentClock::restBelowFloor (throwGate + (throwTarget - throwGate) * (throwGate < throwTarget ? attackCoef : releaseCoef));
    verbGate = SilentClock::restBelowFloor (verbGate + (verbTarget - verbGate) * (verbGate < verbTarget ? attackCoef : releaseCoef));
}

void ThrowEngine::advanceGainSmoothing() noexcept
{
    // gain += (target - gain) x c(10 ms)
    smoothThrowGain += (throwGain - smoothThrowGain) * gainSmoothCoef;
    smoothDryGain += (dryGain - smoothDryGain) * gainSmoothCoef;
    smoothWetGain += (wetGain - smoothWetGain) * gainSmoothCoef;
    smoothOutputGain += (outputGain - smoothOutputGain) * gainSmoothCoef;
}

bool ThrowEngine::gainSmoothingSettled() const noexcept
{
    // The targets and the coefficient hold for the whole block, so a gain that one more step would
    // leave as it is stays there until the block ends.
    const auto settled = [this] (float gain, float target) { return SilentClock::isSmootherSettled (gain, target, gainSmoothCoef); };
    return settled (smoothThrowGain, throwGain) && settled (smoothDryGain, dryGain)
           && settled (smoothWetGain, wetGain) && settled (smoothOutputGain, outputGain);
}

//==============================================================================
ThrowEngine::StereoPair ThrowEngine::processWet (StereoPair input) noexcept
{
    return wetChain.process (input, currentGates());
}

WetChain::Gates ThrowEngine::currentGates() const noexcept
{
    // restSamples is 1 exactly on the sample the detector enters Throwing.
    WetChain::Gates gates;
    gates.throwGate = throwGate;
    gates.verbGate = verbGate;
    gates.voiceDuck = voiceDuck;
    gates.throwEnv = throwEnv;
    gates.verbEnv = verbEnv;
    gates.verbDuck = verbDuck;
    gates.throwFired = restSamples == 1;
    gates.throwing = isInRest();
    gates.verbOpenPulse = verbOpenPulse;
    return gates;
}

//==============================================================================
ThrowEngine::StereoPair ThrowEngine::assembleOutput (StereoPair dry, StereoPair wet) noexcept
{
    // Throw level and the wet gain of the mix law, then the transport fade
    const float wetScale = smoothThrowGain * smoothWetGain;
    wet.left *= wetScale;
    wet.right *= wetScale;
    wet.left *= transportGate;
    wet.right *= transportGate;

    // Final wet guard
    if (finalFaultSamples != 0)
    {
        wet = { finalFaultValue, finalFaultValue };
        if (finalFaultSamples > 0)
            --finalFaultSamples;
    }
    if (! std::isfinite (wet.left) || ! std::isfinite (wet.right))
    {
        wet = {};
        tripFinalWetGuard();
    }

    wet = blockDc (wet);

    if (slewGuard.step (wet))
    {
        wet = {};
        tripFinalWetGuard();
    }

    wet = limitWet (wet);
    countHotRun();

    if (oscillationGuard.step (wet))
    {
        wet = {};
        tripFinalWetGuard();
    }

    blockWetPeak = std::max (blockWetPeak, std::max (std::abs (wet.left), std::abs (wet.right)));
    lastLimitedWet = wet;
    feedScope (wet);

    StereoPair output;
    output.left = softCeiling ((dry.left * smoothDryGain + wet.left) * smoothOutputGain);
    output.right = softCeiling ((dry.right * smoothDryGain + wet.right) * smoothOutputGain);
    return output;
}

ThrowEngine::StereoPair ThrowEngine::blockDc (StereoPair wet) noexcept
{
    // Two one-pole high-pass stages per channel at 24 Hz: s += (x - s) x c; x = x - s
    auto highPass = [this] (float sample, float& state) noexcept
    {
        state = SilentClock::restBelowFloor (state + (sample - state) * dcCoef);
        return sample - state;
    };

    wet.left = highPass (highPass (wet.left, dcState[0]), dcState[1]);
    wet.right = highPass (highPass (wet.right, dcState[2]), dcState[3]);
    return wet;
}

ThrowEngine::StereoPair ThrowEngine::limitWet (StereoPair wet) noexcept
{
    // Peak envelope: env = max(peak, env + (peak - env) x c(120 ms))
    const float peak = std::max (std::abs (wet.left), std::abs (wet.right));
    limiterEnv = SilentClock::restBelowFloor (std::max (peak, limiterEnv + (peak - limiterEnv) * limiterEnvCoef));

    // Gain toward 0.71 / env above 0.71: down with 0.5 ms, up with 250 ms; then wet = tanh(wet x gain)
    const float target = limiterEnv > 0.71f ? 0.71f / limiterEnv : 1.0f;
    limiterGain += (target - limiterGain) * (limiterGain > target ? limiterDownCoef : limiterUpCoef);

    FastMath::tanh2 (wet.left * limiterGain, wet.right * limiterGain, wet.left, wet.right);
    return wet;
}

void ThrowEngine::countHotRun() noexcept
{
    // Counts once per unbroken half second of hard limiting. The run stops growing once it has
    // been counted, so a limiter held down for hours cannot overflow it.
    if (limiterGain < 0.25f)
    {
        if (hotRun < hotRunLimit)
        {
            ++hotRun;
            if (hotRun == hotRunLimit)
                hotCount.fetch_add (1);
        }
    }
    else
    {
        hotRun = 0;
    }
}

float ThrowEngine::softCeiling (float sample) noexcept
{
    // Above 0.977: 0.977 + 0.023 x tanh(8 x (|x| - 0.977)), which never exceeds 1.0
    const float magnitude = std::abs (sample);
    if (magnitude <= 0.977f)
        return sample;

    return std::copysign (0.977f + 0.023f * FastMath::tanh (8.0f * (magnitude - 0.977f)), sample);
}
