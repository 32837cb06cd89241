// The state as a host keeps it: saved, restored into another instance (also while it
// processes) and saved again gives the same bytes; random, truncated and hostile state never
// harms the instance.
#include "BackgroundAudio.h"
#include "BlockRunner.h"
#include "HostedPlugin.h"

#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <ostream>
#include <random>
#include <string>

namespace
{
/** How the saved instance was set up: a program, then random values from a seed (0: none),
    and a user route name. */
struct StateCase
{
    const char* name;
    int program;
    unsigned seed;
    const char* userRoute;
};

const StateCase kStates[] = {
    { "Fresh", 0, 0, "" },
    { "OpenRoad", 2, 0, "" },
    { "DubAlley", 6, 0, "" },
    { "CanyonRun", 11, 0, "" },
    { "RandomValues", 4, 17, "" },
    { "RandomValuesAgain", 9, 91, "" },
    { "UserRoute", 5, 33, "Tour Vocals \xc3\xa9t\xc3\xa9 <&>" },
};

std::ostream& operator<< (std::ostream& os, const StateCase& c) { return os << c.name; }

class SavedState : public testing::TestWithParam<StateCase> {};

/** Sets an instance up as the case says and returns the host state it saves. */
juce::MemoryBlock setUp (juce::AudioPluginInstance& plugin, const StateCase& c)
{
    plugin.prepareToPlay (48000.0, 512);
    EXPECT_TRUE (HostedPlugin::selectProgram (plugin, c.program));
    if (c.seed != 0)
    {
        std::mt19937 random (c.seed);
        for (int i = 0; i < HostedPlugin::kNumParameters; ++i)
            plugin.getParameters()[i]->setValueNotifyingHost ((float) (random() % 10001) / 10000.0f);
    }
    BlockRunner (plugin, 48000.0, 512, 512).run (0.1, BlockRunner::Input::vocal);
    HostedPlugin::pumpMessages (30);

    auto state = HostedPlugin::hostState (plugin);
    if (*c.userRoute != 0)
    {
        // The name a loaded route file leaves in the chunk.
        const auto chunk = HostedPlugin::chunkOf (state);
        auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
        xml->setAttribute ("userRoute", juce::String::fromUTF8 (c.userRoute));
        juce::MemoryBlock named;
        juce::AudioProcessor::copyXmlToBinary (*xml, named);
        const auto renamed = HostedPlugin::withChunk (state, named);
        plugin.setStateInformation (renamed.getData(), (int) renamed.getSize());
        HostedPlugin::pumpMessages (30);
        state = HostedPlugin::hostState (plugin);
    }
    return state;
}
} // namespace

TEST_P (SavedState, RestoredAndSavedAgainGivesTheSameChunk)
{
    const auto& c = GetParam();
    auto original = HostedPlugin::load();
    ASSERT_NE (original, nullptr);
    const auto saved = setUp (*original, c);
    const auto chunk = HostedPlugin::chunkOf (saved);
    ASSERT_GT (chunk.getSize(), 9u);

    // Restored into a fresh instance that is not processing, and into one that is.
    for (const bool processing : { false, true })
    {
        SCOPED_TRACE (processing ? "while processing" : "idle");
        auto copy = HostedPlugin::load();
        ASSERT_NE (copy, nullptr);
        copy->prepareToPlay (48000.0, 512);
        std::unique_ptr<BackgroundAudio> audio;
        if (processing)
            audio = std::make_unique<BackgroundAudio> (*copy, 48000.0);

        copy->setStateInformation (saved.getData(), (int) saved.getSize());
        HostedPlugin::pumpMessages (50);
        if (audio != nullptr)
        {
            audio->waitForBlocks (4);
            audio->stop();
            EXPECT_TRUE (audio->allFinite());
        }

        EXPECT_EQ (HostedPlugin::heldChunk (*copy), chunk);
        // The whole of what the host stores, the wrapper's own data included.
        EXPECT_EQ (HostedPlugin::hostState (*copy), saved);
        EXPECT_EQ (copy->getCurrentProgram(), c.program);

        // And once more round: the copy's state into the original.
        const auto again = HostedPlugin::hostState (*copy);
        original->setStateInformation (again.getData(), (int) again.getSize());
        HostedPlugin::pumpMessages (30);
        EXPECT_EQ (HostedPlugin::heldChunk (*original), chunk);
    }

    // The host's own view agrees: every parameter shows the same text in both instances.
    auto copy = HostedPlugin::load();
    ASSERT_NE (copy, nullptr);
    copy->setStateInformation (saved.getData(), (int) saved.getSize());
    HostedPlugin::pumpMessages (50);
    for (int i = 0; i < HostedPlugin::kNumParameters; ++i)
        EXPECT_EQ (copy->getParameters()[i]->getCurrentValueAsText(), original->getParameters()[i]->getCurrentValueAsText())
            << original->getParameters()[i]->getName (100);
}

INSTANTIATE_TEST_SUITE_P (HostState, SavedState, testing::ValuesIn (kStates),
                          [] (const testing::TestParamInfo<StateCase>& info) { return std::string (info.param.name); });

namespace
{
/** An instance holding a non-default state, and the chunk and host state it saves. */
struct Holder
{
    Holder()
        : plugin (HostedPlugin::load())
    {
        if (plugin == nullptr)
            return;
        plugin->prepareToPlay (48000.0, 512);
        hostState = setUp (*plugin, { "Held", 7, 5, "" });
        chunk = HostedPlugin::chunkOf (hostState);
    }

    /** Restores these bytes the way the host would (wrapped in its state unless raw) and
        reports whether the instance still holds its chunk and plays finite audio. */
    void restore (const juce::MemoryBlock& bytes, bool raw)
    {
        const auto wrapped = raw ? bytes : HostedPlugin::withChunk (hostState, bytes);
        plugin->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
        HostedPlugin::pumpMessages (0);
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::MemoryBlock hostState, chunk;
};
} // namespace

TEST (HostStateDamage, TruncatedStateAtEveryLengthChangesNothing)
{
    Holder holder;
    ASSERT_NE (holder.plugin, nullptr);
    ASSERT_GT (holder.chunk.getSize(), 100u);

    // The plug-in's chunk cut at every length, inside an intact host state.
    for (size_t length = 0; length < holder.chunk.getSize(); ++length)
    {
        holder.restore ({ holder.chunk.getData(), length }, false);
        ASSERT_EQ (HostedPlugin::heldChunk (*holder.plugin), holder.chunk) << "chunk cut to " << length << " bytes";
    }

    // The host's whole state cut short, and the plug-in's chunk handed over raw and cut.
    for (size_t length = 0; length < holder.hostState.getSize(); length += 7)
    {
        holder.restore ({ holder.hostState.getData(), length }, true);
        ASSERT_EQ (HostedPlugin::heldChunk (*holder.plugin), holder.chunk) << "host state cut to " << length << " bytes";
    }
    for (size_t length = 0; length < holder.chunk.getSize(); length += 5)
    {
        holder.restore ({ holder.chunk.getData(), length }, true);
        ASSERT_EQ (HostedPlugin::heldChunk (*holder.plugin), holder.chunk) << "raw chunk cut to " << length << " bytes";
    }

    const auto stats = BlockRunner (*holder.plugin, 48000.0, 512, 512).run (4.0, BlockRunner::Input::vocal);
    EXPECT_TRUE (stats.allFinite);
    EXPECT_GT (stats.peak, 0.01f);
}

TEST (HostStateDamage, RandomBytesChangeNothing)
{
    Holder holder;
    ASSERT_NE (holder.plugin, nullptr);
    std::mt19937 random (2024);

    for (int i = 0; i < 200; ++i)
    {
        juce::MemoryBlock noise ((size_t) (1 + random() % 4096));
        for (size_t b = 0; b < noise.getSize(); ++b)
            noise[b] = (char) random();
        // Every other one starts like a real chunk: magic and a plausible length.
        if (i % 2 == 1 && noise.getSize() > 8)
        {
            std::memcpy (noise.getData(), "VC2!", 4);
            const auto length = (uint32_t) (noise.getSize() - 9 + random() % 3);
            std::memcpy (static_cast<char*> (noise.getData()) + 4, &length, 4);
        }
        holder.restore (noise, i % 4 < 2);
        ASSERT_EQ (HostedPlugin::heldChunk (*holder.plugin), holder.chunk) << "random state " << i;
    }

    const auto stats = BlockRunner (*holder.plugin, 48000.0, 512, 512).run (4.0, BlockRunner::Input::vocal);
    EXPECT_TRUE (stats.allFinite);
    EXPECT_GT (stats.peak, 0.01f);
}

TEST (HostStateDamage, DamagedButReadableStateLoadsWithinRangeAndPlaysFinite)
{
    // Chunks that parse but carry values no save writes: every value comes out within its
    // parameter's range, the instance plays finite audio, and its own save restores unchanged.
    Holder holder;
    ASSERT_NE (holder.plugin, nullptr);
    auto xml = juce::AudioProcessor::getXmlFromBinary (holder.chunk.getData(), (int) holder.chunk.getSize());
    ASSERT_NE (xml, nullptr);

    const char* const hostile[] = { "1e30", "-1e30", "nan", "inf", "-inf", "", "12abc", "0x7f", "99999999999999999999" };
    std::mt19937 random (8);
    RoadflareProcessor model;

    for (int round = 0; round < 24; ++round)
    {
        SCOPED_TRACE (round);
        juce::XmlElement damaged (*xml);
        for (auto* child : damaged.getChildIterator())
            if (random() % 3 == 0)
                child->setAttribute ("value", hostile[random() % std::size (hostile)]);
        if (round % 3 == 0)
            damaged.setAttribute ("currentPreset", (int) (random() % 200) - 100);
        if (round % 4 == 1)
            damaged.deleteAllChildElementsWithTagName ("PARAM");
        if (round % 5 == 2)
            for (auto* child : damaged.getChildIterator())
                child->setAttribute ("id", "x" + child->getStringAttribute ("id"));

        juce::MemoryBlock chunk;
        juce::AudioProcessor::copyXmlToBinary (damaged, chunk);
        holder.restore (chunk, false);

        const auto held = HostedPlugin::heldXml (*holder.plugin);
        ASSERT_NE (held, nullptr);
        EXPECT_GE (held->getIntAttribute ("currentPreset", -1), 0);
        EXPECT_LT (held->getIntAttribute ("currentPreset", -1), 12);
        for (const auto* id : RoadflareProcessor::kParameterIds)
        {
            auto* child = held->getChildByAttribute ("id", id);
            ASSERT_NE (child, nullptr) << id;
            const auto value = child->getDoubleAttribute ("value");
            const auto range = model.parameters.getParameter (id)->getNormalisableRange();
            EXPECT_TRUE (value >= range.start && value <= range.end) << id << " = " << child->getStringAttribute ("value");
        }

        const auto stats = BlockRunner (*holder.plugin, 48000.0, 512, 0).run (0.5, BlockRunner::Input::vocal);
        EXPECT_TRUE (stats.allFinite);

        const auto saved = HostedPlugin::heldChunk (*holder.plugin);
        holder.restore (saved, false);
        EXPECT_EQ (HostedPlugin::heldChunk (*holder.plugin), saved);
    }
}
