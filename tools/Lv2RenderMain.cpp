// roadflare-lv2-render: runs an LV2 build of Roadflare offline over a WAV file through lilv, the
// way an LV2 host runs it, so that the LV2 bundle can be checked against roadflare-render.
#include "Lv2Host.h"
#include "WavFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// The program name starts every warning and error line written to stderr.
constexpr const char* kProgramName = "roadflare-lv2-render";
constexpr const char* kRoadflareUri = "https://velmoor.com/plugins/roadflare";
// Upper bound of --block, checked inclusively by number(); the host is instantiated with the
// chosen block as its largest block.
constexpr int kMaximumBlockSize = 65536;
// Upper bound of --tail in seconds; at 48000 Hz, 600 s adds 28,800,000 samples to the output
// buffers.
constexpr double kMaximumTailSeconds = 600.0;

const char* const kUsage =
    "Usage: roadflare-lv2-render [options] INPUT.wav OUTPUT.wav\n"
    "       roadflare-lv2-render [--bundle DIR] [--uri URI] --list\n"
    "\n"
    "Runs the LV2 plug-in over a mono or stereo WAV file, the way an LV2 host does, and writes a\n"
    "stereo 32-bit float WAV at the same rate: the input, then TAIL seconds of silence.\n"
    "\n"
    "  --bundle DIR        the .lv2 bundle to load (default: the plug-ins installed on LV2_PATH)\n"
    "  --uri URI           the plug-in (default: https://velmoor.com/plugins/roadflare)\n"
    "  --preset NAME|N     restores a preset, by its label or its number in --list\n"
    "  --set ID=VALUE      sets a parameter in its own unit, after the preset; out-of-range values\n"
    "                      are clamped with a warning\n"
    "  --bpm N             sends a playing transport at N BPM with every block (default: none)\n"
    "  --block N           the block size (default 512)\n"
    "  --tail SECONDS      silence rendered after the input (default 0)\n"
    "  --list              lists the plug-in's ports, parameters and presets\n";

// Filled by parse(); unless help or list is set, files holds exactly two paths: input, then
// output.
struct Options
{
    std::string bundle;
    std::string uri = kRoadflareUri;
    std::string preset;
    std::vector<std::string> assignments;
    std::optional<double> bpm;
    int blockSize = 512;
    double tailSeconds = 0.0;
    bool list = false;
    bool help = false;
    std::vector<std::string> files;
};

// Accepts text only when strtod consumes all of it, sets no errno and yields a finite value:
// "12abc" stops at 'a' and is rejected, and "1e999" overflows with errno set and is rejected.
std::optional<double> parseNumber (const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod (text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno != 0 || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

Options parse (int argc, char* argv[])
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        // Consumes the argument after the option by advancing i, so the outer loop skips it;
        // throws when the option is the last argument.
        auto value = [&]() -> std::string
        {
            if (i + 1 >= argc)
                throw std::runtime_error (argument + " needs a value");
            return argv[++i];
        };
        // Bounds are inclusive; the error message prints them truncated to whole numbers.
        auto number = [&] (double low, double high) -> double
        {
            const auto text = value();
            const auto parsed = parseNumber (text);
            if (! parsed || *parsed < low || *parsed > high)
                throw std::runtime_error (argument + " takes a number from " + std::to_string ((long) low) + " to "
                                          + std::to_string ((long) high) + ", not '" + text + "'");
            return *parsed;
        };

        if (argument == "--help" || argument == "-h")
            options.help = true;
        else if (argument == "--bundle")
            options.bundle = value();
        else if (argument == "--uri")
            options.uri = value();
        else if (argument == "--preset")
            options.preset = value();
        else if (argument == "--set")
            options.assignments.push_back (value());
        else if (argument == "--bpm")
            options.bpm = number (20.0, 999.0);
        else if (argument == "--block")
        {
            // Range-checked as a double first, then required to be whole, so "256.5" is rejected.
            const double block = number (1.0, kMaximumBlockSize);
            if (block != std::floor (block))
                throw std::runtime_error ("--block takes a whole number of samples");
            options.blockSize = (int) block;
        }
        else if (argument == "--tail")
            options.tailSeconds = number (0.0, kMaximumTailSeconds);
        else if (argument == "--list")
            options.list = true;
        else if (argument.size() > 1 && argument[0] == '-')
            throw std::runtime_error ("unknown option " + argument + " (see --help)");
        else
            options.files.push_back (argument);
    }

    // --help and --list need no files, so the count is checked only when neither is given.
    if (! options.help && ! options.list && options.files.size() != 2)
        throw std::runtime_error ("give an input and an output file (see --help)");
    return options;
}

// An exact label match wins over an index, so a preset labelled "2" is found by its label before
// index 2 is tried.
const Lv2Host::Preset& findPreset (const Lv2Host& host, const std::string& wanted)
{
    const auto& presets = host.getPresets();
    for (const auto& preset : presets)
        if (preset.label == wanted)
            return preset;

    // The index must be whole and lie in 0 .. size-1; "1.5" or "-1" fall through to the error.
    if (const auto index = parseNumber (wanted); index && *index >= 0 && *index < (double) presets.size() && *index == std::floor (*index))
        return presets[(std::size_t) *index];

    throw std::runtime_error ("no preset '" + wanted + "': give a label or a number from 0 to "
                              + std::to_string ((long) presets.size() - 1) + " (see --list)");
}

/** Queues "id=value" on the host, clamped to the parameter's declared range with a warning. */
void applyAssignment (Lv2Host& host, const std::string& assignment)
{
    // Without '=', id is the whole text and text is empty, so a known id then fails as "not a
    // number".
    const auto equals = assignment.find ('=');
    const auto id = assignment.substr (0, equals);
    const auto text = equals == std::string::npos ? std::string() : assignment.substr (equals + 1);

    const auto& parameters = host.getParameters();
    const auto found = std::find_if (parameters.begin(), parameters.end(), [&id] (const Lv2Host::Parameter& p) { return p.id == id; });
    if (found == parameters.end())
        throw std::runtime_error ("unknown parameter id '" + id + "' (see --list)");

    const auto value = parseNumber (text);
    if (! value)
        throw std::runtime_error ("value '" + text + "' for " + id + " is not a number");

    // Clamped to the declared minimum and maximum; a warning is printed whenever the clamped value
    // differs from the parsed one.
    const auto clamped = std::clamp ((float) *value, found->minimum, found->maximum);
    if ((double) clamped != *value)
        std::cerr << kProgramName << ": warning: " << id << " = " << text << " is outside " << found->minimum << " .. "
                  << found->maximum << "; using " << clamped << std::endl;

    host.setParameter (*found, clamped);
}

// Help is handled before any plug-in is loaded; --list loads the plug-in but never instantiates
// it. The preset is applied before the --set assignments, so they override its values.
int run (const Options& options)
{
    if (options.help)
    {
        std::cout << kUsage;
        return 0;
    }

    Lv2Host host (options.bundle, options.uri);

    if (options.list)
    {
        std::cout << host.describe();
        return 0;
    }

    const auto& inputPath = options.files[0];
    const auto& outputPath = options.files[1];
    // Compares the path strings only, so two different spellings of one file pass this check.
    if (inputPath == outputPath)
        throw std::runtime_error ("the output would overwrite the input: " + outputPath);

    const auto input = WavFile::read (inputPath);
    // Tail length in samples at the input's rate: 2.5 s at 48000 Hz gives 120000.
    const auto tailSamples = (std::int64_t) std::llround (options.tailSeconds * input.sampleRate);
    const auto totalSamples = input.numSamples() + tailSamples;

    host.instantiate (input.sampleRate, options.blockSize);
    if (! options.preset.empty())
        host.applyPreset (findPreset (host, options.preset));
    for (const auto& assignment : options.assignments)
        applyAssignment (host, assignment);

    WavFile output;
    output.sampleRate = input.sampleRate;
    // Two zero-filled output channels sized for input plus tail; process() writes each block
    // straight into them at its offset.
    output.channels.assign (2, std::vector<float> ((std::size_t) totalSamples, 0.0f));

    // The input followed by silence, block by block.
    std::vector<std::vector<float>> blockInput ((std::size_t) input.numChannels(), std::vector<float> ((std::size_t) options.blockSize));
    // The pointers stay valid because blockInput is never resized after this point.
    std::vector<const float*> inputPointers;
    for (const auto& channel : blockInput)
        inputPointers.push_back (channel.data());

    // The last block is shorter: with 1000 samples, no tail and 512-sample blocks, the blocks are
    // 512 and 488 samples.
    for (std::int64_t position = 0; position < totalSamples; position += options.blockSize)
    {
        const int numSamples = (int) std::min<std::int64_t> (options.blockSize, totalSamples - position);
        // Samples past the end of the input are fed as zeros, which renders the tail as silence.
        for (int channel = 0; channel < input.numChannels(); ++channel)
        {
            const auto& source = input.channels[(std::size_t) channel];
            for (int i = 0; i < numSamples; ++i)
                blockInput[(std::size_t) channel][(std::size_t) i] =
                    position + i < input.numSamples() ? source[(std::size_t) (position + i)] : 0.0f;
        }

        // The transport is queued again for every block, with the block's first sample as its
        // frame.
        if (options.bpm)
            host.setTransport (*options.bpm, position);

        host.process (inputPointers, output.channels[0].data() + position, output.channels[1].data() + position, numSamples);
    }

    output.writeFloat (outputPath);
    std::cout << outputPath << ": " << (double) totalSamples / input.sampleRate << " s at " << input.sampleRate
              << " Hz through " << options.uri << std::endl;
    return 0;
}
} // namespace

// Any std::exception from parsing, loading, rendering or writing is printed and turns into exit
// status 1.
int main (int argc, char* argv[])
{
    try
    {
        return run (parse (argc, argv));
    }
    catch (const std::exception& error)
    {
        std::cerr << kProgramName << ": error: " << error.what() << std::endl;
        return 1;
    }
}
