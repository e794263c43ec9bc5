/*
 * Reads LTC out of media files end to end. A 25 fps libltc LTC track is written beside pink noise
 * into a float stereo WAV. ffmpeg or sox then rewraps that file in other containers and codecs.
 * readLtc opens each result, reads one channel through LtcReading and feeds every decoded frame
 * into LtcAnalysis. The checks cover where the code was found, its first and last labels, the
 * frame count and discontinuities, container facts, the timecode of the first sample, and damaged
 * files that must give a reason or show a short read.
 */
#include <gtest/gtest.h>

#include "decode/LtcAnalysis.h"
#include "decode/LtcReading.h"
#include "helpers/LtcEncoding.h"
#include "helpers/TempFolder.h"

#include <cstring>
#include <functional>
#include <random>

namespace
{
    constexpr double mediaRate = 48000.0;
    constexpr int numLabels = 250;      // 10 s at 25 fps
    const Timecode firstLabel { 1, 0, 0, 0 };
    // The last of 250 labels from 01:00:00:00 at 25 fps: 249 frames later is 9 seconds and 24
    // frames.
    const Timecode lastLabel { 1, 0, 9, 24 };

    /** Noise with equal energy in every octave (Voss's sum of random rows), about -20 dBFS. */
    std::vector<float> pinkNoise (size_t count)
    {
        // A fixed seed makes the noise, and so every derived file, the same on each run.
        std::mt19937 random (7);
        std::uniform_real_distribution<float> value (-1.0f, 1.0f);
        // Row r is redrawn only every 2^r samples, so the slower rows hold the lower octaves.
        std::array<float, 12> rows {};
        std::vector<float> samples (count);

        for (size_t i = 0; i < count; ++i)
        {
            // The mask test holds when i is a multiple of 2^row: row 0 has mask 0 and changes
            // every sample, while row 3 changes at i = 0, 8, 16 and so on.
            for (size_t row = 0; row < rows.size(); ++row)
                if ((i & ((size_t (1) << row) - 1)) == 0)
                    rows[row] = value (random);

            float sum = 0.0f;

            for (auto r : rows)
                sum += r;

            // The mean of twelve values in [-1, 1] stays in [-1, 1], so after the 0.1 scale no
            // sample exceeds 0.1 in magnitude.
            samples[i] = 0.1f * sum / (float) rows.size();
        }

        return samples;
    }

    /** A camera's stereo pair as float WAV: noise on channel 1, libltc's LTC on channel 2. */
    juce::File writeCameraPair (const TempFolder& folder)
    {
        const auto rate = FrameRate::fps25();
        // The noise is sized from the LTC, so both channels are the same length.
        const auto ltc = encodeWithLibltc (labelsFrom (firstLabel, rate, numLabels), rate, mediaRate);
        const auto file = folder.file ("pair.wav");
        // Noise is written first and LTC second, which is why most cases expect the code on
        // channel 2; 32 is the bit depth of the float WAV.
        writeWavFile (file, { pinkNoise (ltc.size()), ltc }, mediaRate, 32);
        return file;
    }

    struct Reading
    {
        // Set only when openMedia refuses the file; the other fields then keep their defaults.
        juce::String whyNot;
        MediaFacts facts;
        LtcReading::Outcome outcome;
        LtcSummary summary;
    };

    Reading readLtc (const juce::File& file, int channel = 0)
    {
        Reading reading;
        auto source = openMedia (file, reading.whyNot);

        // A refused file returns with only whyNot filled in, so callers check whyNot before
        // trusting facts or summary.
        if (source == nullptr)
            return reading;

        reading.facts = source->getFacts();
        // The analysis needs the file's sample rate, so the facts must be read before reading
        // starts.
        LtcAnalysis analysis (reading.facts.sampleRate);
        // Each frame is added as the reader decodes it; finish then condenses the frames into
        // first and last labels, a count and a discontinuity count.
        reading.outcome = LtcReading::read (*source, channel, [&analysis] (const DecodedLtcFrame& frame) { analysis.add (frame); });
        reading.summary = analysis.finish();
        return reading;
    }

    juce::StringArray ffmpeg (const juce::StringArray& arguments)
    {
        // -nostdin keeps ffmpeg from waiting on the terminal, -loglevel error silences progress
        // output, and -y overwrites an existing output.
        juce::StringArray command { "ffmpeg", "-nostdin", "-loglevel", "error", "-y" };
        command.addArray (arguments);
        return command;
    }

    /** A header field changed in place: `bytes` at `offset`. */
    void patch (const juce::File& file, juce::int64 offset, const std::vector<uint8_t>& bytes)
    {
        // juce::FileOutputStream opens an existing file positioned at its end, so the setPosition
        // below moves the write back into the header.
        juce::FileOutputStream out (file);
        // An ASSERT in a void helper returns only from the helper, not from the calling test.
        ASSERT_TRUE (out.openedOk());
        out.setPosition (offset);
        out.write (bytes.data(), bytes.size());
    }

    void truncate (const juce::File& file, juce::int64 size)
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out.setPosition (size);
        // Everything after the chosen position is dropped, which cuts off the file's tail.
        out.truncate();
    }

    // Splits value into its low `bytes` bytes, least significant first, as RIFF fields are stored;
    // for example, 65535 in 2 bytes gives FF FF.
    std::vector<uint8_t> littleEndian (uint64_t value, int bytes)
    {
        std::vector<uint8_t> result;

        for (int i = 0; i < bytes; ++i)
            result.push_back ((uint8_t) (value >> (8 * i)));

        return result;
    }

    /** Where a chunk's body starts in a RIFF file. */
    juce::int64 chunkBody (const juce::File& file, const char* id)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        const auto* data = static_cast<const char*> (bytes.getData());

        // Starting at 12 skips the RIFF header (id, size, form type); each chunk then has a 4-byte
        // id and a 4-byte little-endian body size.
        for (size_t offset = 12; offset + 8 <= bytes.getSize();)
        {
            if (std::memcmp (data + offset, id, 4) == 0)
                return (juce::int64) offset + 8;

            offset += 8 + (size_t) juce::ByteOrder::littleEndianInt (data + offset + 4);
            // Chunk bodies are padded to an even length: a 17-byte body whose header is at 12
            // moves the offset to 12 + 8 + 17 = 37, then on to 38.
            offset += offset & 1;
        }

        // -1 when no chunk carries the id.
        return -1;
    }
}

//==============================================================================
TEST (MediaReading, FindsTheLtcInEveryContainer)
{
    TempFolder folder;
    const auto pair = writeCameraPair (folder);
    const auto in = pair.getFullPathName();
    // A tiny generated picture, for the MXF that carries a video stream.
    const juce::String video ("color=size=64x64:rate=25");
    // Splits input 1's stereo audio into two mono outputs, so the MXF holds the noise and the LTC
    // as separate streams.
    const juce::String split ("[1:a]channelsplit=channel_layout=stereo[l][r]");

    struct Case
    {
        const char* name;
        juce::StringArray command;
        // The stream and channel the reader must report. In the MXF the LTC is stream 2 (after the
        // video and the noise), channel 1; in every other case it is channel 2 of stream 0.
        MediaChannel where;
        bool lossy;
    };

    const std::vector<Case> cases {
        { "camera.mov", ffmpeg ({ "-i", in, "-c:a", "pcm_s24le", folder.file ("camera.mov").getFullPathName() }), { 0, 2 }, false },
        { "camera.mp4", ffmpeg ({ "-i", in, "-c:a", "aac", "-b:a", "256k", folder.file ("camera.mp4").getFullPathName() }), { 0, 2 }, true },
        { "camera.mxf", ffmpeg ({ "-f", "lavfi", "-i", video, "-i", in, "-filter_complex", split, "-map", "0:v", "-map", "[l]", "-map", "[r]",
                                  "-shortest", "-c:v", "mpeg2video", "-c:a", "pcm_s24le", folder.file ("camera.mxf").getFullPathName() }),
          { 2, 1 }, false },
        { "camera.mkv", ffmpeg ({ "-i", in, "-c:a", "pcm_s24le", folder.file ("camera.mkv").getFullPathName() }), { 0, 2 }, false },
        { "camera.w64", ffmpeg ({ "-i", in, "-c:a", "pcm_s24le", folder.file ("camera.w64").getFullPathName() }), { 0, 2 }, false },
        { "camera.flac", ffmpeg ({ "-i", in, "-c:a", "flac", "-sample_fmt", "s32", folder.file ("camera.flac").getFullPathName() }), { 0, 2 }, false },
        { "camera.mp3", ffmpeg ({ "-i", in, "-c:a", "libmp3lame", "-b:a", "320k", folder.file ("camera.mp3").getFullPathName() }), { 0, 2 }, true },
        { "camera.ogg", ffmpeg ({ "-i", in, "-c:a", "libvorbis", "-q:a", "8", folder.file ("camera.ogg").getFullPathName() }), { 0, 2 }, true },
        { "camera.aifc", { "sox", in, "-e", "floating-point", "-b", "32", folder.file ("camera.aifc").getFullPathName() }, { 0, 2 }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The external tool converts the pair into c.name before it is read.
        runTool (c.command);
        const auto reading = readLtc (folder.file (c.name));
        ASSERT_TRUE (reading.whyNot.isEmpty()) << reading.whyNot;
        // Every conversion keeps 48000 Hz, so the reported rate must match exactly.
        EXPECT_EQ (reading.facts.sampleRate, mediaRate);
        EXPECT_EQ (reading.outcome.where.stream, c.where.stream);
        EXPECT_EQ (reading.outcome.where.channel, c.where.channel);
        EXPECT_TRUE (reading.outcome.readError.isEmpty()) << reading.outcome.readError;
        EXPECT_EQ (reading.summary.first.label, firstLabel) << reading.summary.first.label.toString();
        EXPECT_EQ (reading.summary.last.label, lastLabel) << reading.summary.last.label.toString();
        // Lossy codecs included, every case must give all 250 frames, in order and with no gaps.
        EXPECT_EQ (reading.summary.frames, numLabels);
        EXPECT_EQ (reading.summary.discontinuityCount, 0);
    }
}

TEST (MediaReading, ChoosesTheReaderByContentNotByName)
{
    TempFolder folder;
    const auto pair = writeCameraPair (folder);
    // Each name misleads about the content: an RF64 WAV named .bin, an AIFC file with no
    // extension, and a MOV named .wav.
    runTool (ffmpeg ({ "-i", pair.getFullPathName(), "-c:a", "pcm_s24le", "-rf64", "always", "-f", "wav",
                       folder.file ("rf64.bin").getFullPathName() }));
    runTool ({ "sox", pair.getFullPathName(), "-e", "floating-point", "-b", "32", "-t", "aifc", folder.file ("aifc").getFullPathName() });
    runTool (ffmpeg ({ "-i", pair.getFullPathName(), "-c:a", "pcm_s24le", "-f", "mov", folder.file ("mov.wav").getFullPathName() }));

    for (const auto* name : { "rf64.bin", "aifc", "mov.wav" })
    {
        SCOPED_TRACE (name);
        const auto reading = readLtc (folder.file (name));
        ASSERT_TRUE (reading.whyNot.isEmpty()) << reading.whyNot;
        EXPECT_EQ (reading.summary.frames, numLabels);
        // The LTC must still be found on channel 2 after each conversion.
        EXPECT_EQ (reading.outcome.where.channel, 2);
    }
}

TEST (MediaReading, ReadsContainerTimecodeAndVideoRate)
{
    TempFolder folder;
    const auto pair = writeCameraPair (folder);
    const auto mov = folder.file ("camera.mov");
    // The video runs at 24000/1001 fps, unlike the 25 fps LTC, so the video rate can only come
    // from the container; -timecode stores a start timecode equal to the first LTC label.
    runTool (ffmpeg ({ "-f", "lavfi", "-i", "color=size=64x64:rate=24000/1001", "-i", pair.getFullPathName(), "-map", "0:v", "-map", "1:a",
                       "-shortest", "-c:v", "mpeg4", "-c:a", "pcm_s24le", "-timecode", "01:00:00:00", mov.getFullPathName() }));

    juce::String whyNot;
    auto source = openMedia (mov, whyNot);
    ASSERT_NE (source, nullptr) << whyNot;
    const auto& facts = source->getFacts();
    ASSERT_TRUE (facts.containerTimecode.has_value());
    EXPECT_EQ (facts.containerTimecode->label, firstLabel);
    ASSERT_TRUE (facts.videoFrameRate.has_value());
    EXPECT_NEAR (*facts.videoFrameRate, 24000.0 / 1001.0, 1.0e-6);
}

TEST (MediaReading, KeepsTheBextTimeReferenceUnsigned)
{
    TempFolder folder;
    const auto file = folder.file ("late.wav");
    // 2^63 + 5 does not fit a signed 64-bit value; it goes through the writer as juce::int64 and
    // must come back as the same unsigned number.
    const uint64_t reference = (uint64_t (1) << 63) + 5;
    writeWavFile (file, { std::vector<float> (4800, 0.0f) }, mediaRate, 16, (juce::int64) reference);

    juce::String whyNot;
    auto source = openMedia (file, whyNot);
    ASSERT_NE (source, nullptr) << whyNot;
    ASSERT_TRUE (source->getFacts().timeReference.has_value());
    EXPECT_EQ (*source->getFacts().timeReference, reference);
}

TEST (MediaReading, FirstSampleTimecodeCountsBackFromTheFirstWholeFrame)
{
    const auto rate = FrameRate::fps25();
    const auto ltc = encodeWithLibltc (labelsFrom (firstLabel, rate, 50), rate, mediaRate);

    struct Case
    {
        size_t cut;                 // samples removed from the start
        Timecode label;
        juce::int64 firstFrameSample;
    };

    // 1920 samples a frame: a cut inside a frame leaves that frame's label at sample 0.
    const Case cases[] { { 0, firstLabel, 0 }, { 1920, { 1, 0, 0, 1 }, 0 }, { 500, firstLabel, 1420 }, { 2420, { 1, 0, 0, 1 }, 1420 } };

    // With 500 samples cut, the first whole frame starts at 1920 - 500 = 1420 and carries
    // 01:00:00:01; counting back one frame gives 01:00:00:00 at sample 0. A 2420-sample cut drops
    // one more frame, so each label is one later.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.cut);
        TempFolder folder;
        const auto file = folder.file ("cut.wav");
        writeWavFile (file, { std::vector<float> (ltc.begin() + (std::ptrdiff_t) c.cut, ltc.end()) }, mediaRate, 32);
        const auto reading = readLtc (file);
        const auto first = LtcAnalysis::firstSampleTimecode (reading.summary, mediaRate);
        ASSERT_TRUE (first.has_value());
        EXPECT_EQ (first->label, c.label) << first->label.toString();
        // The frame start may differ from the whole-frame arithmetic by up to 2 samples.
        EXPECT_NEAR ((double) first->firstFrameSample, (double) c.firstFrameSample, 2.0);
    }
}

TEST (MediaReading, DamagedContainersGiveAReasonAndNoCrash)
{
    TempFolder folder;
    const auto pair = writeCameraPair (folder);
    const auto in = pair.getFullPathName();

    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> make;
        const char* reason;     // in the reason for refusing the file, or in the read error
    };

    // Returns a maker that copies the good pair and overwrites bytes inside its fmt chunk body:
    // offset 2 is the channel count and offset 4 the sample rate in the WAVE fmt layout. The bytes
    // are captured by value, so each maker keeps its own copy.
    const auto wavWith = [&pair] (juce::int64 offsetInFmt, std::vector<uint8_t> bytes)
    {
        return [&pair, offsetInFmt, bytes] (const juce::File& file)
        {
            pair.copyFileTo (file);
            patch (file, chunkBody (file, "fmt ") + offsetInFmt, bytes);
        };
    };

    const std::vector<Case> cases {
        { "truncated-moov.mp4", [&] (const juce::File& file)
          {
              runTool (ffmpeg ({ "-i", in, "-c:a", "aac", file.getFullPathName() }));
              // Removing the last 200 bytes damages the end of the AAC file.
              truncate (file, file.getSize() - 200);
          }, "" },
        { "empty-stream.mkv", [&] (const juce::File& file)
          {
              // -t 0 gives an audio stream with no samples.
              runTool (ffmpeg ({ "-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", "0", "-c:a", "pcm_s16le", file.getFullPathName() }));
          }, "" },
        { "cut.mxf", [&] (const juce::File& file)
          {
              runTool (ffmpeg ({ "-f", "lavfi", "-i", "color=size=64x64:rate=25", "-i", in, "-map", "0:v", "-map", "1:a", "-shortest",
                                 "-c:v", "mpeg2video", "-c:a", "pcm_s24le", file.getFullPathName() }));
              // Only the first half of the MXF is kept.
              truncate (file, file.getSize() / 2);
          }, "" },
        { "rate-0.wav", wavWith (4, littleEndian (0, 4)), "sample rate of 0 Hz" },
        { "rate-4ghz.wav", wavWith (4, littleEndian (4000000000u, 4)), "sample rate of 4000000000 Hz" },
        { "channels-0.wav", wavWith (2, littleEndian (0, 2)), "0 channels" },
        { "channels-65535.wav", wavWith (2, littleEndian (65535, 2)), "65535 channels" },
        { "random.bin", [] (const juce::File& file)
          {
              juce::MemoryBlock bytes (65536);
              juce::Random (3).fillBitsRandomly (bytes.getData(), bytes.getSize());
              // 64 KiB of seeded random bytes, which must be refused as not a recording.
              file.replaceWithData (bytes.getData(), bytes.getSize());
          }, "not a recording" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.file (c.name);
        c.make (file);
        const auto reading = readLtc (file);
        // Opening and reading errors are joined, so either one counts as giving a reason.
        const auto said = reading.whyNot + reading.outcome.readError;

        // Cases with an empty reason are checked only by the final expectation.
        if (juce::String (c.reason).isNotEmpty())
        {
            EXPECT_TRUE (reading.whyNot.contains (c.reason)) << reading.whyNot;
        }

        // Damage may leave some whole frames; it may not pass as a whole file.
        EXPECT_TRUE (said.isNotEmpty() || reading.summary.frames < numLabels) << reading.summary.frames;
    }
}
