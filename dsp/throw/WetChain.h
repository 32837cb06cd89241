#pragma once

#include "StereoPair.h"
#include "ThrowSettings.h"

#include "dsp/character/ChannelFilter.h"
#include "dsp/character/CharacterRack.h"
#include "dsp/delay/DelayRack.h"
#include "dsp/reverb/VerbRack.h"

#include <array>
#include <vector>

/** The throw's wet path: the delay section (delay rack, dub regeneration, stereo motion, width,
    band filters, level, character), the reverb section (reverb feed, reverb rack, band filters,
    level, character), the gated sum, the wet low cut and the final spread.

    The throw engine owns it by value, hands it one block's settings through beginBlock() and
    runs it once per sample after the detector and the envelopes. The dry signal never passes
    through it. prepare() sizes every buffer; after that nothing allocates, locks, throws or
    touches strings. It holds racks that point at their own members, so it is neither copied nor
    moved. */
class WetChain
{
public:
    /** The engine's per-block values the chain reads. */
    struct BlockValues
    {
        float escapeAmount = 0.0f;       // Escape, 0..1
        float effectiveSize = 0.0f;      // reverb size after Escape, 0..1
        float effectiveFeedback = 0.0f;  // feedback after Escape, at most 0.9
        float feedbackScale = 1.0f;      // less regeneration while the voice is present
        float stereoSpread = 0.3f;       // side gain of the final wet image
    };

    /** The engine's per-sample values the chain reads. */
    struct Gates
    {
        float throwGate = 0.0f;          // opening of the delay section
        float verbGate = 0.0f;           // opening of the reverb section
        float voiceDuck = 0.0f;          // follower of the voice
        bool throwFired = false;         // the detector entered Throwing on this sample
    };

    WetChain();
    WetChain (const WetChain&) = delete;
    WetChain& operator= (const WetChain&) = delete;

    /** Sizes and clears everything for the sample rate. */
    void prepare (double newSampleRate);

    /** Computes the block's values and hands the racks, character stages and filters their settings. */
    void beginBlock (const ThrowSettings& settings, const BlockValues& values) noexcept;

    /** Runs one sample of the sanitised input through the wet path and returns the stereo wet. */
    StereoPair process (StereoPair input, const Gates& gates) noexcept;

    //==============================================================================
    // Read-only views for tests and the editor's tools.

    /** The section levels and sends this block heads for: delayGain, verbGain, delaySend, voiceSend. */
    const std::array<float, 4>& getSectionTargets() const noexcept { return sectionTargets; }
    /** The smoothed section levels and sends. */
    const std::array<float, 4>& getSectionGains() const noexcept { return sectionGains; }
    /** Dub regeneration depth of the block, 0 when off. */
    float getDubAmount() const noexcept { return dubAmount; }
    /** The delay time of the block, ms. */
    float getTimeMs() const noexcept { return timeMs; }
    /** Feedback handed to the delay rack this block. */
    float getFeedbackAmount() const noexcept { return feedbackAmount; }
    /** Ping-pong phase, 0..1, and the side it sits on (0 left, 1 right). */
    float getPingPongPhase() const noexcept { return pingPongPhase; }
    int getPingPongSide() const noexcept { return pingPongSide; }
    /** The smoothed right-channel delay of the width stage, samples. */
    float getWidthDelay() const noexcept { return widthDelay; }
    /** The delay pair after motion and width, before its band filters, of the last sample. */
    StereoPair getLastDelayPair() const noexcept { return lastDelayPair; }
    /** The reverb rack's output pair of the last sample, before its band filters. */
    StereoPair getLastReverbPair() const noexcept { return lastReverbPair; }

    DelayRack& getDelayRack() noexcept { return delayRack; }
    VerbRack& getVerbRack() noexcept { return verbRack; }

    /** Sections of the wet sum. */
    enum SectionIndex { delayGainIndex, verbGainIndex, delaySendIndex, voiceSendIndex };

private:
    float dubSend (float mono) noexcept;
    StereoPair applyMotion (StereoPair delayPair) noexcept;
    float reverbInput (StereoPair delayPair, float mono, float voiceDuck) noexcept;
    StereoPair applyWidth (StereoPair delayPair) noexcept;
    static StereoPair applySpread (StereoPair wet, float spread) noexcept;

    double sampleRate = 44100.0;

    DelayRack delayRack;
    VerbRack verbRack;
    CharacterRack delayCharacter, verbCharacter;
    std::array<ChannelFilter, 2> wetLowCut, delayBand, verbBand;   // left, right

    // Fixed coefficients
    float gainSmoothCoef = 0.0f;        // 10 ms
    float dubLowCoef = 0.0f;            // 45 Hz
    float dubRiseCoef = 0.0f;           // 20 ms
    float dubFallCoef = 0.0f;           // 400 ms
    float dubBuildUp = 0.0f;            // per sample, full build over 4 s
    float dubBuildDown = 0.0f;          // per sample, 20 x faster
    float panCoef = 0.0f;               // 8 ms ping-pong glide
    float motionStep = 0.0f;            // 0.22 Hz
    float feedEnvRiseCoef = 0.0f;       // 30 ms
    float feedEnvFallCoef = 0.0f;       // 450 ms

    // Per-block values
    std::array<float, 4> sectionTargets {};
    float dubAmount = 0.0f;
    float timeMs = 350.0f;
    float feedbackAmount = 0.0f;
    float widthAmount = 1.0f;
    float widthDelayTarget = 0.0f;
    float holdSeconds = 0.15f;
    float stereoSpread = 0.3f;
    int motion = 0;

    // Per-sample state
    std::array<float, 4> sectionGains {};
    float dubSignal = 0.0f, dubLow = 0.0f, dubEnv = 0.0f, dubInputEnv = 0.0f, dubBuild = 0.0f;
    float pingPongPhase = 0.0f, pingPongStep = 1.0f / 64.0f, pingPongPan = 0.5f;
    int pingPongSide = 0;
    float motionPhase = 0.0f;
    std::vector<float> widthBuffer;
    int widthWritePos = 0;
    float widthDelay = 0.0f;
    float delayFeedEnv = 0.0f;
    StereoPair lastDelayPair, lastReverbPair;
};
