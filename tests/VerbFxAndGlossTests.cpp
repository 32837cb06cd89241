#include "dsp/throw/ThrowEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;

/** A phrase of steady tone that ends in silence, with a manual threshold. */
struct PhraseRig
{
    explicit PhraseRig (ThrowSettings settingsToUse) : settings (settingsToUse)
    {
        settings.autoThresh = 0.0f;
        engine.prepare (kRate, 512);
    }

    /** Runs samples of a 440 Hz tone at the given level (0 for silence); calls `watch` after each. */
    void run (double seconds, float level, const std::function<void()>& watch = {})
    {
        for (int i = 0; i < (int) (seconds * kRate); ++i)
        {
            float left = level * (float) std::sin (6.283185307179586 * 440.0 * (double) (position++) / kRate);
            float right = left;
            float* channels[] = { &left, &right };
            engine.process (channels, 2, 2, 1, settings);
            if (watch)
                watch();
        }
    }

    const WetChain& chain() const { return engine.getWetChain(); }

    ThrowSettings settings;
    ThrowEngine engine;
    long position = 0;
};
} // namespace

TEST (VerbFx, SwellFadesTheReverbInOverSixHundredMilliseconds)
{
    ThrowSettings settings;
    settings.verbFx = 3.0f;          // "Swell"
    settings.verbConfirm = 0.0f;
    PhraseRig rig (settings);
    rig.run (0.5, 0.3f);

    long opened = -1;
    std::vector<float> ramp;
    rig.run (1.5, 0.0f, [&] {
        if (opened < 0 && rig.engine.getVerbOpenPulse())
            opened = rig.position;
        if (opened >= 0)
            ramp.push_back (rig.chain().getSwellRamp());
    });
    ASSERT_GT (ramp.size(), (size_t) (0.7 * kRate));

    // swellRamp is squared on the reverb pair: silent at the pulse, 0.25 at 0.3 s, full at 0.6 s
    EXPECT_NEAR (ramp[0] * ramp[0], 0.0f, 1.0e-6f);
    EXPECT_NEAR (ramp[(size_t) (0.3 * kRate)] * ramp[(size_t) (0.3 * kRate)], 0.25f, 0.002f);
    EXPECT_FLOAT_EQ (ramp[(size_t) (0.61 * kRate)], 1.0f);
}

TEST (VerbFx, GatedOpensWithTheReverbEnvelopeAndShutsBelowPointThree)
{
    ThrowSettings settings;
    settings.verbFx = 2.0f;          // "Gated"
    settings.verbConfirm = 0.0f;
    settings.tail = 30.0f;
    PhraseRig rig (settings);
    rig.run (0.5, 0.3f);

    long opened = -1, crossedBelow = -1, shut = -1;
    rig.run (3.0, 0.0f, [&] {
        const float env = rig.engine.getVerbEnv();
        const float gate = rig.chain().getGateLevel();
        if (opened < 0 && gate > 0.95f)
            opened = rig.position;
        if (opened >= 0 && crossedBelow < 0 && env <= 0.3f)
            crossedBelow = rig.position;
        if (crossedBelow >= 0 && shut < 0 && gate < 0.01f)
            shut = rig.position;
    });

    ASSERT_GE (opened, 0);
    ASSERT_GE (crossedBelow, 0);
    ASSERT_GE (shut, 0);
    // Closes with 20 ms: below 1 % after ln(100) x 20 ms = 92 ms
    EXPECT_NEAR ((double) (shut - crossedBelow) / kRate, 0.092, 0.005);
}

TEST (VerbFx, ReverseReplaysThePhraseEndingBackwardsAtEveryThrow)
{
    ThrowSettings settings;
    settings.verbFx = 1.0f;          // "Reverse"
    settings.verbConfirm = 0.0f;
    PhraseRig rig (settings);
    rig.run (1.0, 0.3f);

    int started = 0, longest = 0, current = 0;
    rig.run (1.5, 0.0f, [&] {
        const int pos = rig.chain().getReversePos();
        if (pos == 1)
            ++started;
        current = pos >= 0 ? pos : 0;
        longest = std::max (longest, current);
    });

    EXPECT_EQ (started, 1);
    EXPECT_EQ (longest, (int) (0.7 * kRate) - 1);   // 0.7 s, then it stops by itself
    EXPECT_EQ (rig.chain().getReversePos(), -1);

    // Another mode stops nothing and starts nothing.
    rig.settings.verbFx = 0.0f;
    rig.run (1.0, 0.3f);
    bool ran = false;
    rig.run (1.0, 0.0f, [&] { ran = ran || rig.chain().getReversePos() >= 0; });
    EXPECT_FALSE (ran);
}

TEST (Shimmer, IntoVerbZeroReturnsNothingToTheReverb)
{
    for (float intoVerb : { 0.0f, 90.0f })
    {
        ThrowSettings settings;
        settings.shimIntoVerb = intoVerb;
        settings.shimAmount = 80.0f;
        PhraseRig rig (settings);
        rig.run (0.5, 0.3f);
        float largest = 0.0f;
        rig.run (1.0, 0.0f, [&] { largest = std::max (largest, std::abs (rig.chain().getShimmerReturn())); });
        if (intoVerb == 0.0f)
            EXPECT_EQ (largest, 0.0f);
        else
            EXPECT_GT (largest, 1.0e-4f);
    }
}

TEST (Gloss, OffByDefaultTheHallNeverRuns)
{
    ThrowSettings settings;      // Gloss 0
    PhraseRig rig (settings);
    bool everActive = false;
    rig.run (0.5, 0.3f, [&] { everActive = everActive || ! rig.chain().isGlossIdle(); });
    rig.run (1.0, 0.0f, [&] { everActive = everActive || ! rig.chain().isGlossIdle(); });
    EXPECT_FALSE (everActive);
    EXPECT_EQ (rig.chain().getGlossGain(), 0.0f);
}

TEST (Gloss, TailAndLevelFollowTheKnob)
{
    struct Case { float gloss; float tailSeconds; float level; };
    const Case cases[] = {
        { 25.0f, 3.5f * std::sqrt (10.0f / 3.5f), 1.85f * std::pow (0.25f, 1.1f) },
        { 50.0f, 10.0f, 0.863f },
        { 100.0f, 15.0f, 1.85f },
    };
    for (const auto& c : cases)
    {
        ThrowSettings settings;
        settings.gloss = c.gloss;
        settings.duck = 0.0f;        // no duck: the gain settles at the level once the hall opens
        PhraseRig rig (settings);
        rig.run (2.0, 0.0f);
        EXPECT_NEAR (rig.chain().getGlossTail(), c.tailSeconds, 0.01f * c.tailSeconds) << c.gloss;
        EXPECT_NEAR (rig.chain().getGlossGain(), c.level, 0.002f) << c.gloss;
    }
}

TEST (Gloss, TurningItOffFadesOutThenClearsTheHall)
{
    ThrowSettings settings;
    settings.gloss = 60.0f;
    PhraseRig rig (settings);
    rig.run (0.5, 0.3f);
    rig.run (0.5, 0.0f);
    EXPECT_FALSE (rig.chain().isGlossIdle());
    EXPECT_GT (std::abs (rig.chain().getLastGlossPair().left) + std::abs (rig.chain().getLastGlossPair().right), 0.0f);

    rig.settings.gloss = 0.0f;
    rig.run (0.05, 0.0f);
    EXPECT_FALSE (rig.chain().isGlossIdle()) << "still fading after 50 ms";
    rig.run (0.15, 0.0f);
    EXPECT_TRUE (rig.chain().isGlossIdle());
    EXPECT_EQ (rig.chain().getLastGlossPair().left, 0.0f);
}

TEST (Gloss, AutoLpfOpensAtTheBloomAndClosesAsTheTailFalls)
{
    ThrowSettings settings;
    settings.gloss = 70.0f;
    settings.glossLpf = 1.0f;
    PhraseRig rig (settings);
    rig.run (1.0, 0.3f);

    // Shortly after the throw fires the cutoff opens toward 9 kHz (held a little below it while
    // the voice follower is still falling); late in the tail it reaches 800 Hz.
    float highest = 0.0f;
    rig.run (1.0, 0.0f, [&] { highest = std::max (highest, rig.chain().getLpfCutoff()); });
    EXPECT_GT (highest, 6000.0f);
    rig.run (8.0, 0.0f);
    EXPECT_NEAR (rig.chain().getLpfCutoff(), 800.0f, 60.0f);

    // With the voice present the target is a third of that at most.
    rig.run (1.0, 0.3f);
    EXPECT_LT (rig.chain().getLpfCutoff(), 800.0f / 2.5f);
}

TEST (Gloss, ABreathBetweenWordsDoesNotLetItBackUp)
{
    ThrowSettings settings;
    settings.gloss = 60.0f;
    settings.hold = 200.0f;
    PhraseRig rig (settings);
    rig.run (1.0, 0.3f);
    rig.run (1.5, 0.0f);                       // a throw: the gloss blooms
    const float open = rig.chain().getGlossGain();
    ASSERT_GT (open, 0.5f);

    rig.run (1.0, 0.3f);                       // the voice is back: the gloss tucks under it
    const float tucked = rig.chain().getGlossGain();
    EXPECT_LT (tucked, 0.25f * open);

    // A 120 ms breath (shorter than the hold: no throw) and the next words.
    const int throwsBefore = rig.engine.getThrowsFired();
    float highest = 0.0f;
    rig.run (0.12, 0.0f, [&] { highest = std::max (highest, rig.chain().getGlossGain()); });
    rig.run (0.5, 0.3f, [&] { highest = std::max (highest, rig.chain().getGlossGain()); });
    EXPECT_EQ (rig.engine.getThrowsFired(), throwsBefore);
    EXPECT_LT (highest, 0.25f * open);
}
