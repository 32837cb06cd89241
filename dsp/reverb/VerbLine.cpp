#include "VerbLine.h"

#include <algorithm>

void VerbLine::prepare (int32_t lengthInSamples)
{
    size = std::max<int32_t> (1, lengthInSamples);
    buffer.assign (static_cast<std::size_t> (size), 0.0f);
    writePos = 0;
}

void VerbLine::reset() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writePos = 0;
}
