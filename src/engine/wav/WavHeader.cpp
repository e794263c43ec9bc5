#include "wav/WavHeader.h"

namespace
{
    // Chunk bodies of the fixed part of the header.
    constexpr juce::uint32 ds64BodyBytes = 28;          // RIFF size, data size, sample count, table length
    constexpr juce::uint32 plainFmtBodyBytes = 16;      // WAVEFORMAT
    constexpr juce::uint32 extensibleFmtBodyBytes = 40; // WAVEFORMATEXTENSIBLE

    constexpr juce::uint16 formatPcm = 1;
    constexpr juce::uint16 formatExtensible = 0xfffe;
    constexpr juce::uint32 sizeInDs64 = 0xffffffff;    // an RF64 size field that points to ds64

    // KSDATAFORMAT_SUBTYPE_PCM: 00000001-0000-0010-8000-00aa00389b71.
    constexpr juce::uint8 pcmSubFormatTail[8] = { 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };

    size_t paddedSize (size_t bytes) noexcept  { return bytes + (bytes & 1); }

    size_t extraChunksSize (const WavFormat& format)
    {
        size_t total = 0;

        for (const auto& chunk : format.extraChunks)
            total += 8 + paddedSize (chunk.body.getSize());

        return total;
    }

    /** The WAV channel mask of a layout, as JUCE's writer computes it: none for mono,
        stereo and discrete layouts, one bit per speaker otherwise.
    */
    juce::uint32 channelMask (const juce::AudioChannelSet& layout)
    {
        if (layout.isDiscreteLayout() || layout == juce::AudioChannelSet::mono()
            || layout == juce::AudioChannelSet::stereo())
            return 0;

        juce::uint32 mask = 0;

        for (auto channel : layout.getChannelTypes())
            mask |= 1u << (static_cast<int> (channel) - 1);

        return mask;
    }

    /** Little-endian fields appended to a growing block. */
    class HeaderBytes
    {
    public:
        void id (const char* fourCharacters)            { bytes.append (fourCharacters, 4); }
        void u16 (juce::uint16 value)                   { value = juce::ByteOrder::swapIfBigEndian (value); bytes.append (&value, 2); }
        void u32 (juce::uint32 value)                   { value = juce::ByteOrder::swapIfBigEndian (value); bytes.append (&value, 4); }
        void u64 (juce::uint64 value)                   { value = juce::ByteOrder::swapIfBigEndian (value); bytes.append (&value, 8); }
        void zeros (size_t count)                       { bytes.setSize (bytes.getSize() + count, true); }
        void raw (const void* data, size_t size)        { bytes.append (data, size); }

        void chunkHeader (const char* chunkId, juce::uint32 size)
        {
            id (chunkId);
            u32 (size);
        }

        juce::MemoryBlock take()                        { return std::move (bytes); }

    private:
        juce::MemoryBlock bytes;
    };

    void writeFmtBody (HeaderBytes& out, const WavFormat& format, bool extensible)
    {
        const auto bytesPerFrame = (juce::uint16) format.getBytesPerFrame();
        const auto bits = (juce::uint16) format.bitsPerSample;

        out.u16 (extensible ? formatExtensible : formatPcm);
        out.u16 ((juce::uint16) format.getNumChannels());
        out.u32 ((juce::uint32) (int) format.sampleRate);
        out.u32 ((juce::uint32) (int) ((double) bytesPerFrame * format.sampleRate)); // bytes per second
        out.u16 (bytesPerFrame);
        out.u16 (bits);

        if (! extensible)
            return;

        out.u16 (22);   // the size of the extension
        out.u16 (bits); // valid bits per sample
        out.u32 (channelMask (format.channelLayout));
        out.u32 (formatPcm);
        out.u16 (0x0000);
        out.u16 (0x0010);
        out.raw (pcmSubFormatTail, sizeof (pcmSubFormatTail));
    }
}

//==============================================================================
WavFormat WavFormat::of (double sampleRate, int bitsPerSample, int numChannels)
{
    WavFormat format;
    format.sampleRate = sampleRate;
    format.bitsPerSample = bitsPerSample;
    format.channelLayout = layoutForChannels (numChannels);
    return format;
}

juce::AudioChannelSet WavFormat::layoutForChannels (int numChannels)
{
    switch (numChannels)
    {
        case 1:  return juce::AudioChannelSet::mono();
        case 2:  return juce::AudioChannelSet::stereo();
        default: return juce::AudioChannelSet::discreteChannels (numChannels);
    }
}

//==============================================================================
namespace WavHeader
{
    size_t getSize (const WavFormat& format)
    {
        // RIFF + WAVE, JUNK or ds64 with the fmt chunk (84 bytes either way), data's chunk header.
        return 12 + 84 + extraChunksSize (format) + 8;
    }

    juce::uint64 getRiffSize (const WavFormat& format, juce::uint64 dataBytes)
    {
        return getSize (format) - 8 + dataBytes + (dataBytes & 1);
    }

    bool needsRF64 (const WavFormat& format, juce::uint64 dataBytes)
    {
        // The RIFF size is the largest 32-bit field: if it fits, the data size does too.
        return getRiffSize (format, dataBytes) > 0xffffffffu;
    }

    juce::MemoryBlock build (const WavFormat& format, juce::uint64 dataBytes)
    {
        const bool isRF64 = needsRF64 (format, dataBytes);
        // More than two channels always take the extensible form, with or without speakers.
        const bool extensible = isRF64 || format.getNumChannels() > 2 || channelMask (format.channelLayout) != 0;
        const auto riffSize = getRiffSize (format, dataBytes);

        HeaderBytes out;
        out.chunkHeader (isRF64 ? "RF64" : "RIFF", isRF64 ? sizeInDs64 : (juce::uint32) riffSize);
        out.id ("WAVE");

        if (isRF64)
        {
            out.chunkHeader ("ds64", ds64BodyBytes);
            out.u64 (riffSize);
            out.u64 (dataBytes);
            out.zeros (12); // no sample count, no table: JUCE's writer leaves them out too
        }
        else
        {
            // Room for ds64 and the larger fmt, so the header can become RF64 in place.
            const auto junkBytes = ds64BodyBytes + (extensible ? 0 : extensibleFmtBodyBytes - plainFmtBodyBytes);
            out.chunkHeader ("JUNK", junkBytes);
            out.zeros (junkBytes);
        }

        out.chunkHeader ("fmt ", extensible ? extensibleFmtBodyBytes : plainFmtBodyBytes);
        writeFmtBody (out, format, extensible);

        for (const auto& chunk : format.extraChunks)
        {
            jassert (chunk.id.length() == 4);
            out.chunkHeader (chunk.id.toRawUTF8(), (juce::uint32) chunk.body.getSize());
            out.raw (chunk.body.getData(), chunk.body.getSize());
            out.zeros (chunk.body.getSize() & 1);
        }

        out.chunkHeader ("data", isRF64 ? sizeInDs64 : (juce::uint32) dataBytes);

        auto header = out.take();
        jassert (header.getSize() == getSize (format));
        return header;
    }
}
