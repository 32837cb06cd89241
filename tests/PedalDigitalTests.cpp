#include "dsp/delay/PedalDigital.h"

#include "tests/MachineTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

using namespace MachineTestKit;

namespace
{
constexpr int digitalPedal = 2;

/** A prepared Digital Pedal fed the array the rack sends type 2 (by default at 350 ms, feedback 0.4). */
class PedalDigitalTest : public RackSentMachineTest<PedalDigital>
{
protected:
    PedalDigitalTest() : RackSentMachineTest (digitalPedal, 350.0f, 0.4f) {}

    PedalDigital& pedal = machine;
};

/** mu-law code (in steps of 1/levels) of an expanded value: ln(1 + 255 |z|) / ln 256 x levels. */
double muLawCode (float value, double levels)
{
    return std::log1p (255.0 * std::abs ((double) value)) / std::log (256.0) * levels;
}
} // namespace

TEST_F (PedalDigitalTest, RackSendsTheLayoutDefaultsWithMixBeforeDuck)
{
    const auto values = rackArray (digitalPedal, 350.0f, 0.4f);
    const ParamArray expected { 350.0f, 0.4f, 0.5f, 0.2f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f };
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_FLOAT_EQ (values[i], expected[i]) << "entry " << i;
}

TEST_F (PedalDigitalTest, DerivesThePartsFiguresFromTheRacksArray)
{
    applyRack (350.0f, 0.4f);

    EXPECT_FLOAT_EQ (pedal.getDelaySamples(), 16800.0f);
    EXPECT_FLOAT_EQ (pedal.getFeedback(), 0.4f);
    EXPECT_EQ (pedal.getBits(), 14);                        // Character 0.2
    EXPECT_FLOAT_EQ (pedal.getQuantLevels(), 8192.0f);      // 2^13 per polarity
    EXPECT_FLOAT_EQ (pedal.getQuantStep(), 1.0f / 8192.0f);
    EXPECT_FLOAT_EQ (pedal.getSmoothCoef(), (float) std::exp (-twoPi * 3000.0 / sampleRate));
    EXPECT_EQ (pedal.getLineSize(), (int) (2.5 * sampleRate) + 4);
}

struct BitsCase
{
    float character;
    int bits;
};

class PedalDigitalBitsTest : public PedalDigitalTest, public testing::WithParamInterface<BitsCase> {};

TEST_P (PedalDigitalBitsTest, CharacterSetsTheBitDepth)
{
    apply (rackWith ("Character", GetParam().character));
    EXPECT_EQ (pedal.getBits(), GetParam().bits);
    EXPECT_FLOAT_EQ (pedal.getQuantLevels(), std::ldexp (1.0f, GetParam().bits - 1));
}

// 16 - 10 x Character, halves away from zero (13.5 gives 14, 8.5 gives 9), Character clamped to 0..1.
INSTANTIATE_TEST_SUITE_P (Table, PedalDigitalBitsTest,
                          testing::Values (BitsCase { 0.0f, 16 }, BitsCase { 0.2f, 14 }, BitsCase { 0.25f, 14 },
                                           BitsCase { 0.5f, 11 }, BitsCase { 0.75f, 9 }, BitsCase { 1.0f, 6 },
                                           BitsCase { 3.0f, 6 }, BitsCase { -1.0f, 16 }));

TEST_F (PedalDigitalTest, ClampsEveryEntryOfAnyArray)
{
    pedal.setParams (ParamArray { 0.001f, 2.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 7.0f, 7.0f }.data());
    EXPECT_FLOAT_EQ (pedal.getDelaySamples(), 1.0f);     // below one sample is held at 1
    EXPECT_FLOAT_EQ (pedal.getFeedback(), 0.95f);
    EXPECT_EQ (pedal.getBits(), 6);

    pedal.setParams (ParamArray { 60000.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }.data());
    EXPECT_FLOAT_EQ (pedal.getDelaySamples(), (float) (pedal.getLineSize() - 4));
    EXPECT_EQ (pedal.getFeedback(), 0.0f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    pedal.setParams (ParamArray { nan, nan, nan, nan, nan, nan, nan, nan, nan, nan }.data());
    EXPECT_FLOAT_EQ (pedal.getDelaySamples(), 1.0f);
    EXPECT_EQ (pedal.getFeedback(), 0.0f);
    EXPECT_EQ (pedal.getBits(), 16);
}

TEST_F (PedalDigitalTest, TheEchoArrivesExactlyAtTheTimeEntryOnBothChannels)
{
    applyRack (350.0f, 0.0f);
    const auto out = runMono (pedal, impulse (samplesOf (0.5), 0.5f));

    EXPECT_EQ (peakLevel (out.left, 0, 16800), 0.0f);
    EXPECT_EQ (peakIndex (out.left, 0, out.left.size()), 16800u);
    EXPECT_GT (std::abs (out.left[16800]), 0.4f);
    EXPECT_EQ (out.left, out.right);     // the rack's mono send makes the pedal mono
}

TEST_F (PedalDigitalTest, ADelayBelowOneSampleIsHeldAtOneSample)
{
    // The rack never sends less than 1 ms; any other array may.
    apply (withEntry (rackWith ("Character", 0.0f, 20.0f, 0.0f), digitalPedal, "Time", 0.001f));
    const auto out = runMono (pedal, impulse (64, 0.5f));

    EXPECT_EQ (out.left[0], 0.0f);
    EXPECT_EQ (peakIndex (out.left, 0, out.left.size()), 1u);
}

TEST_F (PedalDigitalTest, WithoutCharacterASteadyLevelRepeatsUnchanged)
{
    // Character 0: no quantiser; the smoothing and the tilt have unity gain at DC.
    apply (rackWith ("Character", 0.0f, 20.0f, 0.0f));
    const auto out = runMono (pedal, constant (samplesOf (0.1), 0.5f));
    EXPECT_NEAR (out.left.back(), 0.5f, 1.0e-6f);
}

TEST_F (PedalDigitalTest, LevelsBeyondFullScaleAreClippedBeforeTheQuantiser)
{
    apply (rackWith ("Character", 1.0f, 20.0f, 0.0f));
    const auto out = runMono (pedal, constant (samplesOf (0.1), 2.0f));
    EXPECT_NEAR (out.left.back(), 1.0f, 1.0e-5f);

    const auto negative = runMono (pedal, constant (samplesOf (0.1), -3.0f));
    EXPECT_NEAR (negative.left.back(), -1.0f, 1.0e-5f);
}

TEST_F (PedalDigitalTest, CharacterOneGivesSixBitMuLawSteps)
{
    apply (rackWith ("Character", 1.0f, 20.0f, 0.0f));

    // A slow full-scale sine sweeps every code.
    std::vector<float> input (samplesOf (0.5));
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.99f * (float) std::sin (twoPi * 5.0 * (double) i / sampleRate);
    const auto out = runMono (pedal, input);

    // Every output sits on a code k / 32 of the mu-law curve, and there are at most 2 x 32 + 1 of them.
    std::set<float> distinct;
    for (const float value : out.left)
    {
        const double code = muLawCode (value, 32.0);
        EXPECT_NEAR (code, std::round (code), 1.0e-3) << "output " << value;
        distinct.insert (value);
    }
    EXPECT_LE (distinct.size(), 65u);
    EXPECT_GE (distinct.size(), 60u);

    // Small signals keep their detail: the first step above zero is far finer than the last below full scale.
    const double firstStep = std::expm1 (std::log (256.0) / 32.0) / 255.0;
    const double lastStep = 1.0 - std::expm1 (std::log (256.0) * 31.0 / 32.0) / 255.0;
    EXPECT_TRUE (distinct.count (0.0f) == 1 || distinct.count (-0.0f) == 1);
    EXPECT_LT (firstStep * 100.0, lastStep);
}

TEST_F (PedalDigitalTest, SilenceAfterResetIsExactlySilent)
{
    apply (rackWith ("Mod", 1.0f, 300.0f, rackMaxFeedback));
    runMono (pedal, NoiseSource().block (samplesOf (1.0)));
    pedal.reset();

    const auto out = runSilence (pedal, samplesOf (3.0));
    EXPECT_EQ (peakLevel (out.left, 0, out.left.size()), 0.0f);
    EXPECT_EQ (peakLevel (out.right, 0, out.right.size()), 0.0f);
}

TEST_F (PedalDigitalTest, EchoesAndModulationRepeatExactlyAfterAReset)
{
    apply (rackWith ("Mod", 1.0f, 200.0f, 0.6f));

    auto input = NoiseSource (777u).block (samplesOf (0.5));
    input.resize (samplesOf (2.0), 0.0f);

    const auto first = runMono (pedal, input);
    runMono (pedal, NoiseSource (4242u).block (samplesOf (1.3)));
    pedal.reset();
    const auto second = runMono (pedal, input);

    EXPECT_EQ (first.left, second.left);
    EXPECT_EQ (first.right, second.right);
}

TEST_F (PedalDigitalTest, StaysBoundedForAMinuteOfFullScaleNoiseAtTheRacksMaximumFeedback)
{
    applyRack (350.0f, rackMaxFeedback);
    const auto run = runFullScaleNoise (pedal, 60.0);

    EXPECT_TRUE (run.allFinite);
    EXPECT_LE (run.largest, 1.0f + 1.0e-5f);   // the rack's Character 0.2 clips to full scale before the quantiser
    EXPECT_GT (run.lastSecondRms, 0.05);

    // The loop gain stays below 1 (at most 0.9 per pass): the repeats die away once the input stops.
    const auto tail = runSilence (pedal, samplesOf (10.0));
    const auto lastSecond = tail.left.size() - samplesOf (1.0);
    const double tailRms = rmsLevel (tail.left, lastSecond, tail.left.size());
    EXPECT_LT (tailRms, 0.1 * run.lastSecondRms);
}
