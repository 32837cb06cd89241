/*
 * Runs one render. It checks the input and the output paths, writes the WAV and the optional PNG
 * plot into hidden temporary files, and prepares either the linked processor or a hosted plug-in
 * loaded with the linked processor's state. It then drives OfflineRenderer over the input, moves
 * the files into place and builds a summary line. Detector counts and the plot's detector traces
 * come from the linked processor's engine. The engine pointer is null whenever a plug-in runs, and
 * everything downstream checks it.
 */
#include "RenderJob.h"

#include "HostedPlugin.h"
#include "plugin/NumberText.h"
#include "OfflineRenderer.h"
#include "ProgressBar.h"
#include "RenderError.h"
#include "RenderTimeline.h"
#include "ScopePlot.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <unistd.h>

namespace
{
/** A stream into a hidden temporary file beside the target; throws RenderError when it cannot be opened. */
std::unique_ptr<juce::FileOutputStream> openTemporary (const juce::TemporaryFile& temporary, const juce::File& target)
{
    // The error names the target the user asked for, not the hidden temporary path.
    auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
    if (stream->failedToOpen())
        throw RenderError ("cannot write " + target.getFullPathName() + ": " + stream->getStatus().getErrorMessage());
    return stream;
}
} // namespace

RenderJob::RenderJob (const RenderOptions& optionsToUse, RoadflareProcessor& processorToRun, const juce::String& nameOfRoute)
    : options (optionsToUse), processor (processorToRun), routeName (nameOfRoute)
{
}

std::unique_ptr<juce::AudioFormatReader> RenderJob::openInput() const
{
    const auto& file = options.input;
    if (! file.existsAsFile())
        throw RenderError ("input not found: " + file.getFullPathName());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        throw RenderError ("cannot read " + file.getFullPathName() + ": not a WAV, AIFF or FLAC file");

    // Files with more than two channels are refused here, before anything is written.
    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw RenderError ("cannot read " + file.getFullPathName() + ": " + juce::String (reader->numChannels)
                           + " channels; only mono and stereo input is supported");

    // Accepts sample rates from 8 kHz to 768 kHz. A negative length is refused because it would
    // also set the progress bar's end and the renderer's input length.
    if (reader->sampleRate < 8000.0 || reader->sampleRate > 768000.0 || reader->lengthInSamples < 0)
        throw RenderError ("cannot read " + file.getFullPathName() + ": unusable sample rate or length");

    return reader;
}

void RenderJob::checkOutputPath (const juce::File& file, const juce::String& what) const
{
    // The final move would replace the input with the render, so this is refused before any work.
    if (file == options.input)
        throw RenderError ("the " + what + " would overwrite the input: " + file.getFullPathName());

    if (file.isDirectory())
        throw RenderError ("the " + what + " is a folder: " + file.getFullPathName());

    // The hidden temporary file is created beside the target, so the parent folder must already
    // exist. The message tells a missing folder apart from a path that is a file.
    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory())
        throw RenderError ("cannot write " + file.getFullPathName() + ": " + folder.getFullPathName()
                           + (folder.exists() ? " is not a folder" : " does not exist"));
}

juce::String RenderJob::run (const std::function<void (const juce::String&)>& warn)
{
    auto reader = openInput();
    const double sampleRate = reader->sampleRate;
    const bool monoInput = reader->numChannels == 1;

    // Output paths are checked only after the input opened, so a missing or unreadable input is
    // reported first.
    checkOutputPath (options.output, "output");
    if (options.hasPlot())
    {
        checkOutputPath (options.plot, "plot");
        // With one path for both, the second move would replace the first file.
        if (options.plot == options.output)
            throw RenderError ("the plot and the output are the same file: " + options.output.getFullPathName());
    }

    // Everything is written to hidden files beside the targets and moved into place at the end;
    // a temporary file is deleted when it goes out of scope, so a failure leaves nothing behind.
    // The temporaries outlive the streams writing into them.
    juce::TemporaryFile temporaryOutput (options.output, juce::TemporaryFile::useHiddenFile);
    std::unique_ptr<juce::TemporaryFile> temporaryPlot;
    std::unique_ptr<juce::FileOutputStream> plotStream;
    if (options.hasPlot())
    {
        temporaryPlot = std::make_unique<juce::TemporaryFile> (options.plot, juce::TemporaryFile::useHiddenFile);
        // Opened before any audio is rendered, so an unwritable plot location fails early instead
        // of after a long render.
        plotStream = openTemporary (*temporaryPlot, options.plot);
    }

    auto outputStream = openTemporary (temporaryOutput, options.output);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (outputStream.get(), sampleRate, 2, options.floatOutput ? 32 : 24, {}, 0));
    if (writer == nullptr)
        throw RenderError ("cannot write a WAV file at " + juce::String (sampleRate) + " Hz");
    // The release comes after the null check, so when no writer is made the unique_ptr still
    // closes the stream.
    outputStream.release();   // the writer owns it now

    // The processor to run: the linked one, or the plug-in given the linked one's state.
    std::unique_ptr<HostedPlugin> hosted;
    juce::AudioProcessor* toRun = &processor;
    // The engine gives direct access to the detector counters. That is possible only for the
    // linked processor.
    const ThrowEngine* engine = &processor.getEngine();

    if (options.usesPlugin())
    {
        juce::MemoryBlock state;
        // Taken after ProcessorSetup has applied the route and settings, so the hosted plug-in
        // starts from the same configuration.
        processor.getStateInformation (state);
        hosted = std::make_unique<HostedPlugin> (options.plugin, processor.getName(), sampleRate, options.blockSize, monoInput);
        // applyState returns the ids whose values differ after loading. A non-empty list only
        // warns, and the render goes on.
        const auto differing = hosted->applyState (state);
        if (! differing.isEmpty())
            warn ("the plug-in did not take the values of " + differing.joinIntoString (", ") + " (a different build?)");
        toRun = &hosted->getInstance();
        engine = nullptr;
    }
    else
    {
        // Mono input needs a mono-in, stereo-out layout. Stereo input keeps the processor's
        // current layout.
        if (monoInput)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::mono());
            layout.outputBuses.add (juce::AudioChannelSet::stereo());
            if (! processor.setBusesLayout (layout))
                throw RenderError ("the processor refuses a mono input with a stereo output");
        }
        // The same steps as the hosted plug-in goes through: prepared, a few blocks of silence with
        // the settings in place, then prepared afresh. Both paths then start from the same state.
        processor.setNonRealtime (true);
        processor.prepareToPlay (sampleRate, options.blockSize);
        // Uses the plug-in host's settle count, so both paths run the same number of silent
        // blocks.
        OfflineRenderer::runSilence (processor, options.blockSize, HostedPlugin::kSettleBlocks);
        processor.releaseResources();
        processor.prepareToPlay (sampleRate, options.blockSize);
    }

    // Read from the linked processor's "output" parameter in decibels and turned into a linear
    // gain: -6 dB gives about 0.501. It is read this way in the plug-in path too.
    const float outputGain = juce::Decibels::decibelsToGain (processor.parameters.getRawParameterValue ("output")->load());
    OfflineRenderer renderer (*toRun, engine, outputGain);

    std::unique_ptr<RenderTimeline> timeline;
    // The timeline records detector values only when the engine is available, which means the
    // linked processor runs.
    if (options.hasPlot())
        timeline = std::make_unique<RenderTimeline> (sampleRate, engine != nullptr);

    // Drawn only when standard error is a terminal and --quiet is off. The input length marks
    // 100%.
    ProgressBar progress (isatty (STDERR_FILENO) != 0 && ! options.quiet, sampleRate, reader->lengthInSamples);

    OfflineRenderer::Settings settings;
    settings.blockSize = options.blockSize;
    settings.bpm = options.bpm;
    settings.tailSeconds = options.tailSeconds;
    const auto result = renderer.render (*reader, *writer, settings, progress, timeline.get());

    // Flushing and then destroying the writer completes the file before it is moved, and a failed
    // flush aborts the render before the move.
    if (! writer->flush())
        throw RenderError ("writing " + options.output.getFullPathName() + " failed (is the disk full?)");
    writer.reset();

    if (timeline != nullptr)
    {
        const auto caption = options.input.getFileName() + "  |  " + routeName + "  |  "
                             + NumberText::format (options.bpm) + " BPM  |  "
                             + juce::String (sampleRate, 0) + " Hz" + (hosted != nullptr ? "  |  plug-in" : "");
        const auto image = ScopePlot::draw (*timeline, options.plotWidth, options.plotHeight, caption);
        if (! ScopePlot::writePng (image, *plotStream) || ! plotStream->getStatus().wasOk())
            throw RenderError ("writing the plot " + options.plot.getFullPathName() + " failed");
        // The plot stream is closed before its temporary file replaces the target.
        plotStream.reset();

        if (! temporaryPlot->overwriteTargetFileWithTemporary())
            throw RenderError ("cannot move the plot into place at " + options.plot.getFullPathName());
    }

    // The plot has already been moved by this point. If the output cannot follow, the plot is
    // deleted, so it never stands without its audio.
    if (! temporaryOutput.overwriteTargetFileWithTemporary())
    {
        if (options.hasPlot())
            options.plot.deleteFile();
        throw RenderError ("cannot move the output into place at " + options.output.getFullPathName());
    }

    // Example: 441000 input and 88200 tail samples at 44100 Hz give 10.00 + 2.00 = 12.00 s. Done
    // in 3 s of wall time, that reads 4.0x real time.
    const double inputSeconds = (double) result.inputSamples / sampleRate;
    const double tailSeconds = (double) result.tailSamples / sampleRate;
    const double totalSeconds = inputSeconds + tailSeconds;

    juce::String summary;
    summary << options.output.getFileName() << ": " << juce::String (totalSeconds, 2) << " s ("
            << juce::String (inputSeconds, 2) << " s input + " << juce::String (tailSeconds, 2) << " s tail) at "
            << juce::String (sampleRate, 0) << " Hz in " << juce::String (result.wallSeconds, 2) << " s, "
            << juce::String (result.wallSeconds > 0.0 ? totalSeconds / result.wallSeconds : 0.0, 1) << "x real time; ";

    // These counters are read straight from the engine, so they exist only for the linked
    // processor.
    if (engine != nullptr)
        summary << "throws fired " << engine->getThrowsFired() << ", guard " << engine->getGuardCount()
                << ", hot " << engine->getHotCount();
    else
        summary << "throws fired, guard and hot counts are not visible through the plug-in";

    return summary;
}
