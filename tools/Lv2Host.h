#pragma once

#include "UridMap.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

/** An offline LV2 host built on lilv: loads one plug-in from a bundle (or from the installed
    ones), gives it the features it asks for (urid:map and unmap, options with the block length
    and sample rate, bounded block length), connects every port - audio, control and atom - and
    runs it block by block. Parameters go in as patch:Set messages and the tempo as a time:Position
    in the control input sequence, as a host's automation and transport do; presets are restored
    through the plug-in's state interface. Errors are thrown as std::runtime_error. */
class Lv2Host
{
public:
    /** A parameter the plug-in lists as patch:writable, with the range it declares. */
    struct Parameter
    {
        std::string id;        // the part of the URI after the plug-in's URI and ':'
        std::string uri;
        std::string label;
        float minimum = 0.0f;
        float maximum = 1.0f;
        float defaultValue = 0.0f;
    };

    struct Preset
    {
        std::string uri;
        std::string label;
    };

    /** Loads the bundle folder, or every installed plug-in when bundlePath is empty, and finds
        the plug-in with this URI. */
    Lv2Host (const std::string& bundlePath, const std::string& pluginUri);
    ~Lv2Host();

    Lv2Host (const Lv2Host&) = delete;
    Lv2Host& operator= (const Lv2Host&) = delete;

    const std::vector<Parameter>& getParameters() const noexcept { return parameters; }
    const std::vector<Preset>& getPresets() const noexcept { return presets; }

    /** One line each for the plug-in, its ports, its parameters and its presets. */
    std::string describe() const;

    /** Creates the instance for this rate and largest block, connects every port and activates it. */
    void instantiate (double sampleRate, int maxBlockSize);

    /** Restores a preset's state into the running instance, and the port values it holds. */
    void applyPreset (const Preset& preset);

    /** Queues a parameter value for the start of the next block. */
    void setParameter (const Parameter& parameter, float value);

    /** Queues a playing transport at this tempo in 4/4 at this sample for the next block. */
    void setTransport (double bpm, std::int64_t frame);

    /** Runs one block: input channel k feeds audio input k (a mono input feeds them all), and the
        first two audio outputs are copied out. numSamples is at most the instantiated block size. */
    void process (const std::vector<const float*>& inputs, float* outputLeft, float* outputRight, int numSamples);

private:
    enum class PortKind { audioIn, audioOut, controlIn, controlOut, atomIn, atomOut, unused };

    struct Port
    {
        std::string symbol;
        PortKind kind = PortKind::unused;
        float value = 0.0f;                    // control ports
        std::vector<float> audio;              // audio ports
        std::vector<std::uint64_t> atom;       // atom ports, 8-byte aligned
    };

    std::string nodeText (const LilvNode* node) const;
    float numberOf (const LilvNode* subject, const char* predicate, float fallback) const;
    void readPorts();
    void readParameters (const std::string& pluginUri);
    void readPresets();
    void checkRequiredFeatures() const;
    void writeControlSequence (Port& port);

    static void setPortValue (const char* symbol, void* userData, const void* value, std::uint32_t size, std::uint32_t type);

    struct WorldDeleter
    {
        void operator() (LilvWorld* w) const noexcept { lilv_world_free (w); }
    };

    // Freed last, after every node and the instance, also when the constructor throws.
    std::unique_ptr<LilvWorld, WorldDeleter> worldOwner;
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    bool active = false;

    UridMap urids;
    std::vector<Port> ports;
    std::vector<Parameter> parameters;
    std::vector<Preset> presets;

    // Features and the options they point at; they outlive the instance.
    std::int32_t blockLength = 0, minimumBlockLength = 1, sequenceSize = 0;
    float rate = 0.0f;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, unmapFeature {}, optionsFeature {}, boundedFeature {};
    std::vector<const LV2_Feature*> features;

    LV2_Atom_Forge forge {};
    std::vector<std::pair<LV2_URID, float>> pendingValues;
    bool transportPending = false;
    double transportBpm = 120.0;
    std::int64_t transportFrame = 0;
};
