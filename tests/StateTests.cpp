#include "plugin/FactoryRoutes.h"
#include "tests/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace
{
/** Every parameter's real value, in host order. */
std::vector<float> snapshot (RoadflareProcessor& processor)
{
    std::vector<float> values;
    for (auto* id : RoadflareProcessor::kParameterIds)
        values.push_back (realValueOf (processor, id));
    return values;
}

/** Moves every parameter away from its default to a legal value of its own. */
void scramble (RoadflareProcessor& processor, float position)
{
    for (auto* id : RoadflareProcessor::kParameterIds)
    {
        auto& p = parameterOf (processor, id);
        p.setValueNotifyingHost (std::fmod (p.getDefaultValue() + position, 1.0f));
    }
}

juce::String xmlOf (const juce::MemoryBlock& chunk)
{
    return juce::String::fromUTF8 (static_cast<const char*> (chunk.getData()) + 8, (int) chunk.getSize() - 9);
}
} // namespace

TEST (State, FreshChunkLayout)
{
    RoadflareProcessor processor;
    const auto chunk = saveState (processor);
    const auto* bytes = static_cast<const unsigned char*> (chunk.getData());

    ASSERT_GT (chunk.getSize(), 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    const uint32_t length = (uint32_t) bytes[4] | ((uint32_t) bytes[5] << 8) | ((uint32_t) bytes[6] << 16) | ((uint32_t) bytes[7] << 24);
    EXPECT_EQ (length, chunk.getSize() - 9);
    EXPECT_EQ (bytes[chunk.getSize() - 1], 0);

    const auto text = xmlOf (chunk);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS "));
    EXPECT_FALSE (text.containsChar ('\n'));

    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMS");
    EXPECT_EQ (xml->getStringAttribute ("stateVersion"), "1");
    EXPECT_EQ (xml->getStringAttribute ("currentPreset"), "0");
    EXPECT_TRUE (xml->hasAttribute ("userRoute"));
    EXPECT_EQ (xml->getStringAttribute ("userRoute"), "");
    EXPECT_EQ (xml->getNumChildElements(), 44);

    // Children of a fresh instance are in byte order of their ids, each with id then value.
    juce::String previous;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getAttributeName (0), "id");
        EXPECT_EQ (child->getAttributeName (1), "value");
        EXPECT_LT (previous.compare (child->getStringAttribute ("id")), 0);
        previous = child->getStringAttribute ("id");
    }
    EXPECT_EQ (xml->getChildByAttribute ("id", "hold")->getStringAttribute ("value"), "150.0");
    EXPECT_EQ (xml->getChildByAttribute ("id", "autoThresh")->getStringAttribute ("value"), "1.0");
}

TEST (State, SaveChangeRestoreBringsEverythingBack)
{
    RoadflareProcessor processor;
    processor.applyPreset (7);
    scramble (processor, 0.37f);
    processor.userRoute = "Late Night";
    processor.parameters.state.setProperty ("guiScaleUI", 1.25, nullptr);
    const auto saved = snapshot (processor);
    const auto chunk = saveState (processor);

    for (auto* target : { &processor, static_cast<RoadflareProcessor*> (nullptr) })
    {
        RoadflareProcessor fresh;
        auto& restored = target != nullptr ? *target : fresh;
        scramble (restored, 0.61f);
        restored.applyPreset (2);
        restoreState (restored, chunk);

        EXPECT_EQ (snapshot (restored), saved);
        EXPECT_EQ (restored.currentPreset, 7);
        EXPECT_EQ (restored.getCurrentProgram(), 7);
        EXPECT_EQ (restored.userRoute, "Late Night");
        EXPECT_TRUE (restored.stateJustRestored);
        EXPECT_DOUBLE_EQ ((double) restored.parameters.state.getProperty ("guiScaleUI"), 1.25);

        // The host re-selects the saved program: the restored values stay...
        restored.setCurrentProgram (7);
        EXPECT_EQ (snapshot (restored), saved);
        EXPECT_FALSE (restored.stateJustRestored);
        EXPECT_EQ (restored.userRoute, "Late Night");

        // ...and selecting it again re-applies the factory route.
        restored.setCurrentProgram (7);
        EXPECT_FLOAT_EQ (realValueOf (restored, "feedback"), 48.0f);
        EXPECT_FLOAT_EQ (realValueOf (restored, "delayType"), 4.0f);
        EXPECT_TRUE (restored.userRoute.isEmpty());
    }
}

TEST (State, SavedAgainAfterRestoreIsIdentical)
{
    RoadflareProcessor processor;
    scramble (processor, 0.23f);
    processor.userRoute = "Keeper";
    const auto first = saveState (processor);

    RoadflareProcessor other;
    restoreState (other, first);
    EXPECT_EQ (saveState (other), first);
}

TEST (State, CurrentPresetIsClampedNotRejected)
{
    struct Case { const char* attribute; int expected; };
    const Case cases[] = { { "currentPreset=\"37\"", 11 }, { "currentPreset=\"-2\"", 0 }, { "", 0 }, { "currentPreset=\"4\"", 4 } };

    for (const auto& c : cases)
    {
        RoadflareProcessor processor;
        processor.applyPreset (6);
        restoreState (processor, chunkFromXml (juce::String ("<PARAMS ") + c.attribute + "><PARAM id=\"hold\" value=\"77\"/></PARAMS>"));
        EXPECT_EQ (processor.getCurrentProgram(), c.expected) << c.attribute;
        EXPECT_FLOAT_EQ (realValueOf (processor, "hold"), 77.0f);
    }
}

TEST (State, PartialStateResetsMissingParametersToDefaults)
{
    RoadflareProcessor processor;
    scramble (processor, 0.5f);
    restoreState (processor, chunkFromXml ("<PARAMS stateVersion=\"1\"><PARAM id=\"mix\" value=\"80\"/><PARAM id=\"delayType\" value=\"3\"/></PARAMS>"));

    RoadflareProcessor defaults;
    for (auto* id : RoadflareProcessor::kParameterIds)
    {
        const juce::String name (id);
        const float expected = name == "mix" ? 80.0f : name == "delayType" ? 3.0f : realValueOf (defaults, id);
        EXPECT_FLOAT_EQ (realValueOf (processor, id), expected) << id;
    }
}

TEST (State, RootTagIsComparedWithoutCase)
{
    RoadflareProcessor processor;
    restoreState (processor, chunkFromXml ("<params><PARAM id=\"tail\" value=\"12\"/></params>"));
    EXPECT_FLOAT_EQ (realValueOf (processor, "tail"), 12.0f);
}

TEST (State, RouteBaselineFollowsTheRestoredUserRoute)
{
    RoadflareProcessor source;
    scramble (source, 0.41f);
    source.userRoute = "Mine";
    const auto withRoute = saveState (source);
    source.userRoute.clear();
    const auto withoutRoute = saveState (source);

    RoadflareProcessor processor;
    restoreState (processor, withRoute);
    ASSERT_EQ (processor.routeBaseline.size(), 39u);
    const auto& stock = rfStockValues();
    for (size_t i = 0; i < stock.size(); ++i)
    {
        EXPECT_EQ (processor.routeBaseline[i].first, juce::String (stock[i].first));
        EXPECT_FLOAT_EQ (processor.routeBaseline[i].second, realValueOf (processor, stock[i].first));
    }
    EXPECT_FALSE (processor.isRouteEdited());

    restoreState (processor, withoutRoute);
    EXPECT_TRUE (processor.routeBaseline.empty());
}

TEST (State, GarbageChangesNothingAndNeverCrashes)
{
    RoadflareProcessor reference;
    scramble (reference, 0.29f);
    reference.userRoute = "Before";
    const auto good = saveState (reference);

    std::vector<juce::MemoryBlock> garbage;
    garbage.emplace_back (good.getData(), 8);                              // header only
    garbage.emplace_back (good.getData(), good.getSize() / 2);             // truncated: length field beyond the data
    garbage.emplace_back (good.getData(), 3);
    garbage.emplace_back();
    {
        auto wrongMagic = good;
        static_cast<char*> (wrongMagic.getData())[0] = 'X';
        garbage.push_back (wrongMagic);
    }
    {
        auto zeroLength = good;
        std::memset (static_cast<char*> (zeroLength.getData()) + 4, 0, 4);
        garbage.push_back (zeroLength);
    }
    {
        auto hugeLength = good;
        std::memset (static_cast<char*> (hugeLength.getData()) + 4, 0xff, 4);
        garbage.push_back (hugeLength);
    }
    garbage.push_back (chunkFromXml ("<SETTINGS><PARAM id=\"hold\" value=\"20\"/></SETTINGS>"));
    {
        juce::MemoryBlock notXml;
        juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("x"), notXml);
        std::memcpy (static_cast<char*> (notXml.getData()) + 8, "<<<", 3);
        garbage.push_back (notXml);
    }
    std::mt19937 random (1234);
    for (int i = 0; i < 200; ++i)
    {
        juce::MemoryBlock noise ((size_t) (random() % 400));
        for (size_t b = 0; b < noise.getSize(); ++b)
            noise[b] = (char) random();
        if (i % 2 == 0 && noise.getSize() >= 8)
            std::memcpy (noise.getData(), good.getData(), 8); // right magic and length, random body
        garbage.push_back (noise);
    }

    for (const auto& chunk : garbage)
    {
        RoadflareProcessor processor;
        restoreState (processor, good);
        processor.setCurrentProgram (processor.currentPreset); // clears the just-restored flag
        const auto before = snapshot (processor);

        restoreState (processor, chunk);
        EXPECT_EQ (snapshot (processor), before);
        EXPECT_EQ (processor.userRoute, "Before");
        EXPECT_EQ (processor.currentPreset, reference.currentPreset);
        EXPECT_FALSE (processor.stateJustRestored);
    }
}

TEST (State, UnreadableValuesStayInsideTheRanges)
{
    RoadflareProcessor processor;
    restoreState (processor, chunkFromXml ("<PARAMS>"
                                           "<PARAM id=\"hold\" value=\"abc\"/>"
                                           "<PARAM id=\"feedback\" value=\"1e999\"/>"
                                           "<PARAM id=\"mix\" value=\"nan\"/>"
                                           "<PARAM id=\"tail\" value=\"-inf\"/>"
                                           "<PARAM id=\"delayType\" value=\"99\"/>"
                                           "<PARAM id=\"output\"/>"
                                           "</PARAMS>"));

    for (auto* id : RoadflareProcessor::kParameterIds)
    {
        const auto value = realValueOf (processor, id);
        const auto range = parameterOf (processor, id).getNormalisableRange();
        EXPECT_TRUE (std::isfinite (value)) << id;
        EXPECT_GE (value, range.start) << id;
        EXPECT_LE (value, range.end) << id;
    }
    EXPECT_FLOAT_EQ (realValueOf (processor, "delayType"), 6.0f);
    EXPECT_FLOAT_EQ (realValueOf (processor, "mix"), 50.0f) << "a value that is not a number takes the default";
    EXPECT_FLOAT_EQ (realValueOf (processor, "feedback"), 40.0f);
}

TEST (State, AParameterNamedTwiceTakesItsLastChildAndIsSavedOnce)
{
    // The parameter tree reads the last child of an id: that child is checked like any other, and
    // the earlier ones are dropped instead of being written out again.
    RoadflareProcessor processor;
    restoreState (processor, chunkFromXml ("<PARAMS>"
                                           "<PARAM id=\"hold\" value=\"220\"/>"
                                           "<PARAM id=\"hold\" value=\"nan\"/>"
                                           "<PARAM id=\"mix\" value=\"inf\"/>"
                                           "<PARAM id=\"feedback\" value=\"10\"/>"
                                           "<PARAM id=\"feedback\" value=\"70\"/>"
                                           "<OTHER id=\"mix\" value=\"1e999\"/>"
                                           "</PARAMS>"));

    for (auto* id : RoadflareProcessor::kParameterIds)
        EXPECT_TRUE (std::isfinite (realValueOf (processor, id))) << id;
    EXPECT_FLOAT_EQ (realValueOf (processor, "hold"), parameterOf (processor, "hold").convertFrom0to1 (parameterOf (processor, "hold").getDefaultValue()));
    EXPECT_FLOAT_EQ (realValueOf (processor, "mix"), 50.0f);
    EXPECT_FLOAT_EQ (realValueOf (processor, "feedback"), 70.0f);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto xml = juce::parseXML (xmlOf (saved));
    ASSERT_NE (xml, nullptr);
    for (auto* id : RoadflareProcessor::kParameterIds)
    {
        int children = 0;
        for (auto* child : xml->getChildIterator())
            children += child->getStringAttribute ("id") == id ? 1 : 0;
        EXPECT_EQ (children, 1) << id;
    }
}

TEST (State, HostileXmlIsRefusedWithoutHangingOrRecursing)
{
    // Text that a parser could read past the end of, recurse into without limit, or loop on.
    juce::String deep;
    for (int i = 0; i < 200000; ++i)
        deep << "<a>";
    const juce::String texts[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS>" + deep + "</PARAMS>",
        "<?xml version=\"1.0\"?><!DOCTYPE PARAMS [<!ENTITY a \"&a;&a;\">]><PARAMS userRoute=\"&a;\"/>",
        "<?xml version=\"1.0\"?><PARAMS><PARAM id=\"hold\" value=\"20\"><?pi x?>text</PARAM></PARAMS>",
    };

    std::vector<juce::MemoryBlock> chunks;
    for (const auto& text : texts)
    {
        const auto utf8 = text.toStdString();
        juce::MemoryBlock chunk;
        const uint32_t length = (uint32_t) utf8.size();
        chunk.append ("VC2!", 4);
        chunk.append (&length, 4);
        chunk.append (utf8.data(), utf8.size());
        chunk.append ("", 1);
        chunks.push_back (chunk);
    }
    {
        // Invalid UTF-8 in the middle of an otherwise good chunk.
        RoadflareProcessor source;
        auto chunk = saveState (source);
        static_cast<unsigned char*> (chunk.getData())[60] = 0xc3;
        static_cast<unsigned char*> (chunk.getData())[61] = 0x28;
        chunks.push_back (chunk);
    }

    for (const auto& chunk : chunks)
    {
        RoadflareProcessor processor;
        setRealValue (processor, "hold", 321.0f);
        const auto before = snapshot (processor);
        restoreState (processor, chunk);
        EXPECT_EQ (snapshot (processor), before);
        EXPECT_FALSE (processor.stateJustRestored);
    }
}
