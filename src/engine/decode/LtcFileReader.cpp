#include "decode/LtcFileReader.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Enough frames on one channel to call it the timecode channel.
    constexpr size_t framesToChoose = 8;

    constexpr int blockSize = 16384;

    // Samples of all channels together in one block: a file with thousands of channels
    // reads in shorter blocks rather than in a block of gigabytes.
    constexpr int samplesPerBlock = 1 << 20;

    // JUCE's WAV and AIFF readers move whole sample frames through a buffer of this many
    // bytes: a larger frame never moves, and their read loop would not end.
    constexpr juce::uint64 largestFrameBytes = 480 * 3 * 4;

    juce::String systemReason (int error)
    {
        return juce::String::fromUTF8 (std::strerror (error));
    }

    /** A chunk id as text, or in hex when its bytes are not printable. */
    juce::String chunkId (const char* bytes)
    {
        for (int i = 0; i < 4; ++i)
            if (bytes[i] < ' ' || bytes[i] > '~')
                return "0x" + juce::String::toHexString (bytes, 4, 0).toUpperCase();

        return "\"" + juce::String (bytes, 4).trimEnd() + "\"";
    }

    juce::String kindOf (mode_t mode)
    {
        if (S_ISFIFO (mode))    return "a named pipe";
        if (S_ISCHR (mode))     return "a character device";
        if (S_ISBLK (mode))     return "a block device";
        if (S_ISSOCK (mode))    return "a socket";
        return "not a regular file";
    }

    /** What is wrong with the chunks of a WAV (RIFF or RF64) or AIFF file, or nothing.
        JUCE's readers trust every length they find: one that runs past the end of the file
        makes them allocate that much, overflow a position, or read samples that are not
        there as silence without end. So every chunk must lie within the file.
    */
    juce::String findChunkFault (const juce::File& file)
    {
        juce::FileInputStream in (file);
        const auto size = in.getTotalLength();
        char head[12] {};

        if (in.failedToOpen() || size < 12 || in.read (head, 12) != 12)
            return {};

        const std::string kind (head, 4), form (head + 8, 4);
        const bool wave = (kind == "RIFF" || kind == "RF64") && form == "WAVE";
        const bool aiff = kind == "FORM" && (form == "AIFF" || form == "AIFC");

        if (! wave && ! aiff)
            return {};

        auto number = [aiff] (const char* bytes) { return (juce::uint64) (aiff ? juce::ByteOrder::bigEndianInt (bytes)
                                                                                : juce::ByteOrder::littleEndianInt (bytes)); };

        // The chunks end where the outer size says (JUCE reads no further), or at the end of the file.
        auto endOfChunks = [size] (juce::uint64 outerSize) { return outerSize >= (juce::uint64) size - 8 ? (juce::uint64) size : outerSize + 8; };
        auto end = endOfChunks (number (head + 4));
        juce::int64 rf64DataSize = 0;
        bool sawSamples = false;
        juce::uint64 offset = 12;

        for (; offset + 8 <= end;)
        {
            char header[8] {};
            in.setPosition ((juce::int64) offset);
            in.read (header, 8);

            const std::string id (header, 4);
            auto length = number (header + 4);
            const auto room = (juce::uint64) size - offset - 8;

            if (kind == "RF64" && offset == 12 && id == "ds64" && length >= 28 && room >= 24)
            {
                char sizes[24] {};
                in.read (sizes, 24);
                end = endOfChunks (juce::ByteOrder::littleEndianInt64 (sizes));
                rf64DataSize = (juce::int64) juce::ByteOrder::littleEndianInt64 (sizes + 8);
            }

            const bool samples = id == (aiff ? "SSND" : "data");

            // JUCE takes an RF64 data size from ds64 when it is positive as a signed number.
            if (samples && rf64DataSize > 0)
                length = (juce::uint64) rf64DataSize;

            if (length > room)
            {
                const auto where = "the file ends at byte " + juce::String (size);

                return samples ? where + ", inside its sample data: the header gives " + juce::String (length)
                                   + " bytes of samples from byte " + juce::String (offset + 8)
                               : "the header is cut short: " + where + ", inside its " + chunkId (header) + " chunk";
            }

            sawSamples = sawSamples || samples;
            offset += 8 + length + (length & 1);
        }

        if (! sawSamples && offset < end)
            return "the header is cut short: the file ends at byte " + juce::String (size) + ", inside a chunk header";

        return {};
    }

    /** Why JUCE's readers refused a file whose chunks all lie within it. */
    juce::String describeUnreadable (const juce::File& file)
    {
        juce::MemoryBlock head;
        const auto size = file.getSize();

        if (auto stream = file.createInputStream())
            stream->readIntoMemoryBlock (head, 1 << 20);

        const auto* bytes = static_cast<const char*> (head.getData());
        auto idAt = [bytes] (size_t offset) { return std::string (bytes + offset, 4); };

        if (head.getSize() < 12)
            return "too short to be an audio file (" + juce::String (size) + " bytes)";

        const auto kind = idAt (0);

        if (kind == "fLaC")
            return "a FLAC file, which this build does not read: convert it to WAV first (flac -d)";

        if ((kind != "RIFF" && kind != "RF64") || idAt (8) != "WAVE")
            return kind == "FORM" ? "an AIFF file whose header JUCE cannot read" : "not a WAV or AIFF file";

        bool haveFormat = false;

        for (size_t offset = 12; offset < head.getSize();)
        {
            if (offset + 8 > head.getSize())
                return "the header is cut short: the file ends at byte " + juce::String (size) + ", inside a chunk header";

            const auto id = idAt (offset);
            const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + offset + 4);

            if (id == "data")
                return haveFormat ? "a WAV file in a sample format JUCE cannot read"
                                  : "a WAV file without a format chunk before its data";

            if (id == "fmt ")
                haveFormat = true;

            offset += 8 + length + (length & 1);
        }

        return "the header is cut short: the file ends at byte " + juce::String (size) + " before any sample data";
    }

    /** What this reader cannot take in a header JUCE has read, or nothing. */
    juce::String findFormatFault (const juce::AudioFormatReader& reader)
    {
        const auto bits = reader.bitsPerSample;
        const auto channels = (juce::uint64) reader.numChannels;

        if (channels == 0)
            return "its header gives no channels";

        if (reader.sampleRate <= 0.0)
            return "its header gives no usable sample rate";

        const bool known = reader.usesFloatingPointData ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32);

        if (! known)
            return juce::String (bits) + "-bit " + (reader.usesFloatingPointData ? "floating-point" : "integer")
                 + " samples, which are not read (8, 16, 24 or 32-bit integer, or 32-bit float)";

        if (channels * bits / 8 > largestFrameBytes)
            return juce::String (channels) + " channels, more than are read at " + juce::String (bits) + " bits (at most "
                 + juce::String (largestFrameBytes * 8 / bits) + ")";

        return {};
    }

    /** A sample that is not a number is taken as silence, an infinite one as the largest
        finite value: either would leave the decoder's levels without a middle for good.
    */
    void makeFinite (float* samples, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = std::isnan (samples[i]) ? 0.0f : std::copysign (std::numeric_limits<float>::max(), samples[i]);
    }
}

std::unique_ptr<LtcFileReader> LtcFileReader::open (const juce::File& file, juce::String& whyNot)
{
    // The system's own reason for a file that cannot be opened at all; O_NONBLOCK so a
    // named pipe without a writer is refused rather than waited for.
    const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK);

    if (descriptor < 0)
    {
        whyNot = systemReason (errno);
        return nullptr;
    }

    struct stat status {};
    const auto statResult = ::fstat (descriptor, &status);
    const auto statError = errno;
    ::close (descriptor);

    if (statResult != 0)
    {
        whyNot = systemReason (statError);
        return nullptr;
    }

    if (S_ISDIR (status.st_mode))
    {
        whyNot = systemReason (EISDIR);
        return nullptr;
    }

    // Pipes and devices have no end to seek to, and the readers seek.
    if (! S_ISREG (status.st_mode))
    {
        whyNot = kindOf (status.st_mode) + ": only regular files are read";
        return nullptr;
    }

    whyNot = findChunkFault (file);

    if (whyNot.isNotEmpty())
        return nullptr;

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
    {
        whyNot = describeUnreadable (file);
        return nullptr;
    }

    whyNot = findFormatFault (*reader);

    if (whyNot.isNotEmpty())
        return nullptr;

    return std::unique_ptr<LtcFileReader> (new LtcFileReader (std::move (reader)));
}

std::optional<juce::int64> LtcFileReader::getTimeReference() const
{
    const auto& values = reader->metadataValues;

    if (! values.containsKey (juce::WavAudioFormat::bwavTimeReference))
        return std::nullopt;

    return values[juce::WavAudioFormat::bwavTimeReference].getLargeIntValue();
}

LtcFileReader::Outcome LtcFileReader::read (int channel, const std::function<void (const DecodedLtcFrame&)>& onFrame)
{
    const int numChannels = getNumChannels();
    const int blockLength = juce::jlimit (1, blockSize, samplesPerBlock / numChannels);
    juce::AudioBuffer<float> block (numChannels, blockLength);
    std::vector<float*> destinations ((size_t) numChannels, nullptr);

    // While searching, one decoder per channel; afterwards only the chosen one runs.
    std::vector<std::unique_ptr<LtcDecoder>> decoders;
    std::vector<std::vector<DecodedLtcFrame>> found ((size_t) numChannels);

    for (int c = 0; c < numChannels; ++c)
        decoders.push_back (channel == 0 || channel == c + 1 ? std::make_unique<LtcDecoder> (getSampleRate()) : nullptr);

    auto deliver = [&onFrame] (std::vector<DecodedLtcFrame>& frames)
    {
        for (const auto& frame : frames)
            onFrame (frame);

        frames.clear();
    };

    // The channel with the most frames; the first of equals.
    auto mostFrames = [&found, numChannels]
    {
        int best = 0;

        for (int c = 1; c < numChannels; ++c)
            if (found[(size_t) c].size() > found[(size_t) best].size())
                best = c;

        return best + 1;
    };

    Outcome outcome;
    outcome.channel = channel;

    for (juce::int64 position = 0; position < getLengthInSamples(); position += blockLength)
    {
        const auto count = (int) juce::jmin ((juce::int64) blockLength, getLengthInSamples() - position);

        for (int c = 0; c < numChannels; ++c)
            destinations[(size_t) c] = decoders[(size_t) c] != nullptr ? block.getWritePointer (c) : nullptr;

        if (! reader->read (destinations.data(), numChannels, position, count))
        {
            outcome.readError = true;
            break;
        }

        for (int c = 0; c < numChannels; ++c)
        {
            if (auto& decoder = decoders[(size_t) c])
            {
                if (isFloatingPoint())
                    makeFinite (block.getWritePointer (c), count);

                decoder->process (block.getReadPointer (c), count, found[(size_t) c]);
            }
        }

        if (outcome.channel == 0)
        {
            const auto best = mostFrames();

            if (found[(size_t) best - 1].size() < framesToChoose)
                continue;

            outcome.channel = best;

            for (int c = 0; c < numChannels; ++c)
                if (c != best - 1)
                    decoders[(size_t) c].reset();
        }

        deliver (found[(size_t) outcome.channel - 1]);
    }

    for (int c = 0; c < numChannels; ++c)
        if (auto& decoder = decoders[(size_t) c])
            decoder->finish (found[(size_t) c]);

    if (outcome.channel == 0)
    {
        const auto best = mostFrames();

        if (! found[(size_t) best - 1].empty())
            outcome.channel = best;

        for (int c = 0; c < numChannels; ++c)
            if (decoders[(size_t) c] != nullptr)
                outcome.peak = std::max (outcome.peak, decoders[(size_t) c]->getPeak());
    }

    if (outcome.channel > 0)
    {
        outcome.peak = decoders[(size_t) outcome.channel - 1]->getPeak();
        deliver (found[(size_t) outcome.channel - 1]);
    }

    return outcome;
}
