/*
 * Tests the stamping side: StampTimecode's label math, WavStamp's writing of a bext TimeReference,
 * and MediaRemux's timecode writing for picture files. The WAV tests build RIFF, RF64 and BW64
 * files chunk by chunk in memory and stamp them through stampWav. They read the result back with
 * chunksOf, which parses chunks by itself rather than through the stamper. The media tests make
 * source files with ffmpeg and stamp them. They then use ffprobe and ffmpeg packet hashes to check
 * the new timecode and that no picture or sound packet changed.
 */
#include <gtest/gtest.h>

#include "helpers/FileSizeLimit.h"
#include "helpers/TempFolder.h"
#include "helpers/WavFileReading.h"
#include "stamp/MediaRemux.h"
#include "stamp/StampTimecode.h"
#include "stamp/WavStamp.h"
#include "timecode/SampleClock.h"
#include "wav/PosixOutputStream.h"

#include <fcntl.h>
#include <unistd.h>

namespace
{
    //==============================================================================
    struct LabelCase
    {
        // The first whole frame's label and start sample go in; atSampleZero is the label the
        // stamp must give for the file's first sample.
        FrameRate rate;
        Timecode firstWholeFrame;
        juce::int64 firstFrameStart;
        Timecode atSampleZero;
    };

    TEST (StampTimecode, TheFirstSampleCarriesTheLabelOfTheFrameItFallsIn)
    {
        // At 48000 Hz a 25 fps frame is 1920 samples. A start at 1000 or 1920 puts sample zero in
        // the frame before (frame 24), and 1921 reaches one frame further (frame 23). At 23.976 a
        // frame is 2002 samples, so starts at 2001 and 2003 fall one and two frames back.
        const LabelCase cases[] = {
            { FrameRate::fps25(),     { 1, 0, 0, 0 },  0,    { 1, 0, 0, 0 } },
            { FrameRate::fps25(),     { 1, 0, 0, 0 },  1000, { 0, 59, 59, 24 } },
            { FrameRate::fps25(),     { 1, 0, 0, 0 },  1920, { 0, 59, 59, 24 } },
            { FrameRate::fps25(),     { 1, 0, 0, 0 },  1921, { 0, 59, 59, 23 } },
            { FrameRate::fps23976(),  { 1, 0, 0, 0 },  2001, { 0, 59, 59, 23 } },
            { FrameRate::fps23976(),  { 1, 0, 0, 0 },  2003, { 0, 59, 59, 22 } },
            { FrameRate::fps2997Df(), { 0, 1, 0, 2 },  1,    { 0, 0, 59, 29 } },     // over the two dropped labels
            { FrameRate::fps2997Df(), { 0, 10, 0, 0 }, 1,    { 0, 9, 59, 29 } },
            { FrameRate::fps2997Nd(), { 0, 1, 0, 0 },  1,    { 0, 0, 59, 29 } },
            { FrameRate::fps25(),     { 0, 0, 0, 0 },  1000, { 23, 59, 59, 24 } },   // back over midnight
        };

        for (const auto& c : cases)
        {
            // The sample rate is 48000 throughout.
            const auto stamp = StampTimecode::fromFirstFrame (c.firstWholeFrame, c.firstFrameStart, c.rate, 48000);
            EXPECT_EQ (stamp.label(), c.atSampleZero) << c.rate.getShortName() << " " << c.firstWholeFrame.toString()
                                                      << " at " << c.firstFrameStart;
        }
    }

    TEST (StampTimecode, EveryFrameStartGivesItsOwnLabelBack)
    {
        for (const auto& rate : FrameRate::all())
        {
            for (int sampleRate : { 44100, 48000 })
            {
                // Around the first ten-minute mark, where drop-frame counting changes its step.
                for (int index = rate.baseRate * 599 - 3; index < rate.baseRate * 601 + 3; ++index)
                {
                    const auto label = TimecodeMath::frameIndexToLabel (index, rate.baseRate);

                    if (TimecodeMath::isDroppedLabel (label, rate.isDropFrame()))
                        continue;

                    // With the frame starting at sample zero, the stamp must name that frame
                    // itself.
                    const auto stamp = StampTimecode::fromFirstFrame (label, 0, rate, sampleRate);
                    ASSERT_EQ (stamp.label(), label) << rate.getShortName() << " at " << sampleRate;
                    // Walks back over dropped labels to the label actually carried just before.
                    auto previous = index - 1;

                    while (TimecodeMath::isDroppedLabel (TimecodeMath::frameIndexToLabel (previous, rate.baseRate), rate.isDropFrame()))
                        --previous;

                    // One sample earlier lies in the previous carried frame.
                    ASSERT_EQ (stamp.shiftedBy (-1).label(), TimecodeMath::frameIndexToLabel (previous, rate.baseRate))
                        << rate.getShortName() << " one sample before " << label.toString();
                }
            }
        }
    }

    TEST (StampTimecode, AnotherRateCountsTheSameMoment)
    {
        // 01:00:00:00 at 24 is 3600 s after midnight: 86313.7 frames of 23.976.
        const auto at24 = StampTimecode::fromFirstFrame ({ 1, 0, 0, 0 }, 0, FrameRate::fps24(), 48000);
        EXPECT_EQ (at24.countedAt (FrameRate::fps23976()).label(), (Timecode { 0, 59, 56, 9 }));
        // 25 counts whole seconds as 24 does, so the same moment has the same label.
        EXPECT_EQ (at24.countedAt (FrameRate::fps25()).label(), (Timecode { 1, 0, 0, 0 }));
        // The time reference is seconds since midnight times the sample rate: 3600 × 48000 =
        // 172,800,000.
        EXPECT_EQ (at24.timeReference(), (juce::uint64) 3600 * 48000);
    }

    //==============================================================================
    juce::MemoryBlock chunk (const char* id, const juce::MemoryBlock& body)
    {
        // Writes the id, then a little-endian 32-bit size of the body alone, then the body.
        juce::MemoryOutputStream out;
        out.write (id, 4);
        out.writeInt ((int) body.getSize());
        out << body;

        // An odd body gets a pad byte that its size does not count, as RIFF lays chunks out.
        if ((body.getSize() & 1) != 0)
            out.writeByte (0);

        return out.getMemoryBlock();
    }

    // Copies the bytes up to the first zero byte, as strlen measures them.
    juce::MemoryBlock text (const char* bytes)     { return { bytes, std::strlen (bytes) }; }

    juce::MemoryBlock pcmFormat()
    {
        juce::MemoryOutputStream out;
        // The fmt body: PCM tag 1, one channel, 48000 Hz, 96000 bytes a second, two-byte blocks,
        // 16 bits.
        out.writeShort (1);
        out.writeShort (1);
        out.writeInt (48000);
        out.writeInt (96000);
        out.writeShort (2);
        out.writeShort (16);
        return out.getMemoryBlock();
    }

    juce::MemoryBlock samples (int count)
    {
        // Holds count 16-bit mono samples of two bytes each. Seeding with count makes the same
        // count give the same bytes.
        juce::MemoryBlock data ((size_t) count * 2);
        juce::Random random (count);

        for (size_t i = 0; i < data.getSize(); ++i)
            data[i] = (char) random.nextInt (256);

        return data;
    }

    juce::MemoryBlock bextBody (juce::uint64 timeReference, const char* codingHistory = "")
    {
        juce::MemoryOutputStream out;
        // 338 filler bytes, the 256+32+32+10+8 text fields, put the 8-byte TimeReference at body
        // offset 338. The check after stamping relies on that offset.
        out.writeRepeatedByte ('d', 256 + 32 + 32 + 10 + 8);
        out.writeInt64 ((juce::int64) timeReference);
        // Version 1 and 254 zero bytes complete the fixed part; the coding history follows.
        out.writeShort (1);
        out.writeRepeatedByte (0, 254);
        out << text (codingHistory);
        return out.getMemoryBlock();
    }

    /** A RIFF WAVE of the chunks given, its size right. */
    juce::MemoryBlock riffWave (std::initializer_list<juce::MemoryBlock> chunks)
    {
        juce::MemoryOutputStream body;
        body.write ("WAVE", 4);

        for (const auto& c : chunks)
            body << c;

        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // The RIFF size counts everything after itself, "WAVE" included.
        out.writeInt ((int) body.getDataSize());
        out << body.getMemoryBlock();
        return out.getMemoryBlock();
    }

    /** An RF64 (or BW64) WAVE: ds64 first, the data chunk's size in it. */
    juce::MemoryBlock rf64Wave (const juce::MemoryBlock& data, std::initializer_list<juce::MemoryBlock> before, const char* id = "RF64")
    {
        juce::MemoryOutputStream rest;

        for (const auto& c : before)
            rest << c;

        rest.write ("data", 4);
        // -1 stores 0xffffffff, which makes chunksOf take the data size from ds64.
        rest.writeInt (-1);
        rest << data;

        // The RIFF size covers "WAVE", the ds64 header and its 28-byte body, and the rest.
        const auto riffSize = (juce::int64) (4 + 8 + 28 + rest.getDataSize());
        juce::MemoryOutputStream out;
        out.write (id, 4);
        out.writeInt (-1);
        out.write ("WAVE", 4);
        out.write ("ds64", 4);
        out.writeInt (28);
        out.writeInt64 (riffSize);
        out.writeInt64 ((juce::int64) data.getSize());
        // The sample count is bytes / 2 for 16-bit mono; the final 0 is an empty table length.
        out.writeInt64 ((juce::int64) data.getSize() / 2);
        out.writeInt (0);
        out << rest.getMemoryBlock();
        return out.getMemoryBlock();
    }

    /** Each chunk's id and its bytes (header and body), read independently of the stamper. */
    std::vector<std::pair<juce::String, juce::MemoryBlock>> chunksOf (const juce::MemoryBlock& file)
    {
        std::vector<std::pair<juce::String, juce::MemoryBlock>> chunks;
        const auto* bytes = static_cast<const char*> (file.getData());
        juce::uint64 rf64Data = 0;

        // Starts past the 12-byte RIFF or RF64 header.
        for (size_t offset = 12; offset + 8 <= file.getSize();)
        {
            const juce::String id (bytes + offset, 4);
            juce::uint64 size = (juce::uint32) juce::ByteOrder::littleEndianInt (bytes + offset + 4);

            // The ds64's data size sits 16 bytes into the chunk, after its header and the 64-bit
            // RIFF size.
            if (id == "ds64")
                rf64Data = (juce::uint64) juce::ByteOrder::littleEndianInt64 (bytes + offset + 16);

            if (id == "data" && size == 0xffffffffu)
                size = rf64Data;

            // A chunk's stored length is its header, body and pad byte. It is clamped to what
            // remains, so a short file yields a short last chunk and the loop ends.
            const auto stored = juce::jmin ((size_t) (8 + size + (size & 1)), file.getSize() - offset);
            chunks.emplace_back (id, juce::MemoryBlock (bytes + offset, stored));
            offset += stored;
        }

        return chunks;
    }

    juce::String stampWav (const juce::File& source, const juce::File& target, juce::uint64 timeReference)
    {
        auto opened = PosixOutputStream::openForReplacing (target);

        if (opened.stream == nullptr)
            return opened.error;

        // The stop flag is never set, so the stamp runs to its end.
        const std::atomic<bool> stop { false };
        const auto result = WavStamp::writeStamped (source, timeReference, *opened.stream, stop);
        return result.failed() ? result.getErrorMessage() : juce::String();
    }

    juce::uint64 riffSizeOf (const juce::MemoryBlock& file)
    {
        const auto* bytes = static_cast<const char*> (file.getData());
        // RF64 and BW64 keep the real size in ds64 at byte 20 (12 header bytes plus the 8-byte
        // ds64 header); plain RIFF keeps it as 32 bits at byte 4.
        return std::memcmp (bytes, "RIFF", 4) != 0 ? (juce::uint64) juce::ByteOrder::littleEndianInt64 (bytes + 20)
                                                   : (juce::uint64) (juce::uint32) juce::ByteOrder::littleEndianInt (bytes + 4);
    }

    //==============================================================================
    TEST (WavStamp, AddsOrReplacesTheBextValueAndKeepsEveryOtherChunk)
    {
        struct Case
        {
            const char* name;
            juce::MemoryBlock file;
            juce::StringArray expectedOrder;
        };

        const auto data = samples (4801);    // odd: the data chunk has a pad byte
        const auto list = chunk ("LIST", text ("INFOISFT\x07\0\0\0sox 14\0"));
        const auto ixml = chunk ("iXML", text ("<BWFXML><SPEED><TIMECODE_RATE>25/1</TIMECODE_RATE></SPEED></BWFXML>"));

        // A missing bext is inserted just before data, and a bext already there stays in its
        // place.
        const Case cases[] = {
            { "no bext",         riffWave ({ chunk ("fmt ", pcmFormat()), list, ixml, chunk ("data", data) }),
                                 { "fmt ", "LIST", "iXML", "bext", "data" } },
            { "a wrong bext",    riffWave ({ chunk ("fmt ", pcmFormat()), chunk ("bext", bextBody (12345, "A=PCM,F=48000\r\n")),
                                             list, chunk ("data", data), ixml }),
                                 { "fmt ", "bext", "LIST", "data", "iXML" } },
            { "RF64, no bext",   rf64Wave (data, { chunk ("fmt ", pcmFormat()), ixml }),
                                 { "ds64", "fmt ", "iXML", "bext", "data" } },
            { "BW64, a bext",    rf64Wave (data, { chunk ("fmt ", pcmFormat()), chunk ("bext", bextBody (0)) }, "BW64"),
                                 { "ds64", "fmt ", "bext", "data" } },
        };

        const juce::uint64 timeReference = 172800000 + 1234;    // an hour at 48 kHz, and a fraction of a frame

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const TempFolder temp;
            const auto source = temp.file ("take.wav"), target = temp.file ("stamped.wav");
            source.replaceWithData (c.file.getData(), c.file.getSize());

            ASSERT_EQ (stampWav (source, target, timeReference), "");

            // Both files are parsed the same way, so each chunk of the result can be compared with
            // the source's.
            const auto before = chunksOf (c.file), after = chunksOf (bytesOf (target));
            juce::StringArray order;

            for (const auto& [id, bytes] : after)
            {
                order.add (id);

                // bext and ds64 may change. Every other chunk must match the source's first chunk
                // of the same id byte for byte.
                if (id == "bext" || id == "ds64")
                    continue;

                const auto kept = std::find_if (before.begin(), before.end(), [&] (const auto& b) { return b.first == id; });
                ASSERT_NE (kept, before.end()) << id;
                EXPECT_TRUE (kept->second == bytes) << id << " changed";
            }

            EXPECT_EQ (order, c.expectedOrder);
            // The header's size must equal the file's real size less 8.
            EXPECT_EQ (riffSizeOf (bytesOf (target)), (juce::uint64) target.getSize() - 8);
            // Both ffprobe's reading and WavStamp::inspect must give the new value.
            EXPECT_EQ (ffprobeTag (target, "time_reference"), juce::String ((juce::int64) timeReference));
            EXPECT_EQ (WavStamp::inspect (target).timeReference, timeReference);

            // A bext that was there keeps every byte but the value.
            for (const auto& [id, bytes] : before)
            {
                if (id != "bext")
                    continue;

                // The expected bext is the old chunk with 8 bytes replaced at 8 header bytes plus
                // 338.
                auto expected = bytes;
                const auto value = (juce::int64) timeReference;
                std::memcpy (static_cast<char*> (expected.getData()) + 8 + 338, &value, 8);
                EXPECT_TRUE (std::find_if (after.begin(), after.end(), [&] (const auto& a) { return a.second == expected; }) != after.end());
            }
        }
    }

    TEST (WavStamp, RefusesWhatItCannotCopyWhole)
    {
        struct Case
        {
            const char* name;
            juce::MemoryBlock file;
            const char* reason;
        };

        // Cutting 10 bytes leaves the data chunk claiming more than the file holds.
        auto truncated = riffWave ({ chunk ("fmt ", pcmFormat()), chunk ("data", samples (100)) });
        truncated.setSize (truncated.getSize() - 10);

        // Each reason must appear both in inspect's fault and in the stamp's error. The short
        // bext's body is 5 bytes, below the 346 that reach past the TimeReference.
        const Case cases[] = {
            { "a chunk past the end", truncated,                                                          "runs past the end of the file" },
            { "no data chunk",        riffWave ({ chunk ("fmt ", pcmFormat()) }),                         "no fmt or no data chunk" },
            { "a short bext",         riffWave ({ chunk ("fmt ", pcmFormat()), chunk ("bext", text ("short")),
                                                  chunk ("data", samples (10)) }),                        "too short to hold a TimeReference" },
            { "not a WAV",            text ("fLaC\0\0\0\"1234567890123456789012345678901234"),           "is not a WAV file" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const TempFolder temp;
            temp.file ("in.wav").replaceWithData (c.file.getData(), c.file.getSize());

            EXPECT_TRUE (WavStamp::inspect (temp.file ("in.wav")).fault.contains (c.reason)) << WavStamp::inspect (temp.file ("in.wav")).fault;
            EXPECT_TRUE (stampWav (temp.file ("in.wav"), temp.file ("out.wav"), 0).contains (c.reason));
        }
    }

    TEST (WavStamp, AFullDiskIsReportedWithTheSystemsReason)
    {
        const TempFolder temp;
        const auto wav = riffWave ({ chunk ("fmt ", pcmFormat()), chunk ("data", samples (200000)) });
        temp.file ("in.wav").replaceWithData (wav.getData(), wav.getSize());

        // The source holds 400,000 sample bytes, four times the 100,000-byte limit, so the copy
        // cannot fit.
        const auto reason = runWithFileSizeLimit (100000, [&] { return stampWav (temp.file ("in.wav"), temp.file ("out.wav"), 1); });

        // The message ends with the system's own text for the failed write.
        EXPECT_EQ (reason, "could not be written: File too large");
    }

    //==============================================================================
    struct ToolRun
    {
        int exitCode = -1;
        juce::String output;
    };

    ToolRun runTool (const juce::StringArray& command)
    {
        juce::ChildProcess child;

        // A failed start returns exit code -1 with the message as output, so the exit-code
        // assertions print why.
        if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return { -1, command[0] + " did not start (scripts/install-deps.sh --test installs ffmpeg)" };

        // Reads all output first, then waits up to 60 seconds for the exit.
        const auto output = child.readAllProcessOutput();
        child.waitForProcessToFinish (60000);
        return { (int) child.getExitCode(), output };
    }

    /** Every picture and sound packet's hash, stream by stream. */
    juce::String packetHashes (const juce::File& file)
    {
        // Copies the picture and sound streams without re-encoding and hashes each packet with
        // SHA-256, so equal output means unchanged packets.
        return runTool ({ "ffmpeg", "-v", "error", "-i", file.getFullPathName(), "-map", "0:v", "-map", "0:a",
                          "-c", "copy", "-f", "streamhash", "-hash", "sha256", "-" }).output;
    }

    /** The timecode ffprobe finds in the file: a format tag (MXF) or a stream's (a MOV's tmcd). */
    juce::StringArray timecodesOf (const juce::File& file)
    {
        const auto run = runTool ({ "ffprobe", "-v", "error", "-show_entries", "format_tags=timecode:stream_tags=timecode",
                                    "-of", "default=noprint_wrappers=1:nokey=1", file.getFullPathName() });
        auto lines = juce::StringArray::fromLines (run.output.trim());
        lines.removeEmptyStrings();
        // Duplicates are removed, so a timecode present both as a format tag and as a stream tag
        // counts once.
        lines.removeDuplicates (false);
        return lines;
    }

    struct MediaCase
    {
        const char* name;
        juce::StringArray encoding;     // ffmpeg's output options
        MediaRemux::Container container;
        FrameRate pictureRate;
        Timecode label;
    };

    TEST (MediaRemux, WritesTheTimecodeAndCopiesEveryPacket)
    {
        // The MOV source already carries 10:00:00:00, which must be replaced. The MXF source maps
        // the sine twice, as two mono tracks.
        const MediaCase cases[] = {
            { "MOV 25, PCM, a timecode to replace",
              { "-r", "25", "-c:v", "mpeg4", "-c:a", "pcm_s24le", "-timecode", "10:00:00:00", "-f", "mov" },
              MediaRemux::Container::mov, FrameRate::fps25(), { 1, 0, 0, 12 } },
            { "MP4 23.976, AAC",
              { "-r", "24000/1001", "-c:v", "mpeg4", "-c:a", "aac", "-f", "mp4" },
              MediaRemux::Container::mp4, FrameRate::fps23976(), { 0, 59, 59, 23 } },
            { "MXF 29.97, two mono tracks",
              { "-r", "30000/1001", "-c:v", "mpeg2video", "-c:a", "pcm_s24le", "-map", "0:v", "-map", "1:a", "-map", "1:a",
                "-ac", "1", "-f", "mxf" },
              MediaRemux::Container::mxf, FrameRate::fps2997Nd(), { 0, 10, 0, 0 } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const TempFolder temp;
            const auto source = temp.file ("camera"), target = temp.file ("stamped");

            // Two seconds of test picture and a 997 Hz tone, followed by each case's encoding
            // options.
            juce::StringArray command { "ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=96x64:rate=25:duration=2",
                                        "-f", "lavfi", "-i", "sine=frequency=997:sample_rate=48000:duration=2" };
            command.addArray (c.encoding);
            command.add (source.getFullPathName());
            const auto made = runTool (command);
            ASSERT_EQ (made.exitCode, 0) << made.output;

            // inspect must recognise the container and picture rate before stamping.
            const auto facts = MediaRemux::inspect (source);
            ASSERT_EQ (facts.fault, "");
            EXPECT_TRUE (facts.container == c.container);
            EXPECT_TRUE (facts.pictureRate == c.pictureRate);

            const bool drop = c.container == MediaRemux::Container::mxf;    // the 29.97 case is written drop-frame
            // writeStamped writes into a descriptor the test opens, truncating any earlier file;
            // the descriptor is closed before the result is checked.
            const int descriptor = ::open (target.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE (descriptor, 0);
            const std::atomic<bool> stop { false };
            const auto result = MediaRemux::writeStamped (source, facts, c.label, drop, descriptor, stop);
            ::close (descriptor);
            ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

            // ffprobe must find exactly one distinct timecode, the new label.
            EXPECT_EQ (timecodesOf (target), juce::StringArray (c.label.toString (drop)));
            EXPECT_EQ (MediaRemux::inspect (target).timecode, c.label.toString (drop));
            EXPECT_EQ (packetHashes (target), packetHashes (source));
            // Guards against both hash outputs being empty or errors, which would compare equal.
            EXPECT_TRUE (packetHashes (source).contains ("SHA256")) << packetHashes (source);
        }
    }
}
