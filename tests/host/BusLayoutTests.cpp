// Every bus layout a host may ask for: the supported ones process, the others are refused.
#include "BlockRunner.h"
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <ostream>

namespace
{
struct LayoutCase
{
    const char* name;
    juce::AudioChannelSet in, out;
    bool supported;
};

std::ostream& operator<< (std::ostream& os, const LayoutCase& c) { return os << c.name; }

using Set = juce::AudioChannelSet;

const LayoutCase kLayouts[] = {
    { "StereoToStereo", Set::stereo(), Set::stereo(), true },
    { "MonoToMono", Set::mono(), Set::mono(), true },
    { "MonoToStereo", Set::mono(), Set::stereo(), true },
    { "StereoToMono", Set::stereo(), Set::mono(), false },
    { "LcrToLcr", Set::createLCR(), Set::createLCR(), false },
    { "QuadToQuad", Set::quadraphonic(), Set::quadraphonic(), false },
    { "SurroundToSurround", Set::create5point1(), Set::create5point1(), false },
    { "StereoToSurround", Set::stereo(), Set::create5point1(), false },
    { "SurroundToStereo", Set::create5point1(), Set::stereo(), false },
    { "MonoToQuad", Set::mono(), Set::quadraphonic(), false },
};

class BusLayout : public testing::TestWithParam<LayoutCase> {};
} // namespace

TEST_P (BusLayout, IsAcceptedOnlyWhenSupportedAndThenProcesses)
{
    const auto& c = GetParam();
    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (c.in);
    layout.outputBuses.add (c.out);

    EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.supported);
    EXPECT_EQ (plugin->setBusesLayout (layout), c.supported);

    // A refused layout leaves the instance on its stereo default; an accepted one is in force.
    const auto expectedIn = c.supported ? c.in : Set::stereo();
    const auto expectedOut = c.supported ? c.out : Set::stereo();
    EXPECT_EQ (plugin->getChannelLayoutOfBus (true, 0), expectedIn);
    EXPECT_EQ (plugin->getChannelLayoutOfBus (false, 0), expectedOut);

    for (const double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        plugin->prepareToPlay (rate, 512);
        BlockRunner runner (*plugin, rate, 512, 0, expectedIn.size(), expectedOut.size());
        const auto stats = runner.run (4.0, BlockRunner::Input::vocal);
        EXPECT_TRUE (stats.allFinite);
        // Every output channel carries the vocal and its throws, also from a mono input.
        for (size_t channel = 0; channel < stats.channelPeaks.size(); ++channel)
            EXPECT_GT (stats.channelPeaks[channel], 0.05f) << "output channel " << channel;
        plugin->releaseResources();
    }
}

INSTANTIATE_TEST_SUITE_P (HostLayouts, BusLayout, testing::ValuesIn (kLayouts),
                          [] (const testing::TestParamInfo<LayoutCase>& info) { return std::string (info.param.name); });

TEST (HostLayoutsDisabled, AnInputBusSwitchedOffByTheHostRunsOnSilence)
{
    // VST3 lets the host deactivate a bus without asking, and the wrapper cannot refuse it: the
    // plug-in keeps its stereo input and is handed silence. Whatever is left in the host's
    // buffers, nothing of it comes out.
    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (Set::disabled());
    layout.outputBuses.add (Set::stereo());
    plugin->setBusesLayout (layout);

    plugin->prepareToPlay (48000.0, 512);
    BlockRunner runner (*plugin, 48000.0, 512, 512, 2, 2);
    const auto stats = runner.run (4.0, BlockRunner::Input::vocal);
    EXPECT_TRUE (stats.allFinite);
    EXPECT_EQ (stats.peak, 0.0f);
}
