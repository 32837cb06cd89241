#include "dsp/delay/TapeEcho.h"

#include "tests/MachineTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace MachineTestKit;

namespace
{
constexpr int reelEcho = 1;

/** Coefficient of a one-pole at corner f, computed here from the formula rather than taken from the unit. */
float cornerCoef (double frequency)
{
    return (float) (1.0 - std::exp (-twoPi * frequency / sampleRate));
}

/** A prepared Reel Echo fed the array the rack sends type 1. */
class TapeEchoTest : public testing::Test
{
protected:
    void SetUp() override { echo.prepare (sampleRate); }

    void applyRack (float timeMs = 500.0f, float feedbackAmount = 0.28f)
    {
        apply (rackArray (reelEcho, timeMs, feedbackAmount));
    }

    void apply (const ParamArray& values) { echo.setParams (values.data()); }

    /** The rack's array with one named entry changed. */
    ParamArray rackWith (std::string_view name, float value, float timeMs = 500.0f, float feedbackAmount = 0.28f) const
    {
        return withEntry (rackArray (reelEcho, timeMs, feedbackAmount), reelEcho, name, value);
    }

    TapeEcho echo;
};
} // namespace

TEST_F (TapeEchoTest, RackSendsTheLayoutDefaultsWithUnityWidthFullMixAndNoDuck)
{
    const auto values = rackArray (reelEcho, 500.0f, 0.28f);
    const ParamArray expected { 500.0f, 0.28f, 0.55f, 0.35f, 0.2f, 0.5f, 0.0f, 1.0f, 0.0f, 0.0f };
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_FLOAT_EQ (values[i], expected[i]) << "entry " << i;
}

TEST_F (TapeEchoTest, DerivesThePartsFiguresFromTheRacksArray)
{
    applyRack (500.0f, 0.28f);

    EXPECT_FLOAT_EQ (echo.getDelaySamples(), 24000.0f);
    EXPECT_FLOAT_EQ (echo.getFeedback(), 0.28f);
    EXPECT_FLOAT_EQ (echo.getInputDrive(), 0.15f + 0.55f * 0.35f);
    EXPECT_FLOAT_EQ (echo.getLoopDrive(), 0.25f + 0.6f * 0.35f);
    EXPECT_FLOAT_EQ (echo.getHissLevel(), 0.00042f);
    EXPECT_NEAR (echo.getDropoutChance(), 0.0000049f, 1.0e-11f);

    // Loop low-pass at 11000 - 9400 x (0.7 x 0.45 + 0.45 x 0.35) = 6558.5 Hz, low cut at 95 Hz, tone split at 3.2 kHz.
    EXPECT_FLOAT_EQ (echo.getLoopLowPassCoef(), cornerCoef (6558.5));
    EXPECT_FLOAT_EQ (echo.getLoopLowCutCoef(), cornerCoef (95.0));
    EXPECT_FLOAT_EQ (echo.getToneSplitCoef(), cornerCoef (3200.0));

    // Movement 0.2: wow 0.7 ms, flutter 0.12 ms, drift 1 ms of head travel.
    EXPECT_NEAR (echo.getWowDepth(), 0.0007 * sampleRate, 1.0e-3);
    EXPECT_NEAR (echo.getFlutterDepth(), 0.00012 * sampleRate, 1.0e-3);
    EXPECT_NEAR (echo.getDriftDepth(), 0.001 * sampleRate, 1.0e-3);

    // Width 0.5: the heads sit 5 ms apart, 2.5 ms either side of the set time; cross-feed 0.15.
    EXPECT_NEAR (echo.getSpreadSamples(), 0.005 * sampleRate, 1.0e-3);
    EXPECT_FLOAT_EQ (echo.getCrossFeed(), 0.15f);
}

TEST_F (TapeEchoTest, CharacterZeroRemovesHissAndDropoutsButKeepsTheInputDrive)
{
    apply (rackWith ("Character", 0.0f));

    EXPECT_EQ (echo.getHissLevel(), 0.0f);
    EXPECT_EQ (echo.getDropoutChance(), 0.0f);
    EXPECT_FLOAT_EQ (echo.getInputDrive(), 0.15f);
    EXPECT_FLOAT_EQ (echo.getLoopDrive(), 0.25f);
}

TEST_F (TapeEchoTest, ClampsEveryEntryOfAnyArray)
{
    echo.setParams (ParamArray { 0.01f, 2.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 7.0f, 7.0f }.data());
    EXPECT_FLOAT_EQ (echo.getDelaySamples(), 2.0f);                    // below 2 samples is held at 2
    EXPECT_FLOAT_EQ (echo.getFeedback(), 0.95f);
    EXPECT_FLOAT_EQ (echo.getHissLevel(), 0.0012f);                    // Character 1
    EXPECT_NEAR (echo.getWowDepth(), 0.0035 * sampleRate, 1.0e-2);      // Movement 1
    EXPECT_NEAR (echo.getSpreadSamples(), 0.01 * sampleRate, 1.0e-2);   // Width 1
    EXPECT_FLOAT_EQ (echo.getLoopLowPassCoef(), cornerCoef (11000.0 - 9400.0 * 0.45));   // Tone 1

    echo.setParams (ParamArray { 60000.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, 0.0f, 0.0f }.data());
    EXPECT_FLOAT_EQ (echo.getDelaySamples(), (float) (echo.getLineSize() - 4));
    EXPECT_EQ (echo.getFeedback(), 0.0f);
    EXPECT_EQ (echo.getHissLevel(), 0.0f);
    EXPECT_EQ (echo.getCrossFeed(), 0.0f);
    EXPECT_FLOAT_EQ (echo.getLoopLowPassCoef(), cornerCoef (11000.0 - 9400.0 * 0.7));   // Tone 0

    const float nan = std::numeric_limits<float>::quiet_NaN();
    echo.setParams (ParamArray { nan, nan, nan, nan, nan, nan, nan, nan, nan, nan }.data());
    EXPECT_FLOAT_EQ (echo.getDelaySamples(), 2.0f);
    EXPECT_EQ (echo.getFeedback(), 0.0f);
    EXPECT_EQ (echo.getHissLevel(), 0.0f);
}

TEST_F (TapeEchoTest, RackFeedbackReachesTheLoopUnchangedUpToItsMaximum)
{
    applyRack (500.0f, rackMaxFeedback);
    EXPECT_FLOAT_EQ (echo.getFeedback(), 0.9f);
}

TEST_F (TapeEchoTest, HeadOneArrivesAtTheTimeEntryShiftedByHalfTheSpreadAndHeadTwoAtHalfOfIt)
{
    // Movement 0 holds the heads still, so each echo lands on an exact sample.
    apply (rackWith ("Movement", 0.0f, 250.0f, 0.0f));
    const auto out = runMono (echo, impulse (samplesOf (0.4), 0.1f));

    const size_t time = 12000, halfSpread = 120;    // 250 ms and 2.5 ms at 48 kHz
    EXPECT_EQ (peakIndex (out.left, time - 400, time + 400), time + halfSpread);
    EXPECT_EQ (peakIndex (out.right, time - 400, time + 400), time - halfSpread);
    EXPECT_EQ (peakIndex (out.left, time / 2 - 400, time / 2 + 400), time / 2 + halfSpread);
    EXPECT_EQ (peakIndex (out.right, time / 2 - 400, time / 2 + 400), time / 2 - halfSpread);

    // Head 2 plays at 0.55 of head 1 (the hiss bed is far below the echo).
    const float head1 = out.left[time + halfSpread];
    const float head2 = out.left[time / 2 + halfSpread];
    EXPECT_NEAR (head2 / head1, 0.55f, 0.02f);

    // Before head 2 there is nothing but hiss.
    EXPECT_LE (peakLevel (out.left, 0, time / 2 + halfSpread - 1), echo.getHissLevel());
}

TEST_F (TapeEchoTest, WithTheRacksMovementTheEchoStaysWithinTheModulationDepth)
{
    applyRack (500.0f, 0.0f);
    const auto out = runMono (echo, impulse (samplesOf (0.7), 0.1f));

    const double maxMod = echo.getWowDepth() + echo.getFlutterDepth() + echo.getDriftDepth();
    const double time = 24000.0, halfSpread = 120.0;
    const auto window = (size_t) (maxMod + 300.0);

    const auto left = (double) peakIndex (out.left, (size_t) time - window, (size_t) time + window);
    const auto right = (double) peakIndex (out.right, (size_t) time - window, (size_t) time + window);
    EXPECT_NEAR (left, time + halfSpread, maxMod + 1.0);
    EXPECT_NEAR (right, time - halfSpread, maxMod + 1.0);
    EXPECT_NEAR (left - right, 2.0 * halfSpread, 1.0);    // both heads ride the same transport
}

TEST_F (TapeEchoTest, SilenceGivesOnlyTheHissBedAtItsLevel)
{
    applyRack();
    const auto out = runSilence (echo, samplesOf (1.0));

    // Uniform noise of peak hissLevel, scaled by the dropout gain (at most 1) and a tanh.
    const float hiss = echo.getHissLevel();
    EXPECT_LE (peakLevel (out.left, 0, out.left.size()), hiss);
    EXPECT_LE (peakLevel (out.right, 0, out.right.size()), hiss);
    EXPECT_GT (peakLevel (out.left, 0, out.left.size()), 0.9f * hiss);
    EXPECT_NEAR (rmsLevel (out.left, 0, out.left.size()), hiss / std::sqrt (3.0), 0.05 * hiss);
    EXPECT_NEAR (rmsLevel (out.right, 0, out.right.size()), hiss / std::sqrt (3.0), 0.05 * hiss);
    EXPECT_NE (out.left, out.right);    // the channels hiss independently
}

TEST_F (TapeEchoTest, SilenceAfterResetIsExactlySilentWithoutCharacter)
{
    apply (rackWith ("Character", 0.0f, 300.0f, rackMaxFeedback));
    runMono (echo, NoiseSource().block (samplesOf (1.0)));
    echo.reset();

    const auto out = runSilence (echo, samplesOf (3.5));    // past the longest head
    EXPECT_EQ (peakLevel (out.left, 0, out.left.size()), 0.0f);
    EXPECT_EQ (peakLevel (out.right, 0, out.right.size()), 0.0f);
}

class TapeEchoResetTest : public TapeEchoTest, public testing::WithParamInterface<float> {};

TEST_P (TapeEchoResetTest, HissDropoutsAndEchoesRepeatExactlyAfterAReset)
{
    apply (rackWith ("Character", GetParam(), 200.0f, 0.5f));

    // Half a second of noise, then silence: echoes, hiss and (at higher Character) dropouts.
    auto input = NoiseSource (777u).block (samplesOf (0.5));
    input.resize (samplesOf (2.0), 0.0f);

    const auto first = runMono (echo, input);
    runMono (echo, NoiseSource (4242u).block (samplesOf (1.3)));    // leave every state somewhere else
    echo.reset();
    const auto second = runMono (echo, input);

    EXPECT_EQ (first.left, second.left);
    EXPECT_EQ (first.right, second.right);
}

INSTANTIATE_TEST_SUITE_P (Character, TapeEchoResetTest, testing::Values (0.35f, 1.0f));

TEST_F (TapeEchoTest, StaysBoundedForAMinuteOfFullScaleNoiseAtTheRacksMaximumFeedback)
{
    applyRack (350.0f, rackMaxFeedback);
    const auto run = runFullScaleNoise (echo, 60.0);

    EXPECT_TRUE (run.allFinite);
    EXPECT_LE (run.largest, 1.0f);           // the width stage ends in a tanh
    EXPECT_GT (run.lastSecondRms, 0.05);     // still echoing, not silenced

    // The loop gain stays below 1: ten seconds after the input stops, only the hiss bed is left.
    const auto tail = runSilence (echo, samplesOf (10.0));
    const auto lastSecond = tail.left.size() - samplesOf (1.0);
    EXPECT_LE (rmsLevel (tail.left, lastSecond, tail.left.size()), 1.2 * echo.getHissLevel() / std::sqrt (3.0));
}

TEST_F (TapeEchoTest, FullDuckSilencesTheWetOutputUntilTheLevelFallsBelowAThird)
{
    apply (rackWith ("Duck", 1.0f, 20.0f, 0.5f));

    const auto loud = runMono (echo, constant (samplesOf (0.2), 1.0f));
    EXPECT_EQ (peakLevel (loud.left, 0, loud.left.size()), 0.0f);
    EXPECT_EQ (peakLevel (loud.right, 0, loud.right.size()), 0.0f);

    // The follower falls by 0.9995 per sample: 1/3 is passed after 2197 samples.
    const auto after = runSilence (echo, 3000);
    EXPECT_EQ (peakLevel (after.left, 0, 2190), 0.0f);
    EXPECT_GT (peakLevel (after.left, 2200, 3000), 0.0f);
}
