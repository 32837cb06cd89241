#include "SoakRun.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>

namespace
{
/** One long run per input at 48 kHz in 512-sample blocks, through all twelve routes and random
    automation of every parameter.

    Vocal-like phrases and bursts are what the plug-in is made for: at any legal setting they must
    trip no guard. DC, full-scale noise and +24 dBFS peaks are abuse: there the guards may act, and
    the output must still be finite and within full scale.

    Under random automation the engine runs ten to sixteen times faster than real time here (the
    heavier reverbs, shimmer and gloss are on much of the time), so ten minutes of audio cost
    forty to sixty seconds. The two ordinary inputs get the full ten minutes in every run: a
    guard trip at an ordinary setting is the rare event a long run is for, and their rests are
    what drive the throws, ducks and reverb gates. The abusive inputs run one minute each: that
    still takes them through every route and some three hundred parameter jumps, and the bound
    they are held to comes from the output stage, not from a slow build-up.
    ROADFLARE_SOAK_MINUTES runs every input for that many minutes instead. */
struct SoakCase
{
    SoakInput::Kind input;
    double minutes;
    bool ordinary;
    uint32_t seed;
};

const SoakCase kSoakCases[] = {
    { SoakInput::Kind::vocalLike, 10.0, true, 11u },
    { SoakInput::Kind::bursts, 10.0, true, 12u },
    { SoakInput::Kind::dc, 1.0, false, 13u },
    { SoakInput::Kind::fullScaleNoise, 1.0, false, 14u },
    { SoakInput::Kind::hotPeaks, 1.0, false, 15u },
};

void PrintTo (const SoakCase& soak, std::ostream* stream)
{
    *stream << SoakInput::nameOf (soak.input);
}

std::string caseName (const testing::TestParamInfo<SoakCase>& info)
{
    std::string name;
    for (const char* c = SoakInput::nameOf (info.param.input); *c != 0; ++c)
        if (std::isalnum (static_cast<unsigned char> (*c)))
            name += *c;
    return name;
}

double soakMinutes (double usual)
{
    if (const char* minutes = std::getenv ("ROADFLARE_SOAK_MINUTES"))
        if (const double value = std::atof (minutes); value > 0.0)
            return value;
    return usual;
}

class Soak : public testing::TestWithParam<SoakCase> {};
} // namespace

TEST_P (Soak, EveryRouteUnderRandomAutomation)
{
    const auto& soak = GetParam();

    SoakPlan plan;
    plan.input = soak.input;
    plan.seconds = 60.0 * soakMinutes (soak.minutes);
    plan.seed = soak.seed;

    const auto result = runSoak (plan);
    recordSoakResult (SoakInput::nameOf (soak.input), result);

    expectCleanOutput (result);
    if (soak.ordinary)
        expectNoGuardTrips (result);
}

INSTANTIATE_TEST_SUITE_P (Inputs, Soak, testing::ValuesIn (kSoakCases), caseName);
