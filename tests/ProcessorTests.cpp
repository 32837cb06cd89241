/*
 * Checks RoadflareProcessor as a host sees it. readSettings must copy each of the 44 parameters
 * into its own ThrowSettings field, and it takes tempo and play state from the play head, falling
 * back to 120 bpm and playing. The tests also cover the dry signal passing through each accepted
 * bus layout, which layouts are accepted, and the processor's name, programs, tail length and the
 * engine's published start values. runConstant drives processBlock in 512-sample blocks sized for
 * 48 kHz, so prepareToPlay must be called first with that rate and block size.
 */
#include "tests/TestHelpers.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// A play head whose reported position the test sets directly; an empty Optional stands for a host
// that reports no position.
struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;
};

/** Runs `seconds` of a constant input through the processor in 512-sample blocks; returns the last block. */
juce::AudioBuffer<float> runConstant (RoadflareProcessor& processor, int inputs, int outputs, float left, float right, double seconds)
{
    // The buffer gets as many channels as the wider bus, since processBlock reads input and writes
    // output in the same buffer.
    const int channels = std::max (inputs, outputs);
    juce::AudioBuffer<float> buffer (channels, 512);
    juce::MidiBuffer midi;
    // The block count rounds up: 0.2 s is 9600 samples, so done runs 0, 512, ..., 9216, giving 19
    // blocks.
    for (int done = 0; done < (int) (seconds * 48000.0); done += 512)
    {
        // Clearing each block removes the previous output, and for a mono input it keeps channel 1
        // at zero.
        buffer.clear();
        for (int i = 0; i < 512; ++i)
        {
            buffer.setSample (0, i, left);
            if (inputs > 1)
                buffer.setSample (1, i, right);
        }
        processor.processBlock (buffer, midi);
    }
    // Only the last block's output is returned; earlier blocks cover the fade-in.
    return buffer;
}
} // namespace

TEST (Processor, SettingsCarryEveryParameterUnderItsOwnName)
{
    // Member pointers let one loop compare every field with its parameter; the map is ordered by
    // id name, not by parameter order.
    const std::map<juce::String, float ThrowSettings::*> fields {
        { "threshold", &ThrowSettings::threshold }, { "autoThresh", &ThrowSettings::autoThresh },
        { "hold", &ThrowSettings::hold }, { "attack", &ThrowSettings::attack }, { "release", &ThrowSettings::release },
        { "delaySync", &ThrowSettings::delaySync }, { "delayMs", &ThrowSettings::delayMs },
        { "feedback", &ThrowSettings::feedback }, { "verbType", &ThrowSettings::verbType },
        { "reverbSize", &ThrowSettings::reverbSize }, { "tail", &ThrowSettings::tail }, { "duck", &ThrowSettings::duck },
        { "throwLevel", &ThrowSettings::throwLevel }, { "mix", &ThrowSettings::mix }, { "escape", &ThrowSettings::escape },
        { "charAmount", &ThrowSettings::charAmount }, { "charAge", &ThrowSettings::charAge },
        { "charWow", &ThrowSettings::charWow }, { "charSat", &ThrowSettings::charSat }, { "charTone", &ThrowSettings::charTone },
        { "delayType", &ThrowSettings::delayType }, { "routing", &ThrowSettings::routing },
        { "delayMix", &ThrowSettings::delayMix }, { "verbMix", &ThrowSettings::verbMix }, { "lowCut", &ThrowSettings::lowCut },
        { "delayWidth", &ThrowSettings::delayWidth }, { "delayLowCut", &ThrowSettings::delayLowCut },
        { "delayHighCut", &ThrowSettings::delayHighCut }, { "verbPre", &ThrowSettings::verbPre },
        { "verbDamp", &ThrowSettings::verbDamp }, { "verbLowCut", &ThrowSettings::verbLowCut },
        { "verbHighCut", &ThrowSettings::verbHighCut }, { "verbConfirm", &ThrowSettings::verbConfirm },
        { "shimAmount", &ThrowSettings::shimAmount }, { "output", &ThrowSettings::output }, { "verbFx", &ThrowSettings::verbFx },
        { "delayMotion", &ThrowSettings::delayMotion }, { "shimTone", &ThrowSettings::shimTone },
        { "shimSmooth", &ThrowSettings::shimSmooth }, { "shimBloom", &ThrowSettings::shimBloom },
        { "shimVoicing", &ThrowSettings::shimVoicing }, { "shimIntoVerb", &ThrowSettings::shimIntoVerb },
        { "gloss", &ThrowSettings::gloss }, { "glossLpf", &ThrowSettings::glossLpf },
    };
    // A repeated id would collapse into one map key and bring the count below 44.
    ASSERT_EQ (fields.size(), 44u);

    RoadflareProcessor processor;
    const ThrowSettings defaults;
    for (const auto& [id, field] : fields)
        EXPECT_FLOAT_EQ (processor.readSettings().*field, defaults.*field) << id << ": the settings' default differs from the parameter's";

    // Distinct values everywhere, so a field wired to the wrong parameter shows.
    int k = 0;
    for (auto* id : RoadflareProcessor::kParameterIds)
        parameterOf (processor, id).setValueNotifyingHost ((float) (++k % 7 + 1) / 8.0f);

    const auto settings = processor.readSettings();
    for (const auto& [id, field] : fields)
        EXPECT_FLOAT_EQ (settings.*field, realValueOf (processor, id)) << id;
}

TEST (Processor, TempoAndPlayStateComeFromThePlayHead)
{
    RoadflareProcessor processor;
    EXPECT_DOUBLE_EQ (processor.readSettings().bpm, 120.0);
    EXPECT_TRUE (processor.readSettings().isPlaying);

    FakePlayHead playHead;
    // The play head lives on the stack and is destroyed before the processor, so it is detached
    // again at the end of the test.
    processor.setPlayHead (&playHead);
    EXPECT_DOUBLE_EQ (processor.readSettings().bpm, 120.0) << "no position";
    EXPECT_TRUE (processor.readSettings().isPlaying);

    juce::AudioPlayHead::PositionInfo info;
    info.setIsPlaying (false);
    playHead.position = info;
    // A position without a tempo keeps the 120 bpm fallback, but its play state is still used.
    EXPECT_DOUBLE_EQ (processor.readSettings().bpm, 120.0) << "a position without a tempo";
    EXPECT_FALSE (processor.readSettings().isPlaying);

    info.setBpm (96.0);
    info.setIsPlaying (true);
    playHead.position = info;
    EXPECT_DOUBLE_EQ (processor.readSettings().bpm, 96.0);
    EXPECT_TRUE (processor.readSettings().isPlaying);
    processor.setPlayHead (nullptr);
}

TEST (Processor, DryPassesThroughEveryLayoutAfterTheFadeIn)
{
    struct Case { int inputs; int outputs; float left; float right; float expectedLeft; float expectedRight; };
    // The stereo-to-mono case is rejected below, so its expected values are never checked.
    const Case cases[] = {
        { 2, 2, 0.25f, -0.5f, 0.25f, -0.5f },
        { 1, 2, 0.25f, 0.0f, 0.25f, 0.25f },   // a mono input feeds both sides
        { 1, 1, 0.25f, 0.0f, 0.25f, 0.0f },
        { 2, 1, 0.25f, -0.5f, -0.125f, 0.0f }, // a mono output carries the average
    };

    for (const auto& c : cases)
    {
        RoadflareProcessor processor;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.inputs == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        layout.outputBuses.add (c.outputs == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        const bool supported = processor.setBusesLayout (layout);
        // Among these four cases, only stereo in with mono out is refused.
        EXPECT_EQ (supported, ! (c.inputs == 2 && c.outputs == 1));
        if (! supported)
            continue;

        // Prepared at the same rate and block size that runConstant assumes.
        processor.prepareToPlay (48000.0, 512);
        const auto out = runConstant (processor, c.inputs, c.outputs, c.left, c.right, 0.2);
        // The last sample of the last block is read, by which time the fade-in has finished; 1e-3
        // allows for what is left of it.
        EXPECT_NEAR (out.getSample (0, 511), c.expectedLeft, 1.0e-3f) << c.inputs << "->" << c.outputs;
        // With a mono output, only channel 0 is output.
        if (c.outputs == 2)
        {
            EXPECT_NEAR (out.getSample (1, 511), c.expectedRight, 1.0e-3f) << c.inputs << "->" << c.outputs;
        }
    }
}

TEST (Processor, LayoutRules)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set in; Set out; bool accepted; };
    // Only mono or stereo pairs are accepted, and of those stereo to mono is refused; surround,
    // quad and disabled buses are refused.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },   { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), true },     { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false }, { Set::stereo(), Set::quadraphonic(), false },
        { Set::disabled(), Set::stereo(), false },
    };

    RoadflareProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        // checkBusesLayoutSupported only tests a layout without applying it, so one processor
        // serves every case.
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (Processor, IdentityAndPublishedStartValues)
{
    RoadflareProcessor processor;
    EXPECT_EQ (processor.getName(), "Nightjars Roadflare");
    EXPECT_EQ (processor.getNumPrograms(), 12);
    EXPECT_EQ (processor.getProgramName (0), "Stock Breakout");
    // The processor reports a 12-second tail to the host.
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 12.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    // The engine's published threshold starts at the threshold parameter's default of -32, and its
    // state and both counters start at zero.
    EXPECT_EQ (processor.getEngine().getPublishedState(), 0);
    EXPECT_FLOAT_EQ (processor.getEngine().getPublishedThreshold(), -32.0f);
    EXPECT_EQ (processor.getEngine().getGuardCount(), 0);
    EXPECT_EQ (processor.getEngine().getHotCount(), 0);
}
