/*
 * Reads WAV files byte by byte, apart from JUCE's reader, so tests can check a writer's headers
 * and samples. inspectWav walks the chunks inside the RIFF chunk, collects the format, bext and
 * data position, and records the first problem it finds. readPcmChannels reads raw samples using
 * that result. The remaining functions read through JUCE or ffprobe, write sparse files, and
 * adjust JUCE's header bytes for comparison.
 */
#include "WavFileReading.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <unistd.h>

std::optional<BextInfo> parseBext (const void* body, size_t size)
{
    // The fixed part is 256 + 32 + 32 + 10 + 8 bytes of text, then an 8-byte time reference, a
    // 2-byte version, and fields this parser skips up to byte 602.
    if (size < 602)
        return std::nullopt;

    juce::MemoryInputStream in (body, size, false);

    auto readText = [&in] (int length)
    {
        // The buffer is one byte longer than the field and zeroed, so a field that fills its whole
        // length still ends in a zero.
        juce::HeapBlock<char> text ((size_t) length + 1, true);
        in.read (text.get(), length);
        return juce::String (text.get());   // stops at the first zero
    };

    BextInfo bext;
    bext.bodySize = size;
    bext.description = readText (256);
    bext.originator = readText (32);
    bext.originatorReference = readText (32);
    bext.originationDate = readText (10);
    bext.originationTime = readText (8);
    // The time reference is two little-endian 32-bit halves. Each half is widened unsigned, so a
    // low half with its top bit set cannot sign-extend into the high half.
    const auto low = (juce::uint64) (juce::uint32) in.readInt();
    const auto high = (juce::uint64) (juce::uint32) in.readInt();
    bext.timeReference = low | (high << 32);
    bext.version = (juce::uint16) in.readShort();
    in.setPosition (602);
    bext.codingHistory = readText ((int) (size - 602));
    return bext;
}

WavInfo inspectWav (const juce::File& file)
{
    WavInfo info;
    juce::FileInputStream in (file);

    if (! in.openedOk())
    {
        info.problem = "cannot open";
        return info;
    }

    info.fileSize = in.getTotalLength();

    auto readId = [&in]
    {
        char id[5] = {};
        in.read (id, 4);
        return juce::String (id, 4);
    };

    info.riffId = readId();
    const auto riffSizeField = (juce::uint32) in.readInt();
    info.riffSize = riffSizeField;

    if ((info.riffId != "RIFF" && info.riffId != "RF64") || readId() != "WAVE")
    {
        info.problem = "no RIFF/WAVE header at the start";
        return info;
    }

    const bool isRF64 = info.riffId == "RF64";
    juce::int64 ds64DataSize = -1;
    juce::int64 dataSizeField = 0;

    // The RIFF chunk ends at 8 + its size; an RF64 file's size is in ds64, its first chunk.
    auto riffEnd = [&] { return 8 + info.riffSize; };

    // riffEnd is evaluated on every pass, so once ds64 replaces riffSize the walk reaches the
    // 64-bit size. A chunk counts only if its 8-byte header fits inside the RIFF chunk.
    while (! in.isExhausted() && in.getPosition() + 8 <= riffEnd())
    {
        const auto id = readId();
        const auto size = (juce::int64) (juce::uint32) in.readInt();
        const auto bodyStart = in.getPosition();
        info.chunkIds.add (id);

        if (id == "fmt ")
        {
            info.formatTag = (juce::uint16) in.readShort();
            info.channels = in.readShort();
            info.sampleRate = in.readInt();
            in.readInt();   // bytes per second
            in.readShort(); // block align
            info.bitsPerSample = in.readShort();

            // The mask is read only from an extensible fmt chunk long enough to hold it; it
            // follows the extension size and the valid-bits field.
            if (info.formatTag == 0xfffe && size >= 40)
            {
                in.readShort(); // the extension's size
                in.readShort(); // valid bits
                info.channelMask = (juce::uint32) in.readInt();
            }
        }
        else if (id == "bext")
        {
            juce::MemoryBlock body;
            in.readIntoMemoryBlock (body, (ssize_t) size);
            info.bext = parseBext (body.getData(), body.getSize());
        }
        else if (id == "ds64" && isRF64 && info.chunkIds.size() == 1)
        {
            // ds64 is honoured only as the first chunk of an RF64 file. Its first two 64-bit
            // fields are the RIFF size and the data size.
            info.riffSize = in.readInt64();
            ds64DataSize = in.readInt64();
        }
        else if (id == "data")
        {
            info.dataOffset = bodyStart;
            dataSizeField = size;
            info.dataBytes = (isRF64 && ds64DataSize >= 0) ? ds64DataSize : size;
            break;
        }

        // Chunk bodies are padded to an even length, so a 3-byte body puts the next chunk at
        // bodyStart + 4.
        in.setPosition (bodyStart + size + (size & 1));
    }

    const auto dataEnd = info.dataOffset + info.dataBytes + (info.dataBytes & 1);

    // Only the first failed check is kept. RF64 must carry 0xffffffff in both 32-bit size fields.
    // A plain RIFF size that wrapped past 4 GiB leaves the data chunk outside riffEnd, so it fails
    // one of the later checks.
    if (isRF64 && (ds64DataSize < 0 || riffSizeField != 0xffffffff || dataSizeField != 0xffffffff))
        info.problem = "RF64 without ds64 first, or with 32-bit sizes that do not point to it";
    else if (riffEnd() > info.fileSize)
        info.problem = "RIFF size beyond the end of the file";
    else if (info.dataOffset == 0)
        info.problem = "no data chunk inside the RIFF chunk";
    else if (dataEnd > riffEnd())
        info.problem = "data chunk beyond the end of the RIFF chunk";
    else
        info.valid = true;

    return info;
}

std::vector<std::vector<int>> readPcmChannels (const juce::File& file)
{
    const auto info = inspectWav (file);

    if (! info.valid || info.channels < 1 || info.bitsPerSample % 8 != 0)
        return {};

    juce::MemoryBlock data;
    juce::FileInputStream in (file);
    in.setPosition (info.dataOffset);
    in.readIntoMemoryBlock (data, (ssize_t) info.dataBytes);

    const int bytesPerSample = info.bitsPerSample / 8;
    // Samples are interleaved frame by frame. For example, 16-bit stereo uses 4 bytes a frame, and
    // the division drops any trailing partial frame.
    const auto numFrames = (size_t) info.dataBytes / (size_t) (bytesPerSample * info.channels);
    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    std::vector<std::vector<int>> channels ((size_t) info.channels, std::vector<int> (numFrames));

    for (size_t frame = 0; frame < numFrames; ++frame)
    {
        for (auto& channel : channels)
        {
            // 8-bit samples are unsigned and are centred by subtracting 128. Wider samples beyond
            // 16 bits are built from three bytes shifted into the top of a 32-bit word and divided
            // by 256, which keeps the sign: FF FF FF gives 0xFFFFFF00, which is -256, then -1.
            if (bytesPerSample == 1)
                channel[frame] = (int) bytes[0] - 128;
            else if (bytesPerSample == 2)
                channel[frame] = (int) (juce::int16) (bytes[0] | (bytes[1] << 8));
            else
                channel[frame] = (int) (((juce::uint32) bytes[0] << 8) | ((juce::uint32) bytes[1] << 16)
                                        | ((juce::uint32) bytes[2] << 24)) / 256;

            bytes += bytesPerSample;
        }
    }

    return channels;
}

namespace
{
    juce::String ffprobeEntry (const juce::File& file, const juce::String& entries, const char* streams)
    {
        juce::StringArray command { "ffprobe", "-v", "error" };

        if (streams != nullptr)
            command.addArray (juce::StringArray { "-select_streams", streams });

        command.addArray (juce::StringArray { "-show_entries", entries, "-of", "default=noprint_wrappers=1:nokey=1",
                                              file.getFullPathName() });
        juce::ChildProcess ffprobe;

        // If ffprobe cannot start, the explanation is returned in place of a value, so a caller
        // comparing values sees a mismatch.
        if (! ffprobe.start (command))
            return "ffprobe did not start (scripts/install-deps.sh --test installs ffmpeg)";

        return ffprobe.readAllProcessOutput().trim();
    }
}

juce::String ffprobeTag (const juce::File& file, const juce::String& tag)
{
    return ffprobeEntry (file, "format_tags=" + tag, nullptr);
}

juce::String ffprobeStreamEntry (const juce::File& file, const juce::String& entry)
{
    return ffprobeEntry (file, "stream=" + entry, "a:0");
}

namespace
{
    std::vector<float> readFirstChannel (juce::InputStream* wav)
    {
        juce::WavAudioFormat format;
        // Passing true gives the stream to the reader, and JUCE also deletes it if no reader is
        // made, so both readWavSamples overloads hand over ownership.
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav, true));

        if (reader == nullptr)
            return {};

        juce::AudioBuffer<float> buffer (1, (int) reader->lengthInSamples);
        // Reading only the left channel into a one-channel buffer yields the first channel,
        // whatever the file's channel count.
        reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, false);
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
    }
}

std::vector<float> readWavSamples (const juce::File& file)
{
    return readFirstChannel (file.createInputStream().release());
}

std::vector<float> readWavSamples (const juce::MemoryBlock& wav)
{
    return readFirstChannel (new juce::MemoryInputStream (wav, false));
}

bool writeSparseWav (const juce::File& file, const juce::MemoryBlock& header, juce::uint64 dataBytes)
{
    // The length includes the pad byte of an odd data size: a 44-byte header and 3 data bytes make
    // 48.
    const auto length = (off_t) (header.getSize() + dataBytes + (dataBytes & 1));

    // The header is written alone; truncate then extends the file to full length without writing,
    // which leaves the hole.
    return file.replaceWithData (header.getData(), header.getSize())
        && ::truncate (file.getFullPathName().toRawUTF8(), length) == 0;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

juce::MemoryBlock withoutSpeakers (juce::MemoryBlock juceBytes, int numChannels)
{
    // The 4 mask bytes are zeroed only from 3 channels on and only when the header reaches byte
    // 80; otherwise the bytes come back unchanged.
    if (numChannels > 2 && juceBytes.getSize() >= 80)
        std::fill (juceBytes.begin() + 76, juceBytes.begin() + 80, (char) 0);

    return juceBytes;
}
