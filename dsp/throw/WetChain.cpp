#include "WetChain.h"

#include "dsp/delay/DelayRackInputs.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr float kHalfPi = 1.5707963267948966f;

enum Routing { routingDelay = 0, routingReverb = 1, routingDelayIntoVerb = 2 };
enum Motion { motionStraight = 0, motionPingPong = 1, motionMotion = 2 };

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

    delayCharacter.prepare (sampleRate);
    verbCharacter.setSeed (0x47D058);
    verbCharacter.prepare (sampleRate);
    for (auto& filter : delayBand)
        filter.prepare (sampleRate);
    for (auto& filter : verbBand)
        filter.prepare (sampleRate);
    for (auto& filter : wetLowCut)
        filter.prepareWithFixedLowPass (sampleRate);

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
    lastDelayPair = lastReverbPair = {};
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

    // Character and filters
    delayCharacter.setParams (settings.charAmount, settings.charAge, settings.charWow, settings.charSat, settings.charTone);
    verbCharacter.setParams (settings.charAmount, settings.charAge, settings.charWow, settings.charSat, settings.charTone);
    for (auto& filter : delayBand)
        filter.setCutoffs (settings.delayHighCut, settings.delayLowCut);
    for (auto& filter : verbBand)
        filter.setCutoffs (settings.verbHighCut, settings.verbLowCut);
    for (auto& filter : wetLowCut)
        filter.setHighPassCutoff (settings.lowCut);
}

//==============================================================================
StereoPair WetChain::process (StereoPair input, const Gates& gates) noexcept
{
    const float mono = 0.5f * (input.left + input.right);

    // Delay section
    StereoPair delayPair;
    delayRack.process (dubSend (mono), delayPair.left, delayPair.right);
    delayPair.left = limitSix (delayPair.left);
    delayPair.right = limitSix (delayPair.right);
    dubSignal = 0.5f * (delayPair.left + delayPair.right);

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
    for (size_t i = 0; i < sectionGains.size(); ++i)
        sectionGains[i] += (sectionTargets[i] - sectionGains[i]) * gainSmoothCoef;

    // Reverb section
    StereoPair reverbPair;
    verbRack.process (reverbInput (delayPair, mono, gates.voiceDuck), reverbPair.left, reverbPair.right);
    reverbPair.left = limitSix (reverbPair.left);
    reverbPair.right = limitSix (reverbPair.right);
    lastReverbPair = reverbPair;

    // Width, band filters, levels and character per section
    delayPair = applyWidth (delayPair);
    lastDelayPair = delayPair;
    delayPair.left = delayBand[0].processSample (delayPair.left) * sectionGains[delayGainIndex];
    delayPair.right = delayBand[1].processSample (delayPair.right) * sectionGains[delayGainIndex];
    reverbPair.left = verbBand[0].processSample (reverbPair.left) * sectionGains[verbGainIndex];
    reverbPair.right = verbBand[1].processSample (reverbPair.right) * sectionGains[verbGainIndex];
    delayCharacter.process (delayPair.left, delayPair.right);
    verbCharacter.process (reverbPair.left, reverbPair.right);

    // Gated sum, wet low cut, spread
    StereoPair wet;
    wet.left = wetLowCut[0].processSample (delayPair.left * gates.throwGate + reverbPair.left * gates.verbGate);
    wet.right = wetLowCut[1].processSample (delayPair.right * gates.throwGate + reverbPair.right * gates.verbGate);
    return applySpread (wet, stereoSpread);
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
    return mono + std::tanh (dubSignal - dubLow) * dubAmount * backOff * (1.0f - 0.35f * dubBuild);
}

StereoPair WetChain::applyMotion (StereoPair delayPair) noexcept
{
    if (motion == motionPingPong)
    {
        pingPongPhase += pingPongStep;
        if (pingPongPhase >= 1.0f)
        {
            pingPongPhase -= 1.0f;
            pingPongSide = 1 - pingPongSide;
        }

        const float target = pingPongSide == 0 ? 0.08f : 0.92f;
        pingPongPan += (target - pingPongPan) * panCoef;

        // Equal-power pan of the mid: side 0 is left, side 1 right
        const float mid = 0.5f * (delayPair.left + delayPair.right);
        delayPair.left = mid * std::cos (pingPongPan * kHalfPi) * 1.35f;
        delayPair.right = mid * std::sin (pingPongPan * kHalfPi) * 1.35f;
    }
    else if (motion == motionMotion)
    {
        motionPhase += motionStep;
        if (motionPhase >= 1.0f)
            motionPhase -= 1.0f;

        const float pan = 0.5f + 0.42f * static_cast<float> (std::sin (kTwoPi * motionPhase));
        delayPair.left *= std::min (1.0f, 2.0f * (1.0f - pan));
        delayPair.right *= std::min (1.0f, 2.0f * pan);
    }

    return delayPair;
}

float WetChain::reverbInput (StereoPair delayPair, float mono, float voiceDuck) noexcept
{
    // The delay feed: quiet repeats are sent up to 1.66 x louder than loud ones
    const float mid = std::abs (0.5f * (delayPair.left + delayPair.right));
    delayFeedEnv += (mid - delayFeedEnv) * (mid > delayFeedEnv ? feedEnvRiseCoef : feedEnvFallCoef);
    const float delayFeed = (delayPair.left + delayPair.right)
                            * (0.45f + 0.55f * (1.0f + 1.2f * (1.0f - std::min (1.0f, 3.0f * delayFeedEnv))));

    // The voice is sent less while it is present
    return sectionGains[delaySendIndex] * delayFeed + sectionGains[voiceSendIndex] * (1.0f - 0.75f * voiceDuck) * mono;
}

StereoPair WetChain::applyWidth (StereoPair delayPair) noexcept
{
    // Mid/side width up to 100 %; above it the right channel is delayed by up to 8 ms
    const float mid = 0.5f * (delayPair.left + delayPair.right);
    const float side = 0.5f * (delayPair.left - delayPair.right) * widthAmount;
    delayPair.left = mid + side;
    delayPair.right = mid - side;

    widthDelay += (widthDelayTarget - widthDelay) * gainSmoothCoef;

    const int size = static_cast<int> (widthBuffer.size());
    widthBuffer[static_cast<size_t> (widthWritePos)] = delayPair.right;

    double position = widthWritePos - static_cast<double> (widthDelay);
    while (position < 0.0)
        position += size;
    const int index = static_cast<int> (position) % size;
    const float fraction = static_cast<float> (position - std::floor (position));
    const float next = widthBuffer[static_cast<size_t> ((index + 1) % size)];
    // Reading behind the write position: interpolate from the older sample toward the newer one
    const float older = widthBuffer[static_cast<size_t> (index)];
    delayPair.right = older + (next - older) * fraction;

    widthWritePos = (widthWritePos + 1) % size;
    return delayPair;
}

StereoPair WetChain::applySpread (StereoPair wet, float spread) noexcept
{
    const float mid = 0.5f * (wet.left + wet.right);
    const float side = 0.5f * (wet.left - wet.right) * spread;
    return { mid + side, mid - side };
}
