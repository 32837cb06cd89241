/*
 * Soaks the processor at session and edge sample rates and at host block sizes. At session rates
 * and every block size, output must be clean and vocal-like input must trip no guard. At edge
 * rates, output only has to stay finite. A separate test holds the settings still and checks that
 * the number of throws is the same for every block size. Each plan offsets its seed by the input
 * kind, so the two inputs of a test never share a seed.
 */
#include "SoakRun.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace
{
/** The rates a session can run at: the same checks as the long runs, shorter. */
const double kSessionRates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };

/** Rates at the edges of what hosts offer: no crash and no non-finite sample. */
const double kEdgeRates[] = { 8000.0, 384000.0 };

std::string rateName (const testing::TestParamInfo<double>& info)
{
    // Gives names such as "22050Hz". The cast loses nothing because every listed rate is a whole
    // number.
    return std::to_string (static_cast<int> (info.param)) + "Hz";
}

class SessionRate : public testing::TestWithParam<double> {};
class EdgeRate : public testing::TestWithParam<double> {};

/** Block sizes a host may use; 0 stands for a size that changes on every call. */
const int kBlockSizes[] = { 1, 7, 64, 512, 4096, 0 };
// The "Varying" entry (0) is given this size as its block size, with varyBlockSize set.
constexpr int kLargestBlock = 4096;

std::string blockName (const testing::TestParamInfo<int>& info)
{
    // 0 becomes "Varying" and 64 becomes "64Samples".
    return info.param == 0 ? std::string ("Varying") : std::to_string (info.param) + "Samples";
}

class BlockSize : public testing::TestWithParam<int> {};

SoakPlan planForBlockSize (int blockSize)
{
    SoakPlan plan;
    plan.blockSize = blockSize == 0 ? kLargestBlock : blockSize;
    plan.varyBlockSize = blockSize == 0;
    return plan;
}
} // namespace

TEST_P (SessionRate, OrdinaryInputTripsNoGuardAndAbuseStaysBounded)
{
    for (const auto input : { SoakInput::Kind::vocalLike, SoakInput::Kind::hotPeaks })
    {
        SCOPED_TRACE (SoakInput::nameOf (input));
        SoakPlan plan;
        plan.input = input;
        plan.sampleRate = GetParam();
        // Hot peaks run half as long as the vocal-like input.
        plan.seconds = input == SoakInput::Kind::vocalLike ? 24.0 : 12.0;
        plan.seed = 21u + static_cast<uint32_t> (input);

        const auto result = runSoak (plan);
        // Building a TestParamInfo from the parameter reuses the same name the test instance
        // carries.
        recordSoakResult (rateName ({ GetParam(), 0 }) + " " + SoakInput::nameOf (input), result);
        expectCleanOutput (result);
        // Only ordinary input must leave the guards alone; hot peaks may trip them, but their
        // output must still be clean.
        if (input == SoakInput::Kind::vocalLike)
            expectNoGuardTrips (result);
    }
}

TEST_P (EdgeRate, RunsWithoutANonFiniteSample)
{
    for (const auto input : { SoakInput::Kind::vocalLike, SoakInput::Kind::hotPeaks })
    {
        SCOPED_TRACE (SoakInput::nameOf (input));
        SoakPlan plan;
        plan.input = input;
        plan.sampleRate = GetParam();
        plan.seconds = input == SoakInput::Kind::vocalLike ? 12.0 : 6.0;
        plan.seed = 31u + static_cast<uint32_t> (input);

        const auto result = runSoak (plan);
        recordSoakResult (rateName ({ GetParam(), 0 }) + " " + SoakInput::nameOf (input), result);
        EXPECT_EQ (result.nonFiniteSamples, 0) << result.firstFault;
        EXPECT_GT (result.samplesChecked, 0);
    }
}

TEST_P (BlockSize, OrdinaryInputTripsNoGuardAndAbuseStaysBounded)
{
    for (const auto input : { SoakInput::Kind::vocalLike, SoakInput::Kind::hotPeaks })
    {
        SCOPED_TRACE (SoakInput::nameOf (input));
        auto plan = planForBlockSize (GetParam());
        plan.input = input;
        plan.seconds = input == SoakInput::Kind::vocalLike ? 24.0 : 12.0;
        plan.seed = 41u + static_cast<uint32_t> (input);

        const auto result = runSoak (plan);
        recordSoakResult (blockName ({ GetParam(), 0 }) + " " + SoakInput::nameOf (input), result);
        expectCleanOutput (result);
        if (input == SoakInput::Kind::vocalLike)
            expectNoGuardTrips (result);
    }
}

TEST (BlockSizes, ThrowCountDoesNotDependOnTheBlockSize)
{
    // The detector runs per sample on settings that only change between blocks: with the settings
    // held still, how the host slices the audio must not change when, or how often, a throw fires.
    for (const int route : { 0, 9 })
    {
        SCOPED_TRACE ("route " + std::to_string (route));
        int reference = -1;
        for (const int blockSize : kBlockSizes)
        {
            auto plan = planForBlockSize (blockSize);
            plan.seconds = 14.0;
            // With automation off and the route fixed, the block size is the only thing that
            // changes between runs.
            plan.automate = false;
            plan.onlyRoute = route;

            const auto result = runSoak (plan);
            expectCleanOutput (result);
            expectNoGuardTrips (result);
            // The first size in the list (1 sample) sets the count, and every later size,
            // including the varying one, must match it.
            if (reference < 0)
                reference = result.throwsFired;
            EXPECT_EQ (result.throwsFired, reference) << blockName ({ blockSize, 0 });
        }
        EXPECT_GE (reference, 3) << "a phrase ends every 3.5 s";
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, SessionRate, testing::ValuesIn (kSessionRates), rateName);
INSTANTIATE_TEST_SUITE_P (Rates, EdgeRate, testing::ValuesIn (kEdgeRates), rateName);
INSTANTIATE_TEST_SUITE_P (Hosts, BlockSize, testing::ValuesIn (kBlockSizes), blockName);
