#include <gtest/gtest.h>

#include <numeric>

#include "helpers/EngineHarness.h"
#include "helpers/LtcDecoding.h"
#include "timecode/SignalLevel.h"
#include "helpers/WavFileReading.h"

#include <ltc.h>

namespace
{
    std::string bitsOf (const LtcFrameWord& word)
    {
        LtcFrameWord::Bits bits {};
        word.toBits (bits);
        std::string text;

        for (size_t i = 0; i < bits.size(); ++i)
        {
            if (i > 0 && i % 8 == 0)
                text += ' ';

            text += bits[i] ? '1' : '0';
        }

        return text;
    }

    /** The same label encoded by libltc, which lays the word out bit by bit in memory. */
    std::string bitsOfLibltcFrame (const Timecode& label, bool dropFrame)
    {
        LTCFrame frame;
        ltc_frame_reset (&frame);
        frame.dfbit = dropFrame ? 1 : 0;

        SMPTETimecode time {};
        time.hours = (unsigned char) label.hours;
        time.mins = (unsigned char) label.minutes;
        time.secs = (unsigned char) label.seconds;
        time.frame = (unsigned char) label.frames;
        ltc_time_to_frame (&frame, &time, LTC_TV_625_50, LTC_NO_PARITY);

        const auto* bytes = reinterpret_cast<const unsigned char*> (&frame);
        std::string text;

        for (int i = 0; i < 80; ++i)
        {
            if (i > 0 && i % 8 == 0)
                text += ' ';

            text += (bytes[i / 8] >> (i % 8)) & 1 ? '1' : '0';
        }

        return text;
    }

    /** A job under the chunked rule, which these tests are about; exact timing is the default. */
    JobSettings chunkedJobOf (const FrameRate& rate, int sampleRate, int startFrame, int durationFrames, int bitDepth = 16)
    {
        auto job = jobOf (rate, sampleRate, startFrame, durationFrames, bitDepth);
        job.timing = JobSettings::Timing::chunked;
        return job;
    }

    /** Frame lengths of a whole job on a fresh engine. */
    std::vector<int> frameLengthsOfJob (const FrameRate& rate, int sampleRate, int startFrame, int durationFrames,
                                        JobSettings::Timing timing = JobSettings::Timing::chunked)
    {
        auto settings = jobOf (rate, sampleRate, startFrame, durationFrames);
        settings.timing = timing;
        LtcEngine engine;
        return captureJob (engine, settings, false).frameLengths;
    }

    std::vector<int> firstOf (const std::vector<int>& values, size_t count)
    {
        return { values.begin(), values.begin() + (std::ptrdiff_t) std::min (count, values.size()) };
    }

    /** Lengths of the runs of equal samples. */
    std::vector<int> runLengths (const int* samples, size_t count)
    {
        std::vector<int> runs;

        for (size_t i = 0; i < count; ++i)
        {
            if (i == 0 || samples[i] != samples[i - 1])
                runs.push_back (0);

            ++runs.back();
        }

        return runs;
    }

    /** The waveform written the slow, literal way: biphase-mark cells from the frame word,
        then sample i of a frame takes cell trunc (i * 160 / length), at 0.8 as a float.
    */
    class ReferenceRenderer
    {
    public:
        void render (const Timecode& label, bool dropFrame, int frameSamples, juce::AudioFormatWriter& target)
        {
            LtcFrameWord::Bits bits {};
            LtcFrameWord::forLabel (label, dropFrame).toBits (bits);
            int cells[160];

            for (size_t k = 0; k < 80; ++k)
            {
                const int first = -level;
                cells[2 * k] = first;
                cells[2 * k + 1] = bits[k] == 1 ? -first : first;
                level = cells[2 * k + 1];
            }

            juce::AudioBuffer<float> buffer (1, frameSamples);
            const double cellStep = 160.0 / frameSamples;

            for (int i = 0; i < frameSamples; ++i)
                buffer.setSample (0, i, (float) (cells[(int) ((double) i * cellStep)] * 0.8));

            target.writeFromAudioSampleBuffer (buffer, 0, frameSamples);
        }

    private:
        int level = -1;
    };
}

//==============================================================================
TEST (LtcFrameWord, MatchesWorkedExamples)
{
    EXPECT_EQ (bitsOf (LtcFrameWord::forLabel ({ 1, 23, 45, 17 }, false)),
               "11100000 10000000 10100000 00100000 11000000 01000000 10000000 00000000 00111111 11111101");
    EXPECT_EQ (bitsOf (LtcFrameWord::forLabel ({ 0, 10, 0, 0 }, true)),
               "00000000 00100000 00000000 00000000 00000000 10000000 00000000 00000000 00111111 11111101");
}

TEST (LtcFrameWord, AgreesWithLibltcsEncoderBitForBit)
{
    // Labels across a day at 30 frames, with and without the drop-frame flag. Labels that
    // drop-frame counting skips are never encoded (libltc would move them on to frame 2).
    for (int n = 0; n < 24 * 3600 * 30; n += 997)
    {
        const auto label = TimecodeMath::frameIndexToLabel (n, 30);
        const bool dropFrame = n % 2 == 0;

        if (TimecodeMath::isDroppedLabel (label, dropFrame))
            continue;
        ASSERT_EQ (bitsOf (LtcFrameWord::forLabel (label, dropFrame)), bitsOfLibltcFrame (label, dropFrame))
            << label.toString();
    }
}

//==============================================================================
TEST (LtcSamplesPerFrame, FollowBulkAndLastTickRules)
{
    // A job of more than 1000 labels starts with a bulk tick; one of 1000 or fewer is a
    // single last tick, whose lengths follow each label's frame number.
    struct Case { FrameRate rate; int sampleRate; int durationFrames; std::vector<int> lengths; };
    const Case cases[] = {
        { FrameRate::fps2997Df(), 48000, 1001, { 1602, 1601, 1602, 1601, 1602, 1601, 1602, 1602, 1601, 1602 } },
        { FrameRate::fps2997Nd(), 48000, 10,   { 1601, 1602, 1601, 1602, 1601, 1602, 1602, 1601, 1602, 1601 } },
        { FrameRate::fps24(), 44100, 1001,     { 1838, 1837, 1838, 1837, 1838, 1837 } },
        { FrameRate::fps24(), 44100, 6,        { 1837, 1838, 1837, 1838, 1837, 1838 } },
        { FrameRate::fps25(), 48000, 1001,     { 1920, 1920, 1920, 1920 } },
        { FrameRate::fps25(), 48000, 4,        { 1920, 1920, 1920, 1920 } },
        { FrameRate::fps23976(), 48000, 1001,  { 2002, 2001, 2002, 2002, 2002 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (firstOf (frameLengthsOfJob (c.rate, c.sampleRate, 0, c.durationFrames), c.lengths.size()), c.lengths)
            << c.rate.getShortName() << " at " << c.sampleRate << ", " << c.durationFrames << " labels";
}

TEST (LtcSamplesPerFrame, EveryJobStartsTheChunkedDistributionAfresh)
{
    // 48000 Hz at 23.976: the quotient is 2001.9999999999998, so whole = 2001.
    const auto fresh = frameLengthsOfJob (FrameRate::fps23976(), 48000, 0, 1001);
    ASSERT_EQ (fresh.size(), 1001u);
    EXPECT_EQ (std::accumulate (fresh.begin(), fresh.begin() + 1000, 0), 2001999);

    // Two jobs of 1000 bulk frames and one last frame each: the second job's frames are
    // the first's, not a continuation of its distribution.
    LtcEngine engine;
    const auto settings = chunkedJobOf (FrameRate::fps2997Nd(), 44100, 0, 1001);
    const auto first = captureJob (engine, settings, false).frameLengths;
    const auto second = captureJob (engine, settings, false).frameLengths;

    ASSERT_EQ (first.size(), 1001u);
    EXPECT_EQ (second, first);
}

TEST (LtcSamplesPerFrame, BulkTotalsNeverDriftFromTheRealRate)
{
    for (const auto& rate : { FrameRate::fps2997Nd(), FrameRate::fps23976(), FrameRate::fps24() })
    {
        for (int sampleRate : { 44100, 48000, 96000, 22050, 999999 })
        {
            const auto lengths = firstOf (frameLengthsOfJob (rate, sampleRate, 0, 3001), 3000);
            const double total = std::accumulate (lengths.begin(), lengths.end(), 0.0);
            EXPECT_NEAR (total, 3000.0 * sampleRate / rate.getEffectiveRate(), 1.0)
                << rate.getShortName() << " at " << sampleRate;
        }
    }
}

//==============================================================================
TEST (LtcWaveform, FirstFrameOfAFreshEngineHasTheExpectedRuns)
{
    LtcEngine engine;
    const auto capture = captureJob (engine, jobOf (FrameRate::fps25(), 48000, 0, 2));
    ASSERT_EQ (capture.frameLengths, (std::vector<int> { 1920, 1920 }));

    // Bits 0-65 are zeros (one level per bit), 66-77 ones (a change in the middle),
    // then 0 and 1 of the sync word.
    std::vector<int> expectedRuns (66, 24);
    expectedRuns.insert (expectedRuns.end(), 24, 12);
    expectedRuns.insert (expectedRuns.end(), { 24, 12, 12 });
    EXPECT_EQ (runLengths (capture.samples.data(), 1920), expectedRuns);

    EXPECT_EQ (capture.samples.front(), SignalLevel::appLevelAsWriterInt (1));
    EXPECT_EQ (capture.samples[1919], SignalLevel::appLevelAsWriterInt (1));
    EXPECT_EQ (capture.samples[1920], SignalLevel::appLevelAsWriterInt (-1)) << "the next frame starts at -0.8";
}

TEST (LtcWaveform, CellsSpreadOverTheFrameLikeTheSampleRule)
{
    // 2000 samples per frame at 24 fps and 48000 Hz: cells alternate 13 and 12 samples,
    // starting with 13. A zero bit is one run of two cells (25 samples), a one bit two runs.
    LtcEngine engine;
    const auto capture = captureJob (engine, jobOf (FrameRate::fps24(), 48000, 0, 1));
    ASSERT_EQ (capture.frameLengths, std::vector<int> { 2000 });

    std::vector<int> expectedRuns (66, 25);

    for (int cell = 0; cell < 24; ++cell)
        expectedRuns.push_back (cell % 2 == 0 ? 13 : 12);

    expectedRuns.insert (expectedRuns.end(), { 25, 13, 12 });
    EXPECT_EQ (runLengths (capture.samples.data(), capture.samples.size()), expectedRuns);
}

TEST (LtcWaveform, LevelAlternatesAcrossEveryFrameBoundary)
{
    // A two-tick job: the level changes at every boundary, between frames and between ticks.
    LtcEngine engine;
    const auto capture = captureJob (engine, jobOf (FrameRate::fps2997Df(), 44100, 0, 1500));

    ASSERT_GT (capture.frameLengths.size(), 1400u);
    size_t boundary = 0;

    for (size_t frame = 0; frame + 1 < capture.frameLengths.size(); ++frame)
    {
        boundary += (size_t) capture.frameLengths[frame];
        ASSERT_NE (capture.samples[boundary - 1] > 0, capture.samples[boundary] > 0) << "boundary after frame " << frame;
    }
}

TEST (LtcWaveform, FastPathWritesTheSameBytesAsThePerSampleRule)
{
    // Frame lengths from 333 to 41708 samples, every bit depth, short jobs from random labels.
    juce::Random random (1234);
    const int sampleRates[] = { 10001, 10007, 22050, 32000, 44100, 48000, 88200, 96000, 192000, 555557, 999999 };

    for (int bitDepth : { 8, 16, 24 })
    {
        for (int sampleRate : sampleRates)
        {
            for (const auto& rate : { FrameRate::fps23976(), FrameRate::fps25(), FrameRate::fps2997Df() })
            {
                const int startFrame = random.nextInt (24 * 3600 * rate.baseRate - 10);
                const auto settings = chunkedJobOf (rate, sampleRate, startFrame, 6, bitDepth);

                LtcEngine engine;
                juce::MemoryBlock fast, reference;
                ASSERT_TRUE (engine.startJob (makeMemoryWavWriter (fast, sampleRate, bitDepth), settings).wasOk());
                runJobToEnd (engine);

                const auto lengths = frameLengthsOfJob (rate, sampleRate, startFrame, 6, settings.timing);
                const auto labels = expectedLabels (rate, startFrame, 6);
                ASSERT_EQ (lengths.size(), labels.size());

                ReferenceRenderer renderer;
                auto referenceWriter = makeMemoryWavWriter (reference, sampleRate, bitDepth);

                for (size_t frame = 0; frame < labels.size(); ++frame)
                    renderer.render (labels[frame], rate.isDropFrame(), lengths[frame], *referenceWriter);

                referenceWriter.reset();
                ASSERT_EQ (fast, reference) << bitDepth << "-bit " << sampleRate << " Hz " << rate.getShortName();
            }
        }
    }
}

//==============================================================================
TEST (LtcWaveform, IndependentDecoderReadsBackEveryLabelAtEveryRate)
{
    for (int sampleRate : { 44100, 48000, 96000, 22050 })
    {
        for (const auto& rate : FrameRate::all())
        {
            SCOPED_TRACE (rate.getShortName() + " at " + juce::String (sampleRate));
            const int startFrame = TimecodeMath::labelToFrameIndex ({ 9, 59, 50, 0 }, rate.baseRate);
            const int durationFrames = 1234; // a bulk tick and a last tick, across a minute and an hour

            juce::MemoryBlock wav;
            LtcEngine engine;
            ASSERT_TRUE (engine.startJob (makeMemoryWavWriter (wav, sampleRate, 16),
                                          jobOf (rate, sampleRate, startFrame, durationFrames)).wasOk());
            runJobToEnd (engine);

            const auto decoded = decodeLtc (readWavSamples (wav), sampleRate / rate.getEffectiveRate());
            EXPECT_EQ (describeMismatch (decoded, expectedLabels (rate, startFrame, durationFrames), rate.isDropFrame()), "");
        }
    }
}
