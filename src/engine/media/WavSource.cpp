/*
 * Checks WAV, RF64/BW64 and AIFF headers before JUCE's readers are given the stream, then wraps
 * JUCE's reader as a MediaSource. checkHeader walks the chunks up to the outer size, or the ds64
 * size for RF64. It refuses chunks that run past the file, a missing format or sample chunk, and
 * values no reader takes, and picks up a bext TimeReference on the way. open builds JUCE's reader
 * on the same stream and refuses unread sample formats. Source then reads forward from a position
 * counter and replaces non-finite float samples.
 */
#include "media/WavSource.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include "timecode/JobSettings.h"

#include <cmath>
#include <limits>
#include <string>

namespace
{
    // JUCE's WAV and AIFF readers move whole sample frames through a buffer of this many
    // bytes: a larger frame never moves, and their read loop would not end.
    constexpr juce::uint64 largestFrameBytes = 480 * 3 * 4;

    // Beyond any converter made, and beyond what the writer writes: a header claiming more is
    // damaged, not a recording.
    constexpr double highestSampleRate = JobSettings::highestSampleRate;

    // bext: Description 256, Originator 32, OriginatorReference 32, Date 10, Time 8, then TimeReference.
    constexpr juce::uint64 bextTimeReferenceOffset = 338;

    /** A chunk id as text, or in hex when its bytes are not printable. */
    juce::String chunkId (const char* bytes)
    {
        // Any byte outside printable ASCII makes the id print as eight hex digits.
        for (int i = 0; i < 4; ++i)
            if (bytes[i] < ' ' || bytes[i] > '~')
                return "0x" + juce::String::toHexString (bytes, 4, 0).toUpperCase();

        // Trailing spaces are trimmed, so "fmt " prints as "fmt".
        return "\"" + juce::String (bytes, 4).trimEnd() + "\"";
    }

    /** An AIFF sample rate: an 80-bit IEEE extended number, big-endian. */
    double extendedToDouble (const unsigned char* bytes) noexcept
    {
        // The 15-bit exponent has bias 16383, and the mantissa holds its integer bit. For 44100 Hz
        // the exponent is 16398 and the mantissa is 44100 << 48, so ldexp gives 44100 × 2^48 ×
        // 2^−48 = 44100.
        const int exponent = ((bytes[0] & 0x7f) << 8) | bytes[1];
        uint64_t mantissa = 0;

        for (int i = 2; i < 10; ++i)
            mantissa = (mantissa << 8) | bytes[i];

        // All-zero means exact zero; findValueFault then refuses it as below 1 Hz.
        if (exponent == 0 && mantissa == 0)
            return 0.0;

        const auto value = std::ldexp ((double) mantissa, exponent - 16383 - 63);
        return (bytes[0] & 0x80) != 0 ? -value : value;
    }

    /** The format's numbers as the header writes them, for the checks below. */
    struct HeaderValues
    {
        bool haveFormat = false;
        juce::uint64 channels = 0, bits = 0;
        double sampleRate = 0.0;
    };

    juce::String describeRate (double rate)
    {
        // The rate is clamped to 1e18 so a huge or infinite one stays within llround's range.
        return juce::String ((juce::uint64) std::llround (std::min (rate, 1.0e18))) + " Hz";
    }

    /** What no reader can take among the header's own values, or nothing. */
    juce::String findValueFault (const HeaderValues& values)
    {
        if (! values.haveFormat)
            return {};

        if (values.channels == 0)
            return "its header gives 0 channels";

        // Written negated so a NaN rate fails too.
        if (! (values.sampleRate >= 1.0) || values.sampleRate > highestSampleRate)
            return "its header gives a sample rate of " + describeRate (values.sampleRate)
                 + ", which no recording has (read: 1 Hz to " + describeRate (highestSampleRate) + ")";

        // A frame's size is channels times whole bytes per sample. The limit is 5760 bytes, so at
        // 24 bits (3 bytes) 1920 channels pass and 1921 are refused; a bit depth of 0 skips this
        // check.
        if (values.bits > 0 && values.channels * ((values.bits + 7) / 8) > largestFrameBytes)
            return juce::String (values.channels) + " channels, more than are read at " + juce::String (values.bits)
                 + " bits (at most " + juce::String (largestFrameBytes / ((values.bits + 7) / 8)) + ")";

        return {};
    }
}

namespace WavSource
{
    Kind kindOf (const char* head, size_t size) noexcept
    {
        // Twelve bytes are needed for the outer id, the size and the form type.
        if (size < 12)
            return Kind::none;

        const std::string outer (head, 4), form (head + 8, 4);

        if ((outer == "RIFF" || outer == "RF64" || outer == "BW64") && form == "WAVE")
            return Kind::wave;

        // AIFF-C goes to FFmpeg, which knows its compression types.
        if (outer == "FORM" && form == "AIFF")
            return Kind::aiff;

        return Kind::none;
    }

    juce::String checkHeader (juce::InputStream& in, std::optional<uint64_t>& timeReference)
    {
        const auto size = (juce::uint64) in.getTotalLength();
        char head[12] {};

        if (in.read (head, 12) != 12)
            return "too short to be an audio file (" + juce::String (size) + " bytes)";

        const std::string outer (head, 4);
        const bool aiff = outer == "FORM";
        const bool rf64 = outer == "RF64" || outer == "BW64";

        // AIFF sizes are big-endian and RIFF sizes little-endian; both are read as unsigned 32-bit
        // and widened before the offset arithmetic.
        auto number = [aiff] (const char* bytes) { return (juce::uint64) (juce::uint32) (aiff ? juce::ByteOrder::bigEndianInt (bytes)
                                                                                              : juce::ByteOrder::littleEndianInt (bytes)); };

        // The chunks end where the outer size says (JUCE reads no further), or at the end of the file.
        auto endOfChunks = [size] (juce::uint64 outerSize) { return outerSize >= size - 8 ? size : outerSize + 8; };
        // With a 1000-byte file, any outer size of 992 or more gives end 1000, while 500 gives
        // 508.
        auto end = endOfChunks (number (head + 4));
        juce::uint64 rf64DataSize = 0;
        bool sawSamples = false;
        juce::uint64 offset = 12;
        HeaderValues values;

        // Each pass reads an 8-byte chunk header at offset; a header that would cross end stops
        // the walk.
        for (; offset + 8 <= end;)
        {
            char header[8] {};
            in.setPosition ((juce::int64) offset);
            in.read (header, 8);

            const std::string id (header, 4);
            auto length = number (header + 4);
            // These are the bytes left after this chunk header; offset + 8 ≤ end ≤ size keeps this
            // from underflowing.
            const auto room = size - offset - 8;

            // Only a first-place ds64 counts. Its first 64-bit field replaces end, and its second
            // becomes the data chunk's length.
            if (rf64 && offset == 12 && id == "ds64" && length >= 28 && room >= 24)
            {
                char sizes[24] {};
                in.read (sizes, 24);
                end = endOfChunks ((juce::uint64) juce::ByteOrder::littleEndianInt64 (sizes));
                rf64DataSize = (juce::uint64) juce::ByteOrder::littleEndianInt64 (sizes + 8);
            }

            const bool samples = id == (aiff ? "SSND" : "data");

            // JUCE takes an RF64 data size from ds64 whenever it is positive as a signed number.
            if (samples && (juce::int64) rf64DataSize > 0)
                length = rf64DataSize;

            // For sample data the message gives the claimed size and start, so a user can see how
            // much is missing.
            if (length > room)
            {
                const auto where = "the file ends at byte " + juce::String (size);

                return samples ? where + ", inside its sample data: the header gives " + juce::String (length)
                                   + " bytes of samples from byte " + juce::String (offset + 8)
                               : "the header is cut short: " + where + ", inside its " + chunkId (header) + " chunk";
            }

            // Only fmt's first 16 bytes are read: channels at 2, rate at 4 and bits at 14.
            if (! aiff && id == "fmt " && length >= 16)
            {
                unsigned char format[16] {};
                in.read (format, 16);
                values.haveFormat = true;
                values.channels = juce::ByteOrder::littleEndianShort (format + 2);
                values.sampleRate = (double) (juce::uint32) juce::ByteOrder::littleEndianInt (format + 4);
                values.bits = juce::ByteOrder::littleEndianShort (format + 14);
            }
            else if (aiff && id == "COMM" && length >= 18)
            {
                // COMM holds channels at 0, bits at 6 and the 80-bit rate at 8.
                unsigned char common[18] {};
                in.read (common, 18);
                values.haveFormat = true;
                values.channels = juce::ByteOrder::bigEndianShort (common);
                values.bits = juce::ByteOrder::bigEndianShort (common + 6);
                values.sampleRate = extendedToDouble (common + 8);
            }
            else if (! aiff && id == "bext" && length >= bextTimeReferenceOffset + 8)
            {
                char reference[8] {};
                // The seek skips the text fields to reach the 64-bit TimeReference; a bext shorter
                // than 346 bytes leaves timeReference unset.
                in.setPosition ((juce::int64) (offset + 8 + bextTimeReferenceOffset));
                in.read (reference, 8);
                timeReference = (uint64_t) juce::ByteOrder::littleEndianInt64 (reference);
            }

            sawSamples = sawSamples || samples;
            // Chunks are padded to an even length: a 17-byte chunk at offset 12 moves offset to 12
            // + 8 + 17 + 1 = 38.
            offset += 8 + length + (length & 1);
        }

        // Stopping before end without sample data means fewer than 8 bytes were left for a chunk
        // header.
        if (! sawSamples && offset < end)
            return "the header is cut short: the file ends at byte " + juce::String (size) + ", inside a chunk header";

        // A missing format chunk is reported before a missing sample chunk.
        if (! values.haveFormat)
            return aiff ? "an AIFF file without a COMM chunk" : "a WAV file without a format chunk";

        if (! sawSamples)
            return "the header is cut short: the file ends at byte " + juce::String (size) + " before any sample data";

        return findValueFault (values);
    }

    //==============================================================================
    class Source final : public MediaSource
    {
    public:
        Source (std::unique_ptr<juce::AudioFormatReader> readerToUse, Kind kind, bool isRf64, std::optional<uint64_t> timeReference)
            : reader (std::move (readerToUse))
        {
            // Any WAV-family head other than "RIFF" (RF64 or BW64) is labelled RF64.
            facts.format = kind == Kind::aiff ? "AIFF" : isRf64 ? "RF64" : "WAV";
            facts.sampleRate = reader->sampleRate;
            facts.bitsPerSample = (int) reader->bitsPerSample;
            facts.lengthInSamples = reader->lengthInSamples;
            facts.timeReference = timeReference;

            for (int c = 1; c <= (int) reader->numChannels; ++c)
                facts.channels.push_back ({ 0, c });
        }

        int read (float* const* channels, int maxSamples) override
        {
            // Capped at what the header promises: with 100 samples left and maxSamples 512, count
            // is 100. At the end count is 0, and read returns 0 with readError left empty.
            const auto count = (int) juce::jmin ((juce::int64) maxSamples, reader->lengthInSamples - position);

            if (count <= 0)
                return 0;

            // JUCE is given the absolute position, so each call carries on from the last. A false
            // result sets readError and leaves position unchanged.
            if (! reader->read (channels, facts.getNumChannels(), position, count))
            {
                readError = "the file ends before its header says (" + juce::String (reader->lengthInSamples) + " samples)";
                return 0;
            }

            // Integer samples converted to float are always finite, so only float data is scanned.
            if (reader->usesFloatingPointData)
                for (int c = 0; c < facts.getNumChannels(); ++c)
                    makeFinite (channels[c], count);

            position += count;
            return count;
        }

    private:
        static void makeFinite (float* samples, int count) noexcept
        {
            for (int i = 0; i < count; ++i)
                if (! std::isfinite (samples[i]))
                    samples[i] = std::isnan (samples[i]) ? 0.0f : std::copysign (std::numeric_limits<float>::max(), samples[i]);
        }

        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::int64 position = 0;
    };

    std::unique_ptr<MediaSource> open (std::unique_ptr<juce::InputStream> in, Kind kind,
                                       std::optional<uint64_t> timeReference, juce::String& whyNot)
    {
        char head[4] {};
        // The caller's kind does not separate RF64 from RIFF, so the first four bytes do; the
        // stream is rewound for JUCE.
        in->setPosition (0);
        in->read (head, 4);
        in->setPosition (0);
        const bool isRf64 = std::string (head, 4) != "RIFF";

        std::unique_ptr<juce::AudioFormatReader> reader;

        if (kind == Kind::aiff)
            reader.reset (juce::AiffAudioFormat().createReaderFor (in.release(), true));
        else
            reader.reset (juce::WavAudioFormat().createReaderFor (in.release(), true));

        // A null reader leaves whyNot empty, so openMedia goes on to FFmpeg.
        if (reader == nullptr)
            return nullptr;

        const auto bits = reader->bitsPerSample;
        // For example, 64-bit float or 12-bit integer samples are refused here with a reason.
        const bool known = reader->usesFloatingPointData ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32);

        // Zero channels or a non-positive rate are also refused at this point.
        if (! known || reader->numChannels == 0 || reader->sampleRate <= 0.0)
        {
            whyNot = juce::String (bits) + "-bit " + (reader->usesFloatingPointData ? "floating-point" : "integer")
                   + " samples, which are not read (8, 16, 24 or 32-bit integer, or 32-bit float)";
            return nullptr;
        }

        return std::make_unique<Source> (std::move (reader), kind, isRf64, timeReference);
    }
}
