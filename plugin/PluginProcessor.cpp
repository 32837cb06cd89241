/*
 * Owns the parameter tree built from a fixed layout and caches one raw value pointer per
 * parameter, so that each audio block can copy every value, plus the host's tempo and transport,
 * into a ThrowSettings for the engine. Factory routes are tracked by index and user routes by
 * name. A user route also keeps a baseline of the values it set, and isRouteEdited compares the
 * live values against that baseline or against the factory route. State is saved as the tree's XML
 * plus currentPreset and userRoute. On restore the chunk is screened before parsing, every
 * parameter child is normalised, and stateJustRestored is set so the host's following program call
 * keeps the restored values.
 */
#include "plugin/PluginProcessor.h"

#include "plugin/FactoryRoutes.h"
#include "plugin/PluginEditor.h"
#include "plugin/XmlTextCheck.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace
{

using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// Registers a version-1 float parameter over start..end in steps of step; a skew below 1, as on
// hold (10..600 ms, 0.5), gives more of the control's travel to the low end of the range.
void addFloat (Layout& layout, const char* id, const char* name, float start, float end,
               float step, float skew, float defaultValue, const char* label)
{
    // Typed text is read as its leading number; text that reads as NaN ("nan") counts as no
    // number, like any other text without one, instead of reaching the host as a NaN value.
    auto readTyped = [] (const juce::String& text)
    {
        const auto value = text.getFloatValue();
        // Typed text reaching 0 is still mapped through the range, so on delayHighCut (3000..20000
        // Hz) a NaN entry lands on 3000.
        return std::isnan (value) ? 0.0f : value;
    };
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 1 }, name, juce::NormalisableRange<float> (start, end, step, skew),
        defaultValue, juce::AudioParameterFloatAttributes().withLabel (label).withValueFromStringFunction (readTyped)));
}

// defaultIndex is a position in items, and the parameter's raw value is that index as a float,
// which is what readSettings copies into the settings field.
void addChoice (Layout& layout, const char* id, const char* name, const juce::StringArray& items, int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, items, defaultIndex));
}

/** The settings field of each parameter, in host order. */
constexpr std::array<float ThrowSettings::*, RoadflareProcessor::kNumParameters> kSettingsFields {
    &ThrowSettings::threshold, &ThrowSettings::autoThresh, &ThrowSettings::hold, &ThrowSettings::attack,
    &ThrowSettings::release, &ThrowSettings::delaySync, &ThrowSettings::delayMs, &ThrowSettings::feedback,
    &ThrowSettings::verbType, &ThrowSettings::reverbSize, &ThrowSettings::tail, &ThrowSettings::duck,
    &ThrowSettings::throwLevel, &ThrowSettings::mix, &ThrowSettings::escape, &ThrowSettings::charAmount,
    &ThrowSettings::charAge, &ThrowSettings::charWow, &ThrowSettings::charSat, &ThrowSettings::charTone,
    &ThrowSettings::delayType, &ThrowSettings::routing, &ThrowSettings::delayMix, &ThrowSettings::verbMix,
    &ThrowSettings::lowCut, &ThrowSettings::delayWidth, &ThrowSettings::delayLowCut, &ThrowSettings::delayHighCut,
    &ThrowSettings::verbPre, &ThrowSettings::verbDamp, &ThrowSettings::verbLowCut, &ThrowSettings::verbHighCut,
    &ThrowSettings::verbConfirm, &ThrowSettings::shimAmount, &ThrowSettings::output, &ThrowSettings::verbFx,
    &ThrowSettings::delayMotion, &ThrowSettings::shimTone, &ThrowSettings::shimSmooth, &ThrowSettings::shimBloom,
    &ThrowSettings::shimVoicing, &ThrowSettings::shimIntoVerb, &ThrowSettings::gloss, &ThrowSettings::glossLpf
};

// The raw value of a switch reads as 0 or 1, and that is the float its settings field receives.
void addSwitch (Layout& layout, const char* id, const char* name, bool defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue));
}

/** No chunk of ours comes near this many tags: one element per parameter under the root. */
constexpr int kMaximumStateTags = 1000;

/** Whether a state chunk may go to JUCE's XML parser (see XmlTextCheck). A chunk without the
    binary XML header is left to getXmlFromBinary, which refuses it by itself. */
bool isSafeToParse (const void* data, int sizeInBytes)
{
    // copyXmlToBinary writes "VC2!", the text's length in bytes (little-endian) and the text.
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != 0x21324356u)
        return true;

    // The text starts after the 8-byte header: 4 bytes of magic and 4 bytes of declared length.
    const auto* text = static_cast<const char*> (data) + 8;
    // The declared length is capped by the bytes actually present, so a 100-byte chunk declaring
    // 500 is read as 92 bytes; a declared length too large for int turns negative and is handed
    // on.
    const int length = juce::jmin (sizeInBytes - 8, (int) juce::ByteOrder::littleEndianInt (text - 4));
    if (length <= 0)
        return true;

    // A chunk whose text is not valid UTF-8 is refused outright, and setStateInformation then
    // changes nothing.
    if (! juce::CharPointer_UTF8::isValidString (text, length))
        return false;

    // The view stops at the first NUL inside the declared length, so only text before a terminator
    // is checked.
    const std::string_view xmlText (text, (size_t) (std::find (text, text + length, '\0') - text));
    return XmlTextCheck::isSafe (xmlText, kMaximumStateTags);
}
} // namespace

//==============================================================================
RoadflareProcessor::RoadflareProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, kTreeType, createParameterLayout())
{
    // rawValues follows kParameterIds by index, and readSettings pairs rawValues[i] with
    // kSettingsFields[i], so these two lists must name the parameters in the same order.
    for (size_t i = 0; i < kParameterIds.size(); ++i)
    {
        rawValues[i] = parameters.getRawParameterValue (kParameterIds[i]);
        // A null pointer here means an id with no parameter in the layout; the assertion fires
        // only in debug builds.
        jassert (rawValues[i] != nullptr);
    }
}

RoadflareProcessor::~RoadflareProcessor() = default;

// The order of the adds below is the host's parameter order and matches kSettingsFields entry for
// entry; a new parameter has to go into both lists, and into kParameterIds, at the same position.
Layout RoadflareProcessor::createParameterLayout()
{
    Layout layout;

    addFloat (layout, "threshold", "Threshold", -60.0f, 0.0f, 0.1f, 1.0f, -32.0f, "dB");
    addSwitch (layout, "autoThresh", "Auto Threshold", true);
    addFloat (layout, "hold", "Hold", 10.0f, 600.0f, 1.0f, 0.5f, 150.0f, "ms");
    addFloat (layout, "attack", "Attack", 1.0f, 300.0f, 1.0f, 0.5f, 110.0f, "ms");
    addFloat (layout, "release", "Release", 10.0f, 2000.0f, 1.0f, 0.4f, 350.0f, "ms");
    // Default index 3 is "1/8."; index 9, "Free", is the setting under which the delay time comes
    // from delayMs instead of a note value.
    addChoice (layout, "delaySync", "Delay Time",
               { "1/1", "1/2", "1/4", "1/8.", "1/8", "1/8T", "1/16.", "1/16", "1/16T", "Free" }, 3);
    addFloat (layout, "delayMs", "Free Time", 20.0f, 2000.0f, 1.0f, 0.4f, 350.0f, "ms");
    addFloat (layout, "feedback", "Feedback", 0.0f, 95.0f, 0.1f, 1.0f, 40.0f, "%");
    addChoice (layout, "verbType", "Verb Type", { "Plate", "Shimmer", "Room", "Dark Verb", "Air" }, 0);
    addFloat (layout, "reverbSize", "Reverb Size", 0.0f, 100.0f, 0.1f, 1.0f, 45.0f, "%");
    addFloat (layout, "tail", "Tail", 0.0f, 100.0f, 0.1f, 1.0f, 55.0f, "%");
    addFloat (layout, "duck", "Duck", 0.0f, 100.0f, 0.1f, 1.0f, 80.0f, "%");
    addFloat (layout, "throwLevel", "Throw Level", -24.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB");
    addFloat (layout, "mix", "Mix", 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "%");
    addFloat (layout, "escape", "Escape", 0.0f, 100.0f, 0.1f, 1.0f, 40.0f, "%");
    addFloat (layout, "charAmount", "Character", 0.0f, 100.0f, 0.1f, 1.0f, 20.0f, "%");
    addFloat (layout, "charAge", "Age", 0.0f, 100.0f, 0.1f, 1.0f, 30.0f, "%");
    addFloat (layout, "charWow", "Wow", 0.0f, 100.0f, 0.1f, 1.0f, 25.0f, "%");
    addFloat (layout, "charSat", "Saturate", 0.0f, 100.0f, 0.1f, 1.0f, 30.0f, "%");
    addFloat (layout, "charTone", "Tone", 0.0f, 100.0f, 0.1f, 1.0f, 65.0f, "%");
    addChoice (layout, "delayType", "Delay Type",
               { "Clean Breakout", "Reel Echo", "Digital Pedal", "Magnetic Drum", "Tape Witness", "Cold Rack", "Vault Delay" }, 0);
    addChoice (layout, "routing", "Routing", { "Delay", "Reverb", "Delay > Verb" }, 2);
    addFloat (layout, "delayMix", "Delay Mix", 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%");
    addFloat (layout, "verbMix", "Verb Mix", 0.0f, 100.0f, 0.1f, 1.0f, 65.0f, "%");
    addFloat (layout, "lowCut", "Low Cut", 20.0f, 500.0f, 1.0f, 0.5f, 20.0f, "Hz");
    addFloat (layout, "delayWidth", "Delay Width", 0.0f, 150.0f, 0.1f, 1.0f, 100.0f, "%");
    addFloat (layout, "delayLowCut", "Delay Low Cut", 20.0f, 500.0f, 1.0f, 0.5f, 20.0f, "Hz");
    // The default sits at the top of the range, so the delay high cut starts fully open;
    // verbHighCut below does the same.
    addFloat (layout, "delayHighCut", "Delay High Cut", 3000.0f, 20000.0f, 1.0f, 0.4f, 20000.0f, "Hz");
    addFloat (layout, "verbPre", "Pre-Delay", 0.0f, 250.0f, 1.0f, 0.5f, 15.0f, "ms");
    addFloat (layout, "verbDamp", "Damping", 0.0f, 100.0f, 0.1f, 1.0f, 55.0f, "%");
    addFloat (layout, "verbLowCut", "Verb Low Cut", 20.0f, 500.0f, 1.0f, 0.5f, 20.0f, "Hz");
    addFloat (layout, "verbHighCut", "Verb High Cut", 3000.0f, 20000.0f, 1.0f, 0.4f, 20000.0f, "Hz");
    addFloat (layout, "verbConfirm", "Verb Hold", 0.0f, 600.0f, 1.0f, 0.5f, 250.0f, "ms");
    addFloat (layout, "shimAmount", "Shimmer", 0.0f, 100.0f, 0.1f, 1.0f, 45.0f, "%");
    addFloat (layout, "output", "Output", -24.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB");
    addChoice (layout, "verbFx", "Verb FX", { "Normal", "Reverse", "Gated", "Swell" }, 0);
    addChoice (layout, "delayMotion", "Delay Motion", { "Straight", "Ping Pong", "Motion" }, 0);
    addFloat (layout, "shimTone", "Shimmer Tone", -100.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%");
    addFloat (layout, "shimSmooth", "Shimmer Smooth", 0.0f, 100.0f, 0.1f, 1.0f, 60.0f, "%");
    addFloat (layout, "shimBloom", "Shimmer Bloom", 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "%");
    addChoice (layout, "shimVoicing", "Shimmer Voicing", { "Velvet", "Choir", "Halo", "Glass", "Air" }, 0);
    addFloat (layout, "shimIntoVerb", "Shimmer Into Verb", 0.0f, 100.0f, 0.1f, 1.0f, 70.0f, "%");
    addFloat (layout, "gloss", "Gloss Over", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%");
    addSwitch (layout, "glossLpf", "Gloss Auto LPF", false);

    return layout;
}

//==============================================================================
const juce::String RoadflareProcessor::getName() const { return "Nightjars Roadflare"; }

void RoadflareProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // All sample-rate and block-size preparation is left to the engine; releaseResources frees
    // nothing.
    engine.prepare (sampleRate, maximumExpectedSamplesPerBlock);
}

void RoadflareProcessor::releaseResources() {}

bool RoadflareProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    if (out != mono && out != stereo)
        return false;
    if (in != mono && in != stereo)
        return false;

    // Accepted pairs are mono to mono, stereo to stereo and mono to stereo; stereo to mono is
    // rejected.
    return in == out || (in == mono && out == stereo);
}

ThrowSettings RoadflareProcessor::readSettings() const
{
    ThrowSettings settings;

    // Each value is loaded on its own with relaxed ordering, so one block may see a parameter
    // change that the host made midway through a set of changes.
    for (size_t i = 0; i < kSettingsFields.size(); ++i)
        settings.*kSettingsFields[i] = rawValues[i]->load (std::memory_order_relaxed);

    // Without a play head, a position or a tempo, bpm and isPlaying keep the values a
    // default-constructed ThrowSettings holds.
    if (auto* playHead = getPlayHead())
    {
        if (const auto position = playHead->getPosition())
        {
            if (const auto bpm = position->getBpm())
                settings.bpm = *bpm;
            settings.isPlaying = position->getIsPlaying();
        }
    }

    return settings;
}

void RoadflareProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Channel counts are capped by the buffer, so the engine never indexes a write pointer the
    // buffer lacks; mono in and stereo out passes 1 and 2.
    const auto numIn = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());
    const auto numOut = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());

    // With no input or no output channel the block is silenced and the engine is not run for it.
    if (numIn == 0 || numOut == 0)
    {
        buffer.clear();
        return;
    }

    engine.process (buffer.getArrayOfWritePointers(), numIn, numOut, buffer.getNumSamples(), readSettings());
}

// The host is told that output can go on for 12 seconds after input stops.
double RoadflareProcessor::getTailLengthSeconds() const { return 12.0; }
bool RoadflareProcessor::acceptsMidi() const { return false; }
bool RoadflareProcessor::producesMidi() const { return false; }

bool RoadflareProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* RoadflareProcessor::createEditor()
{
    return new RoadflareEditor (*this);
}

//==============================================================================
int RoadflareProcessor::getNumPrograms() { return kNumFactoryRoutes; }

int RoadflareProcessor::getCurrentProgram() { return currentPreset; }

void RoadflareProcessor::setCurrentProgram (int index)
{
    // The host re-selects the saved program right after restoring a state: keep the restored
    // values instead of overwriting them with the factory route.
    if (index == currentPreset && stateJustRestored)
    {
        // Clearing the flag means a later selection of the same index does reload the factory
        // route.
        stateJustRestored = false;
        return;
    }

    applyPreset (index);
}

const juce::String RoadflareProcessor::getProgramName (int index)
{
    // An out-of-range index gets an empty name.
    if (index < 0 || index >= kNumFactoryRoutes)
        return {};

    return juce::String::fromUTF8 (rfFactoryPresets()[(size_t) index].name.c_str());
}

void RoadflareProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void RoadflareProcessor::applyPreset (int index)
{
    if (index < 0 || index >= kNumFactoryRoutes)
        return;

    // Only the ids the factory route lists are set, and ids with no parameter are skipped;
    // parameters the route omits keep their current values.
    for (const auto& [id, value] : rfFactoryPresets()[(size_t) index].values)
        if (auto* parameter = parameters.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));

    currentPreset = index;
    // Clearing userRoute makes isRouteEdited compare against this factory route, not against a
    // stale user baseline.
    userRoute.clear();
    routeBaseline.clear();
    stateJustRestored = false;

    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

void RoadflareProcessor::applyUserRoute (const juce::String& name, const RfValueList& values)
{
    // The baseline is rebuilt only from the values this route sets, so parameters the file omits
    // never make the route read as edited.
    routeBaseline.clear();

    for (const auto& [id, value] : values)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters.getParameter (id));
        // Unknown ids and ids for which rfIsUnrouted returns true are neither set nor put in the
        // baseline.
        if (parameter == nullptr || rfIsUnrouted (id))
            continue;

        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        // The baseline stores the value the parameter actually took after range limiting, so a
        // file giving feedback 120 stores 95 and the route still reads as unedited.
        routeBaseline.emplace_back (juce::String (id), parameter->convertFrom0to1 (parameter->getValue()));
    }

    userRoute = name;
    stateJustRestored = false;
    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

bool RoadflareProcessor::isRouteEdited() const
{
    auto differs = [this] (const juce::String& id, float value)
    {
        // An id with no parameter never counts as a difference; a difference within kEditTolerance
        // is not counted either.
        if (auto* raw = parameters.getRawParameterValue (id))
            return std::abs (raw->load() - value) > kEditTolerance;
        return false;
    };

    if (userRoute.isNotEmpty())
    {
        for (const auto& [id, value] : routeBaseline)
            if (differs (id, value))
                return true;
        return false;
    }

    // With no valid factory index and no user route, the state always counts as edited.
    if (currentPreset < 0 || currentPreset >= kNumFactoryRoutes)
        return true;

    for (const auto& [id, value] : rfFactoryPresets()[(size_t) currentPreset].values)
        if (differs (id, value))
            return true;

    return false;
}

//==============================================================================
void RoadflareProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    // These three properties ride along on the root of the tree's XML, next to the parameter
    // children.
    state.setProperty ("stateVersion", 1, nullptr);
    state.setProperty ("currentPreset", currentPreset, nullptr);
    state.setProperty ("userRoute", userRoute, nullptr);

    // If the XML cannot be created, destData is left exactly as the host passed it.
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void RoadflareProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A refused chunk is dropped completely: no parameter, route name or preset index changes.
    if (! isSafeToParse (data, sizeInBytes))
        return;

    auto xml = getXmlFromBinary (data, sizeInBytes);

    // The root tag is compared with the tree type ignoring case; a chunk with any other root is
    // ignored.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (kTreeType.toString()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    // A missing index reads as 0, and an out-of-range one is clamped, so -3 becomes 0.
    currentPreset = juce::jlimit (0, kNumFactoryRoutes - 1, (int) tree.getProperty ("currentPreset", 0));
    userRoute = tree.getProperty ("userRoute", juce::String()).toString();

    // Every parameter's child is given the value that parameter will hold: its value limited to
    // the range and snapped to the step, or the default when the child, or its value, is missing
    // or does not read as a finite number ("nan", "inf", "1e999", which would reach the audio path
    // as NaN or infinity). The parameter tree only writes a value into its child when the
    // parameter's value changes, so a child whose text meant the value the parameter already
    // held would otherwise be saved again as given: unreadable, out of range or missing.
    // A chunk may name a parameter twice; the parameter tree reads the last child of an id, so
    // that one is kept and given its value, and the earlier ones go (they would be saved again).
    for (const auto* id : kParameterIds)
    {
        juce::ValueTree child;
        // Scanning from the last child backwards makes the first match the last child of that id;
        // each earlier duplicate found afterwards is removed, and removing index i never shifts
        // the lower indices still to be visited.
        for (int i = tree.getNumChildren(); --i >= 0;)
        {
            if (tree.getChild (i)["id"].toString() != id)
                continue;
            if (child.isValid())
                tree.removeChild (i, nullptr);
            else
                child = tree.getChild (i);
        }

        // A parameter with no child gets a new PARAM child carrying its id, which the code below
        // fills with the default value.
        if (! child.isValid())
        {
            child = juce::ValueTree ("PARAM");
            child.setProperty ("id", juce::String (id), nullptr);
            tree.appendChild (child, nullptr);
        }

        auto* parameter = parameters.getParameter (id);
        // A missing value reads as NaN, and text such as "1e999" reads as infinity, so both fall
        // through to the parameter's default.
        const auto given = child.hasProperty ("value") ? (double) child.getProperty ("value") : std::nan ("");
        const auto normalised = std::isfinite (given) ? parameter->convertTo0to1 ((float) given) : parameter->getDefaultValue();
        // The value is written back as a real value taken from the normalised one, so it is
        // limited and snapped: a saved feedback of "120" becomes 95.
        child.setProperty ("value", parameter->convertFrom0to1 (normalised), nullptr);
    }

    parameters.replaceState (tree);

    // The baseline is taken from the values just restored, so right after loading, a user route
    // reads as unedited even if it had been changed before the state was saved.
    routeBaseline.clear();
    if (userRoute.isNotEmpty())
        for (const auto& [id, value] : rfStockValues())
            if (auto* raw = parameters.getRawParameterValue (id))
                routeBaseline.emplace_back (juce::String (id), raw->load());

    // The flag lets the host's next setCurrentProgram with the restored index leave these values
    // in place.
    stateJustRestored = true;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Each call builds a new, independent processor with its own parameter tree and engine.
    return new RoadflareProcessor();
}
