#include "dsp/delay/ColdRack.h"
#include "dsp/delay/DelayKnob.h"
#include "dsp/delay/MachineParams.h"

#include "tests/MachineTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace MachineTestKit;

namespace
{
constexpr int coldRackType = 5;

/** The mu-law grid value of a level index at a number of levels per polarity, in double precision. */
double muLawLevel (double index, double levels)
{
    return std::expm1 (index / levels * std::log (256.0)) / 255.0;
}

/** The machine fed the parameter array the delay rack builds for it from its control layout. */
class ColdRackTest : public RackArrayTest<ColdRack, coldRackType>
{
};

TEST_F (ColdRackTest, RackArrayGivesTheStudioSettings)
{
    send (500.0f, 0.3f);

    EXPECT_FLOAT_EQ (machine.getDelaySamples(), 24000.0f);

    // Character 0.3: 16 - 1.05 rounds to a 15-bit loop, and 27 % of the signal is diffused.
    EXPECT_EQ (machine.getQuantLevels(), 16384.0f);
    EXPECT_NEAR (machine.getDiffusion(), 0.27f, 1.0e-6f);

    // Tone 0.6 puts the loop low-pass at 14000 - 11500 x 0.32 = 10320 Hz.
    EXPECT_NEAR (machine.getLoopLowPassCoef(), onePoleCoef (10320.0), 1.0e-5);

    // Movement 0.2: a 0.9 Hz chorus, 0.6 ms deep; Width 0.5: the right chorus an eighth of a cycle
    // ahead, the reads 5.5 ms either side of the set time, 22.5 % cross-feed.
    EXPECT_NEAR (machine.getChorusRate(), 0.9f, 1.0e-6f);
    EXPECT_NEAR (machine.getChorusSpan(), 0.0006 * sampleRate, 1.0e-3);
    EXPECT_NEAR (machine.getChorusOffset(), 0.125f, 1.0e-7f);
    EXPECT_NEAR (machine.getSpreadSamples(), 0.0055 * sampleRate, 1.0e-3);
    EXPECT_NEAR (machine.getCrossFeed(), 0.225f, 1.0e-6f);
}

TEST_F (ColdRackTest, CharacterSetsBitDepthAndDiffusion)
{
    struct Case
    {
        float character;
        int bits;
        float diffusion;
    };
    const Case cases[] {
        { 0.0f, 16, 0.0f },       // no diffusion, the loop still quantised at 16 bits
        { 0.3f, 15, 0.27f },
        { 1.0f, 13, 0.9f },       // 12.5 bits: the half rounds away from zero
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "character " << c.character);
        set ("Character", c.character);
        send (500.0f, 0.3f);
        EXPECT_EQ (machine.getQuantLevels(), std::ldexp (1.0f, c.bits - 1));
        EXPECT_NEAR (machine.getDiffusion(), c.diffusion, 1.0e-6f);
    }
}

TEST (ColdRackQuantiser, ClipsBeyondFullScaleFirst)
{
    for (const float levels : { 4096.0f, 32768.0f })
    {
        EXPECT_NEAR (ColdRack::compand (1.0f, levels), 1.0f, 1.0e-6f);
        EXPECT_EQ (ColdRack::compand (1.5f, levels), ColdRack::compand (1.0f, levels));
        EXPECT_EQ (ColdRack::compand (40.0f, levels), ColdRack::compand (1.0f, levels));
        EXPECT_EQ (ColdRack::compand (-1.5f, levels), ColdRack::compand (-1.0f, levels));
    }
}

TEST (ColdRackQuantiser, RoundsToTheNearestMuLawLevel)
{
    // Every input lands on the mu-law grid point nearest to it in the compressed domain; inputs too
    // close to the middle between two grid points for float precision to decide are skipped.
    for (const int bits : { 13, 14, 15, 16 })
    {
        SCOPED_TRACE (::testing::Message() << bits << " bits");
        const double levels = std::ldexp (1.0, bits - 1);
        int checked = 0;

        for (int step = -12000; step <= 12000; ++step)
        {
            // Dense near zero, where the grid is finest, and out past full scale.
            const double position = step / 10000.0;
            const auto input = (float) (position * position * position);

            const double magnitude = std::min (std::abs ((double) input), 1.0);
            const double index = std::log1p (255.0 * magnitude) / std::log (256.0) * levels;
            if (std::abs (index - std::floor (index) - 0.5) < 0.01)
                continue;

            const double expected = std::copysign (muLawLevel (std::round (index), levels), (double) input);
            const float quantised = ColdRack::compand (input, (float) levels);
            ASSERT_NEAR (quantised, expected, 1.0e-6 * std::abs (expected) + 1.0e-12) << "input " << input;
            ++checked;
        }
        EXPECT_GT (checked, 20000);
    }
}

TEST_F (ColdRackTest, FirstRepeatIsCleanAndEveryLaterOneQuantised)
{
    // An impulse far below half a quantiser step still comes back once, in proportion to its size,
    // but the loop quantises it away; an impulse above the step keeps repeating.
    for (const float character : { 0.3f, 0.0f })
    {
        SCOPED_TRACE (::testing::Message() << "character " << character);
        const float tiny = 1.0e-7f;        // 4.6e-6 after compression: 0.15 of a 16-bit step
        const float clear = 1.0e-3f;

        auto echoes = [&] (float level) {
            restart();
            set ("Character", character);
            send (500.0f, 0.9f);
            const auto out = runMono (machine, impulse ((size_t) (1.1 * sampleRate), level));
            const size_t time = (size_t) (0.5 * sampleRate);
            return std::pair<float, float> { peakLevel (out.left, time - 600, time + 600) / level,
                                             peakLevel (out.left, 2 * time - 700, 2 * time + 700) / level };
        };

        const auto [tinyFirst, tinySecond] = echoes (tiny);
        const auto [clearFirst, clearSecond] = echoes (clear);

        EXPECT_GT (tinyFirst, 0.5f);
        EXPECT_NEAR (tinyFirst, clearFirst, 0.01f * clearFirst);
        EXPECT_LT (tinySecond, 1.0e-3f * tinyFirst);
        EXPECT_GT (clearSecond, 0.1f * clearFirst);
    }
}

TEST_F (ColdRackTest, EchoArrivesAtTheTimeEntryWithTheReadsSpreadAroundIt)
{
    struct Case
    {
        float timeMs;
        bool still;      // Movement 0: no chorus
    };
    const Case cases[] { { 20.0f, false }, { 500.0f, false }, { 2000.0f, false },
                         { 20.0f, true }, { 500.0f, true }, { 2000.0f, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.timeMs << " ms" << (c.still ? ", movement 0" : ", rack array"));
        restart();
        if (c.still)
            set ("Movement", 0.0f);
        send (c.timeMs, 0.0f);

        const double delay = c.timeMs * 0.001 * sampleRate;
        const double spread = machine.getSpreadSamples();
        const double tolerance = machine.getChorusSpan() + 2.0;

        const auto out = runMono (machine, impulse ((size_t) (delay + spread + tolerance + 16.0), 0.5f));

        EXPECT_NEAR ((double) peakIndex (out.left), delay + spread, tolerance);
        EXPECT_NEAR ((double) peakIndex (out.right), delay - spread, tolerance);
    }
}

TEST_F (ColdRackTest, MixAndDuckEntriesAreRead)
{
    // Mix 0 passes the input through untouched; Duck 1 with a full-scale input silences the wet
    // signal: 1 - 2.6 x level is below 0.
    checkMixZeroIsDryAndFullDuckIsSilent();
}

TEST_F (ColdRackTest, StaysBoundedAtTheRacksMaximumFeedbackAndDecaysAfterwards)
{
    send (500.0f, 0.9f);

    // A minute of full-scale noise: every output finite, the largest within full scale.
    const auto noiseRun = runFullScaleNoise (machine, 60.0, 99u);
    ASSERT_TRUE (noiseRun.allFinite);
    EXPECT_LE (noiseRun.largest, 1.0f);
    EXPECT_GT (noiseRun.largest, 0.1f);

    // With the input gone the loop dies away: every pass is scaled by the feedback of 0.9 and by
    // stages of gain at most 1, so nine seconds on the tail has lost at least 10 % per pass.
    const auto tail = runMono (machine, std::vector<float> ((size_t) (10.0 * sampleRate), 0.0f));
    const auto second = (size_t) sampleRate;
    const double longestPass = (machine.getDelaySamples() + machine.getSpreadSamples() + machine.getChorusSpan()) / sampleRate;
    const int passes = (int) (9.0 / longestPass) - 1;
    EXPECT_LT (rmsLevel (tail.left, tail.left.size() - second, tail.left.size()),
               std::pow (0.9, passes) * rmsLevel (tail.left, 0, second));
}

TEST_F (ColdRackTest, OutputRepeatsAfterReset)
{
    send (500.0f, 0.5f);

    const auto input = noise ((size_t) (1.5 * sampleRate), 0.5f, 4242);
    const auto first = runMono (machine, input);
    runMono (machine, noise (24000, 0.8f, 1));
    machine.reset();
    const auto second = runMono (machine, input);

    for (size_t i = 0; i < input.size(); ++i)
    {
        ASSERT_EQ (first.left[i], second.left[i]) << "sample " << i;
        ASSERT_EQ (first.right[i], second.right[i]) << "sample " << i;
    }
}
} // namespace

namespace
{
/** The quantiser's formula with the library's log1p and expm1, in the float arithmetic compand() follows. */
float companderFormula (float input, float levels)
{
    constexpr float mu = 255.0f;
    constexpr float logOf256 = 5.545177444479562f;
    const float clipped = std::clamp (input, -1.0f, 1.0f);
    const float compressed = std::log1p (mu * std::abs (clipped)) / logOf256;
    const float rounded = std::round (compressed * levels) / levels;
    const float expanded = std::expm1 (rounded * logOf256) / mu;
    return clipped < 0.0f ? -expanded : expanded;
}
}

TEST (ColdRackQuantiser, TableExpansionGivesTheBitsOfTheFormula)
{
    // compand() takes the expansion of a rounded step from a table where it can: at every level
    // count of the machines (and ones it cannot serve), every input gives the formula's bits.
    int compared = 0;
    for (const float levels : { 1.0f, 4096.0f, 8192.0f, 16384.0f, 32768.0f, 65536.0f, 3000.0f })
        for (int i = -300000; i <= 300000; ++i)
        {
            const float position = static_cast<float> (i) / 200000.0f;
            const float input = position * position * position;
            ASSERT_EQ (ColdRack::compand (input, levels), companderFormula (input, levels)) << "input " << input << ", levels " << levels;
            ++compared;
        }
    EXPECT_GT (compared, 4000000);
}

TEST (ColdRackQuantiser, InputsAtARoundingBoundaryTakeTheFormulasStep)
{
    // compand() finds the step with a fast logarithm and leaves only the inputs near a boundary
    // between two steps to the library: the thousand floats either side of a boundary, where the
    // fast value crosses from deciding alone to handing over, round as the formula rounds them.
    int compared = 0;
    for (const float levels : { 4096.0f, 32768.0f, 65536.0f, 3000.0f })
        for (int step = 0; step < static_cast<int> (levels); step += 97)
        {
            const double boundary = std::expm1 ((step + 0.5) / levels * std::log (256.0)) / 255.0;
            float input = static_cast<float> (boundary);
            for (int k = 0; k < 1000; ++k)
                input = std::nextafter (input, 0.0f);
            for (int k = 0; k < 2000; ++k, input = std::nextafter (input, 2.0f))
            {
                ASSERT_EQ (ColdRack::compand (input, levels), companderFormula (input, levels)) << "input " << input << ", levels " << levels;
                ++compared;
            }
        }
    EXPECT_GT (compared, 2000000);
}
