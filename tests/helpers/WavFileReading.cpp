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
        char id[5] = {};
        in.read (id, 4);
        return juce::String (id, 4);
    };

    info.riffId = readId();
    const auto riffSize = (juce::int64) (juce::uint32) in.readInt();

    if ((info.riffId != "RIFF" && info.riffId != "RF64") || readId() != "WAVE")
    {
        info.problem = "no RIFF/WAVE header at the start";
        return info;
    }

    juce::int64 ds64DataSize = -1;

    while (! in.isExhausted())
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
        else if (id == "ds64")
        {
            in.readInt64(); // RIFF size
            ds64DataSize = in.readInt64();
        }
        else if (id == "data")
        {
            info.dataOffset = bodyStart;
            info.dataBytes = (info.riffId == "RF64" && ds64DataSize >= 0) ? ds64DataSize : size;
            break;
        }

        in.setPosition (bodyStart + size + (size & 1));
    }

    if (info.riffId == "RIFF" && riffSize + 8 > info.fileSize)
        info.problem = "RIFF size beyond the end of the file";
    else if (info.dataOffset == 0)
        info.problem = "no data chunk";
    else if (info.dataOffset + info.dataBytes > info.fileSize)
        info.problem = "data chunk beyond the end of the file";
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

    juce::AudioBuffer<float> buffer (1, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, false);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
}
