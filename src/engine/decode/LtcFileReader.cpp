#include "decode/LtcFileReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    // Enough frames on one channel to call it the timecode channel.
    constexpr size_t framesToChoose = 8;

    constexpr int blockSize = 16384;

    juce::String systemReason (int error)
    {
        return juce::String::fromUTF8 (std::strerror (error));
    }

    /** Why JUCE's readers refused a file that could be opened: a cut-short header
        names the byte where the file ends.
    */
    juce::String describeUnreadable (const juce::File& file)
    {
        juce::MemoryBlock head;
        const auto size = file.getSize();
        file.createInputStream()->readIntoMemoryBlock (head, 1 << 20);
        const auto* bytes = static_cast<const char*> (head.getData());
        auto idAt = [bytes] (size_t offset) { return juce::String (bytes + offset, 4); };

        if (head.getSize() < 12)
            return "too short to be an audio file (" + juce::String (size) + " bytes)";

        const auto kind = idAt (0);

        if (kind == "fLaC")
            return "a FLAC file, which this build does not read: convert it to WAV first (flac -d)";

        if ((kind != "RIFF" && kind != "RF64") || idAt (8) != "WAVE")
            return kind == "FORM" ? "an AIFF file whose header JUCE cannot read" : "not a WAV or AIFF file";

        // Walk the chunks: the header is cut short if the file ends inside one before the data.
        bool haveFormat = false;

        for (size_t offset = 12; offset < head.getSize();)
        {
            if (offset + 8 > head.getSize())
                return "the header is cut short: the file ends at byte " + juce::String (size) + ", inside a chunk header";

            const auto id = idAt (offset);
            const auto length = juce::ByteOrder::littleEndianInt (bytes + offset + 4);

            if (id == "data")
                return haveFormat ? "a WAV file in a sample format JUCE cannot read"
                                  : "a WAV file without a format chunk before its data";

            if (id == "fmt ")
                haveFormat = true;

            if ((juce::int64) offset + 8 + length > size)
                return "the header is cut short: the file ends at byte " + juce::String (size) + ", inside its \""
                     + id.trimEnd() + "\" chunk";

            offset += 8 + length + (length & 1);
        }

        return "the header is cut short: the file ends at byte " + juce::String (size) + " before any sample data";
    }
}

std::unique_ptr<LtcFileReader> LtcFileReader::open (const juce::File& file, juce::String& whyNot)
{
    // The system's own reason for a file that cannot be opened at all.
    const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);

    if (descriptor < 0)
    {
        whyNot = systemReason (errno);
        return nullptr;
    }

    ::close (descriptor);

    if (file.isDirectory())
    {
        whyNot = systemReason (EISDIR);
        return nullptr;
    }

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || reader->numChannels == 0 || reader->sampleRate <= 0.0)
    {
        whyNot = describeUnreadable (file);
        return nullptr;
    }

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
    juce::AudioBuffer<float> block (numChannels, blockSize);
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

    for (juce::int64 position = 0; position < getLengthInSamples(); position += blockSize)
    {
        const auto count = (int) juce::jmin ((juce::int64) blockSize, getLengthInSamples() - position);

        for (int c = 0; c < numChannels; ++c)
            destinations[(size_t) c] = decoders[(size_t) c] != nullptr ? block.getWritePointer (c) : nullptr;

        if (! reader->read (destinations.data(), numChannels, position, count))
        {
            outcome.readError = true;
            break;
        }

        for (int c = 0; c < numChannels; ++c)
            if (auto& decoder = decoders[(size_t) c])
                decoder->process (block.getReadPointer (c), count, found[(size_t) c]);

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
