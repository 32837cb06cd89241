#include "dsp/throw/ThrowEngine.h"
#include "tests/support/VocalLikeSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;

/** Runs the engine on a mono input one sample at a time and records what the tests look at. */
struct WetRig
{
    explicit WetRig (const ThrowSettings& settingsToUse) : settings (settingsToUse)
    {
        engine.prepare (kRate, 512);
    }

    void run (const std::vector<float>& input)
    {
        for (float sample : input)
        {
            float left = sample, right = sample;
            float* channels[] = { &left, &right };
            engine.process (channels, 2, 2, 1, settings);
            outLeft.push_back (left);
            outRight.push_back (right);
            states.push_back (engine.getDetectorState());
            delayPairs.push_back (engine.getWetChain().getLastDelayPair());
            throwGates.push_back (engine.getThrowGate());
            throwEnvs.push_back (engine.getThrowEnv());
        }
    }

    /** Root mean square of the left output over [from, to) seconds. */
    double rms (double from, double to) const
    {
        double sum = 0.0;
        const auto begin = static_cast<size_t> (from * kRate), end = static_cast<size_t> (to * kRate);
        for (size_t i = begin; i < end; ++i)
            sum += (double) outLeft[i] * outLeft[i] + (double) outRight[i] * outRight[i];
        return std::sqrt (sum / (2.0 * (double) (end - begin)));
    }

    size_t firstSampleIn (DetectorState state, size_t from = 0) const
    {
        for (size_t i = from; i < states.size(); ++i)
            if (states[i] == state)
                return i;
        return states.size();
    }

    ThrowSettings settings;
    ThrowEngine engine;
    std::vector<float> outLeft, outRight;
    std::vector<DetectorState> states;
    std::vector<StereoPair> delayPairs;
    std::vector<float> throwGates, throwEnvs;
};

/** Only the wet: mix 100 % leaves no dry in the output. */
ThrowSettings wetOnly()
{
    ThrowSettings settings;
    settings.mix = 100.0f;
    settings.autoThresh = 0.0f;
    return settings;
}

std::vector<float> burstThenSilence (double toneSeconds, double totalSeconds, float level = 0.3f)
{
    std::vector<float> input (static_cast<size_t> (totalSeconds * kRate), 0.0f);
    for (size_t i = 0; i < static_cast<size_t> (toneSeconds * kRate); ++i)
        input[i] = level * (float) std::sin (6.283185307179586 * 440.0 * (double) i / kRate);
    return input;
}
} // namespace

TEST (WetChain, DefaultRouteThrowsIntoTheRestAndDucksForTheNextPhrase)
{
    VocalLikeSignal vocal;
    vocal.phraseSeconds = 2.0;
    vocal.restSeconds = 2.0;
    WetRig rig (wetOnly());
    rig.run (vocal.render (kRate, 6.0));

    // No wet while the first phrase is sung.
    EXPECT_LT (rig.rms (0.2, 1.9), 1.0e-4);

    // A throw fires in the rest after the hold, and rings into it.
    const size_t fired = rig.firstSampleIn (DetectorState::Throwing);
    ASSERT_LT (fired, rig.states.size());
    const double firedSeconds = (double) fired / kRate;
    EXPECT_GT (firedSeconds, 2.0 + 0.15);
    EXPECT_LT (firedSeconds, 2.0 + 0.15 + 0.1);
    EXPECT_GT (rig.rms (firedSeconds + 0.3, firedSeconds + 1.2), 20.0 * std::max (rig.rms (0.2, 1.9), 1.0e-6));

    // The next phrase starts at 4 s: the throw is pushed down under it, compared with the same
    // throw left unducked.
    auto unducked = wetOnly();
    unducked.duck = 0.0f;
    WetRig reference (unducked);
    reference.run (vocal.render (kRate, 6.0));
    EXPECT_NEAR (rig.rms (3.0, 3.9), reference.rms (3.0, 3.9), 0.05 * reference.rms (3.0, 3.9));
    EXPECT_LT (rig.rms (4.5, 5.5), 0.5 * reference.rms (4.5, 5.5));
    const auto under = (size_t) (5.0 * kRate);
    EXPECT_LT (rig.throwGates[under], 0.6f * reference.throwGates[under]);

    for (size_t i = 0; i < rig.outLeft.size(); ++i)
        ASSERT_TRUE (std::isfinite (rig.outLeft[i]) && std::abs (rig.outLeft[i]) <= 1.0f);
}

TEST (WetChain, EchoesArriveAtTheSyncedDelayTime)
{
    // Repeats only, no character modulation or wobble: the first echo of a short burst lands at
    // 1/8. at 120 BPM (375 ms) plus the character stage's fixed 24 ms.
    auto settings = wetOnly();
    settings.routing = 0.0f;       // "Delay"
    settings.escape = 0.0f;
    settings.charAmount = 0.0f;
    settings.attack = 1.0f;
    settings.hold = 10.0f;
    settings.tail = 100.0f;
    settings.feedback = 50.0f;
    WetRig rig (settings);
    rig.run (burstThenSilence (0.05, 1.5));

    // Energy-weighted arrival time of the first echo, searched between 300 and 600 ms.
    double weighted = 0.0, total = 0.0;
    for (size_t i = (size_t) (0.3 * kRate); i < (size_t) (0.6 * kRate); ++i)
    {
        const double energy = (double) rig.outLeft[i] * rig.outLeft[i];
        weighted += energy * (double) i;
        total += energy;
    }
    ASSERT_GT (total, 0.0);
    const double centreSeconds = weighted / total / kRate;
    EXPECT_NEAR (centreSeconds, 0.375 + 0.024 + 0.025, 0.01);   // the burst's own centre is at 25 ms

    // The second echo follows one delay time later.
    EXPECT_GT (rig.rms (0.75 + 0.024, 0.80 + 0.024), 10.0 * rig.rms (0.6, 0.7));
}

TEST (WetChain, PlateTailRingsAfterTheThrowAndDecays)
{
    auto settings = wetOnly();
    settings.routing = 1.0f;   // "Reverb": the plate alone, fed from the voice
    settings.verbConfirm = 0.0f;
    settings.hold = 10.0f;
    WetRig rig (settings);
    rig.run (burstThenSilence (0.3, 4.0));

    const double early = rig.rms (0.5, 1.0);
    const double late = rig.rms (3.0, 3.5);
    EXPECT_GT (early, 1.0e-3);
    EXPECT_LT (late, 0.5 * early);
    EXPECT_NE (rig.outLeft[(size_t) (0.8 * kRate)], rig.outRight[(size_t) (0.8 * kRate)]);
}

TEST (WetChain, RoutingSetsSectionLevelsAndSends)
{
    struct Case { float routing; float delayGain; float verbGain; float delaySend; float voiceSend; };
    // delayMix 100, verbMix 65, Escape 40 %
    const Case cases[] = {
        { 0.0f, 1.0f * (0.85f + 0.15f * 0.4f), 0.0f, 0.0f, 0.0f },
        { 1.0f, 0.0f, 0.65f * (1.15f + 0.85f * 0.4f) * 2.5f, 0.0f, 0.85f },
        { 2.0f, 1.0f * (0.85f + 0.15f * 0.4f), 0.65f * (1.15f + 0.85f * 0.4f), 0.45f, 0.40f },
    };

    for (const auto& c : cases)
    {
        ThrowSettings settings;
        settings.routing = c.routing;
        WetRig rig (settings);
        rig.run (std::vector<float> (2400, 0.0f));
        const auto& targets = rig.engine.getWetChain().getSectionTargets();
        EXPECT_FLOAT_EQ (targets[WetChain::delayGainIndex], c.delayGain) << c.routing;
        EXPECT_FLOAT_EQ (targets[WetChain::verbGainIndex], c.verbGain) << c.routing;
        EXPECT_FLOAT_EQ (targets[WetChain::delaySendIndex], c.delaySend) << c.routing;
        EXPECT_FLOAT_EQ (targets[WetChain::voiceSendIndex], c.voiceSend) << c.routing;
        // 50 ms is five time constants of the 10 ms smoothing.
        EXPECT_NEAR (rig.engine.getWetChain().getSectionGains()[WetChain::verbGainIndex], c.verbGain, 0.01f * std::max (1.0f, c.verbGain));
    }
}

TEST (WetChain, SectionGainsLongAtRestFollowANewRouting)
{
    // Half a second of "Delay" in 480-sample blocks brings every section gain to rest; then
    // "Delay > Verb" sends to the reverb, and the gains move from its first block on.
    ThrowSettings settings;
    settings.routing = 0.0f;
    ThrowEngine engine;
    engine.prepare (kRate, 480);
    std::vector<float> left (480), right (480);
    auto runBlock = [&]
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        float* channels[] = { left.data(), right.data() };
        engine.process (channels, 2, 2, 480, settings);
    };
    for (int block = 0; block < 50; ++block)
        runBlock();
    const auto& gains = engine.getWetChain().getSectionGains();
    EXPECT_EQ (gains[WetChain::delaySendIndex], 0.0f);

    settings.routing = 2.0f;
    runBlock();
    // One 10 ms time constant: 1 - 1/e of the way to the 0.45 send
    EXPECT_NEAR (gains[WetChain::delaySendIndex], 0.45f * (1.0f - static_cast<float> (std::exp (-1.0))), 0.01f);
    for (int block = 0; block < 10; ++block)
        runBlock();
    EXPECT_NEAR (gains[WetChain::delaySendIndex], 0.45f, 1.0e-4f);
    EXPECT_NEAR (gains[WetChain::voiceSendIndex], 0.40f, 1.0e-4f);
}

TEST (WetChain, DubRegenerationOnlyPastSeventyTwoPercent)
{
    struct Case { float feedback; float routing; bool on; };
    const Case cases[] = { { 40.0f, 2.0f, false }, { 72.0f, 2.0f, false }, { 72.5f, 0.0f, true }, { 95.0f, 2.0f, true }, { 95.0f, 1.0f, false } };

    for (const auto& c : cases)
    {
        ThrowSettings settings;
        settings.feedback = c.feedback;
        settings.routing = c.routing;
        WetRig rig (settings);
        rig.run (std::vector<float> (512, 0.0f));
        const float dub = rig.engine.getWetChain().getDubAmount();
        if (c.on)
        {
            // (f - 0.72) x 1.6 at a full feedback scale, never past 0.97 - effective feedback
            const float effective = std::min (0.9f * c.feedback / 100.0f + 0.12f * 0.4f, 0.9f);
            EXPECT_NEAR (dub, std::min ((c.feedback / 100.0f - 0.72f) * 1.6f, 0.97f - effective), 1.0e-4f) << c.feedback;
        }
        else
        {
            EXPECT_EQ (dub, 0.0f) << c.feedback << " " << c.routing;
        }
    }
}

TEST (WetChain, PingPongResyncsOnEveryThrow)
{
    auto settings = wetOnly();
    settings.delayMotion = 1.0f;   // "Ping Pong"
    settings.delaySync = 9.0f;     // "Free"
    settings.delayMs = 500.0f;
    settings.hold = 150.0f;
    WetRig rig (settings);

    const auto input = burstThenSilence (0.5, 2.0);
    for (size_t i = 0; i < input.size(); ++i)
    {
        rig.run ({ input[i] });
        if (rig.states.back() == DetectorState::Throwing)
        {
            // (0.15 + 0.045) x 48000 = 9360 samples of a 24000-sample period, plus this sample's step
            const auto& chain = rig.engine.getWetChain();
            EXPECT_NEAR (chain.getPingPongPhase(), 0.39f + 1.0f / 24000.0f, 1.0e-5f);
            EXPECT_EQ (chain.getPingPongSide(), 1);

            // 305 ms (14640 samples) later the side flips to the left; the float phase may drift
            // by a few samples over that distance.
            rig.run (std::vector<float> (14640 - 24, 0.0f));
            EXPECT_EQ (rig.engine.getWetChain().getPingPongSide(), 1);
            rig.run (std::vector<float> (48, 0.0f));
            EXPECT_EQ (rig.engine.getWetChain().getPingPongSide(), 0);
            return;
        }
    }
    FAIL() << "no throw fired";
}

TEST (WetChain, DelayWidthNarrowsToMonoAndDelaysTheRightSideAbove100)
{
    // At Escape 40 the clean delay's channels drift apart and 0 % must fold them to mono; at
    // Escape 0 they are identical, so at 150 % the right one is the left one 8 ms later.
    struct Case { float width; float escape; };
    for (const auto& c : { Case { 0.0f, 40.0f }, Case { 150.0f, 0.0f } })
    {
        const float width = c.width;
        auto settings = wetOnly();
        settings.escape = c.escape;
        settings.delayWidth = width;
        WetRig rig (settings);
        rig.run (burstThenSilence (0.05, 1.0));

        const size_t lag = width > 100.0f ? (size_t) (0.008 * kRate) : 0;
        double difference = 0.0, energy = 0.0;
        for (size_t i = (size_t) (0.35 * kRate); i < (size_t) (0.6 * kRate); ++i)
        {
            difference += std::abs (rig.delayPairs[i].right - rig.delayPairs[i - lag].left);
            energy += std::abs (rig.delayPairs[i].left);
        }
        ASSERT_GT (energy, 1.0) << width;
        EXPECT_LT (difference / energy, 0.02) << width;
    }
}
