#include "ReferenceRender.h"

#include "plugin/FactoryRoutes.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace
{
/** The stored reference of one route, or an empty vector when the file is missing or short. */
std::vector<float> storedRoute (int route)
{
    juce::FileInputStream input (juce::File (ROADFLARE_REFERENCE_RENDER));
    const auto perRoute = static_cast<size_t> (2 * ReferenceRender::framesPerRoute());
    if (! input.openedOk() || input.getTotalLength() != static_cast<juce::int64> (perRoute * kNumFactoryRoutes * sizeof (float)))
        return {};

    input.setPosition (static_cast<juce::int64> (perRoute * static_cast<size_t> (route) * sizeof (float)));
    std::vector<float> samples (perRoute);
    for (auto& sample : samples)
        sample = input.readFloat();
    return samples;
}

double toDecibels (double magnitude)
{
    return magnitude > 0.0 ? 20.0 * std::log10 (magnitude) : -400.0;
}
}

// Every factory route renders as it did when the reference was taken, to within -100 dBFS at
// every kept frame: faster arithmetic may round differently but must not change the sound.
class ReferenceRenderTest : public testing::TestWithParam<int> {};

TEST_P (ReferenceRenderTest, RouteMatchesTheStoredRender)
{
    const int route = GetParam();
    const auto reference = storedRoute (route);
    ASSERT_FALSE (reference.empty()) << "reference render missing or of the wrong size: " << ROADFLARE_REFERENCE_RENDER;

    const auto rendered = ReferenceRender::renderRoute (route);
    ASSERT_EQ (rendered.size(), reference.size());

    double referencePeak = 0.0, largestDifference = 0.0;
    size_t worstIndex = 0;
    for (size_t i = 0; i < rendered.size(); ++i)
    {
        referencePeak = std::max (referencePeak, static_cast<double> (std::abs (reference[i])));
        const double difference = std::abs (static_cast<double> (rendered[i]) - reference[i]);
        if (difference > largestDifference)
        {
            largestDifference = difference;
            worstIndex = i;
        }
    }

    std::cout << rfFactoryPresets()[static_cast<size_t> (route)].name << ": largest difference "
              << toDecibels (largestDifference) << " dBFS\n";

    // The render carries the voice and its throws, so a silent engine cannot pass.
    EXPECT_GT (referencePeak, 0.05);
    EXPECT_LT (toDecibels (largestDifference), -100.0)
        << rfFactoryPresets()[static_cast<size_t> (route)].name << ": worst at kept frame " << worstIndex / 2
        << " (" << (worstIndex % 2 == 0 ? "left" : "right") << "), " << toDecibels (largestDifference) << " dBFS";
}

INSTANTIATE_TEST_SUITE_P (EveryFactoryRoute, ReferenceRenderTest, testing::Range (0, kNumFactoryRoutes));
