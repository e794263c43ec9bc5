/*
 * Fills a broadcast-wave description from a job's settings and serialises it as the body of a bext
 * chunk. forJob writes the description, the origin stamps, the start position in samples since
 * midnight and one coding-history line. buildBextBody then lays those fields into fixed-size
 * zero-padded slots, followed by the variable-length coding history.
 */
#include "wav/BroadcastWave.h"

#include "timecode/SampleClock.h"

namespace
{
    /** Appends `text` as ASCII in a field of `size` bytes: cut to fit, padded with zeros. */
    void putText (juce::MemoryOutputStream& out, const juce::String& text, size_t size)
    {
        const auto bytes = text.toStdString();
        const auto used = std::min (bytes.size(), size);
        out.write (bytes.data(), used);
        // Text longer than the field is cut with no terminating zero. Shorter text is padded, so
        // 10 bytes in a 32-byte field get 22 zeros.
        out.writeRepeatedByte (0, size - used);
    }

    juce::String channelMode (int numChannels)
    {
        // The coding-history vocabulary (EBU R 98): the timecode sits on one channel of several.
        if (numChannels == 1)
            return "mono";

        return numChannels == 2 ? "dual-mono" : "multitrack";
    }
}

BroadcastWaveInfo BroadcastWaveInfo::forJob (const JobSettings& settings, juce::Time now)
{
    const auto& rate = settings.frameRate;
    // The start frame becomes a timecode label at the rate's base rate, shown with or without
    // drop-frame as the rate requires.
    const auto start = TimecodeMath::frameIndexToLabel (settings.startFrame, rate.baseRate);

    BroadcastWaveInfo info;
    info.description << "Linear timecode " << rate.getShortName() << " from " << start.toString (rate.isDropFrame());

    // A date takes precedence, so user bits are named only when the job has no date.
    if (settings.date.has_value())
        info.description << ", date " << settings.date->toString();
    else if (settings.userBits.has_value())
        info.description << ", user bits " << settings.userBits->toHex();

    if (settings.numChannels > 1)
        info.description << ", on channel " << settings.ltcChannel << " of " << settings.numChannels;

    info.originator = LINTORO_APPLICATION_NAME;
    info.originationDate = now.formatted ("%Y-%m-%d");
    info.originationTime = now.formatted ("%H:%M:%S");
    // TimeReference counts samples from midnight to the start frame at the file's own sample rate.
    info.timeReference = (juce::uint64) SampleClock::samplesSinceMidnight (rate, settings.sampleRate, settings.startFrame);
    info.codingHistory << "A=PCM,F=" << settings.sampleRate << ",W=" << settings.bitDepth
                       << ",M=" << channelMode (settings.numChannels)
                       << ",T=" << LINTORO_APPLICATION_NAME << " " << LINTORO_APPLICATION_VERSION
                       << " linear timecode\r\n";
    return info;
}

namespace BroadcastWave
{
    juce::MemoryBlock buildBextBody (const BroadcastWaveInfo& info)
    {
        juce::MemoryBlock body;
        juce::MemoryOutputStream out (body, false);

        putText (out, info.description, 256);
        putText (out, info.originator, 32);
        putText (out, info.originatorReference, 32);
        putText (out, info.originationDate, 10);
        putText (out, info.originationTime, 8);
        // The 64-bit sample count is split into two 32-bit halves, low first. writeInt stores each
        // half little-endian.
        out.writeInt ((int) (juce::uint32) (info.timeReference & 0xffffffff));   // TimeReferenceLow
        out.writeInt ((int) (juce::uint32) (info.timeReference >> 32));          // TimeReferenceHigh
        out.writeShort (1);                                                     // Version
        out.writeRepeatedByte (0, 64);                                          // UMID: none
        out.writeRepeatedByte (0, 190);                                         // reserved in version 1

        // The fixed fields add up to 602 bytes: 256+32+32+10+8 of text, 4+4 of time reference, 2
        // of version, then 64 and 190 zero bytes.
        jassert ((size_t) out.getPosition() == fixedPartSize);
        // The coding history is written at its full UTF-8 byte length, so it is neither cut nor
        // padded.
        putText (out, info.codingHistory, (size_t) info.codingHistory.getNumBytesAsUTF8());
        out.flush();
        return body;
    }
}
