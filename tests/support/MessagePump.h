#pragma once

#include <juce_events/juce_events.h>

// JUCE's own message dispatch: lets timers, async updates and a hosted plug-in's messages run as
// they would under a real host's event loop (the build has modal loops switched off).
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

/** Dispatches the message thread's queue for about the given time. */
inline void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
