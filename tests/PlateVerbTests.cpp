#include "dsp/reverb/PlateVerb.h"

#include "tests/VerbTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace VerbTestKit;

namespace
{
using Params = ReverbSpace::SpaceParams;

/** The plate's settings as the rack gives them (diffusion 0.85, modulation 0.2, width 0.5, wet only,
    no duck, no drive), with the four entries that follow the rack's controls. */
Params plateParams (float size = 0.5475f, float decay = 0.541f, float preDelayMs = 20.0f, float brightness = 0.5625f)
{
    return { size, decay, preDelayMs, brightness, 0.85f, 0.2f, 0.5f, 1.0f, 0.0f, 0.0f };
}

PlateVerb preparedPlate (const Params& params)
{
    return preparedSpace<PlateVerb> (params);
}

std::vector<float> impulse (float height = 1.0f)
{
    return { height };
}

/** White noise from the plate tests' own seed. */
std::vector<float> noise (std::size_t length, float amplitude)
{
    return whiteNoise (length, amplitude, 2024u);
}

} // namespace

//==============================================================================
TEST (PlateVerb, ResetClearsTheStateAndKeepsTheSettings)
{
    const auto params = plateParams (0.75f, 0.82f, 40.0f, 0.9f);
    auto plate = preparedPlate (params);

    const auto fresh = runStereoIn (plate, {}, 24000);
    EXPECT_EQ (energy (fresh, 0, fresh.left.size()), 0.0);

    runStereoIn (plate, noise (48000, 0.5f), 48000);
    plate.reset();
    const auto silent = runStereoIn (plate, {}, 24000);
    for (std::size_t n = 0; n < silent.left.size(); ++n)
    {
        ASSERT_EQ (silent.left[n], 0.0f) << "sample " << n;
        ASSERT_EQ (silent.right[n], 0.0f) << "sample " << n;
    }

    // After reset the plate answers exactly like a freshly prepared one with the same settings.
    plate.reset();
    auto freshPlate = preparedPlate (params);
    const auto afterReset = runStereoIn (plate, impulse(), 48000);
    const auto reference = runStereoIn (freshPlate, impulse(), 48000);
    EXPECT_EQ (afterReset.left, reference.left);
    EXPECT_EQ (afterReset.right, reference.right);
}

TEST (PlateVerb, ImpulseGivesDifferentLeftAndRightTails)
{
    auto plate = preparedPlate (plateParams());
    const auto out = runStereoIn (plate, impulse(), 96000);

    double left = 0.0, right = 0.0, product = 0.0;
    for (std::size_t n = 0; n < out.left.size(); ++n)
    {
        left += double (out.left[n]) * out.left[n];
        right += double (out.right[n]) * out.right[n];
        product += double (out.left[n]) * out.right[n];
    }
    ASSERT_GT (left, 0.0);
    ASSERT_GT (right, 0.0);
    const double correlation = product / std::sqrt (left * right);
    EXPECT_LT (std::abs (correlation), 0.5);
}

TEST (PlateVerb, EachTripRoundTheTankLosesWhatTheDecayGainGives)
{
    // One trip round the tank takes L = c x 21589 / sr seconds (c = (0.7 + 0.8 size) sr / 29761) and passes
    // the decay gain 10^(-1.5 L / T) twice, with T = 0.7 exp(2.43 decay): so the tail's energy over one
    // trip lies 60 L / T dB below that of the trip before (19 dB with a gain of 0.335 for the rack's size 0.55).
    // The second and third trips are compared; the first still holds the build-up of the taps.
    struct Case
    {
        float size, decay;
        double loopSeconds, reverbSeconds;
    };
    const Case cases[] {
        { 0.3f, 0.2f, 0.681888, 1.138060 },
        { 0.5475f, 0.541f, 0.825519, 2.606361 },
        { 0.75f, 0.82f, 0.943036, 5.134205 },
        { 1.0f, 1.0f, 1.088119, 7.951217 },
    };
    for (const auto& testCase : cases)
    {
        auto plate = preparedPlate (plateParams (testCase.size, testCase.decay, 20.0f, 0.9f));
        const auto trip = static_cast<std::size_t> (testCase.loopSeconds * sampleRate);
        const auto out = runStereoIn (plate, impulse (0.01f), 5 * trip);

        const auto arrival = firstNonZero (out);
        const double secondTrip = energy (out, arrival + trip, arrival + 2 * trip);
        const double thirdTrip = energy (out, arrival + 2 * trip, arrival + 3 * trip);
        const double lossDb = 10.0 * std::log10 (secondTrip / thirdTrip);
        const double expectedDb = 60.0 * testCase.loopSeconds / testCase.reverbSeconds;
        EXPECT_NEAR (lossDb, expectedDb, 0.15 * expectedDb) << "size " << testCase.size << ", decay " << testCase.decay;
    }
}

TEST (PlateVerb, PreDelayShiftsTheTail)
{
    struct Case
    {
        float preDelayMs;
        std::size_t shift;   // samples, relative to 20 ms
    };
    auto reference = preparedPlate (plateParams (0.5475f, 0.541f, 20.0f));
    const auto referenceArrival = firstNonZero (runStereoIn (reference, impulse(), 24000));
    for (const auto& testCase : { Case { 60.0f, 1920 }, Case { 118.0f, 4704 }, Case { 130.0f, 5280 } })
    {
        auto plate = preparedPlate (plateParams (0.5475f, 0.541f, testCase.preDelayMs));
        EXPECT_EQ (firstNonZero (runStereoIn (plate, impulse(), 24000)), referenceArrival + testCase.shift) << testCase.preDelayMs << " ms";
    }
}

TEST (PlateVerb, OutOfRangeSettingsBehaveAsTheirLimits)
{
    struct Case
    {
        const char* name;
        int entry;
        float outside, limit;
    };
    const Case cases[] {
        { "size above 1", ReverbSpace::paramSize, 4.0f, 1.0f },
        { "negative size", ReverbSpace::paramSize, -3.0f, 0.0f },
        { "decay above 1", ReverbSpace::paramDecay, 5.0f, 1.0f },
        { "negative decay", ReverbSpace::paramDecay, -1.0f, 0.0f },
        { "pre-delay beyond the 130 ms buffer", ReverbSpace::paramPreDelayMs, 1000.0f, 130.0f },
        { "pre-delay 0 (one sample)", ReverbSpace::paramPreDelayMs, 0.0f, static_cast<float> (1000.0 / sampleRate) },
        { "negative pre-delay (one sample)", ReverbSpace::paramPreDelayMs, -5.0f, static_cast<float> (1000.0 / sampleRate) },
        { "brightness above 1", ReverbSpace::paramBrightness, 3.0f, 1.0f },
        { "negative brightness", ReverbSpace::paramBrightness, -1.0f, 0.0f },
        { "diffusion above 1", ReverbSpace::paramDiffusion, 4.0f, 1.0f },
        { "negative diffusion", ReverbSpace::paramDiffusion, -2.0f, 0.0f },
        { "modulation above 1", ReverbSpace::paramModulation, 2.0f, 1.0f },
        { "width above 1", ReverbSpace::paramWidth, 2.0f, 1.0f },
        { "negative wet mix", ReverbSpace::paramWetMix, -1.0f, 0.0f },
        { "duck above 1", ReverbSpace::paramSpecialAmount, 3.0f, 1.0f },
        { "drive above 12 dB", ReverbSpace::paramDriveDb, 40.0f, 12.0f },
        { "drive below -24 dB", ReverbSpace::paramDriveDb, -90.0f, -24.0f },
    };

    auto input = noise (2400, 0.3f);
    for (const auto& testCase : cases)
    {
        auto outsideParams = plateParams();
        auto limitParams = plateParams();
        outsideParams[static_cast<std::size_t> (testCase.entry)] = testCase.outside;
        limitParams[static_cast<std::size_t> (testCase.entry)] = testCase.limit;
        auto outsidePlate = preparedPlate (outsideParams);
        auto limitPlate = preparedPlate (limitParams);

        const auto outside = runStereoIn (outsidePlate, input, 19200);
        const auto limit = runStereoIn (limitPlate, input, 19200);
        EXPECT_EQ (outside.left, limit.left) << testCase.name;
        EXPECT_EQ (outside.right, limit.right) << testCase.name;
        EXPECT_GT (energy (limit, 0, limit.left.size()), 0.0) << testCase.name;
    }
}

TEST (PlateVerb, ExtremeSettingsStayBoundedAndDecay)
{
    // Two seconds of full-scale noise, then silence: the output never leaves -1..1, and the energy of a
    // late second lies far below that of the first second after the input stops (T is 7.95 s at the
    // largest settings, 0.7 s at the smallest).
    struct Case
    {
        const char* name;
        Params params;
        std::size_t lateSecond;
    };
    const Case cases[] {
        { "largest", { 1.0f, 1.0f, 118.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 12.0f }, 9 },
        { "smallest", { 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, -24.0f }, 4 },
    };
    const auto second = static_cast<std::size_t> (sampleRate);
    for (const auto& testCase : cases)
    {
        auto plate = preparedPlate (testCase.params);
        const auto out = runStereoIn (plate, noise (2 * second, 1.0f), (testCase.lateSecond + 1) * second);

        for (std::size_t n = 0; n < out.left.size(); ++n)
            ASSERT_TRUE (std::abs (out.left[n]) <= 1.0f && std::abs (out.right[n]) <= 1.0f) << testCase.name << ", sample " << n;

        const double afterInput = energy (out, 2 * second, 3 * second);
        const double late = energy (out, testCase.lateSecond * second, (testCase.lateSecond + 1) * second);
        EXPECT_GT (afterInput, 0.0) << testCase.name;
        EXPECT_LT (late, 1.0e-3 * afterInput) << testCase.name;
    }
}

TEST (PlateVerb, WetMixDuckAndWidth)
{
    const auto input = noise (9600, 0.5f);

    // Wet mix 0: the input passes untouched.
    auto dryParams = plateParams();
    dryParams[ReverbSpace::paramWetMix] = 0.0f;
    auto dryPlate = preparedPlate (dryParams);
    const auto dry = runStereoIn (dryPlate, input, input.size());
    for (std::size_t n = 0; n < input.size(); ++n)
        ASSERT_EQ (dry.left[n], input[n]) << "sample " << n;

    // Full duck with an input peak of 1 / 2.6 or more: the wet output is gone.
    const std::vector<float> loud (9600, 0.4f);
    auto duckParams = plateParams();
    duckParams[ReverbSpace::paramSpecialAmount] = 1.0f;
    auto duckedPlate = preparedPlate (duckParams);
    EXPECT_EQ (energy (runStereoIn (duckedPlate, loud, loud.size()), 0, loud.size()), 0.0);
    auto openPlate = preparedPlate (plateParams());
    EXPECT_GT (energy (runStereoIn (openPlate, loud, loud.size()), 0, loud.size()), 0.0);

    // Width 0: a mono output.
    auto monoParams = plateParams();
    monoParams[ReverbSpace::paramWidth] = 0.0f;
    auto monoPlate = preparedPlate (monoParams);
    const auto mono = runStereoIn (monoPlate, impulse(), 48000);
    EXPECT_EQ (mono.left, mono.right);
    EXPECT_GT (energy (mono, 0, mono.left.size()), 0.0);
}

TEST (PlateVerb, TankRunAheadOfTheInputGivesTheBitsOfOneSampleAtATime)
{
    // One plate is told each block's length and runs its tank ahead; the other is never told and
    // steps one sample at a time. Blocks of many lengths, settings that change between blocks
    // (pre-delays from one sample up, the size moving every line), a clear in the middle of a run
    // followed by skipped samples, and a reset: the two outputs stay equal to the bit.
    const auto input = noise (60000, 0.5f);
    auto ahead = preparedPlate (plateParams());
    auto single = preparedPlate (plateParams());

    struct Block
    {
        int length;
        float preDelayMs;
        float size;
        float modulation;
    };
    const Block blocks[] {
        { 512, 20.0f, 0.55f, 0.2f }, { 7, 20.0f, 0.55f, 0.2f },     { 1, 20.0f, 0.55f, 0.2f },   { 4096, 0.02f, 0.3f, 1.0f },
        { 300, 0.05f, 0.3f, 1.0f },  { 300, 0.06f, 0.9f, 0.0f },    { 64, 118.0f, 1.0f, 0.5f },  { 999, 0.7f, 0.0f, 0.2f },
        { 2048, 2.5f, 0.75f, 0.2f }, { 33, 1.0f, 0.75f, 0.2f },     { 5000, 15.0f, 0.45f, 0.2f },
    };

    std::vector<float> aheadOut, singleOut;
    std::size_t n = 0;
    int blockIndex = 0;
    for (const auto& block : blocks)
    {
        auto params = plateParams (block.size);
        params[ReverbSpace::paramPreDelayMs] = block.preDelayMs;
        params[ReverbSpace::paramModulation] = block.modulation;
        ahead.setParams (params.data());
        single.setParams (params.data());
        ahead.announceBlock (block.length);

        for (int i = 0; i < block.length; ++i, ++n)
        {
            if (blockIndex == 8 && i == block.length / 2)
            {
                // Cleared in the middle of a run, then a stretch of skipped samples
                ahead.clearAudio();
                single.clearAudio();
                ahead.advanceSilentBlock (100);
                single.advanceSilentBlock (100);
                for (int k = 0; k < 37; ++k)
                {
                    ahead.advanceSilent();
                    single.advanceSilent();
                }
                i += 137;
            }
            if (blockIndex == 10 && i == 1234)
            {
                ahead.reset();
                single.reset();
            }

            const auto x = input[n % input.size()];
            float aheadL = 0.0f, aheadR = 0.0f, singleL = 0.0f, singleR = 0.0f;
            ahead.process (x, -0.5f * x, aheadL, aheadR);
            single.process (x, -0.5f * x, singleL, singleR);
            aheadOut.push_back (aheadL);
            aheadOut.push_back (aheadR);
            singleOut.push_back (singleL);
            singleOut.push_back (singleR);
        }
        ++blockIndex;
    }

    ASSERT_EQ (aheadOut.size(), singleOut.size());
    for (std::size_t k = 0; k < aheadOut.size(); ++k)
        ASSERT_EQ (aheadOut[k], singleOut[k]) << "sample " << k / 2 << (k % 2 == 0 ? " left" : " right");
    EXPECT_GT (*std::max_element (aheadOut.begin(), aheadOut.end()), 1.0e-3f);
}
