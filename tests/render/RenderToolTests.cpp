// Runs the built roadflare-render binary as a subprocess and checks what it writes and says.
#include <algorithm>

#include "tests/support/VocalLikeSignal.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Holds what one run of the renderer left behind. The two output streams are kept in one string,
// so a check can look for a message without knowing which stream carries it.
struct RunResult
{
    // Stays -1 when the process could not be started.
    int exitCode = -1;
    juce::String output;   // standard output and standard error together
};

// Starts the renderer binary with the given arguments after it, collects all its output, then
// waits for it to end. Every test case goes through here, with one fresh process per call.
RunResult runRenderer (const juce::StringArray& arguments)
{
    juce::StringArray command { ROADFLARE_RENDER_BINARY };
    command.addArray (arguments);

    juce::ChildProcess process;
    // A failed start comes back as exit code -1 with the message as output, so each caller's
    // checks on the output show what went wrong.
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start " ROADFLARE_RENDER_BINARY };

    RunResult result;
    // Output is read to its end before waiting. The two-minute wait after it then only bounds a
    // process that has closed its output but not yet exited.
    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    result.exitCode = (int) process.getExitCode();
    return result;
}

struct Decoded
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    unsigned int bitsPerSample = 0;
    bool isFloat = false;
};

Decoded readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    Decoded decoded;
    // A file that no format understands yields zero channels, zero length and sample rate 0, so
    // the callers' checks fail on those values rather than here.
    if (reader == nullptr)
        return decoded;

    decoded.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    // The two trailing flags ask for both the left and the right channel, so a stereo file fills
    // both rows of the buffer.
    reader->read (&decoded.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    decoded.sampleRate = reader->sampleRate;
    decoded.bitsPerSample = reader->bitsPerSample;
    decoded.isFloat = reader->usesFloatingPointData;
    return decoded;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // JUCE's FileOutputStream appends to a file that already exists, so without this delete a
    // rewritten take.wav would follow the old file's bytes.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    // The writer owns the stream once it exists. The stream is released only after the null check,
    // so if no writer is made the unique_ptr still deletes it.
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

/** Sung phrases with rests long enough for throws, as mono or as a slightly different stereo pair. */
juce::AudioBuffer<float> vocalTake (int numChannels, double sampleRate, double seconds)
{
    // Phrases of 1 s and rests of 0.8 s repeat every 1.8 s, so a 2.4 s take holds one whole
    // phrase, one rest and 0.6 s of a second phrase.
    VocalLikeSignal voice;
    voice.phraseSeconds = 1.0;
    voice.restSeconds = 0.8;
    const auto samples = voice.render (sampleRate, seconds);

    juce::AudioBuffer<float> audio (numChannels, (int) samples.size());
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (channel, i, samples[(size_t) i] * (channel == 0 ? 1.0f : 0.8f));
    return audio;
}

/** The number in the summary after "throws fired ", or -1. */
int throwsFired (const juce::String& summary)
{
    // For "throws fired 3 of 4" the rest starts with 3 and getIntValue gives 3. Without the
    // phrase, or with "throws fired none", the digit test gives -1, so a missing count never reads
    // as 0.
    const auto rest = summary.fromFirstOccurrenceOf ("throws fired ", false, false);
    return rest.isEmpty() || ! juce::CharacterFunctions::isDigit (rest[0]) ? -1 : rest.getIntValue();
}

/** The current-value column of a parameter's row in --list-params. */
juce::String listedValue (const juce::String& listing, const juce::String& id)
{
    // Matching on the id plus a space keeps a row whose id merely begins with the wanted one from
    // answering for it. The first matching row wins.
    for (const auto& line : juce::StringArray::fromLines (listing))
        if (line.startsWith (id + " "))
            return line.substring (14 + 19 + 24 + 9).trim();
    return {};
}

// Gives each test a fresh, uniquely named folder in the temp directory and removes it afterwards
// with everything in it, so every test starts empty.
class RenderTool : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("roadflare-render-test", "");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    /** Everything in the folder, hidden files included. */
    juce::StringArray folderContents() const
    {
        juce::StringArray names;
        // Lists recursively, without following links, as paths relative to the folder. Sorting
        // makes two snapshots comparable however the file system orders them.
        for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
            names.add (entry.getRelativePathFrom (folder));
        names.sort (false);
        return names;
    }

    juce::File folder;
};
} // namespace

TEST_F (RenderTool, BadInputFailsWithOneClearLineAndLeavesNoOutput)
{
    // A valid one-second mono take, so each failure below comes only from the one argument that
    // its case gets wrong.
    const auto input = file ("input.wav");
    writeWav (input, vocalTake (1, 48000.0, 1.0), 48000.0);
    {
        // Four thousand bytes from a fixed seed: the same bytes on every run, named .wav but not
        // audio.
        juce::MemoryBlock garbage (4000);
        juce::Random random (17);
        random.fillBitsRandomly (garbage.getData(), garbage.getSize());
        ASSERT_TRUE (file ("garbage.wav").replaceWithData (garbage.getData(), garbage.getSize()));
    }
    // Well-formed XML with the wrong root element.
    ASSERT_TRUE (file ("otherroot.rfpreset").replaceWithText (R"(<SETTINGS><PARAM id="hold" value="90"/></SETTINGS>)"));
    // A document type declaration with nested entity definitions, which the renderer must refuse,
    // naming the declaration in its message.
    ASSERT_TRUE (file ("entities.rfpreset").replaceWithText (
        R"(<!DOCTYPE PARAMS [<!ENTITY a "aaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;">]><PARAMS><PARAM id="hold" value="&b;"/></PARAMS>)"));

    const auto in = input.getFullPathName();
    const auto out = file ("out.wav").getFullPathName();
    // A system folder nobody may create files in, root included.
    const juce::File unwritable ("/sys/roadflare-render-test.wav");

    struct Case
    {
        const char* what;
        juce::StringArray arguments;
        const char* message;
        juce::File mustNotExist;
    };
    // Each case names the file its failure must not create. A default File, as for writing over
    // the input, skips that check. Route indices run 0 .. 11, so "12" is as unknown as a wrong
    // name.
    const Case cases[] = {
        { "missing input", { file ("missing.wav").getFullPathName(), out }, "input not found", file ("out.wav") },
        { "garbage input", { file ("garbage.wav").getFullPathName(), out }, "not a WAV, AIFF or FLAC file", file ("out.wav") },
        { "unknown route", { in, out, "--route", "No Such Road" }, "unknown route 'No Such Road'", file ("out.wav") },
        { "route index past the last", { in, out, "--route", "12" }, "unknown route '12'", file ("out.wav") },
        { "unknown parameter id", { in, out, "--set", "wobble=3" }, "unknown parameter id 'wobble'", file ("out.wav") },
        { "non-numeric value", { in, out, "--set", "hold=fast" }, "'fast' for hold is not a number", file ("out.wav") },
        { "value with a unit", { in, out, "--set", "hold=90ms" }, "'90ms' for hold is not a number", file ("out.wav") },
        { "missing output folder", { in, file ("nowhere/out.wav").getFullPathName() }, "does not exist", file ("nowhere/out.wav") },
        { "output folder is a file", { in, input.getChildFile ("out.wav").getFullPathName() }, "is not a folder", input.getChildFile ("out.wav") },
        { "unwritable output folder", { in, unwritable.getFullPathName() }, "cannot write", unwritable },
        { "unwritable plot folder", { in, out, "--plot", "/sys/roadflare-render-test.png" }, "cannot write", file ("out.wav") },
        { "output over the input", { in, in }, "would overwrite the input", {} },
        { "route file of another kind", { in, out, "--route-file", file ("otherroot.rfpreset").getFullPathName() }, "expected <PARAMS>", file ("out.wav") },
        { "route file with entity definitions", { in, out, "--route-file", file ("entities.rfpreset").getFullPathName() }, "document type declaration", file ("out.wav") },
        { "plug-in folder without a plug-in", { in, out, "--plugin", folder.getFullPathName() }, "no VST3 plug-in", file ("out.wav") },
    };

    // Taken after the fixtures are written, so each case is held to adding nothing at all to the
    // folder.
    const auto before = folderContents();
    for (const auto& c : cases)
    {
        const auto result = runRenderer (c.arguments);
        EXPECT_NE (result.exitCode, 0) << c.what;
        EXPECT_TRUE (result.output.contains ("error: ")) << c.what << ": " << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << c.what << ": " << result.output;
        // After trimming, no line break may remain, so the whole report is one line.
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << c.what << ": " << result.output;
        if (c.mustNotExist != juce::File())
        {
            EXPECT_FALSE (c.mustNotExist.exists()) << c.what;
        }
        EXPECT_EQ (folderContents(), before) << c.what;   // no output and no temporary file left behind
    }
}

// Renders each take twice, once with the processor linked into the renderer and once through the
// built VST3 bundle, then demands identical samples.
TEST_F (RenderTool, LinkedProcessorAndBuiltPluginRenderTheSameSamples)
{
    struct Case
    {
        int channels;
        double sampleRate;
        juce::StringArray settings;
    };
    // The second case differs from the first in channels, rate, how the route is named, block
    // size, tempo and the setting it changes.
    const Case cases[] = {
        { 1, 48000.0, { "--route", "Dub Alley", "--set", "feedback=70" } },
        { 2, 44100.0, { "--route", "11", "--block", "300", "--bpm", "93", "--set", "output=-6" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.settings.joinIntoString (" "));
        const auto input = file ("take.wav");
        writeWav (input, vocalTake (c.channels, c.sampleRate, 2.4), c.sampleRate);

        juce::StringArray linkedArguments { input.getFullPathName(), file ("linked.wav").getFullPathName(), "--float" };
        linkedArguments.addArray (c.settings);
        // The plug-in run copies the linked arguments, writes to its own file at index 1 and adds
        // the bundle, so the two runs differ only there.
        auto pluginArguments = linkedArguments;
        pluginArguments.set (1, file ("plugin.wav").getFullPathName());
        pluginArguments.addArray ({ "--plugin", ROADFLARE_VST3_BUNDLE });

        const auto linked = runRenderer (linkedArguments);
        const auto plugin = runRenderer (pluginArguments);
        ASSERT_EQ (linked.exitCode, 0) << linked.output;
        ASSERT_EQ (plugin.exitCode, 0) << plugin.output;
        EXPECT_GE (throwsFired (linked.output), 1) << linked.output;   // the comparison covers real throws
        // The throw count is read only from the linked run; the plug-in run must instead report
        // that something is not visible through the plug-in.
        EXPECT_TRUE (plugin.output.contains ("not visible through the plug-in")) << plugin.output;

        const auto fromLinked = readAudio (file ("linked.wav"));
        const auto fromPlugin = readAudio (file ("plugin.wav"));
        // Both renders come out in stereo, including the mono first case.
        ASSERT_EQ (fromLinked.audio.getNumChannels(), 2);
        ASSERT_EQ (fromPlugin.audio.getNumChannels(), 2);
        EXPECT_EQ (fromLinked.sampleRate, c.sampleRate);
        ASSERT_EQ (fromLinked.audio.getNumSamples(), fromPlugin.audio.getNumSamples());
        // For the first case that means more than 115200 samples.
        EXPECT_GT (fromLinked.audio.getNumSamples(), (int) (2.4 * c.sampleRate));   // the tail was rendered too

        float largestDifference = 0.0f;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < fromLinked.audio.getNumSamples(); ++i)
                largestDifference = std::max (largestDifference, std::abs (fromLinked.audio.getSample (channel, i)
                                                                           - fromPlugin.audio.getSample (channel, i)));
        EXPECT_EQ (largestDifference, 0.0f);   // the same code on the same samples: sample-exact
    }
}

// Each case renders a plot and reads it back as a PNG; with no --plot-size the plot is 1600 by
// 600.
TEST_F (RenderTool, PlotIsAPngOfTheRequestedSizeWithTheDetectorStates)
{
    const auto input = file ("take.wav");
    writeWav (input, vocalTake (1, 48000.0, 2.4), 48000.0);

    struct Case
    {
        juce::StringArray extra;
        int width;
        int height;
    };
    const Case cases[] = {
        { {}, 1600, 600 },
        { { "--plot-size", "900x400" }, 900, 400 },
    };

    for (const auto& c : cases)
    {
        juce::StringArray arguments { input.getFullPathName(), file ("out.wav").getFullPathName(), "--plot", file ("plot.png").getFullPathName() };
        arguments.addArray (c.extra);
        const auto result = runRenderer (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.output;

        juce::FileInputStream stream (file ("plot.png"));
        ASSERT_TRUE (stream.openedOk());
        juce::PNGImageFormat png;
        ASSERT_TRUE (png.canUnderstand (stream));
        // canUnderstand reads from the stream, so it is rewound before the image is loaded.
        stream.setPosition (0);
        const auto image = juce::ImageFileFormat::loadFrom (stream);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);

        // The state lane shows the throw in the Throwing lamp's colour.
        const juce::Colour throwingLamp (0xffff4d1f);
        bool throwingShown = false;
        for (int y = 0; y < image.getHeight() && ! throwingShown; ++y)
            for (int x = 0; x < image.getWidth() && ! throwingShown; ++x)
                throwingShown = image.getPixelAt (x, y).withAlpha (1.0f) == throwingLamp;
        EXPECT_TRUE (throwingShown);
    }
}

// A second of stereo silence must come back silent at the same rate. It is written as 24-bit
// integer by default, or as 32-bit float with --float.
TEST_F (RenderTool, SilenceRendersToSilenceInTheRequestedFormat)
{
    constexpr double sampleRate = 44100.0;
    juce::AudioBuffer<float> silence (2, (int) sampleRate);
    silence.clear();
    writeWav (file ("silence.wav"), silence, sampleRate);

    struct Case
    {
        juce::StringArray extra;
        unsigned int bits;
        bool isFloat;
        int shortestTail;
        int longestTail;
    };
    // The automatic tail at 44.1 kHz is 22050 samples, rounded to whole blocks, so the render
    // gains 22050 to 22561 samples. A fixed --tail 0.25 adds exactly 11025.
    const Case cases[] = {
        // auto: half a second of quiet, counted in whole 512-sample blocks
        { {}, 24, false, (int) (0.5 * sampleRate), (int) (0.5 * sampleRate) + 511 },
        { { "--tail", "0.25", "--float" }, 32, true, (int) (0.25 * sampleRate), (int) (0.25 * sampleRate) },
    };

    for (const auto& c : cases)
    {
        juce::StringArray arguments { file ("silence.wav").getFullPathName(), file ("out.wav").getFullPathName() };
        arguments.addArray (c.extra);
        const auto result = runRenderer (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto rendered = readAudio (file ("out.wav"));
        EXPECT_EQ (rendered.sampleRate, sampleRate);
        EXPECT_EQ (rendered.bitsPerSample, c.bits);
        EXPECT_EQ (rendered.isFloat, c.isFloat);
        ASSERT_EQ (rendered.audio.getNumChannels(), 2);
        EXPECT_GE (rendered.audio.getNumSamples(), silence.getNumSamples() + c.shortestTail);
        EXPECT_LE (rendered.audio.getNumSamples(), silence.getNumSamples() + c.longestTail);
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (rendered.audio.getMagnitude (channel, 0, rendered.audio.getNumSamples()), 0.0f);
        // Silence must fire no throw, and the summary must still print the count, since a missing
        // count reads as -1 and fails too.
        EXPECT_EQ (throwsFired (result.output), 0) << result.output;
    }
}

// Runs each argument set with --list-params and reads one parameter's shown value. The route file
// has a lowercase root and an XML declaration, and it is still accepted.
TEST_F (RenderTool, RoutesRouteFilesAndSettingsReachTheParameters)
{
    ASSERT_TRUE (file ("tour.rfpreset").replaceWithText (
        R"(<?xml version="1.0"?>)"
        R"(<params><PARAM id="hold" value="99"/><PARAM id="mix" value="90"/><PARAM id="verbType" value="4"/></params>)"));
    const auto routeFile = file ("tour.rfpreset").getFullPathName();

    struct Case
    {
        juce::StringArray arguments;
        const char* id;
        const char* shown;
    };
    // Index 6 and the name Dub Alley show the same feedback, so both pick the same route. A
    // delaySync of 9 shows as Free.
    const Case cases[] = {
        { { "--route", "6" }, "feedback", "82.0 %" },
        { { "--route", "Dub Alley" }, "feedback", "82.0 %" },
        { { "--route", "6", "--set", "feedback=20" }, "feedback", "20.0 %" },   // settings come after the route
        { { "--set", "delaySync=9" }, "delaySync", "Free" },
        { { "--set", "threshold=-41.5" }, "threshold", "-41.5 dB" },
        { { "--route-file", routeFile }, "hold", "99 ms" },
        { { "--route-file", routeFile }, "verbType", "Air" },
        { { "--route-file", routeFile }, "release", "350 ms" },                 // left out: the stock value
        { { "--route-file", routeFile }, "mix", "50.0 %" },                    // unrouted: never read from a route
        { { "--route-file", routeFile, "--set", "mix=90" }, "mix", "90.0 %" },
    };

    for (const auto& c : cases)
    {
        auto arguments = c.arguments;
        arguments.add ("--list-params");
        const auto result = runRenderer (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_EQ (listedValue (result.output, c.id), c.shown) << arguments.joinIntoString (" ");
    }

    // A value that is not a number counts as missing: the stock value, with a warning.
    ASSERT_TRUE (file ("nonnumeric.rfpreset").replaceWithText (R"(<PARAMS><PARAM id="hold" value="fast"/></PARAMS>)"));
    const auto result = runRenderer ({ "--route-file", file ("nonnumeric.rfpreset").getFullPathName(), "--list-params" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    // 150 ms is hold's stock value, and the warning names the parameter.
    EXPECT_EQ (listedValue (result.output, "hold"), "150 ms");
    EXPECT_TRUE (result.output.contains ("not numbers, stock values used for hold")) << result.output;
}

TEST_F (RenderTool, OutOfRangeValuesAreClampedWithAWarning)
{
    // Out-of-range settings move to the nearer end of the range, 5000 ms to 600 and -3 % to 0,
    // each with a warning naming the range. Listing parameters needs no input file.
    const auto result = runRenderer ({ "--list-params", "--set", "hold=5000", "--set", "feedback=-3" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("warning: hold = 5000 is outside 10 .. 600 ms; using 600")) << result.output;
    EXPECT_TRUE (result.output.contains ("warning: feedback = -3 is outside 0 .. 95 %; using 0")) << result.output;
    EXPECT_EQ (listedValue (result.output, "hold"), "600 ms");
    EXPECT_EQ (listedValue (result.output, "feedback"), "0.0 %");
}

TEST_F (RenderTool, ListsTheTwelveFactoryRoutesByIndex)
{
    const auto result = runRenderer ({ "--list-routes" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    // One "INDEX  NAME" line per route, as the demo script reads them.
    juce::StringArray indexLines;
    // Keeps only lines that start with a digit after any leading spaces, so text around the list
    // is not counted.
    for (const auto& line : juce::StringArray::fromLines (result.output))
        if (line.trimStart().initialSectionContainingOnly ("0123456789").isNotEmpty())
            indexLines.add (line.trim());

    ASSERT_EQ (indexLines.size(), 12);
    EXPECT_EQ (indexLines[0], "0  Stock Breakout");
    EXPECT_EQ (indexLines[11], "11  Canyon Run");
}
