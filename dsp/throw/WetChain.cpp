#include "WetChain.h"

#include "dsp/delay/DelayRackInputs.h"

#include <algorithm>
#include <cmath>
#include "dsp/throw/FastMath.h"
#include "dsp/throw/SilentClock.h"

namespace
{
constexpr double kTwoPi = 6.283185307179586;

enum Routing { routingDelay = 0, routingReverb = 1, routingDelayIntoVerb = 2 };
enum Motion { motionStraight = 0, motionPingPong = 1, motionMotion = 2 };
enum VerbFx { verbFxNormal = 0, verbFxReverse = 1, verbFxGated = 2, verbFxSwell = 3 };

/** One-pole coefficient for a time constant: c = 1 - exp(-1 / (seconds x sampleRate)). */
float timeConstantCoef (double seconds, double sampleRate)
{
    return static_cast<float> (1.0 - std::exp (-1.0 / (seconds * sampleRate)));
}

/** One-pole coefficient for a corner frequency: c = 1 - exp(-2 pi f / sampleRate). */
float cornerCoef (double hertz, double sampleRate)
{
    return static_cast<float> (1.0 - std::exp (-kTwoPi * hertz / sampleRate));
}

/** A choice parameter's index: the value truncated, limited to 0..count - 1. */
int choiceIndex (float value, int count)
{
    return std::clamp (static_cast<int> (value), 0, count - 1);
}

float limitSix (float sample)
{
    return std::clamp (sample, -6.0f, 6.0f);
}

bool isFinitePair (StereoPair pair)
{
    return std::isfinite (pair.left) && std::isfinite (pair.right);
}
}

//==============================================================================
WetChain::WetChain()
{
    verbCharacter.setSeed (0x47D058);
    prepare (44100.0);
}

void WetChain::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    delayRack.prepare (sampleRate);
    verbRack.prepare (sampleRate);

    shimmer.prepare (sampleRate);
    delayCharacter.prepare (sampleRate);
    verbCharacter.setSeed (0x47D058);
    verbCharacter.prepare (sampleRate);
    sectionBands.prepare (sampleRate);
    wetLowCut.prepareWithFixedLowPass (sampleRate);
    glossVerb.prepare (sampleRate);

    gainSmoothCoef = timeConstantCoef (0.010, sampleRate);
    dubLowCoef = cornerCoef (45.0, sampleRate);
    dubRiseCoef = timeConstantCoef (0.020, sampleRate);
    dubFallCoef = timeConstantCoef (0.400, sampleRate);
    dubBuildUp = static_cast<float> (1.0 / (4.0 * sampleRate));
    dubBuildDown = static_cast<float> (20.0 / (4.0 * sampleRate));
    panCoef = timeConstantCoef (0.008, sampleRate);
    motionStep = static_cast<float> (0.22 / sampleRate);
    feedEnvRiseCoef = timeConstantCoef (0.030, sampleRate);
    feedEnvFallCoef = timeConstantCoef (0.450, sampleRate);
    gateOpenCoef = timeConstantCoef (0.001, sampleRate);
    gateCloseCoef = timeConstantCoef (0.020, sampleRate);
    swellStep = static_cast<float> (1.0 / (0.6 * sampleRate));
    reverseFadeSamples = static_cast<float> (0.03 * sampleRate);
    glossVoiceRiseCoef = timeConstantCoef (0.012, sampleRate);
    glossVoiceRestFallCoef = timeConstantCoef (0.150, sampleRate);
    glossVoicePhraseFallCoef = timeConstantCoef (8.0, sampleRate);
    glossOpenRiseCoef = timeConstantCoef (0.250, sampleRate);
    lpfEnvRiseCoef = timeConstantCoef (0.005, sampleRate);
    lpfEnvFallCoef = timeConstantCoef (0.080, sampleRate);
    lpfPeakDecay = static_cast<float> (std::exp (-1.0 / (20.0 * sampleRate)));
    lpfCutoffCoef = timeConstantCoef (0.020, sampleRate);

    sectionGains.fill (0.0f);
    dubSignal = dubLow = dubEnv = dubInputEnv = dubBuild = 0.0f;
    pingPongPhase = 0.0f;
    pingPongPan = 0.5f;
    pingPongSide = 0;
    motionPhase = 0.0f;
    widthBuffer.assign (static_cast<size_t> (0.012 * sampleRate) + 8, 0.0f);
    widthWritePos = 0;
    widthDelay = 0.0f;
    delayFeedEnv = 0.0f;
    reverseRing.assign (static_cast<size_t> (2.0 * sampleRate) + 8, 0.0f);
    reverseWritePos = 0;
    reversePos = -1;
    reverseStart = 0;
    reverseLength = std::max (1, static_cast<int> (0.7 * sampleRate));
    shimmerReturn = 0.0f;
    swellRamp = 1.0f;
    gateLevel = 0.0f;

    glossLevelSmooth = 0.0f;
    smoothingSettled = false;
    clearGloss();
    lastDelayPair = lastReverbPair = lastGlossPair = {};

    skippingSilence = false;
    quietSamples = 0;
    quietSpan = delayRack.getLongestMemory() + static_cast<int> (0.5 * sampleRate);
    skippedSamples = 0;
}

void WetChain::clearGloss() noexcept
{
    glossVerb.reset();
    glossIdle = true;
    glossOpen = 0.0f;
    glossVoice = 0.0f;
    lpfEnv = lpfPeak = 0.0f;
    lpfCutoff = 9000.0f;
    lpfWasOn = false;
    lpfPrevThrowing = false;
    lpfState.fill (0.0f);
}

//==============================================================================
void WetChain::beginBlock (const ThrowSettings& settings, const BlockValues& values) noexcept
{
    const float escape = values.escapeAmount;
    const int routing = choiceIndex (settings.routing, 3);
    motion = choiceIndex (settings.delayMotion, 3);
    stereoSpread = values.stereoSpread;
    holdSeconds = settings.hold * 0.001f;

    // Section levels and the reverb's two sends
    sectionTargets[delayGainIndex] = routing == routingReverb ? 0.0f : settings.delayMix / 100.0f * (0.85f + 0.15f * escape);
    sectionTargets[verbGainIndex] = routing == routingDelay ? 0.0f
                                                            : settings.verbMix / 100.0f * (1.15f + 0.85f * escape)
                                                                  * (routing == routingReverb ? 2.5f : 1.0f);
    sectionTargets[delaySendIndex] = routing == routingDelayIntoVerb ? 0.45f : 0.0f;
    sectionTargets[voiceSendIndex] = routing == routingDelayIntoVerb ? 0.40f : (routing == routingReverb ? 0.85f : 0.0f);

    // Dub regeneration: only past 72 % feedback, and never pushing the loop past 0.97 in total
    const float feedbackFraction = settings.feedback / 100.0f;
    dubAmount = routing == routingReverb ? 0.0f
                                         : std::min (std::max (feedbackFraction - 0.72f, 0.0f) * 1.6f * values.feedbackScale,
                                                     std::max (0.97f - values.effectiveFeedback, 0.0f));

    // Delay section
    timeMs = delayTimeMs (settings.delaySync, settings.delayMs, settings.bpm);
    feedbackAmount = values.effectiveFeedback * values.feedbackScale;
    pingPongStep = static_cast<float> (1.0 / std::max (64.0, timeMs * 0.001 * sampleRate));
    widthAmount = std::min (1.0f, settings.delayWidth / 100.0f);
    widthDelayTarget = static_cast<float> (std::max (settings.delayWidth / 100.0 - 1.0, 0.0) * 2.0 * 0.008 * sampleRate);

    delayRack.selectType (choiceIndex (settings.delayType, DelayRack::numTypes));
    delayRack.pushParams (timeMs, feedbackAmount,
                          ThrowDelay::CharacterSettings { settings.charTone, settings.charSat, settings.charAmount, settings.escape });

    // Reverb section
    const auto controls = VerbRack::controlsFromParameters (settings.verbType, values.effectiveSize, settings.verbPre, settings.verbDamp);
    verbRack.selectType (controls.type);
    verbRack.pushParams (controls.spaceSize, controls.preDelayMs, controls.damping);
    verbRack.announceBlock (values.blockSamples);

    delayGuardFlag = reverbGuardFlag = glossGuardFlag = false;

    // Reverb feed, shimmer and Verb FX
    verbFx = choiceIndex (settings.verbFx, 4);
    intoVerb = settings.shimIntoVerb / 100.0f;
    shimmer.setVoicing (choiceIndex (settings.shimVoicing, 5));
    shimmer.setParams (settings.shimAmount / 100.0f, settings.shimTone / 100.0f, settings.shimSmooth / 100.0f,
                       settings.shimBloom / 100.0f, settings.duck / 100.0f);

    // Gloss hall: T = 3.5 x (10 / 3.5)^(2g) s below 50 %, 10 x 1.5^(2g - 1) s above; level 1.85 g^1.1
    const float gloss = std::clamp (settings.gloss / 100.0f, 0.0f, 1.0f);
    glossTail = gloss < 0.5f ? 3.5f * std::pow (10.0f / 3.5f, 2.0f * gloss) : 10.0f * std::pow (1.5f, 2.0f * gloss - 1.0f);
    glossLevel = 1.85f * std::pow (gloss, 1.1f);
    glossOpenFallCoef = timeConstantCoef (std::clamp (settings.release * 0.001, 0.025, 0.15), sampleRate);
    glossDuck = std::min (1.25f * settings.duck / 100.0f, 1.0f);
    glossLpfOn = settings.glossLpf > 0.5f;

    smoothingSettled = smoothersAtRest();

    // The hall's settings only shape its processing; with the gloss off and faded out it does not
    // process this block, and the first block that turns the gloss on sets them again.
    if (glossLevel == 0.0f && glossLevelSmooth <= 0.00001f)
    {
        beginCharacterBlock (settings);
        return;
    }

    glossVerb.modScale = 0.85f + 0.3f * gloss;
    glossVerb.setInputLowCut (std::max (std::clamp (settings.lowCut, 0.0f, 1000.0f), 300.0f + 120.0f * gloss));
    glossVerb.setTankLowCut (70.0f);
    glossVerb.presence = 0.3f + 0.4f * gloss;
    // The hall maps decay d to 1.2 x 12.5^d seconds: ask it for 1.16 T.
    glossVerb.setParams (0.65f + 0.3f * gloss, std::log (glossTail * 1.16f / 1.2f) / std::log (12.5f), 0.7f + 0.3f * gloss,
                         18.0f + 22.0f * gloss);

    beginCharacterBlock (settings);
}

void WetChain::beginCharacterBlock (const ThrowSettings& settings) noexcept
{
    // Character and filters
    delayCharacter.setParams (settings.charAmount, settings.charAge, settings.charWow, settings.charSat, settings.charTone);
    verbCharacter.setParams (settings.charAmount, settings.charAge, settings.charWow, settings.charSat, settings.charTone);
    characterPairing = CharacterRack::pairingOf (delayCharacter, verbCharacter);
    for (const auto lane : { delayLeft, delayRight })
        sectionBands.setCutoffs (lane, settings.delayHighCut, settings.delayLowCut);
    for (const auto lane : { verbLeft, verbRight })
        sectionBands.setCutoffs (lane, settings.verbHighCut, settings.verbLowCut);
    for (const int lane : { 0, 1 })
        wetLowCut.setHighPassCutoff (lane, settings.lowCut);
}

//==============================================================================
StereoPair WetChain::process (StereoPair input, const Gates& gates) noexcept
{
    const float mono = 0.5f * (input.left + input.right);

    if (skippingSilence)
    {
        // A reverse swell starting now would read the recorded voice: run the chain for it
        const bool reverseStarts = gates.verbOpenPulse && verbFx == verbFxReverse;
        if (std::abs (mono) < kSilenceLevel && ! reverseStarts && canSkipSilence())
            return processSilent (mono, gates);

        skippingSilence = false;
        quietSamples = 0;
    }

    // The last two seconds of the voice, for the reverse swell; it records in every mode.
    reverseRing[static_cast<size_t> (reverseWritePos)] = mono;
    if (++reverseWritePos == static_cast<int> (reverseRing.size()))
        reverseWritePos = 0;
    if (gates.verbOpenPulse)
    {
        reversePos = verbFx == verbFxReverse ? 0 : -1;
        reverseStart = reverseWritePos;
        swellRamp = 0.0f;
    }

    // Delay section
    StereoPair delayPair;
    delayRack.process (dubSend (mono), delayPair.left, delayPair.right);
    if (faulty (delayPair, FaultPoint::delayRack))
    {
        delayPair = {};
        if (! delayGuardFlag)
        {
            delayGuardFlag = true;
            delayRack.resetActive();
            clearDelayBand();
            clearDub();
            delayGuardTripped = true;
            ++guardTrips;
        }
    }
    delayPair.left = limitSix (delayPair.left);
    delayPair.right = limitSix (delayPair.right);
    dubSignal = 0.5f * (delayPair.left + delayPair.right);
    float loudest = std::max ({ std::abs (mono), std::abs (delayPair.left), std::abs (delayPair.right) });

    if (gates.throwFired)
    {
        // Count the phase from the end of the phrase (hold plus 45 ms of detector lag), so the
        // move to the left falls on a multiple of the delay time after the phrase ended.
        const double period = 1.0 / pingPongStep;
        pingPongPhase = static_cast<float> (std::fmod ((holdSeconds + 0.045) * sampleRate, period) * pingPongStep);
        pingPongSide = 1;
    }
    delayPair = applyMotion (delayPair);

    // sectionGain += (target - sectionGain) x c(10 ms)
    if (! smoothingSettled)
        for (size_t i = 0; i < sectionGains.size(); ++i)
            sectionGains[i] += (sectionTargets[i] - sectionGains[i]) * gainSmoothCoef;

    // Reverb section: the delay feed, the voice (sent less while it is present), the reverse
    // swell and last sample's shimmer return
    const float reverse = reverseSample();
    const float reverbIn = sectionGains[delaySendIndex] * delayFeed (delayPair)
                           + sectionGains[voiceSendIndex] * (1.0f - 0.75f * gates.voiceDuck) * mono
                           + 1.5f * reverse + shimmerReturn;
    StereoPair reverbPair;
    verbRack.process (reverbIn, reverbPair.left, reverbPair.right);
    if (faulty (reverbPair, FaultPoint::reverbRack))
    {
        reverbPair = {};
        if (! reverbGuardFlag)
        {
            reverbGuardFlag = true;
            clearVerbSection();
            ++guardTrips;
        }
    }
    reverbPair.left = limitSix (reverbPair.left) + 0.6f * reverse;
    reverbPair.right = limitSix (reverbPair.right) + 0.6f * reverse;
    lastReverbPair = reverbPair;
    loudest = std::max ({ loudest, std::abs (reverbPair.left), std::abs (reverbPair.right) });

    // Shimmer: into the next sample's reverb input by Into Verb, the rest on top of the reverb
    const StereoPair shimmerPair = shimmer.process (delayPair, reverbPair, { gates.throwEnv, gates.verbEnv, gates.verbDuck });
    shimmerReturn = FastMath::tanh (0.6f * (shimmerPair.left + shimmerPair.right)) * 0.85f * intoVerb;
    reverbPair.left += shimmerPair.left * (1.0f - 0.6f * intoVerb);
    reverbPair.right += shimmerPair.right * (1.0f - 0.6f * intoVerb);
    reverbPair = applyVerbFx (reverbPair, gates.verbEnv);

    // Width, band filters and levels per section
    delayPair = applyWidth (delayPair);
    lastDelayPair = delayPair;
    alignas (16) float bands[ChannelFilterQuad::numLanes];
    sectionBands.processFour (delayPair.left, delayPair.right, reverbPair.left, reverbPair.right, bands);
    delayPair.left = bands[delayLeft] * sectionGains[delayGainIndex];
    delayPair.right = bands[delayRight] * sectionGains[delayGainIndex];
    reverbPair.left = bands[verbLeft] * sectionGains[verbGainIndex];
    reverbPair.right = bands[verbRight] * sectionGains[verbGainIndex];

    // The gloss listens to the gated sections before any character
    const StereoPair glossPair = runGloss (delayPair, reverbPair, gates);

    CharacterRack::processPair (delayCharacter, delayPair.left, delayPair.right, verbCharacter, reverbPair.left, reverbPair.right,
                                characterPairing);
    loudest = std::max ({ loudest, std::abs (shimmerPair.left), std::abs (shimmerPair.right),
                          std::abs (delayPair.left), std::abs (delayPair.right),
                          std::abs (reverbPair.left), std::abs (reverbPair.right) });

    // Gated sum, wet low cut, spread, then the gloss on top
    alignas (16) float summed[ChannelFilterQuad::numLanes];
    wetLowCut.processFour (delayPair.left * gates.throwGate + reverbPair.left * gates.verbGate,
                           delayPair.right * gates.throwGate + reverbPair.right * gates.verbGate, 0.0f, 0.0f, summed);
    StereoPair wet { summed[0], summed[1] };
    wet = applySpread (wet, stereoSpread);

    const float glossGain = glossLevelSmooth * glossOpen;
    wet.left += glossPair.left * glossGain;
    wet.right += glossPair.right * glossGain;

    trackSilence (std::max ({ loudest, std::abs (wet.left), std::abs (wet.right) }));
    return wet;
}

//==============================================================================
bool WetChain::canSkipSilence() const noexcept
{
    // Only the parts whose every state is either sound (cleared) or clocked below may be skipped:
    // the clean delay, the plate, no dub regeneration, the gloss off and no reverse swell playing.
    return silenceSkipping && dubAmount <= 0.0f && glossLevel == 0.0f && glossIdle && reversePos < 0
           && delayRack.canSkipSilence() && verbRack.canSkipSilence()
           && faultSamples[0] == 0 && faultSamples[1] == 0 && faultSamples[2] == 0;
}

bool WetChain::smoothersAtRest() const noexcept
{
    // The targets and the coefficient hold for the whole block, so a value that one more step would
    // leave as it is stays there until the block ends (a clear of the width mid-block ends the rest).
    const auto settled = [this] (float value, float target) { return SilentClock::isSmootherSettled (value, target, gainSmoothCoef); };
    for (size_t i = 0; i < sectionGains.size(); ++i)
        if (! settled (sectionGains[i], sectionTargets[i]))
            return false;
    return settled (widthDelay, widthDelayTarget) && settled (glossLevelSmooth, glossLevel);
}

void WetChain::trackSilence (float loudest) noexcept
{
    // Input, every module's output and the wet below -160 dBFS for longer than the longest line
    // holds a sound: whatever is left inside is below that level too.
    if (loudest < kSilenceLevel && canSkipSilence())
    {
        if (++quietSamples >= quietSpan)
            enterSilence();
    }
    else
    {
        quietSamples = 0;
    }
}

void WetChain::enterSilence() noexcept
{
    delayRack.clearSilentAudio();
    verbRack.clearSilentAudio();
    shimmer.clearAudio();
    delayCharacter.clearAudio();
    verbCharacter.clearAudio();
    sectionBands.clearState();
    wetLowCut.clearState();
    std::fill (widthBuffer.begin(), widthBuffer.end(), 0.0f);
    dubSignal = 0.0f;
    delayFeedEnv = 0.0f;
    shimmerReturn = 0.0f;
    lastDelayPair = lastReverbPair = lastGlossPair = {};
    skippingSilence = true;
}

StereoPair WetChain::processSilent (float mono, const Gates& gates) noexcept
{
    // Every step of process() that does not depend on the sound, in the same order
    reverseRing[static_cast<size_t> (reverseWritePos)] = mono;
    if (++reverseWritePos == static_cast<int> (reverseRing.size()))
        reverseWritePos = 0;
    if (gates.verbOpenPulse)
    {
        reversePos = -1;
        reverseStart = reverseWritePos;
        swellRamp = 0.0f;
    }

    delayRack.advanceSilent();
    if (gates.throwFired)
    {
        const double period = 1.0 / pingPongStep;
        pingPongPhase = static_cast<float> (std::fmod ((holdSeconds + 0.045) * sampleRate, period) * pingPongStep);
        pingPongSide = 1;
    }
    applyMotion ({});

    if (! smoothingSettled)
        for (size_t i = 0; i < sectionGains.size(); ++i)
            sectionGains[i] += (sectionTargets[i] - sectionGains[i]) * gainSmoothCoef;

    verbRack.advanceSilent();
    shimmer.advanceSilent ({ gates.throwEnv, gates.verbEnv, gates.verbDuck });
    applyVerbFx ({}, gates.verbEnv);
    applyWidth ({});
    runGloss ({}, {}, gates);
    delayCharacter.advanceSilent();
    verbCharacter.advanceSilent();

    ++skippedSamples;
    return {};
}

void WetChain::advanceSilentBlock (int count, const Gates& gates) noexcept
{
    if (count <= 0)
        return;

    if (glossLevelSmooth > 0.00001f)
    {
        // The gloss level is still on its way down: sample by sample
        for (int k = 0; k < count; ++k)
            processSilent (0.0f, gates);
        return;
    }

    // The reverse ring records the silence
    const int ringSize = static_cast<int> (reverseRing.size());
    for (int left = count; left > 0;)
    {
        const int span = std::min (left, ringSize - reverseWritePos);
        std::fill_n (reverseRing.begin() + reverseWritePos, span, 0.0f);
        reverseWritePos = (reverseWritePos + span) % ringSize;
        left -= span;
    }

    delayRack.advanceSilentBlock (count);
    if (motion == motionPingPong)
    {
        for (int k = 0; k < count; ++k)
            stepPingPong();
    }
    else if (motion == motionMotion)
    {
        SilentClock::advanceWrappedPhase (motionPhase, motionStep, count);
    }

    for (size_t i = 0; i < sectionGains.size(); ++i)
        SilentClock::settle (sectionGains[i], count, [this, i] (float gain) { return gain + (sectionTargets[i] - gain) * gainSmoothCoef; });

    verbRack.advanceSilentBlock (count);
    shimmer.advanceSilentBlock (count, { gates.throwEnv, gates.verbEnv, gates.verbDuck });

    if (verbFx == verbFxSwell)
    {
        SilentClock::settle (swellRamp, count, [this] (float ramp) { return std::min (1.0f, ramp + swellStep); });
    }
    else if (verbFx == verbFxGated)
    {
        const float target = gates.verbEnv > 0.3f ? 1.0f : 0.0f;
        SilentClock::settle (gateLevel, count, [this, target] (float level)
                             { return level + (target - level) * (target > level ? gateOpenCoef : gateCloseCoef); });
    }

    // The width line holds only zeros while the chain is skipped
    SilentClock::settle (widthDelay, count, [this] (float delay) { return delay + (widthDelayTarget - delay) * gainSmoothCoef; });
    widthWritePos = SilentClock::advancePosition (widthWritePos, count, static_cast<int32_t> (widthBuffer.size()));

    SilentClock::settle (glossLevelSmooth, count, [this] (float level) { return level + (glossLevel - level) * gainSmoothCoef; });
    lastGlossPair = {};

    CharacterRack::advanceSilentPair (delayCharacter, verbCharacter, count);
    skippedSamples += count;
}

//==============================================================================
bool WetChain::faulty (StereoPair& pair, FaultPoint point) noexcept
{
    const auto index = static_cast<size_t> (point);
    if (faultSamples[index] != 0)
    {
        pair = { faultValue[index], faultValue[index] };
        if (faultSamples[index] > 0)
            --faultSamples[index];
    }
    return ! isFinitePair (pair);
}

void WetChain::injectFault (FaultPoint point, float value, int samples) noexcept
{
    faultValue[static_cast<size_t> (point)] = value;
    faultSamples[static_cast<size_t> (point)] = samples;
}

void WetChain::clearDelayBand() noexcept
{
    for (const auto lane : { delayLeft, delayRight })
        sectionBands.reset (lane);
}

void WetChain::clearDub() noexcept
{
    dubSignal = dubLow = dubEnv = dubInputEnv = dubBuild = 0.0f;
}

void WetChain::clearVerbSection() noexcept
{
    verbRack.resetActive();
    shimmer.reset();
    for (const auto lane : { verbLeft, verbRight })
        sectionBands.reset (lane);
    std::fill (reverseRing.begin(), reverseRing.end(), 0.0f);
    reverseWritePos = 0;
    reversePos = -1;
    gateLevel = swellRamp = 0.0f;
    shimmerReturn = 0.0f;
}

void WetChain::clearFilters() noexcept
{
    for (int lane = 0; lane < ChannelFilterQuad::numLanes; ++lane)
    {
        sectionBands.reset (lane);
        wetLowCut.reset (lane);
    }
}

void WetChain::clearWidth() noexcept
{
    smoothingSettled = false;
    std::fill (widthBuffer.begin(), widthBuffer.end(), 0.0f);
    widthWritePos = 0;
    widthDelay = 0.0f;
}

void WetChain::reset() noexcept
{
    skippingSilence = false;
    quietSamples = 0;
    delayRack.resetActive();
    verbRack.resetActive();
    delayCharacter.reset();
    verbCharacter.reset();
    shimmer.reset();
    clearFilters();
    clearWidth();
    std::fill (reverseRing.begin(), reverseRing.end(), 0.0f);
    reverseWritePos = 0;
    reversePos = -1;
    gateLevel = swellRamp = 0.0f;
    shimmerReturn = 0.0f;
    clearGloss();
    clearDub();
}

void WetChain::clearTails() noexcept
{
    skippingSilence = false;
    quietSamples = 0;
    delayRack.resetActive();
    verbRack.resetActive();
    shimmer.reset();
    delayCharacter.reset();
    verbCharacter.reset();
    const bool wasIdle = glossIdle;   // the stop does not mark the hall idle
    clearGloss();
    glossIdle = wasIdle;
    clearFilters();
    std::fill (widthBuffer.begin(), widthBuffer.end(), 0.0f);
    widthDelay = 0.0f;
    shimmerReturn = 0.0f;
    dubSignal = dubLow = 0.0f;
}

//==============================================================================
float WetChain::dubSend (float mono) noexcept
{
    if (dubAmount <= 0.0f)
        return mono;

    // dubLow += (dubSignal - dubLow) x c(45 Hz); the envelopes follow with 20 ms up, 400 ms down
    dubLow += (dubSignal - dubLow) * dubLowCoef;
    const float signalLevel = std::abs (dubSignal);
    const float inputLevel = std::abs (mono);
    dubEnv += (signalLevel - dubEnv) * (signalLevel > dubEnv ? dubRiseCoef : dubFallCoef);
    dubInputEnv += (inputLevel - dubInputEnv) * (inputLevel > dubInputEnv ? dubRiseCoef : dubFallCoef);

    // The regeneration builds over 4 s while it dominates the input, and backs off 20 x faster
    if (dubEnv > 0.02f && dubEnv > 4.0f * dubInputEnv)
        dubBuild = std::min (1.0f, dubBuild + dubBuildUp);
    else if (dubInputEnv > dubEnv)
        dubBuild = std::max (0.0f, dubBuild - dubBuildDown);

    const float backOff = 1.0f / (1.0f + (3.0f * dubEnv) * (3.0f * dubEnv));
    return mono + FastMath::tanh (dubSignal - dubLow) * dubAmount * backOff * (1.0f - 0.35f * dubBuild);
}

StereoPair WetChain::applyMotion (StereoPair delayPair) noexcept
{
    if (motion == motionPingPong)
    {
        stepPingPong();

        // Equal-power pan of the mid: side 0 is left, side 1 right. cos and sin of pan x pi / 2 are
        // the sines of a quarter cycle times the pan, a quarter cycle apart, taken together.
        const float mid = 0.5f * (delayPair.left + delayPair.right);
        float sines[4];
        FastMath::sinCycles4 (0.25f * pingPongPan + 0.25f, 0.25f * pingPongPan, 0.0f, 0.0f, sines);
        delayPair.left = mid * sines[0] * 1.35f;
        delayPair.right = mid * sines[1] * 1.35f;
    }
    else if (motion == motionMotion)
    {
        motionPhase += motionStep;
        if (motionPhase >= 1.0f)
            motionPhase -= 1.0f;

        const float pan = 0.5f + 0.42f * FastMath::sinCycles (motionPhase);
        delayPair.left *= std::min (1.0f, 2.0f * (1.0f - pan));
        delayPair.right *= std::min (1.0f, 2.0f * pan);
    }

    return delayPair;
}

void WetChain::stepPingPong() noexcept
{
    pingPongPhase += pingPongStep;
    if (pingPongPhase >= 1.0f)
    {
        pingPongPhase -= 1.0f;
        pingPongSide = 1 - pingPongSide;
    }

    const float target = pingPongSide == 0 ? 0.08f : 0.92f;
    pingPongPan += (target - pingPongPan) * panCoef;
}

float WetChain::delayFeed (StereoPair delayPair) noexcept
{
    // Quiet repeats are sent up to 1.66 x louder than loud ones (envelope 30 ms up, 450 ms down)
    const float mid = std::abs (0.5f * (delayPair.left + delayPair.right));
    delayFeedEnv += (mid - delayFeedEnv) * (mid > delayFeedEnv ? feedEnvRiseCoef : feedEnvFallCoef);
    return (delayPair.left + delayPair.right) * (0.45f + 0.55f * (1.0f + 1.2f * (1.0f - std::min (1.0f, 3.0f * delayFeedEnv))));
}

float WetChain::reverseSample() noexcept
{
    if (reversePos < 0)
        return 0.0f;

    // The phrase ending backwards, newest sample first, rising with the square of the progress
    // and fading out over its last 30 ms
    const int ringSize = static_cast<int> (reverseRing.size());
    int index = reverseStart - 1 - reversePos;
    while (index < 0)
        index += ringSize;
    const float progress = static_cast<float> (reversePos) / static_cast<float> (reverseLength);
    const float fade = std::min (1.0f, static_cast<float> (reverseLength - reversePos) / reverseFadeSamples);
    const float sample = reverseRing[static_cast<size_t> (index)] * progress * progress * fade;

    if (++reversePos >= reverseLength)
        reversePos = -1;
    return sample;
}

StereoPair WetChain::applyVerbFx (StereoPair reverbPair, float verbEnv) noexcept
{
    if (verbFx == verbFxSwell)
    {
        // A 0.6 s fade-in, squared, from the moment the reverb is let in
        swellRamp = std::min (1.0f, swellRamp + swellStep);
        reverbPair.left *= swellRamp * swellRamp;
        reverbPair.right *= swellRamp * swellRamp;
    }
    else if (verbFx == verbFxGated)
    {
        // Open while the reverb envelope is above 0.3 (1 ms), shut within 20 ms below it
        const float target = verbEnv > 0.3f ? 1.0f : 0.0f;
        gateLevel += (target - gateLevel) * (target > gateLevel ? gateOpenCoef : gateCloseCoef);
        reverbPair.left *= gateLevel;
        reverbPair.right *= gateLevel;
    }
    return reverbPair;
}

StereoPair WetChain::runGloss (StereoPair delayPair, StereoPair reverbPair, const Gates& gates) noexcept
{
    if (! smoothingSettled)
        glossLevelSmooth += (glossLevel - glossLevelSmooth) * gainSmoothCoef;

    if (glossLevel == 0.0f && glossLevelSmooth <= 0.00001f)
    {
        if (! glossIdle)
            clearGloss();
        lastGlossPair = {};
        return {};
    }
    glossIdle = false;

    const float in = 0.5f * ((delayPair.left + delayPair.right) * gates.throwGate + (reverbPair.left + reverbPair.right) * gates.verbGate);
    StereoPair gloss;
    glossVerb.process (in, gloss.left, gloss.right);
    if (faulty (gloss, FaultPoint::glossHall))
    {
        if (! glossGuardFlag)
        {
            glossGuardFlag = true;
            clearGloss();
            ++guardTrips;
        }
        lastGlossPair = {};
        return {};
    }
    gloss.left = limitSix (gloss.left);
    gloss.right = limitSix (gloss.right);
    gloss = applySpread (gloss, std::max (stereoSpread, 0.4f));

    // Tucks under the voice at once and stays down until the next real rest
    glossVoice += (gates.voiceDuck - glossVoice) * (gates.voiceDuck > glossVoice ? glossVoiceRiseCoef
                                                                                 : (gates.throwing ? glossVoiceRestFallCoef : glossVoicePhraseFallCoef));
    const float openTarget = 1.0f - glossDuck * glossVoice;
    glossOpen += (openTarget - glossOpen) * (glossOpen > openTarget ? glossOpenFallCoef : glossOpenRiseCoef);

    // Auto LPF analysis: 9 kHz at the level's peak, 800 Hz 14 dB below it, lower under the voice
    if (gates.throwing && ! lpfPrevThrowing)
        lpfPeak = lpfEnv;
    const float level = std::abs (gloss.left) + std::abs (gloss.right);
    lpfEnv += (level - lpfEnv) * (level > lpfEnv ? lpfEnvRiseCoef : lpfEnvFallCoef);
    lpfPeak = std::max (lpfPeak * lpfPeakDecay, lpfEnv);
    // 9000 x 0.0888889^(dB / -14) of the level dB below the peak is 9000 x (level / peak)^k,
    // k = (20 / 14) log10(1 / 0.0888889); 14 dB down is the ratio 10^(-14 / 20)
    constexpr float lpfExponent = 1.50164639f;
    constexpr float lpfFloorRatio = 0.199526231f;
    const float ratio = std::min (std::max (lpfEnv, 0.000001f) / std::max (lpfPeak, 0.000001f), 1.0f);
    float target = ratio < lpfFloorRatio ? 800.0f : 9000.0f * FastMath::exp2 (lpfExponent * FastMath::log2 (ratio));
    target /= 1.0f + 2.0f * glossVoice;
    lpfCutoff += (target - lpfCutoff) * lpfCutoffCoef;

    if (glossLpfOn)
    {
        // Two cascaded one-poles per channel: s1 += (x - s1) c; s2 += (s1 - s2) c
        const float coef = cornerCoef (lpfCutoff, sampleRate);
        if (! lpfWasOn)
            lpfState = { gloss.left, gloss.left, gloss.right, gloss.right };
        lpfState[0] += (gloss.left - lpfState[0]) * coef;
        lpfState[1] += (lpfState[0] - lpfState[1]) * coef;
        lpfState[2] += (gloss.right - lpfState[2]) * coef;
        lpfState[3] += (lpfState[2] - lpfState[3]) * coef;
        gloss = { lpfState[1], lpfState[3] };
    }
    lpfWasOn = glossLpfOn;
    lpfPrevThrowing = gates.throwing;

    lastGlossPair = gloss;
    return gloss;
}

StereoPair WetChain::applyWidth (StereoPair delayPair) noexcept
{
    // Mid/side width up to 100 %; above it the right channel is delayed by up to 8 ms
    const float mid = 0.5f * (delayPair.left + delayPair.right);
    const float side = 0.5f * (delayPair.left - delayPair.right) * widthAmount;
    delayPair.left = mid + side;
    delayPair.right = mid - side;

    if (! smoothingSettled)
        widthDelay += (widthDelayTarget - widthDelay) * gainSmoothCoef;

    const int size = static_cast<int> (widthBuffer.size());
    widthBuffer[static_cast<size_t> (widthWritePos)] = delayPair.right;

    if (widthDelay == 0.0f && widthDelayTarget == 0.0f)
    {
        // No delay (width up to 100 %): the read lands on the sample just written with no fraction,
        // the same arithmetic as below without the position's
        const int nextIndex = widthWritePos + 1 == size ? 0 : widthWritePos + 1;
        delayPair.right += (widthBuffer[static_cast<size_t> (nextIndex)] - delayPair.right) * 0.0f;
        widthWritePos = nextIndex;
        return delayPair;
    }

    // The delay is 0 or more, so the position lies in 0..size once wrapped and its truncation is its floor
    double position = widthWritePos - static_cast<double> (widthDelay);
    while (position < 0.0)
        position += size;
    const int index = static_cast<int> (position);
    const float fraction = static_cast<float> (position - index);
    const float next = widthBuffer[static_cast<size_t> (index + 1 == size ? 0 : index + 1)];
    // Reading behind the write position: interpolate from the older sample toward the newer one
    const float older = widthBuffer[static_cast<size_t> (index)];
    delayPair.right = older + (next - older) * fraction;

    if (++widthWritePos == size)
        widthWritePos = 0;
    return delayPair;
}

StereoPair WetChain::applySpread (StereoPair wet, float spread) noexcept
{
    const float mid = 0.5f * (wet.left + wet.right);
    const float side = 0.5f * (wet.left - wet.right) * spread;
    return { mid + side, mid - side };
}
