// The parameters and programs as a host uses them: automation from the message thread while
// the audio thread runs, value texts both ways, and program changes during playback.
#include "BackgroundAudio.h"
#include "HostedPlugin.h"

#include "plugin/FactoryRoutes.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
/** The plug-in's own parameter model, used to know which real value a normalised value means. */
juce::RangedAudioParameter& referenceParameter (RoadflareProcessor& reference, int index)
{
    return *reference.parameters.getParameter (RoadflareProcessor::kParameterIds[(size_t) index]);
}

/** The value the plug-in holds for a parameter id, from its saved chunk. */
double heldValue (const juce::XmlElement& chunk, const juce::String& id)
{
    auto* child = chunk.getChildByAttribute ("id", id);
    return child != nullptr ? child->getDoubleAttribute ("value", std::nan ("")) : std::nan ("");
}

/** Lets queued host changes reach the plug-in and its reports reach the host. */
void settle (BackgroundAudio& audio)
{
    for (int i = 0; i < 3; ++i)
    {
        HostedPlugin::pumpMessages (20);
        audio.waitForBlocks (2);
    }
}
} // namespace

TEST (HostParameters, EveryParameterAutomatedWhileProcessingArrivesAndStaysFinite)
{
    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    BackgroundAudio audio (*plugin, 48000.0);
    const auto& parameters = plugin->getParameters();
    ASSERT_GE (parameters.size(), HostedPlugin::kNumParameters);

    // Ramps over the whole range of each parameter in turn, then every parameter jumping at once.
    for (int index = 0; index < HostedPlugin::kNumParameters; ++index)
    {
        auto* parameter = parameters[index];
        parameter->beginChangeGesture();
        for (int step = 0; step <= 16; ++step)
        {
            parameter->setValueNotifyingHost ((float) step / 16.0f);
            HostedPlugin::pumpMessages (1);
        }
        parameter->endChangeGesture();
    }
    std::mt19937 random (11);
    std::uniform_real_distribution<float> anyValue (0.0f, 1.0f);
    for (int round = 0; round < 40; ++round)
    {
        for (int index = 0; index < HostedPlugin::kNumParameters; ++index)
            parameters[index]->setValueNotifyingHost (anyValue (random));
        HostedPlugin::pumpMessages (3);
    }

    // A last set of values, each of which the plug-in must then hold.
    std::vector<float> last;
    for (int index = 0; index < HostedPlugin::kNumParameters; ++index)
    {
        last.push_back (anyValue (random));
        parameters[index]->setValueNotifyingHost (last.back());
    }
    settle (audio);
    audio.stop();

    EXPECT_TRUE (audio.allFinite());
    EXPECT_GT (audio.blocks(), 100);
    EXPECT_GT (audio.peak(), 0.01f);

    const auto held = HostedPlugin::heldXml (*plugin);
    ASSERT_NE (held, nullptr);
    RoadflareProcessor model;
    for (int index = 0; index < HostedPlugin::kNumParameters; ++index)
    {
        auto& reference = referenceParameter (model, index);
        const auto expected = reference.convertFrom0to1 (last[(size_t) index]);
        EXPECT_NEAR (heldValue (*held, reference.paramID), expected, 1.0e-4 * (1.0 + std::abs (expected)))
            << reference.paramID;
    }
}

TEST (HostParameters, EveryValueTextReadsBackAsTheSameValue)
{
    // The host shows getText and sends back what the user types: both go through the plug-in.
    // Every step of a choice or switch, and a spread of positions of every float.
    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);
    const auto& parameters = plugin->getParameters();
    RoadflareProcessor model;

    for (int index = 0; index < HostedPlugin::kNumParameters; ++index)
    {
        auto* parameter = parameters[index];
        auto& reference = referenceParameter (model, index);
        SCOPED_TRACE (reference.paramID.toStdString());
        EXPECT_EQ (parameter->getLabel(), reference.getLabel());

        std::vector<float> positions;
        if (parameter->isDiscrete() || parameter->isBoolean())
        {
            const int steps = reference.getNumSteps();
            ASSERT_LE (steps, 10);
            for (int s = 0; s < steps; ++s)
                positions.push_back ((float) s / (float) (steps - 1));
        }
        else
        {
            positions = { 0.0f, 0.001f, 0.1f, 0.25f, 0.3333f, 0.5f, 0.618f, 0.75f, 0.9f, 0.999f, 1.0f };
        }

        for (const float position : positions)
        {
            const auto text = parameter->getText (position, 1024);
            EXPECT_EQ (text, reference.getText (position, 1024)) << position;
            const auto readBack = parameter->getValueForText (text);
            EXPECT_EQ (parameter->getText (readBack, 1024), text) << position;
            // The value read back is the value shown, in the parameter's own unit.
            EXPECT_NEAR (reference.convertFrom0to1 (readBack), reference.convertFrom0to1 (position),
                         reference.getNormalisableRange().interval * 0.5 + 1.0e-4)
                << position << " shown as " << text;
        }
    }
}

TEST (HostParameters, TypedTextIsReadTheWayTheHostShowsIt)
{
    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);

    struct Case { const char* name; const char* typed; const char* shown; };
    const Case cases[] = {
        { "Hold", "150 ms", "150" },
        { "Hold", "220", "220" },
        { "Hold", "9999", "600" },          // above the range: the end
        { "Hold", "-5", "10" },             // below the range: the start
        { "Threshold", "-12.34", "-12.3" },
        { "Release", "1234.6", "1235" },
        { "Feedback", "99", "95.0" },
        { "Low Cut", "140Hz", "140" },
        { "Delay Time", "1/16T", "1/16T" },
        { "Verb Type", "Dark Verb", "Dark Verb" },
        { "Routing", "Reverb", "Reverb" },
        { "Auto Threshold", "Off", "Off" },
        { "Gloss Auto LPF", "On", "On" },
    };
    for (const auto& c : cases)
    {
        auto* parameter = HostedPlugin::byName (*plugin, c.name);
        ASSERT_NE (parameter, nullptr) << c.name;
        EXPECT_EQ (parameter->getText (parameter->getValueForText (c.typed), 1024), c.shown) << c.name << " typed " << c.typed;
    }

    // Text that is no number and no item never gives a value outside 0..1.
    for (int index = 0; index < HostedPlugin::kNumParameters; ++index)
        for (const char* junk : { "", "abc", "nan", "inf", "-inf", "1e999", "\xe2\x82\xac" })
        {
            const auto value = plugin->getParameters()[index]->getValueForText (junk);
            EXPECT_TRUE (value >= 0.0f && value <= 1.0f) << index << " '" << junk << "' gives " << value;
        }
}

TEST (HostPrograms, EveryProgramSelectedWhileProcessingAppliesItsRoute)
{
    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->getNumPrograms(), kNumFactoryRoutes);
    plugin->prepareToPlay (48000.0, 512);
    HostedPlugin::byName (*plugin, "Mix")->setValueNotifyingHost (0.7f);
    BackgroundAudio audio (*plugin, 48000.0);

    // Forwards, backwards and re-selecting the same one.
    std::vector<int> order;
    for (int i = 0; i < kNumFactoryRoutes; ++i)
        order.push_back (i);
    for (int i = kNumFactoryRoutes - 1; i >= 0; i -= 3)
        order.push_back (i);
    order.push_back (order.back());

    for (const int program : order)
    {
        SCOPED_TRACE (program);
        EXPECT_TRUE (HostedPlugin::selectProgram (*plugin, program));
        settle (audio);
        EXPECT_EQ (plugin->getCurrentProgram(), program);
        EXPECT_EQ (plugin->getProgramName (program), juce::String (rfFactoryPresets()[(size_t) program].name));

        // JUCE 7's VST3 wrapper does not send the host the values a program sets, so the
        // plug-in's own chunk is what shows them.
        const auto held = HostedPlugin::heldXml (*plugin);
        ASSERT_NE (held, nullptr);
        EXPECT_EQ (held->getIntAttribute ("currentPreset", -1), program);
        for (const auto& [id, value] : rfFactoryPresets()[(size_t) program].values)
            EXPECT_NEAR (heldValue (*held, id), value, 1.0e-3) << id;
        EXPECT_NEAR (heldValue (*held, "mix"), 70.0, 1.0e-3);  // never touched by a route
    }

    // Quick changes without waiting, as a user scrolling through programs. JUCE 7's VST3 wrapper
    // and host hand a program change back and forth through the program parameter on more than
    // one path, so under load a burst can end on an earlier program of the burst; the plug-in
    // must come through it playing, and the next program selected must hold.
    for (int i = 0; i < 60; ++i)
        plugin->setCurrentProgram ((i * 7) % kNumFactoryRoutes);
    HostedPlugin::pumpMessages (300);
    settle (audio);
    const int lastProgram = 9;
    EXPECT_TRUE (HostedPlugin::selectProgram (*plugin, lastProgram));
    settle (audio);
    audio.stop();
    EXPECT_TRUE (audio.allFinite());
    EXPECT_GT (audio.peak(), 0.01f);
    EXPECT_EQ (plugin->getCurrentProgram(), lastProgram);
}
