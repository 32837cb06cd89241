/*
 * Reads the command line into a RenderOptions value in one pass. An argument is an option when it
 * starts with a dash, other than a lone "-". Every other argument, and everything after "--", is
 * positional. Options that take a value consume the next argument. Numbers are checked against the
 * limits declared in RenderOptions, and every unknown or unusable argument throws RenderError. A
 * repeated option overrides the earlier one, except --set, which collects. Only a render needs
 * exactly two positionals, the input and the output, both resolved against the working folder.
 */
#include "RenderOptions.h"

#include "plugin/NumberText.h"
#include "RenderError.h"

namespace
{
/** A path typed on the command line, relative to the working folder unless it is absolute. */
juce::File fileFromArgument (const juce::String& option, const juce::String& text)
{
    // An empty value is refused here instead of being resolved against the working folder.
    if (text.isEmpty())
        throw RenderError (option + " needs a file name");

    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}
} // namespace

RenderOptions RenderOptions::parse (const juce::StringArray& arguments)
{
    RenderOptions options;
    juce::StringArray positional;
    bool optionsEnded = false;

    for (int index = 0; index < arguments.size(); ++index)
    {
        const auto& argument = arguments[index];

        // A lone "-" is kept as a file name. "--" is not caught here; the branch below handles it.
        if (optionsEnded || ! argument.startsWith ("-") || argument == "-")
        {
            positional.add (argument);
            continue;
        }

        // Advances the loop's own index, so the value is not read again as an argument: "--bpm 90"
        // uses up both. At the end of the list it throws, naming the option.
        auto nextValue = [&arguments, &index, &argument]
        {
            if (index + 1 >= arguments.size())
                throw RenderError (argument + " needs a value");
            return arguments[++index];
        };

        if (argument == "--")
            optionsEnded = true;
        else if (argument == "--help" || argument == "-h")
            options.action = Action::help;
        else if (argument == "--list-routes")
            options.action = Action::listRoutes;
        else if (argument == "--list-params")
            options.action = Action::listParameters;
        else if (argument == "--route")
            options.route = nextValue();
        else if (argument == "--route-file")
            options.routeFile = fileFromArgument (argument, nextValue());
        else if (argument == "--set")
        {
            const auto assignment = nextValue();
            // Only the shape is checked here: there must be an '=' with a non-blank id before it.
            // "feedback=70" passes; "=70" and "feedback" fail. The id and the value are checked
            // later, when ProcessorSetup applies them.
            if (! assignment.containsChar ('=') || assignment.upToFirstOccurrenceOf ("=", false, false).trim().isEmpty())
                throw RenderError ("--set needs ID=VALUE, not '" + assignment + "'");
            options.assignments.add (assignment);
        }
        else if (argument == "--bpm")
        {
            const auto text = nextValue();
            const auto bpm = NumberText::parse (text);
            // Tempos from 20 to 999 BPM are accepted, both ends included. Text that is not a
            // number also fails.
            if (! bpm || *bpm < kMinimumBpm || *bpm > kMaximumBpm)
                throw RenderError ("--bpm needs a tempo from " + NumberText::format (kMinimumBpm) + " to "
                                   + NumberText::format (kMaximumBpm) + ", not '" + text + "'");
            options.bpm = *bpm;
        }
        else if (argument == "--block")
        {
            const auto text = nextValue();
            const auto size = NumberText::parseInteger (text, 1, kMaximumBlockSize);
            if (! size)
                throw RenderError ("--block needs a whole number of samples from 1 to " + juce::String (kMaximumBlockSize)
                                   + ", not '" + text + "'");
            options.blockSize = *size;
        }
        else if (argument == "--tail")
        {
            const auto text = nextValue();
            // "auto" empties the optional, which also cancels an earlier numeric --tail.
            if (text == "auto")
            {
                options.tailSeconds.reset();
            }
            else
            {
                const auto seconds = NumberText::parse (text);
                // Zero is accepted, which asks for no tail at all. Negative values and values past
                // 600 s are refused.
                if (! seconds || *seconds < 0.0 || *seconds > kMaximumTailSeconds)
                    throw RenderError ("--tail needs 'auto' or seconds from 0 to " + NumberText::format (kMaximumTailSeconds)
                                       + ", not '" + text + "'");
                options.tailSeconds = *seconds;
            }
        }
        else if (argument == "--plot")
            options.plot = fileFromArgument (argument, nextValue());
        else if (argument == "--plot-size")
        {
            const auto text = nextValue();
            // Splits at the first 'x', ignoring case, so "1600x600" and "1600X600" both give 1600
            // by 600. Without a separator the height part is empty and fails.
            const auto width = NumberText::parseInteger (text.upToFirstOccurrenceOf ("x", false, true), kMinimumPlotSide, kMaximumPlotSide);
            const auto height = NumberText::parseInteger (text.fromFirstOccurrenceOf ("x", false, true), kMinimumPlotSide, kMaximumPlotSide);
            if (! width || ! height)
                throw RenderError ("--plot-size needs WIDTHxHEIGHT in pixels, each from " + juce::String (kMinimumPlotSide)
                                   + " to " + juce::String (kMaximumPlotSide) + ", not '" + text + "'");
            options.plotWidth = *width;
            options.plotHeight = *height;
        }
        else if (argument == "--plugin")
            options.plugin = fileFromArgument (argument, nextValue());
        else if (argument == "--float")
            options.floatOutput = true;
        else if (argument == "--quiet" || argument == "-q")
            options.quiet = true;
        else
            throw RenderError ("unknown option '" + argument + "' (see --help)");
    }

    // Checked after every argument has been read, so the order of the two options does not matter.
    if (options.route.isNotEmpty() && options.hasRouteFile())
        throw RenderError ("use either --route or --route-file, not both");

    // Listing and help do not look at the positionals, so stray file names are ignored there.
    if (options.action != Action::render)
        return options;

    if (positional.size() != 2)
        throw RenderError ("expected INPUT and OUTPUT files, got " + juce::String (positional.size()) + " (see --help)");

    // Files are resolved only for a render and only after the count is right, so the first error
    // is about the count.
    options.input = fileFromArgument ("INPUT", positional[0]);
    options.output = fileFromArgument ("OUTPUT", positional[1]);
    return options;
}

juce::String RenderOptions::usage()
{
    return R"(Usage: roadflare-render INPUT OUTPUT [options]
       roadflare-render --list-routes
       roadflare-render --list-params [--route NAME|INDEX] [--route-file FILE] [--set ID=VALUE ...]

Runs Roadflare offline over INPUT (WAV, AIFF or FLAC; mono or stereo; any sample rate) and
writes OUTPUT as a stereo 24-bit WAV at the input's sample rate, tail included.

Options:
  --route NAME|INDEX      a factory route by its exact name or its index 0..11
  --route-file FILE       a user route file (PARAMS XML with PARAM id/value entries)
  --set ID=VALUE          sets a parameter in its own unit (a choice as its index, a switch as
                          0 or 1), after the route; repeatable; see --list-params for the ids
  --bpm N                 the host tempo the play head reports (default 120)
  --block N               samples per processing block (default 512)
  --tail SECONDS|auto     how long to go on after the input ends; auto (the default) stops
                          once the wet has stayed below -90 dBFS for half a second, or at 12 s
  --plot FILE.png         draws the render's timeline: input, threshold, detector state, wet
                          and output levels
  --plot-size WxH         the plot's size in pixels (default 1600x600)
  --plugin BUNDLE.vst3    runs a built VST3 bundle instead of the linked processor; the wet
                          level for --tail auto is then read off the output
  --float                 writes 32-bit float samples instead of 24-bit
  --quiet, -q             no progress bar and no summary line
  --list-routes           lists the factory routes
  --list-params           lists the parameters: ids, ranges, defaults and the values the
                          given route and settings lead to
  --help, -h              shows this text

Example:
  roadflare-render vocal.wav vocal-throws.wav --route "Dub Alley" --set feedback=70 --plot vocal.png
)";
}
