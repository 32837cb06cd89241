#include "WindowManagerAtoms.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// The host's message thread is this one. The window-manager atoms come first: JUCE reads them
// once, when it opens the display.
int main (int argc, char** argv)
{
    const WindowManagerAtoms atoms;
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
