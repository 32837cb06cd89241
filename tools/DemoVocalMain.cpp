// roadflare-demo-vocal: writes the synthesised demo take as a mono 24-bit WAV at 48 kHz.
#include "DemoVocal.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

// Exactly one argument that is not an option is accepted. Anything else prints the usage line and
// exits with 1, except a lone --help or -h, which prints the same line and exits with 0.
int main (int argc, char* argv[])
{
    constexpr const char* kProgramName = "roadflare-demo-vocal";
    constexpr double kSampleRate = 48000.0;

    if (argc != 2 || juce::String (argv[1]).startsWith ("-"))
    {
        std::cerr << "Usage: " << kProgramName << " OUTPUT.wav" << std::endl;
        return argc == 2 && (juce::String (argv[1]) == "--help" || juce::String (argv[1]) == "-h") ? 0 : 1;
    }

    // A relative argument is resolved against the working directory, and an absolute one is used
    // as given.
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    const auto take = DemoVocal::render (kSampleRate);

    // Written beside the target and moved into place once complete.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
    if (stream->failedToOpen())
    {
        std::cerr << kProgramName << ": error: cannot write " << target.getFullPathName() << ": "
                  << stream->getStatus().getErrorMessage() << std::endl;
        return 1;
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), kSampleRate, 1, 24, {}, 0));
    if (writer == nullptr)
    {
        std::cerr << kProgramName << ": error: cannot make a WAV writer" << std::endl;
        return 1;
    }
    // Once the WAV writer exists it owns the stream and deletes it, so the unique_ptr gives it up
    // here. If the writer cannot be made, the unique_ptr still frees the stream on return.
    stream.release();

    const bool written = writer->writeFromAudioSampleBuffer (take, 0, take.getNumSamples()) && writer->flush();
    // Destroying the writer finishes the WAV header and closes the temporary file, which must
    // happen before the file is moved over the target.
    writer.reset();

    if (! written || ! temporary.overwriteTargetFileWithTemporary())
    {
        std::cerr << kProgramName << ": error: writing " << target.getFullPathName() << " failed" << std::endl;
        return 1;
    }

    // The length is printed to one decimal place, in seconds: samples divided by 48000.
    std::cout << target.getFullPathName() << ": " << juce::String (take.getNumSamples() / kSampleRate, 1) << " s demo vocal" << std::endl;
    return 0;
}
