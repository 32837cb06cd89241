#pragma once

#include "BreakoutShimmer.h"
#include "StereoPair.h"
#include "ThrowSettings.h"

#include "dsp/character/ChannelFilterQuad.h"
#include "dsp/character/CharacterRack.h"
#include "dsp/delay/DelayRack.h"
#include "dsp/reverb/AirVerb.h"
#include "dsp/reverb/VerbRack.h"

#include <array>
#include <cstdint>
#include <vector>

/** The throw's wet path: the delay section (delay rack, dub regeneration, stereo motion, width,
    band filters, level, character), the reverb section (reverb feed with the reverse swell, reverb
    rack, shimmer layer, Verb FX, band filters, level, character), the gated sum, the wet low cut,
    the final spread, and the gloss hall laid over it all.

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
        int blockSamples = 0;            // samples before the next beginBlock(), 0 when unknown
    };

    /** The engine's per-sample values the chain reads. */
    struct Gates
    {
        float throwGate = 0.0f;          // opening of the delay section
        float verbGate = 0.0f;           // opening of the reverb section
        float voiceDuck = 0.0f;          // follower of the voice
        float throwEnv = 0.0f;           // throw envelope
        float verbEnv = 0.0f;            // reverb envelope
        float verbDuck = 0.0f;           // duck follower of the reverb section
        bool throwFired = false;         // the detector entered Throwing on this sample
        bool throwing = false;           // the detector is in Throwing
        bool verbOpenPulse = false;      // the reverb is let in on this sample
    };

    WetChain();
    WetChain (const WetChain&) = delete;
    WetChain& operator= (const WetChain&) = delete;

    /** Sizes and clears everything for the sample rate. */
    void prepare (double newSampleRate);

    /** Computes the block's values and hands the racks, character stages and filters their settings. */
    void beginBlock (const ThrowSettings& settings, const BlockValues& values) noexcept;

    /** Runs one sample of the sanitised input through the wet path and returns the stereo wet with
        the gloss already added at its level. */
    StereoPair process (StereoPair input, const Gates& gates) noexcept;

    /** Clears the whole wet path without reallocating: both racks' active types, the character
        stages, the shimmer, the six filters, the width and reverse buffers, the Verb FX, the gloss
        and the dub state. Section gains, motion and the gloss level smoothing stay. */
    void reset() noexcept;

    /** Clears the tails once the transport has stopped and the wet has faded out: as reset(), but
        the reverse ring, the Verb FX, the dub build-up and the gloss level stay. */
    void clearTails() noexcept;

    /** Level below which the chain counts as silent: -160 dBFS. */
    static constexpr float kSilenceLevel = 1.0e-8f;

    /** Whether the chain may skip its work once it has stayed silent (on by default). While skipping,
        it clears its audio state, returns silence and only moves what does not depend on the sound
        (oscillators, glides, gains), until the input is no longer silent. */
    void setSilenceSkipping (bool allowed) noexcept { silenceSkipping = allowed; }
    /** Whether the last sample took the silent path. */
    bool isSkippingSilence() const noexcept { return skippingSilence; }

    /** Whether the next samples take the silent path as long as the input stays silent and the
        gates neither fire a throw nor open the reverb. */
    bool staysSkipping() const noexcept { return skippingSilence && canSkipSilence(); }

    /** `count` samples of the silent path at once, to the same bits as `count` calls of process()
        with silent input and these gates (the character racks' hiss filters to within 1e-16).
        Only while staysSkipping(), with gates that neither fire a throw nor open the reverb. */
    void advanceSilentBlock (int count, const Gates& gates) noexcept;
    /** Samples that took the silent path since prepare(). */
    int64_t getSkippedSamples() const noexcept { return skippedSamples; }

    /** Guard trips since the last call, and whether the delay guard tripped among them (the engine
        then restores its feedback scale). */
    int takeGuardTrips() noexcept { const int trips = guardTrips; guardTrips = 0; return trips; }
    bool takeDelayGuardTrip() noexcept { const bool tripped = delayGuardTripped; delayGuardTripped = false; return tripped; }

    /** Where a test can make a module misbehave. */
    enum class FaultPoint { delayRack, reverbRack, glossHall };

    /** Test seam: the module's output pair is replaced by `value` for the next `samples` samples
        (-1: until called again with 0). */
    void injectFault (FaultPoint point, float value, int samples) noexcept;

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

    /** The gloss pair of the last sample, before its level and duck. */
    StereoPair getLastGlossPair() const noexcept { return lastGlossPair; }
    /** The gloss hall's smoothed level times its duck gain. */
    float getGlossGain() const noexcept { return glossLevelSmooth * glossOpen; }
    /** The gloss hall's reverb time of the block, seconds (0 when off). */
    float getGlossTail() const noexcept { return glossTail; }
    /** The Auto LPF cutoff, Hz. */
    float getLpfCutoff() const noexcept { return lpfCutoff; }
    /** Whether the gloss hall is cleared and not running. */
    bool isGlossIdle() const noexcept { return glossIdle; }
    /** The shimmer signal returned into the next sample's reverb input. */
    float getShimmerReturn() const noexcept { return shimmerReturn; }
    /** Samples played of the running reverse swell, -1 when none runs. */
    int getReversePos() const noexcept { return reversePos; }
    /** The Swell fade-in position and the Gated opening, 0..1. */
    float getSwellRamp() const noexcept { return swellRamp; }
    float getGateLevel() const noexcept { return gateLevel; }

    DelayRack& getDelayRack() noexcept { return delayRack; }
    VerbRack& getVerbRack() noexcept { return verbRack; }

    /** Sections of the wet sum. */
    enum SectionIndex { delayGainIndex, verbGainIndex, delaySendIndex, voiceSendIndex };

private:
    float dubSend (float mono) noexcept;
    StereoPair applyMotion (StereoPair delayPair) noexcept;
    void beginCharacterBlock (const ThrowSettings& settings) noexcept;
    void stepPingPong() noexcept;
    float delayFeed (StereoPair delayPair) noexcept;
    float reverseSample() noexcept;
    StereoPair applyVerbFx (StereoPair reverbPair, float verbEnv) noexcept;
    StereoPair runGloss (StereoPair delayPair, StereoPair reverbPair, const Gates& gates) noexcept;
    void clearGloss() noexcept;
    void clearDelayBand() noexcept;
    void clearVerbSection() noexcept;
    void clearDub() noexcept;
    void clearFilters() noexcept;
    void clearWidth() noexcept;
    bool smoothersAtRest() const noexcept;
    bool faulty (StereoPair& pair, FaultPoint point) noexcept;
    StereoPair applyWidth (StereoPair delayPair) noexcept;
    static StereoPair applySpread (StereoPair wet, float spread) noexcept;
    bool canSkipSilence() const noexcept;
    void trackSilence (float loudest) noexcept;
    void enterSilence() noexcept;
    StereoPair processSilent (float mono, const Gates& gates) noexcept;

    double sampleRate = 44100.0;

    DelayRack delayRack;
    VerbRack verbRack;
    BreakoutShimmer shimmer;
    CharacterRack delayCharacter, verbCharacter;
    CharacterRack::Pairing characterPairing;   // of the two racks' settings this block
    AirVerb glossVerb;
    ChannelFilterQuad sectionBands;     // the delay's and the reverb's band filters, lanes as BandLane
    ChannelFilterQuad wetLowCut;        // lanes 0 and 1: left, right
    enum BandLane { delayLeft, delayRight, verbLeft, verbRight };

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
    float gateOpenCoef = 0.0f;          // Gated: 1 ms
    float gateCloseCoef = 0.0f;         // Gated: 20 ms
    float swellStep = 0.0f;             // Swell: full level after 0.6 s
    float reverseFadeSamples = 1.0f;    // the swell's last 30 ms
    float glossVoiceRiseCoef = 0.0f;    // 12 ms
    float glossVoiceRestFallCoef = 0.0f;    // 150 ms while throwing
    float glossVoicePhraseFallCoef = 0.0f;  // 8 s otherwise
    float glossOpenRiseCoef = 0.0f;     // 250 ms
    float lpfEnvRiseCoef = 0.0f;        // 5 ms
    float lpfEnvFallCoef = 0.0f;        // 80 ms
    float lpfPeakDecay = 1.0f;          // exp(-1 / (20 x sampleRate))
    float lpfCutoffCoef = 0.0f;         // 20 ms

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
    int verbFx = 0;
    float intoVerb = 0.0f;
    float glossLevel = 0.0f;
    float glossTail = 0.0f;
    float glossOpenFallCoef = 0.0f;     // from Release, 25..150 ms
    float glossDuck = 0.0f;             // min(1.25 x duck, 1)
    bool glossLpfOn = false;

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
    std::vector<float> reverseRing;
    int reverseWritePos = 0, reversePos = -1, reverseStart = 0, reverseLength = 1;
    float shimmerReturn = 0.0f;
    bool smoothingSettled = false;   // the section gains, the width delay and the gloss level all at rest this block
    float swellRamp = 1.0f;
    float gateLevel = 0.0f;

    // Gloss over
    float glossLevelSmooth = 0.0f;
    bool glossIdle = true;
    float glossVoice = 0.0f;
    float glossOpen = 0.0f;
    float lpfEnv = 0.0f, lpfPeak = 0.0f, lpfCutoff = 9000.0f;
    bool lpfWasOn = false;
    bool lpfPrevThrowing = false;
    std::array<float, 4> lpfState {};

    StereoPair lastDelayPair, lastReverbPair, lastGlossPair;

    // Skipping while silent
    bool silenceSkipping = true;
    bool skippingSilence = false;
    int quietSamples = 0;
    int quietSpan = 1;                  // the clean delay's line plus half a second
    int64_t skippedSamples = 0;

    // Guards: each acts at most once per block
    bool delayGuardFlag = false, reverbGuardFlag = false, glossGuardFlag = false;
    int guardTrips = 0;
    bool delayGuardTripped = false;
    std::array<float, 3> faultValue {};
    std::array<int, 3> faultSamples {};
};
