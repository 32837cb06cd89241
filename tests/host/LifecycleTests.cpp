// Opening and closing instances the way hosts do, and what the plug-in reports about timing.
#include "BlockRunner.h"
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

TEST (HostLifecycle, OpensAndClosesColdManyTimes)
{
    // Cold: created and destroyed without ever being prepared, one after the other and several
    // alive at once, as a host's scan and a project load do.
    for (int i = 0; i < 10; ++i)
    {
        auto plugin = HostedPlugin::load();
        ASSERT_NE (plugin, nullptr) << i;
        EXPECT_EQ (plugin->getName(), "Nightjars Roadflare");
        EXPECT_GE (plugin->getParameters().size(), HostedPlugin::kNumParameters);
    }

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> alive;
    for (int i = 0; i < 6; ++i)
    {
        alive.push_back (HostedPlugin::load());
        ASSERT_NE (alive.back(), nullptr) << i;
    }
    HostedPlugin::pumpMessages (50);
    // Destroyed in an order other than creation.
    for (size_t i = 0; i < alive.size(); i += 2)
        alive[i].reset();
    alive.clear();
}

TEST (HostLifecycle, OpensAndClosesWarmManyTimes)
{
    // Warm: prepared, processing, released and prepared again, then destroyed while prepared;
    // every instance produces sound and nothing non-finite.
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (i);
        auto plugin = HostedPlugin::load();
        ASSERT_NE (plugin, nullptr);
        for (int round = 0; round < 2; ++round)
        {
            plugin->prepareToPlay (48000.0, 512);
            BlockRunner runner (*plugin, 48000.0, 512, 512);
            const auto stats = runner.run (0.5, BlockRunner::Input::vocal);
            EXPECT_TRUE (stats.allFinite);
            EXPECT_GT (stats.peak, 0.01f);
            plugin->releaseResources();
        }
        if (i % 2 == 0)
            plugin->prepareToPlay (44100.0, 256);   // destroyed while still active
    }
}

TEST (HostLifecycle, ReportsNoLatencyAndATwelveSecondTailAtEveryRate)
{
    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);
    for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        plugin->prepareToPlay (rate, 1024);
        EXPECT_EQ (plugin->getLatencySamples(), 0);
        // The host receives the tail in samples at its rate.
        EXPECT_NEAR (plugin->getTailLengthSeconds(), 12.0, 1.0 / rate);
        plugin->releaseResources();
    }
}
