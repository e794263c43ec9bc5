/*
 * Tests WavFileWriter against JUCE's WAV writer and an independent reader, and tests WavHeader's
 * sizes, chunk layout and switch to RF64. A script of Call records is played into any
 * AudioFormatWriter with the same deterministic signal, so two writers given the same script
 * should produce the same bytes, both after every flush and at the end. Failure tests run the
 * writer under a file size limit or against unusable paths and check what is left on disk and the
 * reason reported. The known-length tests show that a writer told its length up front produces the
 * same file, or the same stream through a pipe, without seeking.
 */
#include <gtest/gtest.h>

#include "wav/WavFileWriter.h"
#include "helpers/FileSizeLimit.h"
#include "helpers/TempFolder.h"
#include "helpers/WavFileReading.h"

#include <thread>

namespace
{
    /** One write() call: its length, from which channel on it is silent (a null pointer
        ends JUCE's channel list), and whether flush() follows it, as after a tick.
    */
    struct Call
    {
        // Samples per channel in this call; zero is allowed and writes nothing.
        int samples = 0;
        // -1 leaves every channel sounding; otherwise this channel and every later one get a null
        // pointer.
        int silentFrom = -1;
        // Flushes mid-file so the header is rewritten for the length so far, as tests then compare
        // the file at that point.
        bool flushAfter = false;
    };

    /** Samples across the whole 32-bit range, the extremes included, the same every run. */
    std::vector<std::vector<int>> makeSignal (int numChannels, int numSamples)
    {
        // Seeded from the shape, so the same channel count and length give the same samples in
        // both writers and in every run.
        juce::Random random (numChannels * 7919 + numSamples);
        std::vector<std::vector<int>> channels ((size_t) numChannels);

        for (auto& channel : channels)
        {
            channel.resize ((size_t) numSamples);

            for (auto& sample : channel)
                sample = random.nextInt();

            // Forcing both extremes into each channel checks the conversion at the ends of the
            // range for every depth.
            channel.front() = std::numeric_limits<int>::min();
            channel.back() = std::numeric_limits<int>::max();
        }

        return channels;
    }

    int totalSamples (const std::vector<Call>& calls)
    {
        int total = 0;

        for (const auto& call : calls)
            total += call.samples;

        return total;
    }

    /** Plays `calls` into `writer`, calling `afterFlush` after every flush. */
    bool playCalls (juce::AudioFormatWriter& writer, const std::vector<Call>& calls, int numChannels,
                    const std::function<void()>& afterFlush = {})
    {
        // At least one sample per channel, so front() and back() in makeSignal never touch an
        // empty vector when the script is empty.
        const auto signal = makeSignal (numChannels, juce::jmax (1, totalSamples (calls)));
        size_t offset = 0;

        for (const auto& call : calls)
        {
            // One slot more than the channels, so the list always ends in a null pointer.
            std::vector<const int*> pointers ((size_t) numChannels + 1, nullptr);

            // The loop stops at silentFrom, so that channel and all after it stay null, i.e.
            // silent.
            for (int channel = 0; channel < numChannels && channel != call.silentFrom; ++channel)
                pointers[(size_t) channel] = signal[(size_t) channel].data() + offset;

            // A failed write ends the script at once, so the caller sees the first failure, as the
            // full-disk tests need.
            if (! writer.write (pointers.data(), call.samples))
                return false;

            // Each call continues the signal where the last one stopped, so the audio is one
            // continuous stream however the script splits it.
            offset += (size_t) call.samples;

            if (call.flushAfter)
            {
                // The callback runs only after a successful flush, so snapshots match flush points
                // one to one.
                if (! writer.flush())
                    return false;

                if (afterFlush)
                    afterFlush();
            }
        }

        return true;
    }

    // The buffer defaults to 1 MiB, larger than any script here, unless a test passes a smaller
    // one to make calls straddle buffer writes.
    WavFileWriter::Options optionsFor (int sampleRate, int bits, int numChannels, size_t bufferBytes = 1 << 20)
    {
        WavFileWriter::Options options;
        options.format.sampleRate = sampleRate;
        options.format.bitsPerSample = bits;
        options.format.channelLayout = WavFormat::layoutForChannels (numChannels);
        options.bufferBytes = bufferBytes;
        return options;
    }

    std::unique_ptr<juce::AudioFormatWriter> makeJuceWriter (juce::OutputStream* stream, int sampleRate, int bits, int numChannels)
    {
        juce::WavAudioFormat format;
        // No metadata and quality 0. The stream pointer is handed over, so callers create it with
        // new and do not delete it.
        return std::unique_ptr<juce::AudioFormatWriter> (format.createWriterFor (stream, sampleRate, (unsigned int) numChannels,
                                                                                 bits, {}, 0));
    }

    std::unique_ptr<WavFileWriter> makeWriter (const juce::File& file, WavFileWriter::Options options)
    {
        // A creation error is recorded as a test failure, but the (possibly null) writer is still
        // returned, so callers also check it.
        auto created = WavFileWriter::createForFile (file, std::move (options));
        EXPECT_TRUE (created.error.isEmpty()) << created.error;
        return std::move (created.writer);
    }

    juce::String describe (int bits, int numChannels, int sampleRate)
    {
        return juce::String (bits) + "-bit, " + juce::String (numChannels) + " ch, " + juce::String (sampleRate) + " Hz";
    }
}

//==============================================================================
TEST (WavFileWriter, WritesTheSameBytesAsJucesWriterAfterEveryFlushAndAtTheEnd)
{
    TempFolder temp;
    struct Case { int bits; int channels; int sampleRate; size_t bufferBytes; std::vector<Call> calls; };

    // Odd and even data lengths at every flush; small buffers make calls straddle writes.
    const Case cases[] = {
        { 8,  1, 44100,  1 << 20, { { 1837, -1, true }, { 1838 }, { 1837, -1, true }, { 1 } } },
        { 16, 1, 48000,  1 << 20, { { 1920 }, { 1920, -1, true }, { 7, -1, true }, { 1920 } } },
        { 24, 1, 96000,  1000,    { { 1001, -1, true }, { 1000 }, { 999, -1, true }, { 3 } } },
        { 24, 1, 999999, 1 << 20, { { 41708, -1, true }, { 41709 } } },
        { 8,  1, 10001,  64,      { { 417 }, { 0 }, { 418, -1, true }, { 417 } } },
        { 16, 2, 48000,  4096,    { { 1601, 1, true }, { 1602 }, { 1601, 0, true } } },
        { 24, 3, 48000,  1 << 20, { { 1602, -1, true }, { 1601, 2 } } },
        { 16, 4, 22050,  1 << 20, { { 735 }, { 736, -1, true } } },
        { 8,  5, 44100,  999,     { { 1837, -1, true }, { 1838, 3, true }, { 1 } } },
        { 24, 6, 48000,  1 << 20, { { 2000, -1, true }, { 2001 } } },
        { 16, 7, 96000,  5000,    { { 4004, 6, true }, { 4003 } } },
        { 24, 8, 48000,  1 << 20, { { 1920, -1, true }, { 1919, 5 } } },
        { 24, 1, 48000,  1 << 20, {} },
    };

    for (const auto& c : cases)
    {
        // Names the format and buffer size for any failure inside the shared loop.
        SCOPED_TRACE (describe (c.bits, c.channels, c.sampleRate) + ", buffer " + juce::String ((int) c.bufferBytes));
        const auto ours = temp.file ("ours.wav");
        const auto juces = temp.file ("juce.wav");
        juces.deleteFile(); // JUCE's stream appends to an existing file
        int flushes = 0;

        {
            // The block ends the writer's life, which completes the file before it is read back
            // below.
            auto writer = makeWriter (ours, optionsFor (c.sampleRate, c.bits, c.channels, c.bufferBytes));
            ASSERT_NE (writer, nullptr);
            EXPECT_TRUE (playCalls (*writer, c.calls, c.channels));
        }

        // JUCE's writer on the stream the engine used to give it, compared after every flush.
        {
            // The 16384-byte buffer is the one the engine passed to JUCE's stream.
            auto juceWriter = makeJuceWriter (new juce::FileOutputStream (juces, 16384), c.sampleRate, c.bits, c.channels);
            ASSERT_NE (juceWriter, nullptr);

            // A separate file is used, so snapshots of this run do not disturb the finished
            // ours.wav above.
            auto ourWriter = makeWriter (temp.file ("ours-flushed.wav"), optionsFor (c.sampleRate, c.bits, c.channels, c.bufferBytes));
            std::vector<juce::MemoryBlock> ourSnapshots;
            playCalls (*ourWriter, c.calls, c.channels, [&] { ourSnapshots.push_back (bytesOf (temp.file ("ours-flushed.wav"))); });

            // JUCE's run comes second. At its n-th flush its file is compared with our n-th
            // snapshot, and ASSERT_LT stops only this callback if JUCE flushes more often.
            playCalls (*juceWriter, c.calls, c.channels, [&]
            {
                ASSERT_LT ((size_t) flushes, ourSnapshots.size());
                EXPECT_TRUE (withoutSpeakers (bytesOf (juces), c.channels) == ourSnapshots[(size_t) flushes]) << "after flush " << flushes;
                ++flushes;
            });
        }

        // Both writers must have flushed once per flushAfter in the script.
        EXPECT_EQ ((size_t) flushes, (size_t) std::count_if (c.calls.begin(), c.calls.end(), [] (auto& call) { return call.flushAfter; }));

        const auto ourBytes = bytesOf (ours);
        const auto juceBytes = withoutSpeakers (bytesOf (juces), c.channels);
        // Sizes are compared first, so a length mismatch is reported plainly instead of as unequal
        // blocks.
        ASSERT_EQ (ourBytes.getSize(), juceBytes.getSize());
        EXPECT_TRUE (ourBytes == juceBytes);

        // The independent reader confirms the header states every sample and the right channel
        // count.
        const auto info = inspectWav (ours);
        ASSERT_TRUE (info.valid) << info.problem;
        EXPECT_EQ (info.numSamples(), totalSamples (c.calls));
        EXPECT_EQ (info.channels, c.channels);
    }
}

TEST (WavFileWriter, RefusesFormatsItCannotWriteBeforeTouchingTheFile)
{
    // The same path is used for every case, since each must fail before creating it.
    TempFolder temp;
    const auto file = temp.file ("never.wav");

    struct Case { int bits; int channels; double sampleRate; juce::String chunkId; juce::String mentions; };
    const Case cases[] = {
        { 32, 1, 48000.0, {}, "32-bit" },
        { 12, 1, 48000.0, {}, "12-bit" },
        { 16, 9, 48000.0, {}, "9 channels" },
        { 16, 1, 0.0, {}, "0 Hz" },
        { 16, 1, 48000.0, "bex", "\"bex\"" },
    };

    for (const auto& c : cases)
    {
        auto options = optionsFor ((int) c.sampleRate, c.bits, c.channels);
        // Sets the exact double after optionsFor took an int, so a rate of 0.0 is passed
        // unchanged.
        options.format.sampleRate = c.sampleRate;

        if (c.chunkId.isNotEmpty())
            options.format.extraChunks.push_back ({ c.chunkId, {} });

        const auto created = WavFileWriter::createForFile (file, options);
        EXPECT_EQ (created.writer, nullptr);
        EXPECT_TRUE (created.error.contains (c.mentions)) << created.error;
        // The file must not exist afterwards, so refusal happens before anything is opened.
        EXPECT_FALSE (file.exists());
    }
}

//==============================================================================
namespace
{
    /** Keeps the first bytes written (the header) and only counts the rest, so JUCE's
        writer can be taken past 4 GiB to see the header it writes there.
    */
    class HeaderKeepingStream  : public juce::OutputStream
    {
    public:
        // Bytes landing in the first 4096 positions are stored, and the rest only move the
        // position. JUCE can therefore write gigabytes here yet seek back and rewrite a header
        // that is kept.
        bool write (const void* data, size_t numBytes) override
        {
            if (position < (juce::int64) kept.size())
            {
                // Clipped so a write starting inside the kept area never runs past its end.
                const auto count = juce::jmin (numBytes, kept.size() - (size_t) position);
                std::memcpy (kept.data() + position, data, count);
            }

            position += (juce::int64) numBytes;
            return true;
        }

        bool setPosition (juce::int64 newPosition) override     { position = newPosition; return true; }
        juce::int64 getPosition() override                      { return position; }
        void flush() override {}

        // size must not exceed the 4096 kept bytes.
        juce::MemoryBlock header (size_t size) const            { return { kept.data(), size }; }

    private:
        // 4096 bytes, more than the 104-byte headers these tests read.
        std::vector<char> kept = std::vector<char> (4096);
        juce::int64 position = 0;
    };

    /** JUCE's headers after `lengths` samples of silence each (ascending): silence needs no
        memory for the audio, since a null channel pointer is silence.
    */
    std::vector<juce::MemoryBlock> juceHeadersAt (int bits, int numChannels, const std::vector<juce::int64>& lengths, size_t headerSize)
    {
        std::vector<juce::MemoryBlock> headers;
        // The writer owns the stream; this pointer is only used while the writer lives.
        auto* stream = new HeaderKeepingStream();
        auto writer = makeJuceWriter (stream, 48000, bits, numChannels);
        const int* silent[] = { nullptr };
        juce::int64 written = 0;

        for (auto length : lengths)
        {
            while (written < length)
            {
                const auto step = (int) juce::jmin<juce::int64> (length - written, 1 << 14); // stays in the cache
                writer->write (silent, step);
                written += step;
            }

            // The flush makes JUCE rewrite its header for the current length, which is then copied
            // out.
            writer->flush();
            headers.push_back (withoutSpeakers (stream->header (headerSize), numChannels));
        }

        return headers;
    }

    /** A sparse file of the given header and the length it states, for the readers. */
    juce::File sparseWav (const TempFolder& temp, const juce::MemoryBlock& header, juce::uint64 dataBytes)
    {
        const auto file = temp.file ("sparse.wav");
        EXPECT_TRUE (writeSparseWav (file, header, dataBytes));
        return file;
    }

    juce::int64 juceReaderLength (const juce::File& file)
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
        // -1 marks a file JUCE could not open, distinct from any real length.
        return reader == nullptr ? -1 : reader->lengthInSamples;
    }
}

TEST (WavHeader, BecomesRF64ExactlyWhereTheRiffSizeStopsFittingIn32Bits)
{
    TempFolder temp;

    // Found by hand from RIFF size = 96 + data + pad (the header less 8, then the audio):
    // the last length whose RIFF size fits 32 bits, the next one, and the first length
    // JUCE's writer makes RF64 (data of 2^32 bytes or more). Between the last two, JUCE
    // writes RIFF with a size that has wrapped.
    struct Case { int bits; int channels; juce::int64 lastRiff; juce::int64 firstRF64; juce::int64 juceFirstRF64; };
    const Case cases[] = {
        { 8,  1, 4294967198, 4294967199, 4294967296 },  // odd data: the pad byte tips it over
        { 16, 1, 2147483599, 2147483600, 2147483648 },
        { 24, 1, 1431655732, 1431655733, 1431655766 },
        { 24, 6, 238609288,  238609289,  238609295 },   // extensible fmt already below 4 GiB
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (describe (c.bits, c.channels, 48000));
        WavFormat format;
        format.bitsPerSample = c.bits;
        format.channelLayout = WavFormat::layoutForChannels (c.channels);
        const auto headerSize = WavHeader::getSize (format);
        const auto bytesPerFrame = (juce::uint64) (c.bits / 8 * c.channels);
        // All four layouts here, the six-channel one included, share a 104-byte header, which the
        // RIFF formula above assumes.
        ASSERT_EQ (headerSize, 104u);

        const auto juceHeaders = juceHeadersAt (c.bits, c.channels, { c.lastRiff, c.firstRF64, c.juceFirstRF64 }, headerSize);

        struct Edge { juce::int64 samples; const char* riffId; bool sameAsJuce; };
        // The middle edge lies in the band where this writer already uses RF64 while JUCE still
        // writes a wrapped RIFF size, so only the outer two match JUCE.
        const Edge edges[] = {
            { c.lastRiff, "RIFF", true },
            { c.firstRF64, "RF64", false },
            { c.juceFirstRF64, "RF64", true },
        };

        for (size_t i = 0; i < std::size (edges); ++i)
        {
            const auto& edge = edges[i];
            const auto dataBytes = (juce::uint64) edge.samples * bytesPerFrame;
            SCOPED_TRACE (juce::String ((juce::int64) dataBytes) + " bytes of data");

            const auto header = WavHeader::build (format, dataBytes);
            EXPECT_EQ (WavHeader::needsRF64 (format, dataBytes), juce::String (edge.riffId) == "RF64");
            EXPECT_EQ (header == juceHeaders[i], edge.sameAsJuce);

            // The independent reader and JUCE's reader find the whole length in a file this size.
            const auto info = inspectWav (sparseWav (temp, header, dataBytes));
            ASSERT_TRUE (info.valid) << info.problem;
            EXPECT_EQ (info.riffId, edge.riffId);
            EXPECT_EQ (info.dataBytes, (juce::int64) dataBytes);
            // The RIFF size plus its 8-byte id and size field must cover the whole file, pad
            // included.
            EXPECT_EQ (info.riffSize + 8, info.fileSize);
            EXPECT_EQ (info.bitsPerSample, c.bits);
            EXPECT_EQ (info.channels, c.channels);
            EXPECT_EQ (juceReaderLength (temp.file ("sparse.wav")), edge.samples);

            // In the band, JUCE's own header leaves the audio outside its RIFF chunk.
            if (! edge.sameAsJuce)
            {
                // Proves the band is a real difference: JUCE's wrapped header fails the
                // independent reader at a length where ours passes.
                EXPECT_FALSE (inspectWav (sparseWav (temp, juceHeaders[i], dataBytes)).valid);
            }
        }
    }
}

TEST (WavHeader, ExtraChunksSitBeforeTheDataPaddedToEvenSizes)
{
    TempFolder temp;
    WavFormat format;
    format.bitsPerSample = 24;
    const char odd[] = "abcde";
    format.extraChunks.push_back ({ "bext", juce::MemoryBlock (odd, 5) });
    format.extraChunks.push_back ({ "iXML", juce::MemoryBlock (odd, 4) });

    // 104 bytes without them, then 8 + 6 and 8 + 4: the RF64 switch moves down by 18 bytes.
    EXPECT_EQ (WavHeader::getSize (format), 130u);
    // For 24-bit mono the limit is now 122 + data + pad. 4294967172 gives 4294967294 and fits,
    // while 4294967174 gives 4294967296 and does not.
    EXPECT_FALSE (WavHeader::needsRF64 (format, 4294967172));
    EXPECT_TRUE (WavHeader::needsRF64 (format, 4294967174));

    auto options = optionsFor (48000, 24, 1);
    options.format = format;
    const auto file = temp.file ("chunks.wav");

    {
        auto writer = makeWriter (file, options);
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (playCalls (*writer, { { 1001 } }, 1));
    }

    const auto info = inspectWav (file);
    ASSERT_TRUE (info.valid) << info.problem;
    // Extra chunks keep their order and sit between fmt and data.
    EXPECT_EQ (info.chunkIds, juce::StringArray ({ "JUNK", "fmt ", "bext", "iXML", "data" }));
    EXPECT_EQ (info.dataOffset, 130);
    // 1001 24-bit samples are 3003 bytes, odd, so one pad byte follows.
    EXPECT_EQ (info.fileSize, 130 + 3003 + 1);
    EXPECT_EQ (juceReaderLength (file), 1001);

    const auto bytes = bytesOf (file);
    const char expected[] = "bext\x05\0\0\0abcde\0iXML\x04\0\0\0abcd";
    // Offset 96 is the 104-byte header less the data chunk's own 8 bytes, so the extra chunks
    // start there. The size fields are little-endian and odd bext is followed by a zero pad.
    EXPECT_EQ (juce::MemoryBlock (static_cast<const char*> (bytes.getData()) + 96, 26).toBase64Encoding(),
               juce::MemoryBlock (expected, 26).toBase64Encoding());
}

//==============================================================================
namespace
{
    /** Where the writer must have cut the file back to: the last whole call whose pad
        byte (after odd data) also fits in what the disk took.
    */
    juce::int64 expectedKeptBytes (const std::vector<Call>& calls, int bytesPerFrame, juce::int64 roomForData)
    {
        // end is where the data stops after each call, and kept is the last end that fit with its
        // pad. For 1001-sample 24-bit calls with room 3003, end 3003 is odd and needs 3004, so
        // nothing is kept; room 3004 keeps 3003.
        juce::int64 kept = 0, end = 0;

        for (const auto& call : calls)
        {
            end += (juce::int64) call.samples * bytesPerFrame;

            if (end + (end & 1) <= roomForData)
                kept = end;
        }

        return kept;
    }
}

TEST (WavFileWriterFailures, AFullDiskLeavesAValidFileOfTheWholeCallsThatReachedIt)
{
    TempFolder temp;
    // The mono header size, so the limit below leaves room for exactly room bytes of audio.
    constexpr juce::int64 header = 104;

    struct Case { int bits; int frameSamples; size_t bufferBytes; };
    const Case cases[] = {
        { 8, 1000, 4096 }, { 8, 1001, 4096 },
        { 16, 1000, 4096 }, { 16, 1001, 1 << 20 },
        { 24, 1000, 4096 }, { 24, 1001, 4096 }, { 24, 1001, 1 << 20 },
    };

    for (const auto& c : cases)
    {
        const int bytesPerFrame = c.bits / 8;
        const juce::int64 callBytes = (juce::int64) c.frameSamples * bytesPerFrame;

        // Ticks of three calls, each followed by a flush.
        std::vector<Call> calls;

        // Twelve calls, flushed after every third, as in ticks of three calls.
        for (int i = 0; i < 12; ++i)
            calls.push_back ({ c.frameSamples, -1, i % 3 == 2 });

        // Room for no audio; room ending exactly on a call (odd ones leave no room for the
        // pad), one byte past it, and inside a call, before and after the first flush.
        const juce::int64 rooms[] = { 0, 1, callBytes, callBytes + 1, 4 * callBytes, 4 * callBytes + 1,
                                      5 * callBytes - 1, 5 * callBytes + callBytes / 2 };

        for (auto room : rooms)
        {
            SCOPED_TRACE (juce::String (c.bits) + "-bit, " + juce::String (c.frameSamples) + "-sample calls, buffer "
                          + juce::String ((int) c.bufferBytes) + ", room for " + juce::String (room) + " bytes of audio");
            const auto file = temp.file ("full.wav");
            file.deleteFile();

            // The limit caps the file at header + room bytes. The lambda's string becomes
            // reported, so each path returns its reason as text.
            const auto reported = runWithFileSizeLimit (header + room, [&]
            {
                auto created = WavFileWriter::createForFile (file, optionsFor (48000, c.bits, 1, c.bufferBytes));

                if (created.writer == nullptr)
                    return "not created: " + created.error;

                // finish() runs only if every call and flush succeeded; otherwise the writer's
                // recorded reason is returned.
                const bool finished = playCalls (*created.writer, calls, 1) && created.writer->finish();
                return finished ? juce::String ("no failure") : created.writer->getFailureReason();
            });

            EXPECT_EQ (reported, "File too large");

            const auto info = inspectWav (file);
            ASSERT_TRUE (info.valid) << info.problem;
            EXPECT_EQ (info.dataBytes, expectedKeptBytes (calls, bytesPerFrame, room));
            // The file must end right after the kept data and its pad byte, with nothing partial
            // beyond.
            EXPECT_EQ (info.fileSize, info.dataOffset + info.dataBytes + (info.dataBytes & 1));

            // What is kept is what was written: the same bytes as an unlimited file's start.
            const auto reference = temp.file ("reference.wav");
            {
                auto writer = makeWriter (reference, optionsFor (48000, c.bits, 1));
                playCalls (*writer, calls, 1);
            }

            const auto kept = bytesOf (file);
            const auto full = bytesOf (reference);
            // Only the audio after the header is compared, since the two headers state different
            // lengths.
            EXPECT_EQ (std::memcmp (static_cast<const char*> (kept.getData()) + header,
                                    static_cast<const char*> (full.getData()) + header, (size_t) info.dataBytes), 0);
        }
    }
}

TEST (WavFileWriterFailures, AFileThatCannotTakeItsHeaderIsRemovedIfTheWriterCreatedIt)
{
    TempFolder temp;
    const auto created = temp.file ("created.wav");
    const auto existing = temp.file ("existing.wav");
    ASSERT_TRUE (existing.replaceWithText ("the user's old file"));

    for (const auto& file : { created, existing })
    {
        // A 50-byte limit cannot hold the 104-byte header, so creation itself fails.
        const auto reported = runWithFileSizeLimit (50, [&]
        {
            const auto result = WavFileWriter::createForFile (file, optionsFor (48000, 16, 1));
            return result.writer == nullptr ? result.error : juce::String ("created");
        });

        EXPECT_EQ (reported, "File too large");
    }

    EXPECT_FALSE (created.exists());
    // The existing file was truncated when opened and is left at zero bytes, while a file the
    // writer created is deleted.
    EXPECT_TRUE (existing.existsAsFile()) << "a file the user chose to replace stays, empty";
    EXPECT_EQ (existing.getSize(), 0);
}

TEST (WavFileWriterFailures, OpeningFailuresGiveTheSystemsReason)
{
    TempFolder temp;
    struct Case { juce::File file; const char* reason; };
    const Case cases[] = {
        { temp.folder, "Is a directory" },
        { temp.file ("missing/out.wav"), "No such file or directory" },
    };

    for (const auto& c : cases)
    {
        const auto result = WavFileWriter::createForFile (c.file, optionsFor (48000, 16, 1));
        EXPECT_EQ (result.writer, nullptr);
        // The reason is the system's own message, passed through unchanged.
        EXPECT_EQ (result.error, c.reason);
    }
}

TEST (WavFileWriter, WritesThroughASymbolicLinkToAFileNotYetThere)
{
    TempFolder temp;
    const auto link = temp.file ("link.wav");
    const auto target = temp.file ("target.wav");
    // The link points at a target that does not exist yet.
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    {
        auto writer = makeWriter (link, optionsFor (48000, 16, 1));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (playCalls (*writer, { { 1920 } }, 1));
    }

    // Writing goes through the link to the target; the link is not replaced by a regular file.
    EXPECT_TRUE (link.isSymbolicLink());
    // 1920 16-bit samples are 3840 bytes.
    EXPECT_EQ (inspectWav (target).dataBytes, 3840);
}

//==============================================================================
TEST (WavFileWriterKnownLength, WritesTheSameFileAsTheWriterThatSeeks)
{
    TempFolder temp;
    struct Case { int bits; int channels; std::vector<Call> calls; };
    const Case cases[] = {
        { 8, 1, { { 1837, -1, true }, { 1838, -1, true }, { 1837 } } },   // odd: ends with a pad byte
        { 16, 2, { { 1600, 1, true }, { 1601 } } },
        { 24, 1, { { 1001, -1, true }, { 1000 } } },
        { 24, 6, { { 333 } } },
        { 16, 1, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (describe (c.bits, c.channels, 48000));
        const auto seeking = temp.file ("seeking.wav");
        const auto streamed = temp.file ("streamed.wav");

        {
            auto writer = makeWriter (seeking, optionsFor (48000, c.bits, c.channels, 1000));
            ASSERT_TRUE (playCalls (*writer, c.calls, c.channels));
        }

        auto options = optionsFor (48000, c.bits, c.channels, 1000);
        // With the length known, the header is written once up front. The files must still match,
        // pad byte and empty script included.
        options.knownLengthInSamples = (juce::uint64) totalSamples (c.calls);

        {
            auto writer = makeWriter (streamed, options);
            ASSERT_TRUE (playCalls (*writer, c.calls, c.channels));
            EXPECT_TRUE (writer->finish());
        }

        EXPECT_TRUE (bytesOf (streamed) == bytesOf (seeking));
    }
}

namespace
{
    /** A pipe whose far end is read to the end by a thread of its own. */
    struct DrainedPipe
    {
        DrainedPipe()
        {
            // If the pipe cannot be made no thread starts, so tests check reader.joinable() first.
            if (::pipe (ends) != 0)
                return;

            reader = std::thread ([this]
            {
                char chunk[65536];

                // Reads until end of file, which comes only when every writing end is closed.
                for (ssize_t got; (got = ::read (ends[0], chunk, sizeof (chunk))) > 0;)
                    received.write (chunk, (size_t) got);
            });
        }

        // Joining waits for end of file, so the writing end must already be closed or this blocks.
        ~DrainedPipe()
        {
            if (reader.joinable())
                reader.join();

            ::close (ends[0]);
        }

        /** The writing end, which the stream closes. */
        std::unique_ptr<PosixOutputStream> takeWritingEnd()    { return std::make_unique<PosixOutputStream> (ends[1], true); }

        /** Everything written, once the writing end is closed. */
        juce::MemoryBlock receivedBytes()
        {
            // The writing end must be closed first; otherwise this join waits forever.
            reader.join();
            return received.getMemoryBlock();
        }

        // ends[0] is read by the thread and ends[1] is written by the writer.
        int ends[2] { -1, -1 };
        std::thread reader;
        juce::MemoryOutputStream received;
    };
}

TEST (WavFileWriterKnownLength, StreamsIntoAPipeWithoutSeeking)
{
    TempFolder temp;
    const std::vector<Call> calls { { 1837, -1, true }, { 1838, -1, true }, { 1837 } };
    const auto reference = temp.file ("reference.wav");

    {
        auto writer = makeWriter (reference, optionsFor (44100, 24, 1));
        playCalls (*writer, calls, 1);
    }

    DrainedPipe pipe;
    ASSERT_TRUE (pipe.reader.joinable());

    {
        // A pipe cannot seek: without a length there is no way to complete the header.
        const auto refused = WavFileWriter::create (std::make_unique<PosixOutputStream> (pipe.ends[1], false),
                                                    optionsFor (44100, 24, 1));
        EXPECT_EQ (refused.writer, nullptr);
        EXPECT_TRUE (refused.error.contains ("length")) << refused.error;

        auto options = optionsFor (44100, 24, 1);
        options.knownLengthInSamples = (juce::uint64) totalSamples (calls);
        auto created = WavFileWriter::create (pipe.takeWritingEnd(), options);
        ASSERT_NE (created.writer, nullptr) << created.error;
        // Confirms the writer really is on the unseekable path.
        EXPECT_FALSE (created.writer->getStream().canSeek());
        EXPECT_TRUE (playCalls (*created.writer, calls, 1));
        EXPECT_TRUE (created.writer->finish());
    }

    // The writer and its stream were destroyed at the end of the block, closing the pipe, so the
    // reader has finished. The stream must equal a file written by the seeking writer.
    EXPECT_TRUE (pipe.receivedBytes() == bytesOf (reference));
}

TEST (WavFileWriterKnownLength, LessAudioThanPromisedIsSetRightInAFileAndReportedForAPipe)
{
    TempFolder temp;
    auto options = optionsFor (48000, 24, 1);
    options.knownLengthInSamples = 5000;
    const auto file = temp.file ("short.wav");

    {
        auto writer = makeWriter (file, options);
        // Only 1001 of the promised 5000 samples are written.
        ASSERT_TRUE (playCalls (*writer, { { 1001 } }, 1));
        EXPECT_TRUE (writer->finish());
    }

    const auto info = inspectWav (file);
    ASSERT_TRUE (info.valid) << info.problem;
    // In a file the header is corrected to the 3003 bytes really written, and the pad makes 3004.
    EXPECT_EQ (info.dataBytes, 3003);
    EXPECT_EQ (info.fileSize, 104 + 3004);

    DrainedPipe pipe;
    auto created = WavFileWriter::create (pipe.takeWritingEnd(), options);
    ASSERT_NE (created.writer, nullptr) << created.error;
    ASSERT_TRUE (playCalls (*created.writer, { { 1001 } }, 1));
    // A pipe cannot go back to fix the header, so finish() fails and says the audio ended before
    // the promised length.
    EXPECT_FALSE (created.writer->finish());
    EXPECT_TRUE (created.writer->getFailureReason().contains ("ended before")) << created.writer->getFailureReason();
    // Destroying the writer closes the writing end, which lets receivedBytes() join the reader.
    created.writer.reset();
    // The header and the 3003 written bytes arrived, with no pad after them.
    EXPECT_EQ (pipe.receivedBytes().getSize(), 104u + 3003u);
}
