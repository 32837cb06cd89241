#pragma once

/** One stereo sample. */
struct StereoPair
{
    float left = 0.0f;
    float right = 0.0f;
};
