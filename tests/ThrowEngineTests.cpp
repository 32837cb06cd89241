#include "dsp/throw/ThrowEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#if defined (__x86_64__) || defined (_M_X64) || defined (__SSE__)
 #include <xmmintrin.h>
#endif

namespace
{
using StereoPair = ThrowEngine::StereoPair;

/** The rates the rate-dependent behaviour is checked at, with the sample counts worked out by hand. */
struct RateCase
{
    double sampleRate;
    int hold150Samples;        // integer part of 0.150 x rate
    int verbHold250Samples;    // integer part of 0.250 x rate
    int shortLifeSamples;      // 0.4 s life: integer part of 0.9985288 x 0.4 x rate / 6.9078
    int halfSecondSamples;     // integer part of 0.5 x rate
};

const RateCase kRateCases[] = {
    { 44100.0, 6615, 11025, 2549, 22050 },
    { 48000.0, 7200, 12000, 2775, 24000 },
    { 96000.0, 14400, 24000, 5550, 48000 },
};

void PrintTo (const RateCase& rate, std::ostream* stream)
{
    *stream << rate.sampleRate << " Hz";
}

std::string rateName (const testing::TestParamInfo<RateCase>& info)
{
    return std::to_string (static_cast<int> (info.param.sampleRate)) + "Hz";
}

/** Manual threshold at -32 dB; everything else at its default (Hold 150 ms). */
ThrowSettings manualThresholdSettings()
{
    ThrowSettings settings;
    settings.autoThresh = 0.0f;
    settings.threshold = -32.0f;
    return settings;
}

/** Manual threshold with a 0.4 s life: Tail 0, Feedback 0, Escape 0, routing "Delay". */
ThrowSettings shortLifeSettings()
{
    ThrowSettings settings = manualThresholdSettings();
    settings.tail = 0.0f;
    settings.feedback = 0.0f;
    settings.escape = 0.0f;
    settings.routing = 0.0f;
    return settings;
}

float decibelsToAmplitude (double decibels)
{
    return static_cast<float> (std::pow (10.0, decibels / 20.0));
}

constexpr float kPhraseLevel = 0.1f;   // -20 dBFS

/** An engine prepared at one rate, driven on a stereo in, stereo out buffer. */
struct Rig
{
    Rig (double rate, const ThrowSettings& settingsToUse) : sampleRate (rate), settings (settingsToUse)
    {
        engine.prepare (sampleRate, 512);
    }

    int samples (double seconds) const { return static_cast<int> (std::lround (seconds * sampleRate)); }

    /** Processes one sample and returns the output pair. */
    StereoPair step (float left, float right)
    {
        float* channels[] = { &left, &right };
        engine.process (channels, 2, 2, 1, settings);
        return { left, right };
    }

    /** Processes a constant input on both channels for a number of samples, in blocks. */
    void run (float level, int count, int blockSize = 256)
    {
        std::vector<float> left (static_cast<size_t> (blockSize)), right (static_cast<size_t> (blockSize));
        for (int done = 0; done < count; done += blockSize)
        {
            const int n = std::min (blockSize, count - done);
            std::fill (left.begin(), left.end(), level);
            std::fill (right.begin(), right.end(), level);
            float* channels[] = { left.data(), right.data() };
            engine.process (channels, 2, 2, n, settings);
        }
    }

    /** Steps a constant input until the condition holds; returns how many samples that took (1 when
        it holds after the first), or -1 when it did not hold within the limit. */
    int stepUntil (float level, const std::function<bool()>& condition, int limit)
    {
        for (int n = 1; n <= limit; ++n)
        {
            step (level, level);
            if (condition())
                return n;
        }
        return -1;
    }

    /** Steps silence until the throw fires, after a phrase; returns the samples of silence it took. */
    int throwAfterPhrase()
    {
        run (kPhraseLevel, samples (0.3));
        return stepUntil (0.0f, [this] { return state() == DetectorState::Throwing; }, samples (1.0));
    }

    DetectorState state() const { return engine.getDetectorState(); }

    double sampleRate;
    ThrowSettings settings;
    ThrowEngine engine;
};

class ThrowEngineAtRate : public testing::TestWithParam<RateCase>
{
};

INSTANTIATE_TEST_SUITE_P (Rates, ThrowEngineAtRate, testing::ValuesIn (kRateCases), rateName);
}

//==============================================================================
// Rest detector

TEST_P (ThrowEngineAtRate, PhraseEndingInSilenceHoldsThenThrowsOnTheExpectedSamples)
{
    const RateCase rate = GetParam();
    Rig rig (rate.sampleRate, manualThresholdSettings());
    rig.run (kPhraseLevel, rig.samples (0.3));
    ASSERT_EQ (rig.state(), DetectorState::Listening);
    ASSERT_TRUE (rig.engine.isArmed());
    EXPECT_FLOAT_EQ (rig.engine.getThresholdInUse(), -32.0f);

    // The settled follower falls as 0.1 x exp(-k / (0.018 x rate)) over the k-th silent sample;
    // the hold starts on the first k where that is below -34.5 dB (threshold - 2.5 dB).
    const double fallSamples = 0.018 * rate.sampleRate * std::log (kPhraseLevel / std::pow (10.0, -34.5 / 20.0));
    const int expectedEntry = static_cast<int> (std::floor (fallSamples)) + 1;

    const int entry = rig.stepUntil (0.0f, [&] { return rig.state() != DetectorState::Listening; }, rig.samples (1.0));
    EXPECT_EQ (entry, expectedEntry);
    EXPECT_EQ (rig.state(), DetectorState::Holding);
    EXPECT_EQ (rig.engine.getPublishedState(), static_cast<int> (DetectorState::Holding));
    EXPECT_EQ (rig.engine.getHoldSamples(), rate.hold150Samples);

    const int fire = rig.stepUntil (0.0f, [&] { return rig.state() != DetectorState::Holding; }, rig.samples (1.0));
    EXPECT_EQ (fire, rate.hold150Samples);
    EXPECT_EQ (rig.state(), DetectorState::Throwing);
    EXPECT_EQ (rig.engine.getRestSamples(), 1);
    EXPECT_FALSE (rig.engine.isArmed());
    EXPECT_EQ (rig.engine.getPublishedState(), static_cast<int> (DetectorState::Throwing));
}

TEST_P (ThrowEngineAtRate, SilenceFromTheStartNeverThrows)
{
    for (const float autoThresh : { 0.0f, 1.0f })
    {
        ThrowSettings settings = manualThresholdSettings();
        settings.autoThresh = autoThresh;
        Rig rig (GetParam().sampleRate, settings);

        for (int block = 0; block < rig.samples (3.0) / 256; ++block)
        {
            rig.run (0.0f, 256);
            ASSERT_EQ (rig.engine.getPublishedState(), static_cast<int> (DetectorState::Listening)) << autoThresh;
        }
        EXPECT_FALSE (rig.engine.isArmed());
        EXPECT_EQ (rig.engine.getRestSamples(), 0);
    }
}

TEST_P (ThrowEngineAtRate, VoiceBackDuringHoldReturnsToListeningWithoutThrow)
{
    Rig rig (GetParam().sampleRate, manualThresholdSettings());
    rig.run (kPhraseLevel, rig.samples (0.3));
    ASSERT_GT (rig.stepUntil (0.0f, [&] { return rig.state() == DetectorState::Holding; }, rig.samples (1.0)), 0);

    // 50 ms more rest, well inside the 150 ms hold, then the voice comes back.
    ASSERT_EQ (rig.stepUntil (0.0f, [&] { return rig.state() != DetectorState::Holding; }, rig.samples (0.05)), -1);
    const int back = rig.stepUntil (kPhraseLevel, [&] { return rig.state() != DetectorState::Holding; }, rig.samples (0.01));
    ASSERT_GT (back, 0);
    EXPECT_EQ (rig.state(), DetectorState::Listening);
    EXPECT_LE (back, rig.samples (0.001));

    const int thrown = rig.stepUntil (kPhraseLevel, [&] { return rig.state() == DetectorState::Throwing; }, rig.samples (0.5));
    EXPECT_EQ (thrown, -1);
    EXPECT_EQ (rig.engine.getThrowEnv(), 0.0f);
}

TEST_P (ThrowEngineAtRate, LevelBetweenReentryAndThresholdNeitherStartsNorAbortsHold)
{
    const RateCase rate = GetParam();
    const float hoverLevel = decibelsToAmplitude (-33.25);   // between -34.5 and -32 dB

    Rig neverStarts (rate.sampleRate, manualThresholdSettings());
    neverStarts.run (kPhraseLevel, neverStarts.samples (0.3));
    EXPECT_EQ (neverStarts.stepUntil (hoverLevel, [&] { return neverStarts.state() != DetectorState::Listening; },
                                      neverStarts.samples (1.0)),
               -1);
    EXPECT_TRUE (neverStarts.engine.isArmed());

    Rig neverAborts (rate.sampleRate, manualThresholdSettings());
    neverAborts.run (kPhraseLevel, neverAborts.samples (0.3));
    ASSERT_GT (neverAborts.stepUntil (0.0f, [&] { return neverAborts.state() == DetectorState::Holding; },
                                      neverAborts.samples (1.0)),
               0);
    const int fire = neverAborts.stepUntil (hoverLevel, [&] { return neverAborts.state() != DetectorState::Holding; },
                                            neverAborts.samples (1.0));
    EXPECT_EQ (fire, rate.hold150Samples);
    EXPECT_EQ (neverAborts.state(), DetectorState::Throwing);
}

TEST_P (ThrowEngineAtRate, VoiceDuringThrowDucksAndANewRestHoldsAndThrowsAgain)
{
    const RateCase rate = GetParam();
    Rig rig (rate.sampleRate, shortLifeSettings());
    ASSERT_GT (rig.throwAfterPhrase(), 0);
    rig.run (0.0f, rig.samples (0.1), 1);
    ASSERT_EQ (rig.state(), DetectorState::Throwing);

    const int ducked = rig.stepUntil (kPhraseLevel, [&] { return rig.state() != DetectorState::Throwing; }, rig.samples (0.01));
    ASSERT_GT (ducked, 0);
    EXPECT_LE (ducked, rig.samples (0.001));
    EXPECT_EQ (rig.state(), DetectorState::Ducking);
    EXPECT_FALSE (rig.engine.isThrowRising());

    // The phrase ends while the throw still rings: a new hold starts from Ducking and fires.
    rig.run (kPhraseLevel, rig.samples (0.05), 1);
    ASSERT_EQ (rig.state(), DetectorState::Ducking);
    ASSERT_GT (rig.stepUntil (0.0f, [&] { return rig.state() != DetectorState::Ducking; }, rig.samples (0.1)), 0);
    EXPECT_EQ (rig.state(), DetectorState::Holding);
    EXPECT_EQ (rig.stepUntil (0.0f, [&] { return rig.state() != DetectorState::Holding; }, rig.samples (1.0)),
               rate.hold150Samples);
    EXPECT_EQ (rig.state(), DetectorState::Throwing);

    // The voice keeps going until the throw has died out: back to Listening.
    rig.run (0.0f, rig.samples (0.1), 1);
    ASSERT_GT (rig.stepUntil (kPhraseLevel, [&] { return rig.state() == DetectorState::Ducking; }, rig.samples (0.01)), 0);
    ASSERT_GT (rig.stepUntil (kPhraseLevel, [&] { return rig.state() != DetectorState::Ducking; }, rig.samples (2.0)), 0);
    EXPECT_EQ (rig.state(), DetectorState::Listening);
    EXPECT_LT (rig.engine.getThrowEnv(), 0.003f);
}

TEST_P (ThrowEngineAtRate, ReverbIsLetInAfterVerbHoldOrTheThrowsEarlyDecay)
{
    const RateCase rate = GetParam();

    struct Case
    {
        const char* name;
        float verbConfirm;
        float tail;
        bool shortLife;
        int expectedGateSample;
    };
    const Case cases[] = {
        { "verb hold 0", 0.0f, 55.0f, false, 1 },
        { "verb hold 250 ms, long tail", 250.0f, 100.0f, false, rate.verbHold250Samples },
        { "verb hold 250 ms, short life", 250.0f, 0.0f, true, rate.shortLifeSamples },
    };

    for (const auto& c : cases)
    {
        ThrowSettings settings = c.shortLife ? shortLifeSettings() : manualThresholdSettings();
        settings.verbConfirm = c.verbConfirm;
        settings.tail = c.tail;
        Rig rig (rate.sampleRate, settings);
        ASSERT_GT (rig.throwAfterPhrase(), 0) << c.name;
        EXPECT_EQ (rig.engine.getVerbGateSamples(), c.expectedGateSample) << c.name;
        if (c.shortLife)
        {
            EXPECT_EQ (rig.engine.getLifeSamples(), rate.shortLifeSamples) << c.name;
        }

        // Walk the rest from the firing sample on: exactly one pulse, nothing of the reverb before it.
        int pulses = 0;
        int pulseSample = -1;
        for (int n = 0; n < rate.verbHold250Samples + 10 && rig.state() == DetectorState::Throwing; ++n)
        {
            if (n > 0)
                rig.step (0.0f, 0.0f);
            if (rig.engine.getVerbOpenPulse())
            {
                ++pulses;
                pulseSample = rig.engine.getRestSamples();
            }
            if (pulses == 0)
            {
                ASSERT_EQ (rig.engine.getVerbEnv(), 0.0f) << c.name;
            }
            ASSERT_LE (rig.engine.getVerbEnv(), rig.engine.getThrowEnv()) << c.name;
        }
        EXPECT_EQ (pulses, 1) << c.name;
        EXPECT_EQ (pulseSample, c.expectedGateSample) << c.name;
        EXPECT_GT (rig.engine.getVerbEnv(), 0.0f) << c.name;
    }
}

TEST_P (ThrowEngineAtRate, DetectorHearsEitherInputChannel)
{
    for (const bool voiceOnRight : { false, true })
    {
        Rig rig (GetParam().sampleRate, manualThresholdSettings());
        for (int n = 0; n < rig.samples (0.3); ++n)
            rig.step (voiceOnRight ? 0.0f : kPhraseLevel, voiceOnRight ? kPhraseLevel : 0.0f);
        EXPECT_TRUE (rig.engine.isArmed()) << voiceOnRight;
        EXPECT_GT (rig.stepUntil (0.0f, [&] { return rig.state() == DetectorState::Throwing; }, rig.samples (1.0)), 0)
            << voiceOnRight;
    }
}

TEST_P (ThrowEngineAtRate, AutomaticThresholdSettlesWhereTheTrackersMeet)
{
    struct Checkpoint
    {
        double seconds;
        float expectedDb;
        float toleranceDb;
    };
    struct Case
    {
        double sourceDb;
        double sourceDbAfterOneSecond;
        std::vector<Checkpoint> checkpoints;
    };
    const Case cases[] = {
        // Recent level - 14 at first; the floor climbs 1.5 dB/s from -70 toward -32 and its +6 dB
        // term takes over after 20 s, settling at -26 after about 25 s.
        { -20.0, -20.0, { { 0.5, -34.0f, 0.05f }, { 18.0, -34.0f, 0.05f }, { 22.0, -31.0f, 1.0f }, { 28.0, -26.0f, 0.05f } } },
        // A source that drops by 20 dB: the recent level follows it down at 3 dB/s.
        { -20.0, -40.0, { { 3.0, -40.0f, 0.3f }, { 5.0, -46.0f, 0.5f } } },
        // The limits: -55 dB at the bottom; at the top the floor stops at -25 (an unlimited floor
        // would pass -20 after about 33 s) and the recent level rules.
        { -70.0, -70.0, { { 3.0, -55.0f, 0.01f }, { 10.0, -55.0f, 0.01f } } },
        { 0.0, 0.0, { { 1.0, -14.0f, 0.05f }, { 40.0, -14.0f, 0.05f } } },
    };

    for (const auto& c : cases)
    {
        ThrowSettings settings;
        settings.autoThresh = 1.0f;
        Rig rig (GetParam().sampleRate, settings);
        const int levelChange = rig.samples (1.0);
        int done = 0;
        for (const auto& checkpoint : c.checkpoints)
        {
            const int target = rig.samples (checkpoint.seconds);
            if (done < levelChange)
            {
                const int first = std::min (target, levelChange) - done;
                rig.run (decibelsToAmplitude (c.sourceDb), first, 512);
                done += first;
            }
            rig.run (decibelsToAmplitude (c.sourceDbAfterOneSecond), target - done, 512);
            done = target;
            EXPECT_NEAR (rig.engine.getThresholdInUse(), checkpoint.expectedDb, checkpoint.toleranceDb)
                << c.sourceDb << " then " << c.sourceDbAfterOneSecond << " dB, at " << checkpoint.seconds << " s";
            EXPECT_EQ (rig.engine.getPublishedThreshold(), rig.engine.getThresholdInUse());
        }
    }
}

//==============================================================================
// Throw envelope and gain staging

TEST (ThrowEngineLife, LifeSecondsFollowsTailFeedbackEscapeAndSize)
{
    struct Case
    {
        float tail, feedback, escape, routing, reverbSize;
        double expectedSeconds;
    };
    const Case cases[] = {
        { 0.0f, 0.0f, 0.0f, 0.0f, 45.0f, 0.4 },                          // the shortest life
        { 100.0f, 0.0f, 0.0f, 0.0f, 45.0f, 8.0 },                        // Tail x 20
        { 0.0f, 95.0f, 0.0f, 0.0f, 45.0f, 0.4 * 4.0008 },                // Feedback 95 %
        { 0.0f, 0.0f, 100.0f, 0.0f, 45.0f, 0.4 * 1.8 },                  // Escape 100 %
        { 0.0f, 0.0f, 0.0f, 1.0f, 100.0f, 0.4 * 2.0 },                   // "Reverb", size 100 %
        { 0.0f, 0.0f, 0.0f, 2.0f, 50.0f, 0.4 * 1.5 },                    // "Delay > Verb", size 50 %
        { 100.0f, 95.0f, 100.0f, 2.0f, 100.0f, 8.0 * 4.0008 * 1.8 * 2.0 } // the longest life
    };

    for (const auto& c : cases)
    {
        ThrowSettings settings;
        settings.tail = c.tail;
        settings.feedback = c.feedback;
        settings.escape = c.escape;
        settings.routing = c.routing;
        settings.reverbSize = c.reverbSize;
        Rig rig (48000.0, settings);
        rig.run (0.0f, 1);
        EXPECT_NEAR (rig.engine.getLifeSeconds(), c.expectedSeconds, c.expectedSeconds * 1.0e-4)
            << c.tail << " " << c.feedback << " " << c.escape << " " << c.routing << " " << c.reverbSize;
    }
}

TEST_P (ThrowEngineAtRate, ThrowEnvelopeBloomsInAbout12MsThenFalls60DbPerLife)
{
    const RateCase rate = GetParam();
    Rig rig (rate.sampleRate, shortLifeSettings());   // life 0.4 s
    ASSERT_GT (rig.throwAfterPhrase(), 0);

    // From 0, the envelope after k rises is 1 - exp(-k / (0.004 x rate)): past 0.95 after 4 ms x ln 20.
    const double expectedRise = std::ceil (0.004 * rate.sampleRate * std::log (20.0));
    int crossing = 1;   // the firing sample is the first rise
    if (rig.engine.getThrowEnv() <= 0.95f)
        crossing += rig.stepUntil (0.0f, [&] { return rig.engine.getThrowEnv() > 0.95f; }, rig.samples (0.1));
    EXPECT_NEAR (crossing, expectedRise, 1.0);
    EXPECT_EQ (rig.engine.getRestSamples(), crossing);

    // Then a steady decay of 60 dB per 0.4 s: 0.2 s later it is 1000^-0.5 of its value.
    rig.step (0.0f, 0.0f);
    EXPECT_FALSE (rig.engine.isThrowRising());
    const float start = rig.engine.getThrowEnv();
    rig.run (0.0f, rig.samples (0.2), 1);
    ASSERT_EQ (rig.state(), DetectorState::Throwing);
    EXPECT_NEAR (rig.engine.getThrowEnv() / start, std::pow (1000.0, -0.5), 0.01 * std::pow (1000.0, -0.5));
}

TEST_P (ThrowEngineAtRate, DuckPushesTheSectionGatesDownWhileTheVoiceIsBack)
{
    for (const float duck : { 0.0f, 100.0f })
    {
        ThrowSettings settings = manualThresholdSettings();
        settings.duck = duck;
        settings.attack = 1.0f;
        settings.release = 10.0f;
        settings.verbConfirm = 0.0f;
        Rig rig (GetParam().sampleRate, settings);
        ASSERT_GT (rig.throwAfterPhrase(), 0);
        rig.run (0.0f, rig.samples (0.2), 1);
        EXPECT_NEAR (rig.engine.getThrowGate(), rig.engine.getThrowEnv(), 0.03f) << duck;
        EXPECT_NEAR (rig.engine.getVerbGate(), rig.engine.getVerbEnv(), 0.03f) << duck;

        rig.run (kPhraseLevel, rig.samples (0.3), 1);
        ASSERT_EQ (rig.state(), DetectorState::Ducking) << duck;
        ASSERT_GT (rig.engine.getThrowEnv(), 0.1f) << duck;
        if (duck == 0.0f)
        {
            EXPECT_NEAR (rig.engine.getThrowGate(), rig.engine.getThrowEnv(), 0.03f * rig.engine.getThrowEnv());
            EXPECT_NEAR (rig.engine.getVerbGate(), rig.engine.getVerbEnv(), 0.03f * rig.engine.getVerbEnv());
        }
        else
        {
            EXPECT_LT (rig.engine.getThrowGate(), 0.01f);
            EXPECT_LT (rig.engine.getVerbGate(), 0.01f);
        }
        // The repeats regenerate less while the voice is present, whatever the duck depth.
        EXPECT_NEAR (rig.engine.getFeedbackScale(), 0.25f, 0.02f) << duck;
    }
}

TEST (ThrowEngineGains, MixLawAndDryPathFollowTheTable)
{
    struct Case
    {
        float mix;
        float dry;
        float wet;
    };
    const Case cases[] = {
        { 0.0f, 1.0f, 0.0f }, { 25.0f, 1.0f, 0.5f }, { 50.0f, 1.0f, 1.0f }, { 75.0f, 0.5f, 1.0f }, { 100.0f, 0.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        const auto gains = ThrowEngine::mixLaw (c.mix);
        EXPECT_FLOAT_EQ (gains.dry, c.dry) << c.mix;
        EXPECT_FLOAT_EQ (gains.wet, c.wet) << c.mix;

        // Through the engine: with a silent throw the output is the dry signal at the dry gain.
        ThrowSettings settings;
        settings.mix = c.mix;
        Rig rig (48000.0, settings);
        rig.run (0.25f, rig.samples (0.2));
        const auto output = rig.step (0.25f, -0.25f);
        EXPECT_NEAR (output.left, 0.25f * c.dry, 1.0e-4f) << c.mix;
        EXPECT_NEAR (output.right, -0.25f * c.dry, 1.0e-4f) << c.mix;
    }
}

TEST (ThrowEngineGains, EscapeMovesLevelSizeFeedbackAndWidthTogether)
{
    struct Case
    {
        float throwLevel, escape, reverbSize, feedback, delayMotion;
        float throwGain, effectiveSize, effectiveFeedback, stereoSpread;
    };
    const Case cases[] = {
        { -24.0f, 0.0f, 45.0f, 40.0f, 0.0f, 0.0631f, 0.45f, 0.36f, 0.3f },    // quietest throw level
        { 0.0f, 100.0f, 45.0f, 40.0f, 0.0f, 1.4125f, 0.70f, 0.48f, 1.5f },    // Escape: +3 dB, +0.25, +0.12
        { 12.0f, 100.0f, 100.0f, 95.0f, 0.0f, 5.6234f, 1.0f, 0.9f, 1.5f },    // size and feedback at their limits
        { 0.0f, 0.0f, 45.0f, 40.0f, 1.0f, 1.0f, 0.45f, 0.36f, 1.0f },         // "Ping Pong" spreads at least 1
    };

    for (const auto& c : cases)
    {
        ThrowSettings settings;
        settings.throwLevel = c.throwLevel;
        settings.escape = c.escape;
        settings.reverbSize = c.reverbSize;
        settings.feedback = c.feedback;
        settings.delayMotion = c.delayMotion;
        Rig rig (48000.0, settings);
        rig.run (0.0f, 1);
        EXPECT_NEAR (rig.engine.getThrowGain(), c.throwGain, 1.0e-4f) << c.throwLevel << " " << c.escape;
        EXPECT_NEAR (rig.engine.getEffectiveSize(), c.effectiveSize, 1.0e-6f) << c.escape;
        EXPECT_NEAR (rig.engine.getEffectiveFeedback(), c.effectiveFeedback, 1.0e-6f) << c.escape;
        EXPECT_NEAR (rig.engine.getStereoSpread(), c.stereoSpread, 1.0e-6f) << c.escape;
    }
}

TEST (ThrowEngineGains, GainsLongAtRestMoveAgainFromTheBlockTheirTargetChanges)
{
    // Dry only on a constant input: the output is the input times the smoothed dry and output gains.
    // After a second at rest the output level drops 6 dB; in 480-sample blocks the output follows
    // g += (target - g) c(10 ms) from the first sample of the changed block on.
    ThrowSettings settings;
    settings.mix = 0.0f;
    Rig rig (48000.0, settings);
    const float input = 0.25f;
    rig.run (input, rig.samples (1.0), 480);
    const float atRest = rig.step (input, input).left;
    EXPECT_NEAR (atRest, input, 1.0e-5f);

    rig.settings.output = -6.0f;
    const float target = input * decibelsToAmplitude (-6.0);
    std::vector<float> output;
    std::vector<float> left (480), right (480);
    for (int block = 0; block < 10; ++block)
    {
        std::fill (left.begin(), left.end(), input);
        std::fill (right.begin(), right.end(), input);
        float* channels[] = { left.data(), right.data() };
        rig.engine.process (channels, 2, 2, 480, rig.settings);
        output.insert (output.end(), left.begin(), left.end());
    }

    EXPECT_LT (output.front(), atRest);
    EXPECT_TRUE (std::is_sorted (output.rbegin(), output.rend()));
    // One time constant (480 samples) in: 1 - 1/e of the way down
    const float oneConstant = target + (atRest - target) * static_cast<float> (std::exp (-1.0));
    EXPECT_NEAR (output[479], oneConstant, 0.01f * (atRest - target));
    EXPECT_NEAR (output.back(), target, 1.0e-4f);
}

TEST_P (ThrowEngineAtRate, OutputFadesInAfterPrepare)
{
    Rig rig (GetParam().sampleRate, ThrowSettings {});   // mix 50 %, output 0 dB
    const float input = 0.5f;

    std::vector<float> output;
    for (int n = 0; n < rig.samples (0.05); ++n)
        output.push_back (rig.step (input, input).left);

    EXPECT_LT (output.front(), 0.01f * input);
    EXPECT_TRUE (std::is_sorted (output.begin(), output.end()));
    EXPECT_GT (output.back(), 0.98f * input);
    EXPECT_LE (output.back(), input);
}

TEST (ThrowEngineOutput, SoftCeilingShapesOnlyAboveTheKnee)
{
    struct Case
    {
        float input;
        float expected;
    };
    // Above 0.977: 0.977 + 0.023 x tanh(8 x (|x| - 0.977)), worked out by hand.
    const Case cases[] = {
        { 0.5f, 0.5f }, { 0.97f, 0.97f }, { 1.2f, 0.998738f }, { -1.2f, -0.998738f }, { 100.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        ThrowSettings settings;
        settings.mix = 0.0f;
        Rig rig (48000.0, settings);
        rig.run (c.input, rig.samples (0.2));
        EXPECT_NEAR (rig.step (c.input, c.input).left, c.expected, 5.0e-5f) << c.input;
    }
}

TEST (ThrowEngineOutput, NeverAboveFullScaleForHotInputs)
{
    for (const float inputDb : { 0.0f, 12.0f, 24.0f })
    {
        for (const float mix : { 0.0f, 50.0f, 75.0f })
        {
            ThrowSettings settings;
            settings.output = 12.0f;
            settings.mix = mix;
            Rig rig (48000.0, settings);
            const float amplitude = decibelsToAmplitude (inputDb);
            float peak = 0.0f;
            for (int n = 0; n < rig.samples (0.2); ++n)
            {
                const float sample = amplitude * static_cast<float> (std::sin (2.0 * 3.141592653589793 * 997.0 * n / 48000.0));
                const auto output = rig.step (sample, -sample);
                peak = std::max ({ peak, std::abs (output.left), std::abs (output.right) });
            }
            EXPECT_LE (peak, 1.0f) << inputDb << " dB, mix " << mix;
            EXPECT_GT (peak, 0.99f) << inputDb << " dB, mix " << mix;
        }
    }
}

TEST (ThrowEngineOutput, WetPeakIsLimitedAndTheSumStaysBelowFullScale)
{
    ThrowSettings settings;
    settings.mix = 100.0f;
    settings.escape = 0.0f;   // throw gain 1
    Rig rig (48000.0, settings);
    rig.run (0.0f, rig.samples (0.2));   // smoothed gains settled: dry 0, wet 1, output 1

    // A 1 kHz wet at peak 2.0: the limiter holds it near tanh(0.71) within a few milliseconds.
    const auto wetSample = [&] (int n, float amplitude)
    {
        const float sample = amplitude * static_cast<float> (std::sin (2.0 * 3.141592653589793 * 1000.0 * n / 48000.0));
        return StereoPair { sample, sample };
    };
    float peakAfterAttack = 0.0f;
    for (int n = 0; n < rig.samples (0.1); ++n)
    {
        const auto output = rig.engine.assembleOutput ({}, wetSample (n, 2.0f));
        ASSERT_LE (std::abs (output.left), 1.0f);
        if (n > rig.samples (0.005))
            peakAfterAttack = std::max (peakAfterAttack, std::abs (output.left));
    }
    EXPECT_NEAR (peakAfterAttack, std::tanh (0.71f), 0.02f);

    // A runaway wet on top of a +24 dBFS dry, mix 50 %, output +12 dB, still ends at full scale at most.
    settings.mix = 50.0f;
    settings.output = 12.0f;
    Rig hot (48000.0, settings);
    hot.run (0.0f, hot.samples (0.2));
    for (int n = 0; n < hot.samples (0.1); ++n)
    {
        const auto output = hot.engine.assembleOutput ({ 15.85f, -15.85f }, wetSample (n, 1.0e6f));
        ASSERT_LE (std::abs (output.left), 1.0f);
        ASSERT_LE (std::abs (output.right), 1.0f);
    }
}

TEST (ThrowEngineOutput, WetIsScaledByThrowLevelMixAndOutput)
{
    struct Case
    {
        float throwLevel, mix, output;
        float expectedGain;
    };
    const Case cases[] = {
        { 0.0f, 25.0f, 0.0f, 0.5f },                // wet gain 0.5 below 50 % mix
        { -6.0f, 50.0f, 0.0f, 0.501187f },          // throw level -6 dB
        { 6.0f, 100.0f, -6.0f, 1.0f },              // +6 dB throw, -6 dB output
    };

    for (const auto& c : cases)
    {
        ThrowSettings settings;
        settings.escape = 0.0f;
        settings.throwLevel = c.throwLevel;
        settings.mix = c.mix;
        settings.output = c.output;
        Rig rig (48000.0, settings);
        rig.run (0.0f, rig.samples (0.3));   // smoothed gains settled

        // A quiet 1 kHz wet, below the limiter's knee: out = tanh(wet x gains), the two 24 Hz
        // high-pass stages costing about 0.4 % at 1 kHz.
        float peak = 0.0f;
        for (int n = 0; n < rig.samples (0.1); ++n)
        {
            const float sample = 0.2f * static_cast<float> (std::sin (2.0 * 3.141592653589793 * 1000.0 * n / 48000.0));
            const auto output = rig.engine.assembleOutput ({}, { sample, -sample });
            if (n > rig.samples (0.05))
                peak = std::max (peak, std::abs (output.right));
        }
        const float throwAndWet = c.expectedGain / decibelsToAmplitude (c.output);
        EXPECT_NEAR (peak, std::tanh (0.2f * throwAndWet) * decibelsToAmplitude (c.output), 0.01f * peak)
            << c.throwLevel << " " << c.mix << " " << c.output;
        EXPECT_EQ (rig.engine.getLimiterGain(), 1.0f);
    }
}

TEST_P (ThrowEngineAtRate, HotCountRisesOnceAfterHalfASecondOfHardLimiting)
{
    const RateCase rate = GetParam();
    ThrowSettings settings;
    settings.mix = 100.0f;
    Rig rig (rate.sampleRate, settings);
    rig.run (0.0f, rig.samples (0.2));

    // A wet at peak 4 drives the limiter gain to about 0.18, below 0.25.
    int n = 0;
    const auto drive = [&] (float amplitude)
    {
        const float sample = amplitude * static_cast<float> (std::sin (2.0 * 3.141592653589793 * 1000.0 * n++ / rate.sampleRate));
        rig.engine.assembleOutput ({}, { sample, sample });
    };

    // Two 0.3 s bursts with a recovery between them (the gain stays below 0.25 for about 0.14 s
    // after each): the run restarts, nothing is counted.
    for (int burst = 0; burst < 2; ++burst)
    {
        for (int i = 0; i < rig.samples (0.3); ++i)
            drive (4.0f);
        for (int i = 0; i < rig.samples (1.0); ++i)
            drive (0.0f);
        ASSERT_GE (rig.engine.getLimiterGain(), 0.25f);
    }
    EXPECT_EQ (rig.engine.getHotCount(), 0);

    // An unbroken run: counted on its half-second-th sample below 0.25, and only once.
    int below = 0;
    for (int i = 0; i < rig.samples (1.0) && below < rate.halfSecondSamples - 1; ++i)
    {
        drive (4.0f);
        if (rig.engine.getLimiterGain() < 0.25f)
            ++below;
        else
            ASSERT_EQ (below, 0);
    }
    ASSERT_EQ (below, rate.halfSecondSamples - 1);
    EXPECT_EQ (rig.engine.getHotCount(), 0);
    drive (4.0f);
    EXPECT_EQ (rig.engine.getHotCount(), 1);
    for (int i = 0; i < rig.samples (2.0); ++i)
        drive (4.0f);
    EXPECT_EQ (rig.engine.getHotCount(), 1);
}

//==============================================================================
// Input guard, channel mapping, publishing

TEST (ThrowEngineInput, NonFiniteInputIsSilencedAndCountedOncePerBlock)
{
    const float badValues[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity() };

    for (const float bad : badValues)
    {
        Rig rig (48000.0, ThrowSettings {});
        rig.run (0.3f, rig.samples (0.1));
        ASSERT_EQ (rig.engine.getGuardCount(), 0);

        for (int block = 1; block <= 2; ++block)
        {
            std::vector<float> left (256, bad), right (256, bad);
            float* channels[] = { left.data(), right.data() };
            rig.engine.process (channels, 2, 2, 256, rig.settings);
            EXPECT_EQ (rig.engine.getGuardCount(), block) << bad;
            for (size_t i = 0; i < left.size(); ++i)
            {
                ASSERT_EQ (left[i], 0.0f) << bad;
                ASSERT_EQ (right[i], 0.0f) << bad;
            }
        }
        EXPECT_TRUE (std::isfinite (rig.engine.getInputEnv()));
        EXPECT_LT (rig.engine.getInputEnv(), 0.3f);

        // One bad sample on one side: only that sample of that side is lost.
        std::vector<float> left (64, 0.3f), right (64, 0.3f);
        left[10] = bad;
        float* channels[] = { left.data(), right.data() };
        rig.engine.process (channels, 2, 2, 64, rig.settings);
        EXPECT_EQ (rig.engine.getGuardCount(), 3) << bad;
        EXPECT_EQ (left[10], 0.0f) << bad;
        EXPECT_GT (right[10], 0.1f) << bad;
        EXPECT_GT (left[11], 0.1f) << bad;
    }
}

TEST (ThrowEngineChannels, InputsAndOutputsMapByChannelCount)
{
    struct Case
    {
        int inputs;
        int outputs;
        float expectedLeft;
        float expectedRight;   // checked only with two outputs
    };
    // Inputs 0.3 on channel 0 and -0.1 on channel 1; the dry passes at unity (mix 50 %, output 0 dB).
    const Case cases[] = {
        { 1, 1, 0.3f, 0.0f },
        { 1, 2, 0.3f, 0.3f },    // mono in: the first input feeds both sides
        { 2, 1, 0.1f, 0.0f },    // mono out: 0.5 x (left + right)
        { 2, 2, 0.3f, -0.1f },
    };

    for (const auto& c : cases)
    {
        ThrowEngine engine;
        engine.prepare (48000.0, 512);
        const ThrowSettings settings;
        std::vector<float> channel0, channel1;
        for (int block = 0; block < 40; ++block)
        {
            channel0.assign (256, 0.3f);
            channel1.assign (256, c.inputs > 1 ? -0.1f : 7.0f);   // 7: whatever an unused output holds
            float* channels[] = { channel0.data(), channel1.data() };
            engine.process (channels, c.inputs, c.outputs, 256, settings);
        }
        EXPECT_NEAR (channel0.back(), c.expectedLeft, 1.0e-4f) << c.inputs << " in, " << c.outputs << " out";
        if (c.outputs > 1)
        {
            EXPECT_NEAR (channel1.back(), c.expectedRight, 1.0e-4f) << c.inputs << " in, " << c.outputs << " out";
        }
    }
}

TEST (ThrowEnginePublishing, PublishesStateAndThresholdAndPrepareRestsTheDetector)
{
    ThrowEngine engine;
    EXPECT_EQ (engine.getPublishedState(), static_cast<int> (DetectorState::Listening));
    EXPECT_EQ (engine.getPublishedThreshold(), -32.0f);
    EXPECT_EQ (engine.getGuardCount(), 0);
    EXPECT_EQ (engine.getHotCount(), 0);

    ThrowSettings settings = manualThresholdSettings();
    settings.threshold = -40.0f;
    Rig rig (48000.0, settings);
    ASSERT_GT (rig.throwAfterPhrase(), 0);
    rig.run (0.0f, rig.samples (0.1));
    EXPECT_EQ (rig.engine.getPublishedState(), static_cast<int> (DetectorState::Throwing));
    EXPECT_EQ (rig.engine.getPublishedThreshold(), -40.0f);

    rig.engine.prepare (96000.0, 512);
    EXPECT_EQ (rig.engine.getDetectorState(), DetectorState::Listening);
    EXPECT_EQ (rig.engine.getThresholdInUse(), -40.0f);
    EXPECT_FALSE (rig.engine.isArmed());
    EXPECT_EQ (rig.engine.getThrowEnv(), 0.0f);
    EXPECT_EQ (rig.engine.getThrowGate(), 0.0f);
    EXPECT_EQ (rig.engine.getRestSamples(), 0);
    EXPECT_EQ (rig.engine.getFeedbackScale(), 1.0f);
    EXPECT_EQ (rig.engine.getLimiterGain(), 1.0f);
}

#if defined (__x86_64__) || defined (_M_X64) || defined (__SSE__)
TEST (ThrowEngineFloatMode, ProcessRestoresTheCallersFloatingPointMode)
{
    const unsigned int original = _mm_getcsr();
    const unsigned int callerMode = original & ~0x8040u;   // flush-to-zero and denormals-are-zero off
    _mm_setcsr (callerMode);

    Rig rig (48000.0, ThrowSettings {});
    rig.run (0.1f, 1024);
    const unsigned int after = _mm_getcsr();
    _mm_setcsr (original);

    // Compare the control bits; the low six bits are sticky exception flags that any float
    // operation of the caller may raise.
    constexpr unsigned int exceptionFlags = 0x3Fu;
    EXPECT_EQ (after & ~exceptionFlags, callerMode & ~exceptionFlags);
}
#endif
