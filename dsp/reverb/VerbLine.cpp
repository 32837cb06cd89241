#include "VerbLine.h"

#include <algorithm>

void VerbLine::prepare (int32_t lengthInSamples)
{
    size = std::max<int32_t> (1, lengthInSamples);
    buffer.assign (static_cast<std::size_t> (size), 0.0f);
    writePos = 0;
    splitFor = std::numeric_limits<float>::quiet_NaN();
}

void VerbLine::reset() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writePos = 0;
}

void VerbLine::splitDelay() noexcept
{
    // read()'s arithmetic at write position 0; the position at any other w differs by the
    // integer w only, which moves the index and leaves the fraction as it is.
    double position = -static_cast<double> (delay);
    while (position < 0.0)
        position += size;
    while (position >= size)
        position -= size;

    delayBase = static_cast<int32_t> (position);
    delayFraction = static_cast<float> (position - delayBase);
    delayKeep = 1.0f - delayFraction;
    splitFor = delay;
}
