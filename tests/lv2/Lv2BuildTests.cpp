// The LV2 bundle from the build tree, seen through lilv the way an LV2 host sees it: lv2info's
// listing, and the demo vocal rendered through roadflare-lv2-render, compared with roadflare-render
// on the same settings and block size.
#include "plugin/FactoryRoutes.h"
#include "plugin/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>

namespace
{
// The plug-in URI that lv2info looks up among the bundles on LV2_PATH.
constexpr const char* kPluginUri = "https://velmoor.com/plugins/roadflare";

/** The LV2 build may differ from the linked code by no more than this, sample by sample. */
constexpr float kTolerance = 1.0e-5f;

// Result of one child process run; exitCode stays -1 when the program could not be started.
struct RunResult
{
    int exitCode = -1;
    // Both streams are merged by the process start flags, so messages keep their relative order
    // only as far as the pipe preserves it.
    juce::String output;   // standard output and standard error together
};

// Starts the command with standard output and error captured, reads everything it writes until it
// exits, then waits up to 300000 ms for its exit code.
RunResult runProgram (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start " + command[0] };

    RunResult result;
    // Output is read before waiting, so a child that writes a lot never blocks on a full pipe
    // while the test waits for it.
    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (300000);
    result.exitCode = (int) process.getExitCode();
    return result;
}

juce::File bundle()
{
    // The bundle folder comes from the ROADFLARE_LV2_BUNDLE build definition.
    return juce::File (ROADFLARE_LV2_BUNDLE);
}

// Reads a whole audio file into a new buffer; an unreadable file gives an empty buffer and leaves
// sampleRate untouched, so callers check the channel and sample counts.
juce::AudioBuffer<float> readAudio (const juce::File& file, double& sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    juce::AudioBuffer<float> audio;
    if (reader == nullptr)
        return audio;

    audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    // Fills every channel from the start of the file, using both of the reader's first two
    // channels.
    reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
    sampleRate = reader->sampleRate;
    return audio;
}

// The factory route's name at this index, which must be below kNumFactoryRoutes; nothing checks
// it.
juce::String routeName (int index)
{
    return juce::String::fromUTF8 (rfFactoryPresets()[(size_t) index].name.c_str());
}

/** "--set id=value" for every value of a factory route, each exact as a float. */
juce::StringArray routeAsParameterSettings (int index)
{
    juce::StringArray arguments;
    for (const auto& [id, value] : rfFactoryPresets()[(size_t) index].values)
    {
        char text[64];
        // Nine significant digits print any float so that it reads back exactly, e.g. 0.1f becomes
        // 0.100000001.
        std::snprintf (text, sizeof (text), "%s=%.9g", id.c_str(), (double) value);
        // Each setting is two separate arguments, "--set" and "id=value".
        arguments.addArray ({ "--set", text });
    }
    return arguments;
}

/** The number in the renderer's summary after "throws fired ", or -1. */
int throwsFired (const juce::String& summary)
{
    // For a summary holding "throws fired 7 of 9" this gives 7; a missing phrase, or one followed
    // by a non-digit, gives -1.
    const auto rest = summary.fromFirstOccurrenceOf ("throws fired ", false, false);
    return rest.isEmpty() || ! juce::CharacterFunctions::isDigit (rest[0]) ? -1 : rest.getIntValue();
}

// Each test gets a fresh temporary folder for its WAV files and checks first that the built bundle
// has a manifest.
class Lv2Build : public testing::Test
{
protected:
    void SetUp() override
    {
        // getNonexistentChildFile picks a name not already in use, so runs sharing a temporary
        // directory do not collide.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("roadflare-lv2-test", "");
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (bundle().getChildFile ("manifest.ttl").existsAsFile()) << bundle().getFullPathName();
    }

    // Removes the folder and everything the renderers wrote into it.
    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    /** The demo vocal, written once per test. */
    juce::File demoVocal()
    {
        // Generated by the demo vocal program only on the first call in a test; a failed run is
        // reported with EXPECT, so the caller's own existence check stops the test.
        const auto vocal = file ("demo-vocal.wav");
        if (! vocal.existsAsFile())
        {
            const auto result = runProgram ({ ROADFLARE_DEMO_VOCAL_BINARY, vocal.getFullPathName() });
            EXPECT_EQ (result.exitCode, 0) << result.output;
        }
        return vocal;
    }

    static RunResult runLv2Render (const juce::StringArray& arguments)
    {
        // Every LV2 render names the bundle from the build tree explicitly, ahead of the test's
        // own arguments.
        juce::StringArray command { ROADFLARE_LV2_RENDER_BINARY, "--bundle", bundle().getFullPathName() };
        command.addArray (arguments);
        return runProgram (command);
    }

    juce::File folder;
};
} // namespace

TEST_F (Lv2Build, Lv2infoListsThePluginWithItsPortsAndTheRoutesAsPresets)
{
    // lv2info finds the bundle where an installed one would be found: on LV2_PATH.
    const auto path = bundle().getParentDirectory().getFullPathName() + ":/usr/lib/x86_64-linux-gnu/lv2:/usr/lib/lv2";
    // setenv changes this process's environment, which the lv2info child inherits; the build
    // bundle's folder comes first in the search path.
    ASSERT_EQ (setenv ("LV2_PATH", path.toRawUTF8(), 1), 0);
    const auto result = runProgram ({ "lv2info", kPluginUri });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    EXPECT_TRUE (result.output.contains ("Name:              Nightjars Roadflare")) << result.output;

    // "Presets:" lists the labels up to the first empty line; each "Port N:" block names its
    // classes (InputPort or OutputPort, and AudioPort, ControlPort or AtomPort).
    juce::StringArray presets;
    juce::StringArray portBlocks;
    // Lines from "Presets:" up to the first empty line are preset labels; each "Port N:" line
    // opens a block and later lines are appended to the latest block; lines before the first port
    // and outside the presets are dropped.
    bool inPresets = false;
    for (const auto& line : juce::StringArray::fromLines (result.output))
    {
        const auto trimmed = line.trim();
        if (trimmed.startsWith ("Presets:"))
            inPresets = true;
        else if (inPresets && trimmed.isEmpty())
            inPresets = false;
        else if (inPresets)
            presets.add (trimmed);
        else if (trimmed.startsWith ("Port ") && trimmed.endsWith (":"))
            portBlocks.add ({});
        else if (! portBlocks.isEmpty())
            portBlocks.getReference (portBlocks.size() - 1) << trimmed << "\n";
    }

    // Keys combine class and direction, such as "AudioPort in"; a block without the InputPort
    // class counts as output.
    std::map<juce::String, int> portsOfKind;
    for (const auto& block : portBlocks)
    {
        const juce::String direction = block.contains ("lv2core#InputPort") ? "in" : "out";
        for (const char* kind : { "AudioPort", "ControlPort", "AtomPort" })
            if (block.contains (juce::String ("#") + kind))
                ++portsOfKind[juce::String (kind) + " " + direction];
    }

    // Stereo in and out, the control sequence in and out, and JUCE's three designated control
    // ports (latency, free-wheeling, enabled). The 44 parameters are patch parameters that travel
    // through the control sequence; the next test checks them.
    EXPECT_EQ (portBlocks.size(), 9) << result.output;
    // These six counts add up to the nine port blocks expected above.
    EXPECT_EQ (portsOfKind["AudioPort in"], 2);
    EXPECT_EQ (portsOfKind["AudioPort out"], 2);
    EXPECT_EQ (portsOfKind["AtomPort in"], 1);
    EXPECT_EQ (portsOfKind["AtomPort out"], 1);
    EXPECT_EQ (portsOfKind["ControlPort in"], 2);
    EXPECT_EQ (portsOfKind["ControlPort out"], 1);

    juce::StringArray routeNames;
    for (int i = 0; i < kNumFactoryRoutes; ++i)
        routeNames.add (routeName (i));
    // Both lists are sorted because lv2info's listing order is not the route order; the next test
    // checks the order.
    presets.sort (false);
    routeNames.sort (false);
    EXPECT_EQ (presets, routeNames) << result.output;
}

TEST_F (Lv2Build, HostSeesTheParametersWithTheProcessorsRangesAndDefaultsAndTheRoutesInOrder)
{
    const auto result = runLv2Render ({ "--list" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    // "parameter ID MIN .. MAX default DEFAULT "LABEL""
    struct Listed
    {
        double minimum, maximum, defaultValue;
        juce::String label;
    };
    std::map<juce::String, Listed> listed;
    juce::StringArray presets;
    int controlPorts = 0;

    for (const auto& line : juce::StringArray::fromLines (result.output))
    {
        // The quote character keeps a quoted label as one token, so a line like parameter gain 0
        // .. 1 default 0.5 "Gain" gives the numbers as tokens 2, 4 and 6 and the label as token 7.
        const auto tokens = juce::StringArray::fromTokens (line, " ", "\"");
        if (tokens[0] == "parameter" && tokens.size() >= 7)
            listed[tokens[1]] = { tokens[2].getDoubleValue(), tokens[4].getDoubleValue(), tokens[6].getDoubleValue(),
                                  tokens[7].unquoted() };
        else if (tokens[0] == "preset")
            presets.add (line.fromFirstOccurrenceOf (tokens[1] + " ", false, false));
        else if (tokens[0] == "port" && line.contains (" control "))
            ++controlPorts;
    }

    RoadflareProcessor processor;
    // Together with finding every id below, an equal count means the listing has no parameter the
    // processor lacks.
    EXPECT_EQ ((int) listed.size(), RoadflareProcessor::kNumParameters) << result.output;
    for (const auto* id : RoadflareProcessor::kParameterIds)
    {
        SCOPED_TRACE (id);
        const auto found = listed.find (id);
        ASSERT_NE (found, listed.end());
        const auto* parameter = processor.parameters.getParameter (id);
        const auto& range = parameter->getNormalisableRange();
        // The tolerance scales with the endpoint, so an endpoint of 0 must match exactly.
        EXPECT_NEAR (found->second.minimum, range.start, 1.0e-6 * std::abs (range.start));
        EXPECT_NEAR (found->second.maximum, range.end, 1.0e-6 * std::abs (range.end));
        // The default is compared in the parameter's own unit, converted from the processor's
        // normalised default.
        EXPECT_NEAR (found->second.defaultValue, parameter->convertFrom0to1 (parameter->getDefaultValue()), 1.0e-3);
        EXPECT_EQ (found->second.label, parameter->getName (1024));
    }

    // Only the designated control ports remain, as the lv2info test counts them: two in and one
    // out.
    EXPECT_EQ (controlPorts, 3) << result.output;

    juce::StringArray routeNames;
    for (int i = 0; i < kNumFactoryRoutes; ++i)
        routeNames.add (routeName (i));
    // Compared unsorted: preset N must be route N.
    EXPECT_EQ (presets, routeNames) << result.output;   // preset N is route N
}

TEST_F (Lv2Build, RendersTheDemoVocalAsTheOfflineRendererDoes)
{
    enum class Through { parameters, preset };
    struct Case
    {
        int route;
        Through through;
        int blockSize;
        double bpm;   // 0: the LV2 host sends no transport, and the plug-in assumes 120 BPM playing
    };

    // Every route set through parameter values at 512-sample blocks with no transport, plus mixed
    // cases that load a preset or change the block size and tempo.
    std::vector<Case> cases;
    for (int route = 0; route < kNumFactoryRoutes; ++route)
        cases.push_back ({ route, Through::parameters, 512, 0.0 });
    cases.push_back ({ 4, Through::preset, 512, 0.0 });
    cases.push_back ({ 9, Through::preset, 300, 0.0 });
    cases.push_back ({ 2, Through::parameters, 64, 96.0 });
    cases.push_back ({ 11, Through::preset, 1024, 133.0 });

    const auto vocal = demoVocal();
    ASSERT_TRUE (vocal.existsAsFile());
    double vocalRate = 0.0;
    // The dry vocal is read once, to find where the singer rests.
    const auto vocalAudio = readAudio (vocal, vocalRate);
    ASSERT_GT (vocalAudio.getNumSamples(), 0);

    for (const auto& c : cases)
    {
        const auto description = routeName (c.route) + (c.through == Through::preset ? " as a preset" : " as parameter values")
                                 + ", " + juce::String (c.blockSize) + "-sample blocks"
                                 + (c.bpm > 0.0 ? ", " + juce::String (c.bpm) + " BPM" : juce::String (", no transport"));
        SCOPED_TRACE (description);

        const auto fromLv2 = file ("lv2.wav");
        const auto fromRenderer = file ("renderer.wav");
        // Both renderers get the same block size and tail, so their outputs cover the same number
        // of samples.
        const juce::StringArray common { "--block", juce::String (c.blockSize), "--tail", "2" };

        juce::StringArray lv2Arguments { vocal.getFullPathName(), fromLv2.getFullPathName() };
        lv2Arguments.addArray (common);
        if (c.through == Through::preset)
            lv2Arguments.addArray ({ "--preset", routeName (c.route) });
        else
            lv2Arguments.addArray (routeAsParameterSettings (c.route));
        // A tempo goes to both renderers only when set; at 0 neither gets --bpm.
        if (c.bpm > 0.0)
            lv2Arguments.addArray ({ "--bpm", juce::String (c.bpm) });

        juce::StringArray rendererArguments { ROADFLARE_RENDER_BINARY, vocal.getFullPathName(), fromRenderer.getFullPathName(),
                                              "--float", "--route", juce::String (c.route) };
        rendererArguments.addArray (common);
        if (c.bpm > 0.0)
            rendererArguments.addArray ({ "--bpm", juce::String (c.bpm) });

        const auto lv2 = runLv2Render (lv2Arguments);
        const auto renderer = runProgram (rendererArguments);
        ASSERT_EQ (lv2.exitCode, 0) << lv2.output;
        ASSERT_EQ (renderer.exitCode, 0) << renderer.output;
        EXPECT_FALSE (lv2.output.contains ("warning")) << lv2.output;
        // A renderer summary without the phrase gives -1 and fails here too.
        EXPECT_GE (throwsFired (renderer.output), 3) << renderer.output;   // the comparison covers real throws

        double lv2Rate = 0.0, rendererRate = 0.0;
        const auto lv2Audio = readAudio (fromLv2, lv2Rate);
        const auto rendererAudio = readAudio (fromRenderer, rendererRate);
        ASSERT_EQ (lv2Audio.getNumChannels(), 2);
        ASSERT_EQ (rendererAudio.getNumChannels(), 2);
        EXPECT_EQ (lv2Rate, rendererRate);
        // Sample-by-sample comparison needs equal lengths; a mismatch stops this case.
        ASSERT_EQ (lv2Audio.getNumSamples(), rendererAudio.getNumSamples());

        float largestDifference = 0.0f;
        int firstDifferent = -1;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < lv2Audio.getNumSamples(); ++i)
            {
                const float difference = std::abs (lv2Audio.getSample (channel, i) - rendererAudio.getSample (channel, i));
                // A NaN difference fails "<= kTolerance", so it counts as differing; the earliest
                // differing index is kept across both channels.
                if (! (difference <= kTolerance) && (firstDifferent < 0 || i < firstDifferent))
                    firstDifferent = i;
                // A NaN difference also replaces the largest difference, making the EXPECT_LE
                // below fail.
                if (! (difference <= largestDifference))
                    largestDifference = difference;
            }
        // The position in seconds follows from the rate: sample 24000 at 48000 Hz is 0.5 s; -1
        // means no sample differed.
        EXPECT_LE (largestDifference, kTolerance) << "first differing sample " << firstDifferent << " ("
                                                  << firstDifferent / rendererRate << " s)";

        // The renders carry the throws: where the singer rests the dry is silent, and what
        // comes out there is the wet alone.
        float wetInRests = 0.0f;
        // Rests are samples where the dry vocal's first channel is exactly zero.
        for (int i = 0; i < vocalAudio.getNumSamples(); ++i)
            if (vocalAudio.getSample (0, i) == 0.0f)
                wetInRests = std::max (wetInRests, std::abs (lv2Audio.getSample (0, i)));
        EXPECT_GT (wetInRests, 0.01f);
    }
}

// Each bad invocation must exit with 1, print a single line starting with "error: ", and leave no
// output file behind.
TEST_F (Lv2Build, HostRefusesWhatItCannotUseWithOneLineAndNoOutput)
{
    const auto vocal = demoVocal().getFullPathName();
    // A file whose text begins like a RIFF header but is not a valid WAV.
    ASSERT_TRUE (file ("garbage.wav").replaceWithText ("RIFF but not a wave"));
    const auto out = file ("out.wav");

    struct Case
    {
        const char* what;
        juce::StringArray arguments;
        const char* message;
    };
    const Case cases[] = {
        { "unknown preset", { vocal, out.getFullPathName(), "--preset", "No Such Road" }, "no preset 'No Such Road'" },
        { "preset number past the last", { vocal, out.getFullPathName(), "--preset", "12" }, "no preset '12'" },
        { "unknown parameter", { vocal, out.getFullPathName(), "--set", "wobble=3" }, "unknown parameter id 'wobble'" },
        { "value not a number", { vocal, out.getFullPathName(), "--set", "hold=fast" }, "'fast' for hold is not a number" },
        { "not a WAV file", { file ("garbage.wav").getFullPathName(), out.getFullPathName() }, "not a WAV file" },
        { "missing output folder", { vocal, file ("nowhere/out.wav").getFullPathName() }, "cannot write" },
        { "output over the input", { vocal, vocal }, "the output would overwrite the input" },
        { "block too large", { vocal, out.getFullPathName(), "--block", "100000" }, "--block takes a number" },
    };

    for (const auto& c : cases)
    {
        const auto result = runLv2Render (c.arguments);
        EXPECT_EQ (result.exitCode, 1) << c.what;
        EXPECT_TRUE (result.output.contains ("error: ")) << c.what << ": " << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << c.what << ": " << result.output;
        // No newline in the trimmed output means the whole message is one line.
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << c.what << ": " << result.output;
        EXPECT_FALSE (out.exists()) << c.what;
        // The missing-folder case must not create the folder it could not write into.
        EXPECT_FALSE (file ("nowhere").exists()) << c.what;
    }

    // A folder that is no bundle.
    const auto result = runProgram ({ ROADFLARE_LV2_RENDER_BINARY, "--bundle", folder.getFullPathName(), vocal, out.getFullPathName() });
    // The test's temporary folder has no manifest, so it is not a bundle.
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_TRUE (result.output.contains ("error: no LV2 bundle at ")) << result.output;
    EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << result.output;

    // Only the demo vocal and the garbage file: no partial output was left behind.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"), 2);
    // A pattern of ".*" without ignoreHiddenFiles finds hidden files, such as a temporary file a
    // renderer might leave.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, ".*"), 0);
}
