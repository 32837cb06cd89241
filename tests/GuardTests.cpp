#include "dsp/throw/ThrowEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

/** An engine at the stock settings with the dry path at unity, fed a steady tone. */
struct GuardRig
{
    GuardRig()
    {
        settings.autoThresh = 0.0f;
        engine.prepare (kRate, 512);
    }

    /** Processes one block of `samples` tone samples (0 amplitude for silence); returns the output left channel. */
    std::vector<float> block (int samples, float level, const std::function<void (int)>& beforeSample = {})
    {
        std::vector<float> out;
        for (int i = 0; i < samples; ++i)
        {
            if (beforeSample)
                beforeSample (i);
            float left = tone (level), right = left;
            float* channels[] = { &left, &right };
            engine.process (channels, 2, 2, 1, settings);
            out.push_back (left);
        }
        return out;
    }

    /** A real block: all samples in one process() call, so the once-per-block flags apply. */
    std::vector<float> realBlock (int samples, float level)
    {
        std::vector<float> left (static_cast<size_t> (samples)), right;
        for (auto& sample : left)
            sample = tone (level);
        right = left;
        float* channels[] = { left.data(), right.data() };
        engine.process (channels, 2, 2, samples, settings);
        return left;
    }

    float tone (float level) { return level * (float) std::sin (6.283185307179586 * 330.0 * (double) (position++) / kRate); }

    ThrowSettings settings;
    ThrowEngine engine;
    long position = 0;
};
} // namespace

TEST (Guards, AModuleFaultIsSilencedClearedAndCountedOncePerBlock)
{
    struct Case { ThrowEngine::FaultPoint point; float value; const char* name; };
    const Case cases[] = {
        { ThrowEngine::FaultPoint::delayRack, kInfinity, "delay" },
        { ThrowEngine::FaultPoint::reverbRack, kNaN, "reverb" },
        { ThrowEngine::FaultPoint::glossHall, -kInfinity, "gloss" },
        { ThrowEngine::FaultPoint::finalWet, kNaN, "final wet" },
    };

    for (const auto& c : cases)
    {
        GuardRig rig;
        rig.settings.gloss = 50.0f;
        rig.block (24000, 0.3f);
        rig.block (24000, 0.0f);   // a throw rings

        // A module that fails on every sample of two blocks is counted once per block.
        const int before = rig.engine.getGuardCount();
        rig.engine.injectFault (c.point, c.value, -1);
        for (int b = 0; b < 2; ++b)
            for (float sample : rig.realBlock (512, 0.0f))
                ASSERT_TRUE (std::isfinite (sample)) << c.name;
        EXPECT_EQ (rig.engine.getGuardCount(), before + 2) << c.name;

        // Once it recovers nothing more is counted and the output stays finite.
        rig.engine.injectFault (c.point, 0.0f, 0);
        for (float sample : rig.realBlock (4800, 0.0f))
            ASSERT_TRUE (std::isfinite (sample)) << c.name;
        EXPECT_EQ (rig.engine.getGuardCount(), before + 2) << c.name;
    }
}

TEST (Guards, DelayFaultResetsTheRackWhileTheReverbRings)
{
    GuardRig rig;
    rig.settings.verbConfirm = 0.0f;
    rig.block (24000, 0.3f);
    rig.block (4800, 0.0f);
    const auto& chain = rig.engine.getWetChain();
    ASSERT_GT (std::abs (chain.getLastDelayPair().left), 0.0f);

    // One infinite sample: the rack is cleared, so the delay pair stays silent (nothing new enters
    // it during the rest), while the reverb keeps ringing.
    rig.engine.injectFault (ThrowEngine::FaultPoint::delayRack, kInfinity, 1);
    float delayPeak = 0.0f, reverbPeak = 0.0f;
    rig.block (512, 0.0f, [&] (int i) {
        if (i > 0)
        {
            delayPeak = std::max (delayPeak, std::abs (chain.getLastDelayPair().left));
            reverbPeak = std::max (reverbPeak, std::abs (chain.getLastReverbPair().left));
        }
    });
    EXPECT_LT (delayPeak, 1.0e-6f);
    EXPECT_GT (reverbPeak, 1.0e-4f);
}

TEST (Guards, TheDryPathIsUntouchedByAnyTrip)
{
    GuardRig rig;
    rig.settings.mix = 0.0f;   // dry only: the output is exactly the input after the fade-in
    rig.block (4800, 0.3f);
    rig.engine.injectFault (ThrowEngine::FaultPoint::finalWet, kInfinity, -1);
    const long start = rig.position;
    const auto out = rig.realBlock (512, 0.3f);
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR (out[i], 0.3f * (float) std::sin (6.283185307179586 * 330.0 * (double) (start + (long) i) / kRate), 1.0e-4f);
}

TEST (Guards, AFinalWetTripHoldsTheWetDownThroughTheLimiter)
{
    GuardRig rig;
    rig.block (4800, 0.3f);
    rig.engine.injectFault (ThrowEngine::FaultPoint::finalWet, kNaN, 1);
    rig.block (1, 0.3f);
    // The limiter envelope restarts from a million: the gain stays near 0 for over a second.
    EXPECT_LT (rig.engine.getLimiterGain(), 0.01f);
    EXPECT_EQ (rig.engine.getDetectorState(), DetectorState::Listening);
    rig.block (48000, 0.0f);
    EXPECT_LT (rig.engine.getLimiterGain(), 0.25f);
    rig.block (96000, 0.0f);
    EXPECT_GT (rig.engine.getLimiterGain(), 0.9f);
}

TEST (Guards, SlewTripsAtFortySixAndNotBefore)
{
    // Alternating +-3: each sample after the first jumps by 6 and adds 3 to the count.
    SlewGuard guard;
    guard.step ({ 3.0f, 3.0f });
    for (int jump = 1; jump <= 15; ++jump)
        EXPECT_FALSE (guard.step ({ jump % 2 ? -3.0f : 3.0f, 0.0f })) << jump;
    EXPECT_EQ (guard.getCount(), 45);
    EXPECT_TRUE (guard.step ({ 3.0f, 0.0f }));   // the 16th jump: 48

    // A calm sample takes one away.
    guard.reset();
    for (int jump = 0; jump < 10; ++jump)
        guard.step ({ jump % 2 ? -3.0f : 3.0f, 0.0f });
    const int count = guard.getCount();   // the last value was -3
    guard.step ({ 3.0f, 0.0f });          // a jump: +3
    guard.step ({ 3.0f, 0.0f });          // calm: -1
    EXPECT_EQ (guard.getCount(), count + 3 - 1);
}

TEST (Guards, OscillationTripsAtFortyOneJumpsInAWindow)
{
    for (int jumps : { 40, 41 })
    {
        OscillationGuard guard;
        guard.prepare (kRate);
        ASSERT_EQ (guard.getWindow(), 480);

        // Start at +0.7 (a small step from rest), then flip sign `jumps` times: jumps of 1.4.
        float value = 0.7f;
        bool tripped = guard.step ({ value, value });
        for (int i = 1; i < guard.getWindow(); ++i)
        {
            if (i <= jumps)
                value = -value;
            tripped = guard.step ({ value, value }) || tripped;
        }
        EXPECT_EQ (tripped, jumps >= 41) << jumps;
    }
}

TEST (Guards, TransportStopFadesClearsAndReopens)
{
    GuardRig rig;
    rig.settings.mix = 100.0f;
    rig.settings.verbConfirm = 0.0f;
    rig.block (24000, 0.3f);
    rig.block (9600, 0.0f);
    ASSERT_GT (rig.engine.getTransportGate(), 0.99f);

    rig.settings.isPlaying = false;
    std::vector<float> gate;
    bool cleared = false;
    const auto& chain = rig.engine.getWetChain();
    rig.block ((int) (3.5 * kRate), 0.0f, [&] (int) {
        gate.push_back (rig.engine.getTransportGate());
        if (! cleared && gate.back() < 0.002f)
            cleared = true;
    });

    // Falls with 60 ms: 1/e after 60 ms, below 0.002 after about 373 ms, when the tails are cleared.
    EXPECT_NEAR (gate[(size_t) (0.060 * kRate)], std::exp (-1.0f), 0.01f);
    EXPECT_TRUE (cleared);
    EXPECT_EQ (chain.getLastReverbPair().left, 0.0f) << "the reverb was cleared and nothing new entered it";
    // The window lasts 2.5 s, then the gate rises with 800 ms.
    EXPECT_LT (gate[(size_t) (2.49 * kRate)], 0.002f);
    EXPECT_NEAR (gate[(size_t) ((2.5 + 0.8) * kRate)], 1.0f - std::exp (-1.0f), 0.02f);
}

TEST (Guards, AThrowInsideTheStopWindowIsMuted)
{
    GuardRig rig;
    rig.settings.mix = 100.0f;
    rig.block (4800, 0.3f);
    rig.settings.isPlaying = false;
    rig.block (4800, 0.3f);           // stop, while the voice still sings
    const auto out = rig.block (48000, 0.0f);   // the phrase ends: a throw fires inside the window
    EXPECT_GT (rig.engine.getThrowsFired(), 0);
    float peak = 0.0f;
    for (size_t i = 9600; i < out.size(); ++i)
        peak = std::max (peak, std::abs (out[i]));
    EXPECT_LT (peak, 1.0e-3f);
}

TEST (Guards, NoPlayHeadIsNeverAStop)
{
    GuardRig rig;   // settings.isPlaying stays true, as the processor reports without a play head
    rig.block (48000, 0.3f);
    EXPECT_FLOAT_EQ (rig.engine.getTransportGate(), 1.0f);
}

TEST (ScopeFeed, TwoHundredPointsPerSecondOldestFirst)
{
    GuardRig rig;
    std::array<float, ThrowEngine::kScopePoints> levels {}, throws {};
    rig.engine.copyScopeHistory (levels, throws);
    for (float level : levels)
        EXPECT_EQ (level, 0.0f);

    // 1 s of silence, then 1 s of tone: 200 points each at 48 kHz.
    rig.realBlock (48000, 0.0f);
    rig.realBlock (48000, 0.5f);
    rig.engine.copyScopeHistory (levels, throws);
    const int newest = ThrowEngine::kScopePoints - 1;
    EXPECT_GT (levels[(size_t) newest], 0.4f);
    EXPECT_GT (levels[(size_t) (newest - 190)], 0.4f);
    EXPECT_EQ (levels[(size_t) (newest - 205)], 0.0f);
    EXPECT_EQ (levels[(size_t) (newest - 300)], 0.0f);

    // Published at the end of the block.
    EXPECT_EQ (rig.engine.getPublishedState(), (int) rig.engine.getDetectorState());
    EXPECT_FLOAT_EQ (rig.engine.getPublishedThreshold(), -32.0f);
}
