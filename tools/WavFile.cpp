/*
 * Reads and writes WAV files without an audio library. read loads the whole file into memory and
 * walks its RIFF chunks, taking the format from fmt and the samples from data. It then checks the
 * format against what decodeSample handles and splits the interleaved frames into one float vector
 * per channel. writeFloat builds a 32-bit float file (RIFF header, 16-byte fmt, fact, data) in one
 * byte buffer, writes it to a hidden .partial file beside the target and renames it into place.
 * The little-endian helpers make byte order independent of the machine.
 */
#include "WavFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace
{
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// Assembles from the last byte down, so bytes 0x34, 0x12 read as 0x1234.
std::uint32_t readLittle (const unsigned char* bytes, int numBytes)
{
    std::uint32_t value = 0;
    for (int i = numBytes - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

void appendLittle (std::vector<unsigned char>& out, std::uint32_t value, int numBytes)
{
    for (int i = 0; i < numBytes; ++i)
        out.push_back ((unsigned char) ((value >> (8 * i)) & 0xFFu));
}

void appendTag (std::vector<unsigned char>& out, const char* tag)
{
    out.insert (out.end(), tag, tag + 4);
}

/** One sample of the given encoding, as a float in -1..1 for the integer ones. */
float decodeSample (const unsigned char* bytes, std::uint16_t format, int bits)
{
    if (format == kFormatFloat)
    {
        // Float samples are taken bit for bit from the little-endian word, with no scaling.
        const std::uint32_t raw = readLittle (bytes, 4);
        float value;
        std::memcpy (&value, &raw, sizeof (value));
        return value;
    }

    switch (bits)
    {
        case 16: return (float) (std::int16_t) readLittle (bytes, 2) / 32768.0f;
        case 24:
        {
            // Shifting the 24 bits to the top of a 32-bit word and back sign-extends them: bytes
            // FF FF FF give -1, scaled by 2^23 to -1/8388608.
            std::int32_t value = (std::int32_t) (readLittle (bytes, 3) << 8) >> 8;   // sign-extended
            return (float) value / 8388608.0f;
        }
        // Only 32 bits reach here after read's checks; the division runs in double before
        // narrowing to float.
        default: return (float) ((double) (std::int32_t) readLittle (bytes, 4) / 2147483648.0);
    }
}
} // namespace

WavFile WavFile::read (const std::string& path)
{
    std::ifstream stream (path, std::ios::binary);
    if (! stream)
        throw std::runtime_error ("cannot open " + path);

    const std::vector<unsigned char> bytes ((std::istreambuf_iterator<char> (stream)), std::istreambuf_iterator<char>());
    auto fail = [&path] (const std::string& why) { return std::runtime_error ("cannot read " + path + ": " + why); };

    // A WAV needs at least the 12-byte header, with RIFF at offset 0 and WAVE at offset 8.
    if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0 || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
        throw fail ("not a WAV file");

    std::uint16_t format = 0;
    int numChannels = 0, bits = 0;
    double rate = 0.0;
    const unsigned char* data = nullptr;
    std::size_t dataSize = 0;

    // Each chunk is a 4-byte tag and a 4-byte size; a later fmt or data chunk replaces an earlier
    // one.
    for (std::size_t position = 12; position + 8 <= bytes.size();)
    {
        const unsigned char* chunk = bytes.data() + position;
        const std::size_t declared = readLittle (chunk + 4, 4);
        // A declared size running past the end of the file is cut to what is there, so a truncated
        // data chunk yields only the frames present.
        const std::size_t available = std::min (declared, bytes.size() - position - 8);

        if (std::memcmp (chunk, "fmt ", 4) == 0)
        {
            if (available < 16)
                throw fail ("format chunk too short");
            format = (std::uint16_t) readLittle (chunk + 8, 2);
            numChannels = (int) readLittle (chunk + 10, 2);
            rate = (double) readLittle (chunk + 12, 4);
            // Bits per sample lie at body offset 14, past the byte rate and block align, which are
            // not read.
            bits = (int) readLittle (chunk + 22, 2);

            if (format == kFormatExtensible)
            {
                if (available < 40)
                    throw fail ("extensible format chunk too short");
                // The real format code replaces the extensible marker, so extensible PCM and float
                // files pass the same checks as plain ones.
                format = (std::uint16_t) readLittle (chunk + 8 + 24, 2);   // the sub-format's first two bytes
            }
        }
        else if (std::memcmp (chunk, "data", 4) == 0)
        {
            data = chunk + 8;
            dataSize = available;
        }

        // Advances by the declared size plus the pad byte that follows odd-sized chunks; a
        // truncated last chunk therefore ends the walk.
        position += 8 + declared + (declared & 1u);
    }

    const bool supported = (format == kFormatPcm && (bits == 16 || bits == 24 || bits == 32))
                           || (format == kFormatFloat && bits == 32);
    if (! supported)
        throw fail ("only 16-, 24- and 32-bit integer and 32-bit float PCM are supported");
    if (numChannels < 1 || numChannels > 2)
        throw fail (std::to_string (numChannels) + " channels; only mono and stereo are supported");
    // Rates outside 8 kHz to 768 kHz are refused.
    if (rate < 8000.0 || rate > 768000.0)
        throw fail ("unusable sample rate");
    if (data == nullptr)
        throw fail ("no data chunk");

    const int bytesPerSample = bits / 8;
    const std::size_t frameBytes = (std::size_t) (bytesPerSample * numChannels);
    // A trailing partial frame is dropped: stereo 24-bit has 6-byte frames, so 100 data bytes give
    // 16 frames and 4 bytes are ignored.
    const std::size_t numFrames = dataSize / frameBytes;

    WavFile file;
    file.sampleRate = rate;
    file.channels.assign ((std::size_t) numChannels, std::vector<float> (numFrames));

    // Frames are interleaved, so each channel's sample sits at its channel index times the sample
    // size within the frame.
    for (std::size_t frame = 0; frame < numFrames; ++frame)
        for (int channel = 0; channel < numChannels; ++channel)
            file.channels[(std::size_t) channel][frame] =
                decodeSample (data + frame * frameBytes + (std::size_t) (channel * bytesPerSample), format, bits);

    return file;
}

void WavFile::writeFloat (const std::string& path) const
{
    const auto numFrames = (std::uint64_t) numSamples();
    const auto frameBytes = (std::uint64_t) (4 * numChannels());
    const std::uint64_t dataBytes = numFrames * frameBytes;
    // The limit leaves room for the 48 header bytes counted in the RIFF size field, so that field
    // still fits in 32 bits.
    if (numChannels() < 1 || dataBytes > 0xFFFFFF00ull)
        throw std::runtime_error ("cannot write " + path + ": too long for a WAV file");

    std::vector<unsigned char> out;
    out.reserve ((std::size_t) dataBytes + 64);
    appendTag (out, "RIFF");
    // The RIFF size counts everything after its own field: WAVE (4), fmt header and body (8 + 16),
    // fact (8 + 4), the data header (8) and the samples.
    appendLittle (out, (std::uint32_t) (4 + 8 + 16 + 8 + 4 + 8 + dataBytes), 4);
    appendTag (out, "WAVE");
    appendTag (out, "fmt ");
    appendLittle (out, 16, 4);
    appendLittle (out, kFormatFloat, 2);
    appendLittle (out, (std::uint32_t) numChannels(), 2);
    appendLittle (out, (std::uint32_t) sampleRate, 4);
    // The byte rate is rate times frame size: 48000 Hz stereo gives 48000 x 8 = 384000.
    appendLittle (out, (std::uint32_t) (sampleRate * (double) frameBytes), 4);
    appendLittle (out, (std::uint32_t) frameBytes, 2);
    appendLittle (out, 32, 2);
    // The fact chunk stores the frame count.
    appendTag (out, "fact");
    appendLittle (out, 4, 4);
    appendLittle (out, (std::uint32_t) numFrames, 4);
    appendTag (out, "data");
    appendLittle (out, (std::uint32_t) dataBytes, 4);

    for (std::uint64_t frame = 0; frame < numFrames; ++frame)
        for (const auto& channel : channels)
        {
            std::uint32_t raw;
            // Each float's bits are copied unchanged and written little-endian.
            std::memcpy (&raw, &channel[(std::size_t) frame], sizeof (raw));
            appendLittle (out, raw, 4);
        }

    // Only '/' is treated as a folder separator.
    const auto slash = path.find_last_of ('/');
    const auto folder = slash == std::string::npos ? std::string() : path.substr (0, slash + 1);
    const auto name = slash == std::string::npos ? path : path.substr (slash + 1);
    // The temporary file is hidden beside the target; path is touched only after the whole buffer
    // has been written and closed without error.
    const auto temporary = folder + "." + name + ".partial";

    {
        std::ofstream stream (temporary, std::ios::binary | std::ios::trunc);
        stream.write (reinterpret_cast<const char*> (out.data()), (std::streamsize) out.size());
        stream.close();
        // The stream is checked after close, so errors while flushing count as failures too.
        if (! stream)
        {
            std::remove (temporary.c_str());
            throw std::runtime_error ("cannot write " + path + " (does the folder exist, is the disk full?)");
        }
    }

    // If the move fails, the temporary file is removed, so no partial file stays behind.
    if (std::rename (temporary.c_str(), path.c_str()) != 0)
    {
        std::remove (temporary.c_str());
        throw std::runtime_error ("cannot move the output into place at " + path);
    }
}
