#include "dsp/delay/DelayRack.h"
#include "tests/support/VocalLikeSignal.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>

// Every delay type through the rack, with its trim, on the same vocal-like input at the stock
// time and feedback. Prints each type's level against the clean delay (the "Delay Type" menu
// promises level-matched types) and fails when a type is far off: silent, or running away.
TEST (DelayLoudness, EveryTypeSitsNearTheCleanDelay)
{
    constexpr double rate = 48000.0;
    const auto vocal = VocalLikeSignal {}.render (rate, 12.0);

    std::array<double, DelayRack::numTypes> levelDb {};
    for (int type = 0; type < DelayRack::numTypes; ++type)
    {
        DelayRack rack;
        rack.prepare (rate);
        rack.selectType (type);

        double energy = 0.0;
        for (size_t i = 0; i < vocal.size(); ++i)
        {
            if (i % 512 == 0)
                rack.pushParams (375.0f, 0.4f * 0.9f + 0.048f, ThrowDelay::CharacterSettings {});
            float left = 0.0f, right = 0.0f;
            rack.process (vocal[i], left, right);
            if (i > (size_t) rate)   // past the first echo and the cross-fade
                energy += (double) left * left + (double) right * right;
        }
        levelDb[(size_t) type] = 10.0 * std::log10 (energy / (2.0 * (double) (vocal.size() - (size_t) rate)));
    }

    const auto [lowest, highest] = std::minmax_element (levelDb.begin(), levelDb.end());
    for (int type = 0; type < DelayRack::numTypes; ++type)
    {
        std::printf ("delay type %d: %+.2f dB against the clean delay\n", type, levelDb[(size_t) type] - levelDb[0]);
        RecordProperty ("type" + std::to_string (type) + "_dB", std::to_string (levelDb[(size_t) type] - levelDb[0]));
    }
    std::printf ("spread: %.2f dB\n", *highest - *lowest);
    for (int type = 1; type < DelayRack::numTypes; ++type)
        EXPECT_LT (std::abs (levelDb[(size_t) type] - levelDb[0]), 10.0) << "type " << type;
}
