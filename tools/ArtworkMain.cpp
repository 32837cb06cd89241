// roadflare-artwork: writes the editor's header picture and lockup as PNG files into a folder
// (by default resources/ of the checkout it is run from).
#include "tools/ArtworkPainter.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? argv[1] : "resources");
    if (! folder.createDirectory())
    {
        std::cerr << "roadflare-artwork: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    const auto header = folder.getChildFile ("header_car_city_clean.png");
    const auto lockup = folder.getChildFile ("vm09_lockup.png");
    if (! writePng (ArtworkPainter::paintHeader(), header) || ! writePng (ArtworkPainter::paintLockup(), lockup))
    {
        std::cerr << "roadflare-artwork: cannot write into " << folder.getFullPathName() << "\n";
        return 1;
    }
    std::cout << header.getFullPathName() << "\n" << lockup.getFullPathName() << "\n";
    return 0;
}
