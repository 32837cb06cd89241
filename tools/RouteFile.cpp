/*
 * Loads a user route file through UserRoutes::read and turns each kind of failure into a
 * RenderError with a readable message. A successful read returns its values. Unknown ids and
 * values that are not numbers are reported as warnings, not errors.
 */
#include "RouteFile.h"

#include "RenderError.h"

#include "plugin/UserRoutes.h"

RfValueList RouteFile::read (const juce::File& file, juce::StringArray& warnings)
{
    const auto name = file.getFullPathName();
    const auto reading = UserRoutes::read (file);

    switch (reading.failure)
    {
        case UserRoutes::Failure::none:
            break;
        case UserRoutes::Failure::missing:
            throw RenderError ("route file not found: " + name);
        case UserRoutes::Failure::tooLarge:
            // The size limit is shown in KiB by integer division of the byte limit.
            throw RenderError ("route file " + name + " is larger than " + juce::String (UserRoutes::kMaximumBytes / 1024) + " KiB");
        case UserRoutes::Failure::unreadable:
            throw RenderError ("cannot read route file " + name);
        case UserRoutes::Failure::unsafe:
            throw RenderError ("route file " + name + " is not a route: route files are UTF-8 XML ending with their root's closing tag, "
                               "with no document type declaration and no processing instruction but the XML declaration");
        case UserRoutes::Failure::notXml:
            throw RenderError ("route file " + name + " is not valid XML"
                               + (reading.parseError.isEmpty() ? juce::String() : ": " + reading.parseError));
        case UserRoutes::Failure::wrongRoot:
            // For this failure, parseError holds the name of the root element that was found.
            throw RenderError ("route file " + name + " has root <" + reading.parseError + ">, expected <PARAMS>");
    }

    // Warnings name only the file, while errors name its full path.
    if (! reading.unknownIds.isEmpty())
        warnings.add ("route file " + file.getFileName() + ": ignored unknown ids " + reading.unknownIds.joinIntoString (", "));
    if (! reading.notNumbers.isEmpty())
        warnings.add ("route file " + file.getFileName() + ": values that are not numbers, stock values used for "
                      + reading.notNumbers.joinIntoString (", "));

    return reading.values;
}
