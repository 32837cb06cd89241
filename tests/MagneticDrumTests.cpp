#include "dsp/delay/MagneticDrum.h"

#include "tests/MachineTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace MachineTestKit;

namespace
{
constexpr int magneticDrum = 3;

/** Coefficient of a one-pole at corner f, computed here from the formula rather than taken from the unit. */
float cornerCoef (double frequency)
{
    return (float) (1.0 - std::exp (-twoPi * frequency / sampleRate));
}

/** A prepared Magnetic Drum fed the array the rack sends type 3 (by default at 500 ms, feedback 0.32). */
class MagneticDrumTest : public RackSentMachineTest<MagneticDrum>
{
protected:
    MagneticDrumTest() : RackSentMachineTest (magneticDrum, 500.0f, 0.32f) {}

    MagneticDrum& drum = machine;
};
} // namespace

TEST_F (MagneticDrumTest, RackSendsTheLayoutDefaultsWithUnityWidthFullMixAndNoDuck)
{
    const auto values = rackArray (magneticDrum, 500.0f, 0.32f);
    const ParamArray expected { 500.0f, 0.32f, 0.5f, 0.4f, 0.25f, 0.5f, 0.0f, 1.0f, 0.0f, 0.0f };
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_FLOAT_EQ (values[i], expected[i]) << "entry " << i;
}

TEST_F (MagneticDrumTest, DerivesThePartsFiguresFromTheRacksArray)
{
    applyRack (500.0f, 0.32f);

    EXPECT_FLOAT_EQ (drum.getDelaySamples(), 24000.0f);
    EXPECT_FLOAT_EQ (drum.getFeedback(), 0.32f);
    EXPECT_FLOAT_EQ (drum.getInputDrive(), 0.1f + 0.45f * 0.4f);
    EXPECT_FLOAT_EQ (drum.getLoopDrive(), 0.2f + 0.55f * 0.4f);

    // Loop low-pass at 9000 - 7600 x (0.325 + 0.16) = 5314 Hz, low cut at 110 Hz, tone split at 3 kHz.
    EXPECT_FLOAT_EQ (drum.getLoopLowPassCoef(), cornerCoef (5314.0));
    EXPECT_FLOAT_EQ (drum.getLoopLowCutCoef(), cornerCoef (110.0));
    EXPECT_FLOAT_EQ (drum.getToneSplitCoef(), cornerCoef (3000.0));

    EXPECT_FLOAT_EQ (drum.getDiffuserGain(), 0.572f);
    EXPECT_FLOAT_EQ (drum.getSmear(), 0.38f + 0.25f * 0.32f);
    EXPECT_FLOAT_EQ (drum.getHumLevel(), 0.00028f);
    EXPECT_FLOAT_EQ (drum.getPanDepth(), 0.15f);
    EXPECT_NEAR (drum.getWowDepth(), 0.001125 * sampleRate, 1.0e-3);
    EXPECT_NEAR (drum.getSpreadSamples(), 0.006 * sampleRate, 1.0e-3);     // 3 ms either side of the set time
    EXPECT_FLOAT_EQ (drum.getCrossFeed(), 0.14f);

    // The diffusers: 5.6 ms and 9.3 ms.
    EXPECT_EQ (drum.getShortDiffuserLength(), 268);
    EXPECT_EQ (drum.getLongDiffuserLength(), 446);
}

struct SmearCase
{
    float feedback;
    float smear;
};

class MagneticDrumSmearTest : public MagneticDrumTest, public testing::WithParamInterface<SmearCase> {};

TEST_P (MagneticDrumSmearTest, FeedbackRaisesTheSmear)
{
    applyRack (500.0f, GetParam().feedback);
    EXPECT_FLOAT_EQ (drum.getSmear(), GetParam().smear);
}

// 0.38 + 0.25 x feedback at the rack's Character; the rack's most, 0.9, gives 0.605.
INSTANTIATE_TEST_SUITE_P (Table, MagneticDrumSmearTest,
                          testing::Values (SmearCase { 0.0f, 0.38f }, SmearCase { 0.32f, 0.46f },
                                           SmearCase { 0.9f, 0.605f }));

TEST_F (MagneticDrumTest, CharacterZeroRemovesTheHumButKeepsTheDiffusers)
{
    apply (rackWith ("Character", 0.0f, 500.0f, 0.0f));
    EXPECT_EQ (drum.getHumLevel(), 0.0f);
    EXPECT_FLOAT_EQ (drum.getDiffuserGain(), 0.5f);
    EXPECT_FLOAT_EQ (drum.getSmear(), 0.2f);
    EXPECT_FLOAT_EQ (drum.getInputDrive(), 0.1f);
}

TEST_F (MagneticDrumTest, ClampsEveryEntryOfAnyArray)
{
    drum.setParams (ParamArray { 0.01f, 2.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 7.0f, 7.0f }.data());
    EXPECT_FLOAT_EQ (drum.getDelaySamples(), 2.0f);
    EXPECT_FLOAT_EQ (drum.getFeedback(), 0.95f);
    EXPECT_FLOAT_EQ (drum.getHumLevel(), 0.0007f);
    EXPECT_FLOAT_EQ (drum.getSmear(), 0.2f + 0.45f + 0.25f * 0.95f);
    EXPECT_FLOAT_EQ (drum.getPanDepth(), 0.3f);
    EXPECT_FLOAT_EQ (drum.getLoopLowPassCoef(), cornerCoef (9000.0 - 7600.0 * 0.4));   // Tone 1

    drum.setParams (ParamArray { 60000.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, 0.0f, 0.0f }.data());
    EXPECT_FLOAT_EQ (drum.getDelaySamples(), (float) (drum.getLineSize() - 4));
    EXPECT_EQ (drum.getFeedback(), 0.0f);
    EXPECT_EQ (drum.getPanDepth(), 0.0f);
    EXPECT_FLOAT_EQ (drum.getLoopLowPassCoef(), cornerCoef (9000.0 - 7600.0 * 0.65));  // Tone 0

    const float nan = std::numeric_limits<float>::quiet_NaN();
    drum.setParams (ParamArray { nan, nan, nan, nan, nan, nan, nan, nan, nan, nan }.data());
    EXPECT_FLOAT_EQ (drum.getDelaySamples(), 2.0f);
    EXPECT_EQ (drum.getFeedback(), 0.0f);
    EXPECT_EQ (drum.getHumLevel(), 0.0f);
}

TEST_F (MagneticDrumTest, ThreeHeadsArriveAtTheirStaggeredTimesShiftedByHalfTheSpread)
{
    // Movement 0 holds the heads still, so each echo lands on an exact sample.
    apply (rackWith ("Movement", 0.0f, 200.0f, 0.0f));
    const auto out = runMono (drum, impulse (samplesOf (0.3), 0.1f));

    const int time = 9600, halfSpread = 144;     // 200 ms and 3 ms at 48 kHz
    const int head1 = time, head2 = time * 3 / 4 + 13, head3 = time / 2 - 7;
    const auto peakNear = [] (const std::vector<float>& signal, int at)
    {
        return (int) peakIndex (signal, (size_t) (at - 300), (size_t) (at + 300));
    };

    EXPECT_EQ (peakNear (out.left, head1 + halfSpread), head1 + halfSpread);
    EXPECT_EQ (peakNear (out.left, head2 + halfSpread), head2 + halfSpread);
    EXPECT_EQ (peakNear (out.left, head3 + halfSpread), head3 + halfSpread);
    EXPECT_EQ (peakNear (out.right, head1 - halfSpread), head1 - halfSpread);
    EXPECT_EQ (peakNear (out.right, head2 - halfSpread), head2 - halfSpread);
    EXPECT_EQ (peakNear (out.right, head3 - halfSpread), head3 - halfSpread);

    // Head levels 1, 0.65 and 0.45 (the slow auto-pan and the hum move them by a few percent).
    const float level1 = out.left[(size_t) (head1 + halfSpread)];
    EXPECT_NEAR (out.left[(size_t) (head2 + halfSpread)] / level1, 0.65f, 0.03f);
    EXPECT_NEAR (out.left[(size_t) (head3 + halfSpread)] / level1, 0.45f, 0.03f);

    // Before head 3 there is only the hum, the auto-pan and the tanh keeping it near its level.
    EXPECT_LE (peakLevel (out.left, 0, (size_t) (head3 + halfSpread - 1)), 1.2f * drum.getHumLevel());
}

TEST_F (MagneticDrumTest, WithTheRacksMovementTheEchoStaysWithinTheWowDepth)
{
    applyRack (500.0f, 0.0f);
    const auto out = runMono (drum, impulse (samplesOf (0.7), 0.1f));

    const double wow = drum.getWowDepth();
    const double time = 24000.0, halfSpread = 144.0;
    const auto window = (size_t) (wow + 300.0);

    const auto left = (double) peakIndex (out.left, (size_t) time - window, (size_t) time + window);
    const auto right = (double) peakIndex (out.right, (size_t) time - window, (size_t) time + window);
    EXPECT_NEAR (left, time + halfSpread, wow + 1.0);
    EXPECT_NEAR (right, time - halfSpread, wow + 1.0);
    EXPECT_NEAR (left - right, 2.0 * halfSpread, 1.0);
}

TEST_F (MagneticDrumTest, SilenceGivesOnlyTheSixtyHertzHumAtItsLevel)
{
    applyRack();
    const auto out = runSilence (drum, samplesOf (1.0));

    // The hum level, moved at most 15 % by the auto-pan (depth 0.15) over its 0.15 Hz cycle.
    const float hum = drum.getHumLevel();
    for (const auto* channel : { &out.left, &out.right })
    {
        const float peak = peakLevel (*channel, 0, channel->size());
        EXPECT_LE (peak, 1.15f * hum);
        EXPECT_GE (peak, 0.95f * hum);
        EXPECT_NEAR (zeroCrossings (*channel, 0, channel->size()), 120, 2);    // 60 Hz for one second
    }
}

TEST_F (MagneticDrumTest, SilenceAfterResetIsExactlySilentWithoutCharacter)
{
    apply (rackWith ("Character", 0.0f, 300.0f, rackMaxFeedback));
    runMono (drum, NoiseSource().block (samplesOf (1.0)));
    drum.reset();

    const auto out = runSilence (drum, samplesOf (3.5));
    EXPECT_EQ (peakLevel (out.left, 0, out.left.size()), 0.0f);
    EXPECT_EQ (peakLevel (out.right, 0, out.right.size()), 0.0f);
}

TEST_F (MagneticDrumTest, HumAndEchoesRepeatExactlyAfterAReset)
{
    applyRack (200.0f, 0.6f);

    auto input = NoiseSource (777u).block (samplesOf (0.5));
    input.resize (samplesOf (2.0), 0.0f);

    const auto first = runMono (drum, input);
    runMono (drum, NoiseSource (4242u).block (samplesOf (1.3)));
    drum.reset();
    const auto second = runMono (drum, input);

    EXPECT_EQ (first.left, second.left);
    EXPECT_EQ (first.right, second.right);
}

TEST_F (MagneticDrumTest, StaysBoundedForAMinuteOfFullScaleNoiseAtTheRacksMaximumFeedback)
{
    applyRack (500.0f, rackMaxFeedback);
    const auto run = runFullScaleNoise (drum, 60.0);

    EXPECT_TRUE (run.allFinite);
    EXPECT_LE (run.largest, 1.0f);           // the width stage ends in a tanh
    EXPECT_GT (run.lastSecondRms, 0.05);

    // Every pass ends in a tanh and the small-signal loop gain stays below 1: the repeats die away.
    const auto tail = runSilence (drum, samplesOf (20.0));
    const auto lastSecond = tail.left.size() - samplesOf (1.0);
    const double tailRms = rmsLevel (tail.left, lastSecond, tail.left.size());
    EXPECT_LT (tailRms, 0.1 * run.lastSecondRms);
}
