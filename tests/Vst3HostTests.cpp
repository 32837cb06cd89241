// Loads the built VST3 bundle through JUCE's VST3 hosting and checks what a host sees.
#include <juce_audio_processors/juce_audio_processors.h>

#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

namespace
{
// Host-visible names of the plug-in's first 44 parameters, in the order the host lists them; entry
// i is checked against parameter i and labels per-parameter failures in the restore test.
const char* const kHostNames[] = {
    "Threshold", "Auto Threshold", "Hold", "Attack", "Release", "Delay Time", "Free Time",
    "Feedback", "Verb Type", "Reverb Size", "Tail", "Duck", "Throw Level", "Mix", "Escape",
    "Character", "Age", "Wow", "Saturate", "Tone", "Delay Type", "Routing", "Delay Mix",
    "Verb Mix", "Low Cut", "Delay Width", "Delay Low Cut", "Delay High Cut", "Pre-Delay",
    "Damping", "Verb Low Cut", "Verb High Cut", "Verb Hold", "Shimmer", "Output", "Verb FX",
    "Delay Motion", "Shimmer Tone", "Shimmer Smooth", "Shimmer Bloom", "Shimmer Voicing",
    "Shimmer Into Verb", "Gloss Over", "Gloss Auto LPF"
};

// Fixture whose plug-in description is found once for the whole suite, while every test loads its
// own fresh instance from it through load().
class HostedPlugin : public testing::Test
{
protected:
    // Scans the built bundle with JUCE's VST3 format and requires exactly one description; every
    // later load() dereferences the stored copy.
    static void SetUpTestSuite()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, juce::File (ROADFLARE_VST3_BUNDLE).getFullPathName());
        ASSERT_EQ (found.size(), 1) << "no plug-in in " << ROADFLARE_VST3_BUNDLE;
        // The description is copied out because the OwnedArray deletes its elements when `found`
        // goes out of scope at the end of this function.
        description = std::make_unique<juce::PluginDescription> (*found[0]);
    }

    static void TearDownTestSuite() { description.reset(); }

    // Creates an instance at 48 kHz with 512-sample blocks and prepares it with the same values;
    // on failure the error text is reported and null is returned, so callers follow with
    // ASSERT_NE.
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::VST3PluginFormat format;
        juce::String error;
        auto instance = format.createInstanceFromDescription (*description, 48000.0, 512, error);
        EXPECT_NE (instance, nullptr) << error;
        if (instance != nullptr)
            instance->prepareToPlay (48000.0, 512);
        return instance;
    }

    /** The host-side parameter with this name (the plug-in's own parameters only). */
    static juce::AudioProcessorParameter* byName (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        // Returns the first parameter whose name, asked for at up to 100 characters, matches
        // exactly, or null when none does.
        for (auto* p : plugin.getParameters())
            if (p->getName (100) == name)
                return p;
        return nullptr;
    }

    /** The host's view of the 44 values, as the texts it shows. */
    static std::vector<juce::String> values (juce::AudioPluginInstance& plugin)
    {
        std::vector<juce::String> result;
        // Reads the first 44 parameters by index, so the plug-in must expose at least that many;
        // the texts line up with kHostNames.
        for (int i = 0; i < 44; ++i)
            result.push_back (plugin.getParameters()[i]->getCurrentValueAsText());
        return result;
    }

    /** Runs the host's side for a moment: messages, then a few audio blocks, through which the
        plug-in reports the parameter changes it made itself. */
    static void settle (juce::AudioPluginInstance& plugin)
    {
        pumpMessages (50);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        // The buffer is cleared before each of the three blocks so the plug-in always gets silence
        // in, not its own previous output.
        for (int i = 0; i < 3; ++i)
        {
            buffer.clear();
            plugin.processBlock (buffer, midi);
        }
        pumpMessages (50);
    }

    /** Selects a program the way a host does and lets the change reach the plug-in. */
    static void selectProgram (juce::AudioPluginInstance& plugin, int index)
    {
        // The host-side program change alone is not enough for the tests; settle() lets it reach
        // the plug-in before any state is read.
        plugin.setCurrentProgram (index);
        settle (plugin);
    }

    // Shared by every test in the suite; set in SetUpTestSuite and released in TearDownTestSuite.
    static inline std::unique_ptr<juce::PluginDescription> description;
};

/** The plug-in's own state chunk inside a host state: the component stream of the VST3 state. */
struct HostState
{
    // The host block is binary-packed XML whose IComponent child holds the component stream as
    // base64; with no XML or no such child the stream stays empty and chunk() returns an empty
    // block.
    explicit HostState (const juce::MemoryBlock& hostBlock)
        : xml (juce::AudioProcessor::getXmlFromBinary (hostBlock.getData(), (int) hostBlock.getSize()))
    {
        if (xml != nullptr)
            if (auto* component = xml->getChildByName ("IComponent"))
                componentStream.fromBase64Encoding (component->getAllSubText());
    }

    /** The plug-in's chunk: magic, length, XML text, terminator. */
    juce::MemoryBlock chunk() const
    {
        const auto* bytes = static_cast<const char*> (componentStream.getData());
        // Layout is 4 magic bytes, a 4-byte length in native byte order, the text and one
        // terminator, so a full chunk is length + 9 bytes; anything shorter than 9 bytes or
        // without the magic yields an empty block.
        if (componentStream.getSize() < 9 || std::memcmp (bytes, "VC2!", 4) != 0)
            return {};
        uint32_t length = 0;
        std::memcpy (&length, bytes + 4, 4);
        // The size is clamped to the stream, e.g. a length field of 1000 in a 600-byte stream
        // gives all 600 bytes.
        return { bytes, juce::jmin ((size_t) length + 9, componentStream.getSize()) };
    }

    std::unique_ptr<juce::XmlElement> chunkXml() const
    {
        // Null when the chunk is empty or does not parse as binary XML.
        const auto block = chunk();
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }

    /** The host state with the plug-in's chunk replaced, keeping whatever the wrapper appends. */
    juce::MemoryBlock withChunk (const juce::MemoryBlock& newChunk) const
    {
        // The new stream is the new chunk followed by every byte after the old chunk; this needs a
        // host state whose XML had an IComponent child.
        juce::MemoryBlock stream (newChunk);
        const auto oldSize = chunk().getSize();
        stream.append (static_cast<const char*> (componentStream.getData()) + oldSize, componentStream.getSize() - oldSize);

        // Edits a copy so this HostState stays unchanged and can wrap many chunks in turn, as the
        // garbage test does.
        juce::XmlElement copy (*xml);
        copy.getChildByName ("IComponent")->deleteAllTextElements();
        copy.getChildByName ("IComponent")->addTextElement (stream.toBase64Encoding());
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (copy, result);
        return result;
    }

    std::unique_ptr<juce::XmlElement> xml;
    juce::MemoryBlock componentStream;
};
} // namespace

// Checks the scanned description first, then the live instance: a 12 s tail, no MIDI either way
// and zero latency.
TEST_F (HostedPlugin, IdentityAsTheHostSeesIt)
{
    EXPECT_EQ (description->name, "Nightjars Roadflare");
    EXPECT_EQ (description->manufacturerName, "Velmoor");
    EXPECT_EQ (description->category, "Fx|Fx|Delay|Reverb");
    EXPECT_EQ (description->version, "0.9.6");
    EXPECT_FALSE (description->isInstrument);
    EXPECT_EQ (description->numInputChannels, 2);
    EXPECT_EQ (description->numOutputChannels, 2);

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Nightjars Roadflare");
    EXPECT_DOUBLE_EQ (plugin->getTailLengthSeconds(), 12.0);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_EQ (plugin->getLatencySamples(), 0);
}

TEST_F (HostedPlugin, ParameterListAndDefaultTexts)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    const auto& parameters = plugin->getParameters();
    // At least 44 are required because the loop below indexes the first 44 directly.
    ASSERT_GE (parameters.size(), 44);

    for (int i = 0; i < 44; ++i)
    {
        EXPECT_EQ (parameters[i]->getName (100), kHostNames[i]) << i;
        EXPECT_TRUE (parameters[i]->isAutomatable()) << i;
    }
    // Anything past the 44 is the wrapper's own bypass or program switch, never ours.
    for (int i = 44; i < parameters.size(); ++i)
        EXPECT_TRUE (parameters[i] == plugin->getBypassParameter() || parameters[i]->isDiscrete()) << parameters[i]->getName (100);

    // Each default is compared as the text the host would display, not as a normalized value.
    struct Case { const char* name; const char* text; };
    const Case defaults[] = {
        { "Threshold", "-32.0" }, { "Hold", "150" }, { "Delay Time", "1/8." }, { "Routing", "Delay > Verb" },
        { "Verb Type", "Plate" }, { "Delay Type", "Clean Breakout" }, { "Auto Threshold", "On" },
        { "Gloss Auto LPF", "Off" }, { "Delay High Cut", "20000" }, { "Shimmer Voicing", "Velvet" },
    };
    for (const auto& c : defaults)
    {
        auto* p = byName (*plugin, c.name);
        ASSERT_NE (p, nullptr) << c.name;
        EXPECT_EQ (p->getCurrentValueAsText(), c.text) << c.name;
    }
}

TEST_F (HostedPlugin, ProgramsAreTheTwelveRoutesAndSelectingOneAppliesIt)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->getNumPrograms(), 12);

    const char* names[] = { "Stock Breakout", "Cruise Control", "Open Road", "Lane Change", "The Tailgater", "Roadblock",
                            "Dub Alley", "Night Drive", "Rear View Mirror", "Ghost Trail", "Fog Bank", "Canyon Run" };
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (plugin->getProgramName (i), names[i]);

    // Mix is moved away from its default before any program is chosen, so the cases below can show
    // that selecting a program leaves it at 80.0.
    byName (*plugin, "Mix")->setValueNotifyingHost (0.8f);
    settle (*plugin);

    // What the plug-in holds after the host selects a program, as it saves it for the host.
    auto heldValues = [&plugin] (int program)
    {
        selectProgram (*plugin, program);
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        return HostState (state).chunkXml();
    };

    struct Case { int program; const char* id; const char* value; };
    const Case cases[] = {
        { 11, "routing", "1.0" }, { 11, "verbType", "4.0" }, { 11, "reverbSize", "85.0" }, { 11, "hold", "180.0" },
        { 11, "mix", "80.0" },  // routes never touch the mix
        { 6, "delayType", "1.0" }, { 6, "feedback", "82.0" }, { 6, "mix", "80.0" },
    };
    for (const auto& c : cases)
    {
        auto xml = heldValues (c.program);
        ASSERT_NE (xml, nullptr);
        // The chunk stores the selected program index as text in currentPreset.
        EXPECT_EQ (xml->getStringAttribute ("currentPreset"), juce::String (c.program));
        EXPECT_EQ (xml->getChildByAttribute ("id", c.id)->getStringAttribute ("value"), c.value) << c.program << " " << c.id;
        EXPECT_EQ (plugin->getCurrentProgram(), c.program);
    }
}

TEST_F (HostedPlugin, StateSavedThroughTheHostRestoresInAFreshInstance)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    selectProgram (*plugin, 8);
    // Fixed seed so the random settings repeat each run; (r % 1000) / 999 spans 0 to 1, e.g. 999
    // gives 1.0 and 0 gives 0.0.
    std::mt19937 random (7);
    for (int i = 0; i < 44; ++i)
        plugin->getParameters()[i]->setValueNotifyingHost ((float) (random() % 1000) / 999.0f);
    settle (*plugin);

    // Give the state a user route name the way a loaded route file would.
    const HostState original (([&] { juce::MemoryBlock b; plugin->getStateInformation (b); return b; })());
    auto chunkXml = original.chunkXml();
    ASSERT_NE (chunkXml, nullptr);
    EXPECT_EQ (chunkXml->getStringAttribute ("currentPreset"), "8");
    // The attribute is added to the chunk XML, re-encoded as binary, put back into the host state
    // and restored into the same instance before the values are captured.
    chunkXml->setAttribute ("userRoute", "Tour Vocals");
    juce::MemoryBlock newChunk;
    juce::AudioProcessor::copyXmlToBinary (*chunkXml, newChunk);
    const auto renamed = original.withChunk (newChunk);
    plugin->setStateInformation (renamed.getData(), (int) renamed.getSize());
    settle (*plugin);

    // Captured after the restore, so the fresh instance must reproduce exactly these texts.
    const auto expected = values (*plugin);
    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);

    auto fresh = load();
    ASSERT_NE (fresh, nullptr);
    fresh->setStateInformation (saved.getData(), (int) saved.getSize());

    settle (*fresh);
    const auto restored = values (*fresh);
    for (int i = 0; i < 44; ++i)
        EXPECT_EQ (restored[(size_t) i], expected[(size_t) i]) << kHostNames[i];
    EXPECT_EQ (fresh->getCurrentProgram(), 8);

    // A second save from the fresh instance must still carry both the route name and the program
    // index.
    juce::MemoryBlock again;
    fresh->getStateInformation (again);
    auto againXml = HostState (again).chunkXml();
    ASSERT_NE (againXml, nullptr);
    EXPECT_EQ (againXml->getStringAttribute ("userRoute"), "Tour Vocals");
    EXPECT_EQ (againXml->getStringAttribute ("currentPreset"), "8");
}

TEST_F (HostedPlugin, GarbageStateNeverCrashesAndChangesNothing)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    selectProgram (*plugin, 3);
    byName (*plugin, "Mix")->setValueNotifyingHost (0.3f);
    settle (*plugin);
    juce::MemoryBlock good;
    plugin->getStateInformation (good);
    const HostState host (good);
    const auto chunk = host.chunk();
    // The good chunk must be longer than its 9-byte frame so the cut and patched copies below are
    // meaningful.
    ASSERT_GT (chunk.getSize(), 9u);

    // The plug-in's own chunk is the truth: the host's cached values only catch up on a restore.
    auto heldChunk = [&plugin]
    {
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        return HostState (state).chunk();
    };

    std::vector<juce::MemoryBlock> chunks;
    std::mt19937 random (99);
    // Twenty random blocks of 1 to 300 bytes from a seeded generator, so the same garbage repeats
    // each run.
    for (int i = 0; i < 20; ++i)
    {
        juce::MemoryBlock noise ((size_t) (1 + random() % 300));
        for (size_t b = 0; b < noise.getSize(); ++b)
            noise[b] = (char) random();
        chunks.push_back (noise);
    }
    chunks.emplace_back (chunk.getData(), chunk.getSize() / 2);         // truncated, length beyond the data
    {
        // Flipping one magic byte leaves an otherwise valid chunk that must still be turned away.
        auto wrongMagic = chunk;
        static_cast<char*> (wrongMagic.getData())[1] = 'Z';
        chunks.push_back (wrongMagic);
    }
    {
        // A well-formed binary XML chunk whose root element is not the plug-in's, holding a mix
        // entry.
        juce::MemoryBlock wrongRoot;
        juce::XmlElement other ("OTHER");
        other.createNewChildElement ("PARAM")->setAttribute ("id", "mix");
        juce::AudioProcessor::copyXmlToBinary (other, wrongRoot);
        chunks.push_back (wrongRoot);
    }
    {
        // Every length byte is set to 0x7f and the block is cut to a third, so the declared length
        // lies far past the data.
        auto longLength = chunk;
        std::memset (static_cast<char*> (longLength.getData()) + 4, 0x7f, 4);
        longLength.setSize (chunk.getSize() / 3);
        chunks.push_back (longLength);
    }

    // Each bad chunk is tried twice, wrapped in the good host state and then as the whole host
    // state; afterwards the held chunk must match the good one byte for byte.
    for (const auto& bad : chunks)
    {
        const auto wrapped = host.withChunk (bad);
        plugin->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
        settle (*plugin);
        EXPECT_EQ (heldChunk(), chunk);
        EXPECT_EQ (plugin->getCurrentProgram(), 3);

        // The raw bytes handed straight to the host's restore as well.
        plugin->setStateInformation (bad.getData(), (int) bad.getSize());
        settle (*plugin);
        EXPECT_EQ (heldChunk(), chunk);
    }
}
