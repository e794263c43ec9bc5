/*
 * Checks a WAV file's chunk layout by reading its headers directly, and reads its samples through
 * JUCE. inspectWav walks the RIFF or RF64 chunks in order, collecting their ids, the fmt fields
 * and where the data chunk lies, then sets either valid or a problem naming the first rule the
 * layout breaks. readWavSamples decodes the first channel to floats.
 */
#include "WavFileReading.h"

#include <juce_audio_formats/juce_audio_formats.h>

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
        // The array starts zeroed, so a short read leaves zero bytes; the String always takes four
        // characters.
        char id[5] = {};
        in.read (id, 4);
        return juce::String (id, 4);
    };

    info.riffId = readId();
    // readInt reads little-endian; keeping it as an unsigned 32-bit value leaves the RF64 marker
    // 0xffffffff positive for the check at the end.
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

    // A chunk header needs 8 bytes before the RIFF end; riffEnd is recomputed on every pass, so
    // the 64-bit size read from ds64 moves the bound.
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
        }
        else if (id == "ds64" && isRF64 && info.chunkIds.size() == 1)
        {
            info.riffSize = in.readInt64();
            ds64DataSize = in.readInt64();
        }
        else if (id == "data")
        {
            info.dataOffset = bodyStart;
            dataSizeField = size;
            // In RF64 the 64-bit size from ds64 replaces the 32-bit field; the walk stops at data,
            // so later chunks are not listed.
            info.dataBytes = (isRF64 && ds64DataSize >= 0) ? ds64DataSize : size;
            break;
        }

        // An odd-sized body is followed by a pad byte: a 3-byte body starting at 20 leads to the
        // next header at 24.
        in.setPosition (bodyStart + size + (size & 1));
    }

    // Without a data chunk offset and size stay 0, which the checks below report.
    const auto dataEnd = info.dataOffset + info.dataBytes + (info.dataBytes & 1);

    // The checks run in order and only the first that fails is reported.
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

std::vector<float> readWavSamples (const juce::File& file)
{
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return {};

    // Only one channel is allocated; read then fills it from the left channel and skips the right.
    juce::AudioBuffer<float> buffer (1, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, false);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
}
