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

float VerbLine::read (float distance) const noexcept
{
    // Distances stay below the size, so one addition or subtraction normally suffices.
    double position = static_cast<double> (writePos) - static_cast<double> (distance);
    while (position < 0.0)
        position += size;
    while (position >= size)
        position -= size;

    const auto index = static_cast<int32_t> (position);
    const auto fraction = static_cast<float> (position - index);
    const auto next = index + 1 == size ? 0 : index + 1;
    return (1.0f - fraction) * buffer[static_cast<std::size_t> (index)] + fraction * buffer[static_cast<std::size_t> (next)];
}

float VerbLine::tap (int32_t samplesBeforeNewest) const noexcept
{
    auto index = writePos - 1 - samplesBeforeNewest;
    while (index < 0)
        index += size;
    return buffer[static_cast<std::size_t> (index)];
}

void VerbLine::write (float value) noexcept
{
    buffer[static_cast<std::size_t> (writePos)] = value;
    if (++writePos == size)
        writePos = 0;
}

float VerbLine::delayStep (float input) noexcept
{
    const auto delayed = read (delay);
    write (input);
    return delayed;
}

float VerbLine::allpassStep (float input, float distance) noexcept
{
    const auto delayed = read (distance);
    const auto output = delayed - gain * input;
    write (input + gain * output);
    return output;
}

float VerbLine::fullLengthAllpassStep (float input) noexcept
{
    const auto delayed = readOldest();
    const auto output = delayed - gain * input;
    write (input + gain * output);
    return output;
}
