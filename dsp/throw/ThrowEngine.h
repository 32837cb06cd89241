#pragma once

#include "DetectorState.h"
#include "OscillationGuard.h"
#include "SlewGuard.h"
#include "StereoPair.h"
#include "ThrowSettings.h"
#include "WetChain.h"

#include <array>
#include <atomic>

/** The throw engine: the rest detector, the throw and reverb envelopes, the duck followers, the
    section gates and the output assembly (throw and mix gains, DC blocker, wet limiter, output
    gain and soft ceiling).

    Plain C++ held by value. After prepare() the audio path allocates nothing, locks nothing,
    throws nothing and touches no strings. Everything is audio-thread state except the four
    published atomics, which any thread may read. */
class ThrowEngine
{
public:
    using StereoPair = ::StereoPair;

    /** The two gains of the mix law. */
    struct MixGains
    {
        float dry = 1.0f;
        float wet = 1.0f;
    };

    /** Builds an engine prepared for 44.1 kHz, so it is usable before the host's first prepare. */
    ThrowEngine();

    /** Sets every coefficient for the sample rate and puts detector, envelopes, gates, smoothed gains and limiter at rest. */
    void prepare (double sampleRate, int maxBlockSize);

    /** Processes one block in place; channels holds max(numInputChannels, numOutputChannels) pointers. */
    void process (float* const* channels, int numInputChannels, int numOutputChannels, int numSamples,
                  const ThrowSettings& settings);

    /** Runs one sample of the output assembly on a sanitised dry pair and a wet pair; process() calls it for every sample. */
    StereoPair assembleOutput (StereoPair dry, StereoPair wet) noexcept;

    /** Mix law: the dry gain stays 1 up to 50 % and falls to 0 at 100 %; the wet gain rises from 0 to 1 at 50 %. */
    static MixGains mixLaw (float mixPercent) noexcept;

    //==============================================================================
    // Published for the editor; safe to read from any thread.

    /** The detector state at the end of the last block, 0..3. */
    int getPublishedState() const noexcept { return publishedState.load(); }
    /** The threshold in use at the end of the last block, dB. */
    float getPublishedThreshold() const noexcept { return publishedThreshold.load(); }
    /** Guard trips since construction. */
    int getGuardCount() const noexcept { return guardCount.load(); }
    /** Half-second runs of hard wet limiting since construction. */
    int getHotCount() const noexcept { return hotCount.load(); }

    //==============================================================================
    // Audio-thread state, read-only.

    /** The detector's current state. */
    DetectorState getDetectorState() const noexcept { return detectorState; }
    /** Peak follower of the input, linear amplitude. */
    float getInputEnv() const noexcept { return inputEnv; }
    /** The follower's level in dB, -90 at the floor. */
    float getLevelDb() const noexcept { return levelDb; }
    /** The threshold compared against the last sample, dB. */
    float getThresholdInUse() const noexcept { return thresholdInUse; }
    /** Whether the last sample's level was above the threshold. */
    bool isVoiceOn() const noexcept { return voiceOn; }
    /** Whether the source has been above the threshold since the last throw. */
    bool isArmed() const noexcept { return armed; }
    /** Samples spent in Throwing, 1 on the firing sample, 0 outside Throwing. */
    int getRestSamples() const noexcept { return restSamples; }
    /** Hold in samples, at least 1. */
    int getHoldSamples() const noexcept { return holdSamples; }
    /** Verb Hold in samples, at least 0. */
    int getVerbHoldSamples() const noexcept { return verbHoldSamples; }
    /** Samples in which the decaying throw envelope falls to 0.3684 of its value, at least 1. */
    int getLifeSamples() const noexcept { return lifeSamples; }
    /** Rest sample on which the reverb is let in. */
    int getVerbGateSamples() const noexcept { return verbGateSamples; }
    /** True on the one sample the reverb is let in. */
    bool getVerbOpenPulse() const noexcept { return verbOpenPulse; }
    /** True while the throw envelope is rising. */
    bool isThrowRising() const noexcept { return throwRising; }

    /** Throw envelope, 0..1. */
    float getThrowEnv() const noexcept { return throwEnv; }
    /** Reverb envelope, 0..1, never above the throw envelope. */
    float getVerbEnv() const noexcept { return verbEnv; }
    /** Follower of the voice, 0..1. */
    float getVoiceDuck() const noexcept { return voiceDuck; }
    /** Duck follower of the delay section, 0..1. */
    float getThrowDuck() const noexcept { return throwDuck; }
    /** Duck follower of the reverb section, 0..1. */
    float getVerbDuck() const noexcept { return verbDuck; }
    /** Smoothed opening of the delay section, 0..1. */
    float getThrowGate() const noexcept { return throwGate; }
    /** Smoothed opening of the reverb section, 0..1. */
    float getVerbGate() const noexcept { return verbGate; }

    /** Factor on the effective feedback: 1 without voice, down to 0.25 while the voice is present. */
    float getFeedbackScale() const noexcept { return feedbackScale; }
    /** The wet limiter's gain. */
    float getLimiterGain() const noexcept { return limiterGain; }
    /** The wet limiter's peak envelope. */
    float getLimiterEnv() const noexcept { return limiterEnv; }

    /** Escape macro, 0..1. */
    float getEscapeAmount() const noexcept { return escapeAmount; }
    /** Reverb size after Escape, 0..1. */
    float getEffectiveSize() const noexcept { return effectiveSize; }
    /** Feedback after Escape, before the feedback scale, at most 0.9. */
    float getEffectiveFeedback() const noexcept { return effectiveFeedback; }
    /** Side gain of the wet image, 0..1.5. */
    float getStereoSpread() const noexcept { return stereoSpread; }
    /** Time for the envelopes to decay by 60 dB, seconds. */
    double getLifeSeconds() const noexcept { return lifeSeconds; }
    /** Per-sample decay multiplier of the envelopes. */
    float getThrowDecay() const noexcept { return throwDecay; }
    /** One-pole coefficient of the section gates while opening. */
    float getAttackCoef() const noexcept { return attackCoef; }
    /** One-pole coefficient of the section gates while closing. */
    float getReleaseCoef() const noexcept { return releaseCoef; }
    /** Duck depth, 0..1. */
    float getDuckAmount() const noexcept { return duckAmount; }
    /** Throw level with the Escape boost, linear. */
    float getThrowGain() const noexcept { return throwGain; }
    /** Dry gain of the mix law. */
    float getDryGain() const noexcept { return dryGain; }
    /** Wet gain of the mix law. */
    float getWetGain() const noexcept { return wetGain; }
    /** Output trim, linear. */
    float getOutputGain() const noexcept { return outputGain; }

    /** Clears the whole wet path and puts the detector back to rest; the wet comes back gradually
        through the limiter. Audio thread only. */
    void resetWetChain() noexcept;

    /** Number of points in each scope ring. */
    static constexpr int kScopePoints = 512;

    /** Copies the scope history oldest first: the input level (linear peak of the follower) and
        the limited wet peak of each 5 ms period. Safe from any thread. */
    void copyScopeHistory (std::array<float, kScopePoints>& levels, std::array<float, kScopePoints>& throws) const noexcept;

    /** Where a test can make a module misbehave. */
    enum class FaultPoint { delayRack, reverbRack, glossHall, finalWet };

    /** Test seam: the module's output is replaced by `value` for the next `samples` samples (-1:
        until called again with 0), so the guards can be exercised on the real engine. */
    void injectFault (FaultPoint point, float value, int samples) noexcept;

    /** The transport fade of the wet, 0..1. */
    float getTransportGate() const noexcept { return transportGate; }

    /** Throws fired since prepare(); audio-thread state, for offline tools that run the engine themselves. */
    int getThrowsFired() const noexcept { return throwsFired; }
    /** Peak magnitude of the limited wet over the last block; audio-thread state, for offline tools. */
    float getBlockWetPeak() const noexcept { return blockWetPeak; }

    /** Whether a block of silent input may be run as one resting sample plus the clocks (on by
        default; the output is the same either way, to the bit but for the character racks' hiss
        filters, which the shortcut leaves within 1e-16). */
    void setRestingShortcut (bool allowed) noexcept { restingShortcut = allowed; }
    /** Blocks that took the resting shortcut since prepare(). */
    int64_t getRestingBlocks() const noexcept { return restingBlocks; }

    /** The wet path. */
    WetChain& getWetChain() noexcept { return wetChain; }
    const WetChain& getWetChain() const noexcept { return wetChain; }

private:
    void computeBlockValues (const ThrowSettings& settings, int numSamples) noexcept;

    void followInputLevel (StereoPair input) noexcept;
    void updateThreshold() noexcept;
    void stepStateMachine() noexcept;
    void startHold() noexcept;
    void updateRestAndReverbGate() noexcept;
    void advanceEnvelopes() noexcept;
    void advanceDuckFollowers() noexcept;
    void advanceSectionGates() noexcept;
    void advanceGainSmoothing() noexcept;
    bool gainSmoothingSettled() const noexcept;

    StereoPair processSample (StereoPair input) noexcept;
    StereoPair processWet (StereoPair input) noexcept;
    WetChain::Gates currentGates() const noexcept;
    static bool isSilentInput (const float* left, const float* right, int numSamples) noexcept;

    /** Everything a sample of silent input can change in the detector, the envelopes, the gates
        and the output assembly (the oscillation guard's window aside, which only counts). */
    struct RestingState
    {
        std::array<float, 25> values {};
        std::array<int, 15> counts {};
        SlewGuard slew;
        OscillationGuard oscillation;

        bool sameAs (const RestingState& other) const noexcept;
    };
    RestingState captureRestingState() const noexcept;
    void feedScopeResting (int count) noexcept;
    void writeScopePoint() noexcept;

    void updateTransport (bool playing) noexcept;
    void advanceTransportGate() noexcept;
    void tripFinalWetGuard() noexcept;
    void feedScope (StereoPair limitedWet) noexcept;

    StereoPair blockDc (StereoPair wet) noexcept;
    StereoPair limitWet (StereoPair wet) noexcept;
    void countHotRun() noexcept;
    static float softCeiling (float sample) noexcept;

    bool isInRest() const noexcept { return detectorState == DetectorState::Throwing; }

    //==============================================================================
    double sampleRate = 44100.0;

    // Fixed coefficients, set by prepare()
    float levelRiseCoef = 0.0f;          // level follower, 1.5 ms
    float levelFallCoef = 0.0f;          // level follower, 18 ms
    float recentRiseCoef = 0.0f;         // recent-level tracker, 20 ms
    float floorFallCoef = 0.0f;          // floor tracker, 150 ms
    float recentFallPerSample = 0.0f;    // 3 dB per second
    float floorRisePerSample = 0.0f;     // 1.5 dB per second
    float envelopeRiseCoef = 0.0f;       // 4 ms
    float duckRiseCoef = 0.0f;           // 12 ms
    float voiceFallCoef = 0.0f;          // 180 ms
    float sectionRestFallCoef = 0.0f;    // 30 ms
    float sectionPhraseFallCoef = 0.0f;  // 2.5 s
    float gainSmoothCoef = 0.0f;         // 10 ms
    float limiterEnvCoef = 0.0f;         // 120 ms
    float limiterDownCoef = 0.0f;        // 0.5 ms
    float limiterUpCoef = 0.0f;          // 250 ms
    float dcCoef = 0.0f;                 // 24 Hz corner
    int hotRunLimit = 1;                 // half a second in samples

    // Per-block values
    bool autoOn = true;
    float thresholdParameter = -32.0f;
    int holdSamples = 1;
    int verbHoldSamples = 0;
    int lifeSamples = 1;
    int verbGateSamples = 1;
    bool verbFollowsThrow = true;
    float escapeAmount = 0.0f;
    float effectiveSize = 0.0f;
    float effectiveFeedback = 0.0f;
    float stereoSpread = 0.3f;
    double lifeSeconds = 0.4;
    float throwDecay = 0.0f;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    float duckAmount = 0.0f;
    float throwGain = 1.0f;
    float dryGain = 1.0f;
    float wetGain = 1.0f;
    float outputGain = 1.0f;

    // Detector
    float inputEnv = 0.0f;
    float levelDb = -90.0f;
    float recentLevelDb = -40.0f;
    float floorLevelDb = -70.0f;
    float thresholdInUse = -32.0f;
    bool voiceOn = false;
    bool armed = false;
    DetectorState detectorState = DetectorState::Listening;
    int holdCountdown = 0;
    int restSamples = 0;
    bool throwRising = false;
    bool verbRising = false;
    bool verbOpened = false;
    bool verbOpenPulse = false;

    // Envelopes, followers and gates
    float throwEnv = 0.0f;
    float verbEnv = 0.0f;
    float voiceDuck = 0.0f;
    float throwDuck = 0.0f;
    float verbDuck = 0.0f;
    float throwGate = 0.0f;
    float verbGate = 0.0f;
    float feedbackScale = 1.0f;

    // Output assembly
    float smoothThrowGain = 0.0f;
    float smoothDryGain = 0.0f;
    float smoothWetGain = 0.0f;
    float smoothOutputGain = 0.0f;
    bool gainsSettled = false;           // one more smoothing step would change none of the four
    float transportGate = 1.0f;
    std::array<float, 4> dcState {};     // left stage 1, left stage 2, right stage 1, right stage 2
    float limiterEnv = 0.0f;
    float limiterGain = 1.0f;
    int hotRun = 0;
    int throwsFired = 0;
    float blockWetPeak = 0.0f;
    StereoPair lastLimitedWet;
    bool inputGuardTripped = false;
    bool restingShortcut = true;
    int64_t restingBlocks = 0;

    // Guards
    bool finalWetGuardFlag = false;      // shared by the final wet, slew and oscillation guards
    SlewGuard slewGuard;
    OscillationGuard oscillationGuard;
    float finalFaultValue = 0.0f;
    int finalFaultSamples = 0;

    // Transport stop
    int stopCountdown = 0;
    bool stopResetDone = false;
    bool wasPlaying = true, firstBlock = true;
    float transportFallCoef = 0.0f;      // 60 ms
    float transportRiseCoef = 0.0f;      // 800 ms

    // Scope feed
    std::array<std::atomic<float>, kScopePoints> scopeLevelRing {};
    std::array<std::atomic<float>, kScopePoints> scopeThrowRing {};
    std::atomic<int> scopeWriteIndex { 0 };
    int scopeDecimation = 240;
    int scopeCounter = 0;
    float scopeLevelPeak = 0.0f, scopeThrowPeak = 0.0f;

    WetChain wetChain;

    // Published
    std::atomic<int> publishedState { 0 };
    std::atomic<float> publishedThreshold { -32.0f };
    std::atomic<int> guardCount { 0 };
    std::atomic<int> hotCount { 0 };

    static_assert (std::atomic<int>::is_always_lock_free, "published ints must be lock-free");
    static_assert (std::atomic<float>::is_always_lock_free, "published floats must be lock-free");
};
