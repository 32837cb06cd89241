#pragma once

#include <cstdint>

/** The rest detector's four states. The number is also the index of the editor's state lamp. */
enum class DetectorState : int32_t
{
    Listening = 0,  // waiting for the end of a phrase
    Holding = 1,    // the input has dropped below the threshold; counting the hold time
    Throwing = 2,   // the rest is confirmed; the throw blooms and rings
    Ducking = 3     // the voice came back while the throw still rings
};
