// The editor as a host opens it: in a window on the desktop, while audio runs, closed and
// opened again, and with the host automating underneath it. Needs a display (xvfb-run).
#include "BackgroundAudio.h"
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <memory>

TEST (HostEditor, OpensAndClosesWhileProcessing)
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr) << "no display: run under xvfb-run";

    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());
    plugin->prepareToPlay (48000.0, 512);
    BackgroundAudio audio (*plugin, 48000.0);
    auto* mix = HostedPlugin::byName (*plugin, "Mix");
    ASSERT_NE (mix, nullptr);

    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE (round);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);

        // The window lives for a moment, with the host automating and a program change.
        for (int step = 0; step < 10; ++step)
        {
            mix->setValueNotifyingHost ((float) step / 10.0f);
            HostedPlugin::pumpMessages (round % 2 == 0 ? 25 : 5);
        }
        plugin->setCurrentProgram (round);
        HostedPlugin::pumpMessages (50);

        // The plug-in's view told the host its size: a usable panel, not an empty window.
        EXPECT_GE (editor->getWidth(), 400);
        EXPECT_GE (editor->getHeight(), 300);
        EXPECT_EQ (plugin->getActiveEditor(), editor.get());

        editor.reset();
        EXPECT_EQ (plugin->getActiveEditor(), nullptr);
        HostedPlugin::pumpMessages (20);
        audio.waitForBlocks (2);
    }

    // Closing the editor left the processor playing.
    const auto before = audio.blocks();
    audio.waitForBlocks (5);
    audio.stop();
    EXPECT_GT (audio.blocks(), before);
    EXPECT_TRUE (audio.allFinite());
    EXPECT_GT (audio.peak(), 0.01f);
}

TEST (HostEditor, InstanceDestroyedRightAfterItsEditorCloses)
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr) << "no display: run under xvfb-run";

    // A host closing a project: editor closed, then the instance, with no message loop between.
    for (int i = 0; i < 4; ++i)
    {
        auto plugin = HostedPlugin::load();
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (44100.0, 256);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
        HostedPlugin::pumpMessages (i * 20);
        editor.reset();
        plugin.reset();
    }
    HostedPlugin::pumpMessages (50);
}
