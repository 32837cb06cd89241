/*
 * Loads an LV2 plug-in through lilv and runs it block by block. The constructor reads its ports,
 * writable patch parameters and presets from the RDF data. instantiate then gives each port a
 * buffer kept in ports (audio samples, a control float or atom space), connects each buffer once
 * and activates the plug-in, so those vectors must not be resized afterwards. setParameter and
 * setTransport only queue messages. process writes them as one sequence into every atom input,
 * runs the plug-in and clears the queue. applyPreset restores a preset's state through lilv, and
 * the restored control values come back through setPortValue.
 */
#include "Lv2Host.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace
{
// The rdfs:label predicate, from which parameter and preset labels are read.
constexpr const char* kRdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";

/** Room for the plug-in's messages when its port declares no size of its own. */
constexpr std::size_t kDefaultAtomBufferBytes = 65536;

/** Owns a lilv node. */
struct NodeDeleter
{
    void operator() (LilvNode* node) const noexcept { lilv_node_free (node); }
};
using Node = std::unique_ptr<LilvNode, NodeDeleter>;

// Owns a lilv node collection, such as the ones returned by find_nodes, get_related and
// get_required_features.
struct NodesDeleter
{
    void operator() (LilvNodes* nodes) const noexcept { lilv_nodes_free (nodes); }
};
using Nodes = std::unique_ptr<LilvNodes, NodesDeleter>;

/** The number at the end of a URI ("...preset12" -> 12), or -1. */
long trailingNumber (const std::string& uri)
{
    // Walks back over trailing digits. For "...preset12" the scan stops before "12" and stol reads
    // 12. A URI that does not end in a digit gives -1, so it sorts before every numbered preset.
    std::size_t start = uri.size();
    while (start > 0 && std::isdigit ((unsigned char) uri[start - 1]))
        --start;
    return start == uri.size() ? -1 : std::stol (uri.substr (start));
}

const char* kindName (int kind)
{
    // Indexed by the PortKind value as an int, so these entries have to stay in the enum's order.
    static const char* const names[] = { "audio input", "audio output", "control input", "control output",
                                         "atom input", "atom output", "unused" };
    return names[kind];
}
} // namespace

Lv2Host::Lv2Host (const std::string& bundlePath, const std::string& pluginUri)
{
    // worldOwner frees the world, while the raw world pointer is what every lilv call below takes.
    worldOwner.reset (lilv_world_new());
    world = worldOwner.get();
    if (world == nullptr)
        throw std::runtime_error ("lilv could not start");

    // With no bundle path, every bundle on the LV2 search path is loaded, and the plug-in is then
    // looked up among all installed ones.
    if (bundlePath.empty())
    {
        lilv_world_load_all (world);
    }
    else
    {
        auto path = bundlePath;
        // Trailing slashes are stripped but a lone "/" is kept. realpath then resolves a relative
        // path and symlinks, and returns a malloc'd string that is freed below.
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();

        char* absolute = realpath (path.c_str(), nullptr);
        if (absolute == nullptr)
            throw std::runtime_error ("bundle not found: " + bundlePath);

        const std::string folder (absolute);
        std::free (absolute);
        // An LV2 bundle has to hold a manifest.ttl, so checking for it first lets the error name
        // the cause.
        if (access ((folder + "/manifest.ttl").c_str(), R_OK) != 0)
            throw std::runtime_error ("no LV2 bundle at " + bundlePath + " (it has no manifest.ttl)");

        // lilv takes the bundle as a file URI, and the trailing slash marks it as a directory.
        const Node bundle (lilv_new_file_uri (world, nullptr, (folder + "/").c_str()));
        lilv_world_load_bundle (world, bundle.get());
    }

    const Node uri (lilv_new_uri (world, pluginUri.c_str()));
    // The returned plug-in belongs to the world and stays valid for as long as the world does.
    plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri.get());
    if (plugin == nullptr)
        throw std::runtime_error ("no plug-in " + pluginUri + (bundlePath.empty() ? " installed" : " in " + bundlePath));

    // readPresets also loads each preset's data into the world, and applyPreset later relies on
    // that data.
    readPorts();
    readParameters (pluginUri);
    readPresets();
}

Lv2Host::~Lv2Host()
{
    if (instance != nullptr)
    {
        if (active)
            lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }
}

std::string Lv2Host::nodeText (const LilvNode* node) const
{
    return node == nullptr ? std::string() : std::string (lilv_node_as_string (node));
}

float Lv2Host::numberOf (const LilvNode* subject, const char* predicate, float fallback) const
{
    // A missing or non-numeric value gives the fallback. For example, a parameter without
    // lv2:maximum gets 1.0.
    const Node property (lilv_new_uri (world, predicate));
    const Node value (lilv_world_get (world, subject, property.get(), nullptr));
    return value != nullptr && (lilv_node_is_float (value.get()) || lilv_node_is_int (value.get()))
               ? lilv_node_as_float (value.get())
               : fallback;
}

void Lv2Host::readPorts()
{
    const Node audioClass (lilv_new_uri (world, LV2_CORE__AudioPort));
    const Node controlClass (lilv_new_uri (world, LV2_CORE__ControlPort));
    const Node atomClass (lilv_new_uri (world, LV2_ATOM__AtomPort));
    const Node inputClass (lilv_new_uri (world, LV2_CORE__InputPort));
    const Node optionalProperty (lilv_new_uri (world, LV2_CORE__connectionOptional));
    const Node minimumSize (lilv_new_uri (world, LV2_RESIZE_PORT__minimumSize));
    const Node freeWheeling (lilv_new_uri (world, LV2_CORE__freeWheeling));
    const Node designationProperty (lilv_new_uri (world, LV2_CORE__designation));

    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    // A port's index in this vector is its LV2 port index, which is also the index connect_port
    // uses later.
    ports.resize (numPorts);

    for (std::uint32_t index = 0; index < numPorts; ++index)
    {
        const LilvPort* lilvPort = lilv_plugin_get_port_by_index (plugin, index);
        auto& port = ports[index];
        port.symbol = nodeText (lilv_port_get_symbol (plugin, lilvPort));
        const bool isInput = lilv_port_is_a (plugin, lilvPort, inputClass.get());

        if (lilv_port_is_a (plugin, lilvPort, audioClass.get()))
        {
            port.kind = isInput ? PortKind::audioIn : PortKind::audioOut;
        }
        else if (lilv_port_is_a (plugin, lilvPort, controlClass.get()))
        {
            port.kind = isInput ? PortKind::controlIn : PortKind::controlOut;

            // Only the default is asked for. If the port declares none, it keeps the value it
            // already has.
            LilvNode* defaultValue = nullptr;
            lilv_port_get_range (plugin, lilvPort, &defaultValue, nullptr, nullptr);
            if (defaultValue != nullptr)
                port.value = lilv_node_as_float (defaultValue);
            lilv_node_free (defaultValue);

            // The whole render runs faster than real time, as a host's export does.
            const Node designation (lilv_port_get (plugin, lilvPort, designationProperty.get()));
            // A free-wheeling input overrides its declared default with 1.
            if (isInput && designation != nullptr && lilv_node_equals (designation.get(), freeWheeling.get()))
                port.value = 1.0f;
        }
        else if (lilv_port_is_a (plugin, lilvPort, atomClass.get()))
        {
            port.kind = isInput ? PortKind::atomIn : PortKind::atomOut;

            // Every atom buffer gets at least 64 KiB, or more if rsz:minimumSize asks for it. A
            // negative size is clamped to 0, so the default stands.
            std::size_t bytes = kDefaultAtomBufferBytes;
            const Node declared (lilv_port_get (plugin, lilvPort, minimumSize.get()));
            if (declared != nullptr && lilv_node_is_int (declared.get()))
                bytes = std::max (bytes, (std::size_t) std::max (0, lilv_node_as_int (declared.get())));
            // Each element counts as 8 bytes throughout, so the byte count is rounded up: 65536
            // bytes become 8192 elements, and 100 bytes become 13 elements (104 bytes).
            port.atom.assign ((bytes + 7) / 8, 0);
        }
        else if (! lilv_port_has_property (plugin, lilvPort, optionalProperty.get()))
        {
            // A port of any other kind is accepted only when its connection is optional.
            throw std::runtime_error ("port " + port.symbol + " is of a kind this host cannot connect");
        }
    }
}

void Lv2Host::readParameters (const std::string& pluginUri)
{
    const Node subject (lilv_new_uri (world, pluginUri.c_str()));
    const Node writable (lilv_new_uri (world, LV2_PATCH__writable));
    const Node label (lilv_new_uri (world, kRdfsLabel));
    // These are the patch:writable properties declared on the plug-in's own URI.
    const Nodes found (lilv_world_find_nodes (world, subject.get(), writable.get(), nullptr));

    LILV_FOREACH (nodes, i, found.get())
    {
        const LilvNode* node = lilv_nodes_get (found.get(), i);
        Parameter parameter;
        parameter.uri = nodeText (node);

        const auto prefix = pluginUri + ":";
        if (parameter.uri.compare (0, prefix.size(), prefix) == 0)
            parameter.id = parameter.uri.substr (prefix.size());
        else
            parameter.id = parameter.uri.substr (parameter.uri.find_last_of ("#/:") + 1);

        const Node name (lilv_world_get (world, node, label.get(), nullptr));
        parameter.label = nodeText (name.get());
        parameter.minimum = numberOf (node, LV2_CORE__minimum, 0.0f);
        parameter.maximum = numberOf (node, LV2_CORE__maximum, 1.0f);
        // A missing bound falls back to 0 for the minimum and 1 for the maximum, and a missing
        // default falls back to the minimum.
        parameter.defaultValue = numberOf (node, LV2_CORE__default, parameter.minimum);
        parameters.push_back (parameter);
    }
}

void Lv2Host::readPresets()
{
    const Node presetClass (lilv_new_uri (world, LV2_PRESETS__Preset));
    const Node label (lilv_new_uri (world, kRdfsLabel));
    const Nodes related (lilv_plugin_get_related (plugin, presetClass.get()));

    LILV_FOREACH (nodes, i, related.get())
    {
        const LilvNode* node = lilv_nodes_get (related.get(), i);
        // Loading the preset's own resource makes its label and stored state readable from the
        // world.
        lilv_world_load_resource (world, node);
        const Node name (lilv_world_get (world, node, label.get(), nullptr));
        presets.push_back ({ nodeText (node), nodeText (name.get()) });
    }

    // In the order the plug-in numbers them ("...preset1", "...preset2", ...), then by URI.
    std::sort (presets.begin(), presets.end(), [] (const Preset& a, const Preset& b)
    {
        // Sorting by number puts "preset2" before "preset10", which a plain string comparison
        // would reverse. Equal numbers, including two unnumbered presets, fall back to URI order.
        const auto na = trailingNumber (a.uri), nb = trailingNumber (b.uri);
        return na != nb ? na < nb : a.uri < b.uri;
    });
}

std::string Lv2Host::describe() const
{
    // Prints one line per fact: the plug-in, its name, then each port, parameter and preset.
    // Preset indices follow the sorted order.
    std::ostringstream text;
    const Node name (lilv_plugin_get_name (plugin));
    text << "plugin " << nodeText (lilv_plugin_get_uri (plugin)) << "\n"
         << "name " << nodeText (name.get()) << "\n";

    for (std::size_t index = 0; index < ports.size(); ++index)
        text << "port " << index << " " << ports[index].symbol << " " << kindName ((int) ports[index].kind) << "\n";

    for (const auto& parameter : parameters)
        text << "parameter " << parameter.id << " " << parameter.minimum << " .. " << parameter.maximum
             << " default " << parameter.defaultValue << " \"" << parameter.label << "\"\n";

    for (std::size_t index = 0; index < presets.size(); ++index)
        text << "preset " << index << " " << presets[index].label << "\n";

    return text.str();
}

void Lv2Host::checkRequiredFeatures() const
{
    // Each URI the plug-in requires must be among the features that instantiate builds, so this
    // check only means something after those are set.
    const Nodes required (lilv_plugin_get_required_features (plugin));
    LILV_FOREACH (nodes, i, required.get())
    {
        const std::string uri = nodeText (lilv_nodes_get (required.get(), i));
        const bool provided = std::any_of (features.begin(), features.end(), [&uri] (const LV2_Feature* feature)
                                           { return feature != nullptr && uri == feature->URI; });
        if (! provided)
            throw std::runtime_error ("the plug-in requires " + uri + ", which this host does not provide");
    }
}

void Lv2Host::instantiate (double sampleRate, int maxBlockSize)
{
    if (instance != nullptr)
        throw std::runtime_error ("the plug-in is already running");

    // The options below point at these members, so they must live as long as the instance.
    blockLength = maxBlockSize;
    rate = (float) sampleRate;

    // sequenceSize is the largest atom buffer in bytes, reported to the plug-in as the most room
    // any sequence port has.
    std::size_t largestSequence = 0;
    for (const auto& port : ports)
        largestSequence = std::max (largestSequence, port.atom.size() * 8);
    sequenceSize = (std::int32_t) largestSequence;

    const auto intType = urids.map (LV2_ATOM__Int);
    const auto floatType = urids.map (LV2_ATOM__Float);
    // The last entry, with key 0 and a null value, ends the options list.
    options = {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (std::int32_t), intType, &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (std::int32_t), intType, &minimumBlockLength },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (std::int32_t), intType, &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (std::int32_t), intType, &sequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), floatType, &rate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr }
    };

    mapFeature = { LV2_URID__map, urids.getMapFeatureData() };
    unmapFeature = { LV2_URID__unmap, urids.getUnmapFeatureData() };
    optionsFeature = { LV2_OPTIONS__options, options.data() };
    // boundedBlockLength carries no data. It promises the plug-in that no block exceeds
    // maxBlockLength, and process enforces that promise.
    boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // The feature list must end with a null pointer, and checkRequiredFeatures skips that entry.
    features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

    // Checking first means a missing feature is reported by its URI rather than as a null
    // instance.
    checkRequiredFeatures();

    instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());
    if (instance == nullptr)
        throw std::runtime_error ("the plug-in refused to start at " + std::to_string ((int) sampleRate) + " Hz with "
                                  + std::to_string (maxBlockSize) + "-sample blocks");

    // The forge maps URIs with the same map as the plug-in, and writeControlSequence uses it for
    // every sequence it builds.
    lv2_atom_forge_init (&forge, urids.getMapFeatureData());

    for (std::uint32_t index = 0; index < ports.size(); ++index)
    {
        auto& port = ports[index];
        void* data = nullptr;

        switch (port.kind)
        {
            case PortKind::audioIn:
            case PortKind::audioOut:
                // Audio buffers are sized once, to the largest block, and process copies samples
                // in and out of them.
                port.audio.assign ((std::size_t) maxBlockSize, 0.0f);
                data = port.audio.data();
                break;
            case PortKind::controlIn:
            case PortKind::controlOut:
                data = &port.value;
                break;
            case PortKind::atomIn:
            case PortKind::atomOut:
                data = port.atom.data();
                break;
            case PortKind::unused:
                break;
        }

        lilv_instance_connect_port (instance, index, data);
    }

    // Every input sequence starts out as a valid empty one.
    for (auto& port : ports)
        if (port.kind == PortKind::atomIn)
            writeControlSequence (port);

    // Activation comes only after every port is connected and every atom input holds a valid
    // sequence.
    lilv_instance_activate (instance);
    active = true;
}

// This is the callback that lilv_state_restore uses for each stored port value. Only 4-byte
// atom:Float values are taken, and any other type is ignored. A value is matched to a control
// input by its symbol.
void Lv2Host::setPortValue (const char* symbol, void* userData, const void* value, std::uint32_t size, std::uint32_t type)
{
    auto& host = *static_cast<Lv2Host*> (userData);
    if (type != host.urids.map (LV2_ATOM__Float) || size != sizeof (float))
        return;

    for (auto& port : host.ports)
        if (port.kind == PortKind::controlIn && port.symbol == symbol)
            std::memcpy (&port.value, value, sizeof (float));
}

void Lv2Host::applyPreset (const Preset& preset)
{
    if (instance == nullptr)
        throw std::runtime_error ("a preset can only be applied to a running plug-in");

    const Node node (lilv_new_uri (world, preset.uri.c_str()));
    // The state comes from world data that readPresets has already loaded.
    LilvState* state = lilv_state_new_from_world (world, urids.getMapFeatureData(), node.get());
    if (state == nullptr)
        throw std::runtime_error ("the preset '" + preset.label + "' has no state");

    // Control values land in the ports' value fields that the plug-in is connected to, so they
    // take effect at the next run.
    lilv_state_restore (state, instance, &Lv2Host::setPortValue, this, 0, features.data());
    lilv_state_free (state);
}

void Lv2Host::setParameter (const Parameter& parameter, float value)
{
    // The value is only queued here. The next process call sends it to every atom input as a
    // patch:Set message.
    pendingValues.emplace_back (urids.map (parameter.uri.c_str()), value);
}

void Lv2Host::setTransport (double bpm, std::int64_t frame)
{
    // Like parameter values, the position is sent once, at the next process call, and then
    // dropped.
    transportPending = true;
    transportBpm = bpm;
    transportFrame = frame;
}

void Lv2Host::writeControlSequence (Port& port)
{
    // The capacity is in bytes, and it is the whole space the sequence and its messages may use.
    const auto capacity = (std::uint32_t) (port.atom.size() * 8);
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<std::uint8_t*> (port.atom.data()), capacity);

    LV2_Atom_Forge_Frame sequence;
    // Each forge call returns 0 once the buffer is full. Because of the && chain, nothing more is
    // written after the first failure.
    bool fits = lv2_atom_forge_sequence_head (&forge, &sequence, 0) != 0;

    const auto patchSet = urids.map (LV2_PATCH__Set);
    const auto property = urids.map (LV2_PATCH__property);
    const auto value = urids.map (LV2_PATCH__value);

    for (const auto& [urid, number] : pendingValues)
    {
        LV2_Atom_Forge_Frame object;
        // Each queued value becomes a patch:Set object at frame 0, with its property's URID and a
        // float value.
        fits = fits && lv2_atom_forge_frame_time (&forge, 0) != 0
               && lv2_atom_forge_object (&forge, &object, 0, patchSet) != 0
               && lv2_atom_forge_key (&forge, property) != 0 && lv2_atom_forge_urid (&forge, urid) != 0
               && lv2_atom_forge_key (&forge, value) != 0 && lv2_atom_forge_float (&forge, number) != 0;
        if (fits)
            lv2_atom_forge_pop (&forge, &object);
    }

    if (transportPending)
    {
        // 4/4: the bar and the beat within it follow from the frame and the tempo.
        const double beats = (double) transportFrame / (double) rate * transportBpm / 60.0;
        const double bar = std::floor (beats / 4.0);

        LV2_Atom_Forge_Frame object;
        fits = fits && lv2_atom_forge_frame_time (&forge, 0) != 0
               && lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_TIME__Position)) != 0
               && lv2_atom_forge_key (&forge, urids.map (LV2_TIME__frame)) != 0 && lv2_atom_forge_long (&forge, transportFrame) != 0
               && lv2_atom_forge_key (&forge, urids.map (LV2_TIME__speed)) != 0 && lv2_atom_forge_float (&forge, 1.0f) != 0
               && lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatsPerMinute)) != 0 && lv2_atom_forge_float (&forge, (float) transportBpm) != 0
               && lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatsPerBar)) != 0 && lv2_atom_forge_float (&forge, 4.0f) != 0
               && lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beatUnit)) != 0 && lv2_atom_forge_int (&forge, 4) != 0
               && lv2_atom_forge_key (&forge, urids.map (LV2_TIME__bar)) != 0 && lv2_atom_forge_long (&forge, (std::int64_t) bar) != 0
               && lv2_atom_forge_key (&forge, urids.map (LV2_TIME__beat)) != 0 && lv2_atom_forge_double (&forge, beats) != 0
               && lv2_atom_forge_key (&forge, urids.map (LV2_TIME__barBeat)) != 0 && lv2_atom_forge_float (&forge, (float) (beats - 4.0 * bar)) != 0;
        if (fits)
            lv2_atom_forge_pop (&forge, &object);
    }

    // An overflow throws rather than sending the plug-in a truncated set of messages.
    if (! fits)
        throw std::runtime_error ("the plug-in's control input holds " + std::to_string (capacity)
                                  + " bytes, too few for the messages of one block");

    // Popping the sequence frame writes the sequence's final size into its header.
    lv2_atom_forge_pop (&forge, &sequence);
}

void Lv2Host::process (const std::vector<const float*>& inputs, float* outputLeft, float* outputRight, int numSamples)
{
    if (instance == nullptr)
        throw std::runtime_error ("the plug-in is not running");
    // numSamples must stay within the block length announced at instantiate, since every buffer
    // was sized to that length.
    if (numSamples < 0 || numSamples > blockLength)
        throw std::runtime_error ("a block of " + std::to_string (numSamples) + " samples is larger than the plug-in was told");
    if (inputs.empty())
        throw std::runtime_error ("no input channels");

    std::size_t audioInput = 0;
    for (auto& port : ports)
    {
        if (port.kind == PortKind::audioIn)
        {
            // Extra audio inputs reuse the last channel, so a single mono channel feeds both
            // inputs of a stereo plug-in. Each source must hold numSamples samples.
            const float* source = inputs[std::min (audioInput++, inputs.size() - 1)];
            std::copy (source, source + numSamples, port.audio.begin());
        }
        else if (port.kind == PortKind::atomIn)
        {
            writeControlSequence (port);
        }
        else if (port.kind == PortKind::atomOut)
        {
            // An empty chunk as large as the buffer: the plug-in writes its sequence into it.
            auto* atom = reinterpret_cast<LV2_Atom*> (port.atom.data());
            // The chunk's size tells the plug-in how much space it may write into: the whole
            // buffer minus the atom header.
            atom->type = urids.map (LV2_ATOM__Chunk);
            atom->size = (std::uint32_t) (port.atom.size() * 8 - sizeof (LV2_Atom));
        }
    }
    // The queue is cleared only after the loop, so every atom input received the same messages. A
    // block with no new calls sends an empty sequence.
    pendingValues.clear();
    transportPending = false;

    lilv_instance_run (instance, (std::uint32_t) numSamples);

    // Only the first two audio outputs are copied, and any further outputs are dropped.
    float* outputs[] = { outputLeft, outputRight };
    std::size_t audioOutput = 0;
    for (const auto& port : ports)
        if (port.kind == PortKind::audioOut && audioOutput < 2)
        {
            std::copy (port.audio.begin(), port.audio.begin() + numSamples, outputs[audioOutput]);
            ++audioOutput;
        }

    // A single audio output is copied to the right channel as well. With no audio outputs, both
    // output buffers are left untouched.
    if (audioOutput == 1)
        std::copy (outputLeft, outputLeft + numSamples, outputRight);
}
