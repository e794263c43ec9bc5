#include <gtest/gtest.h>

#include <numeric>

#include "helpers/EngineHarness.h"
#include "helpers/LtcDecoding.h"

namespace
{
    std::string bitsOf (const LtcEngine& engine)
    {
        std::string text;

        for (int i = 0; i < 80; ++i)
        {
            if (i > 0 && i % 8 == 0)
                text += ' ';

            text += engine.ltcBits[i] ? '1' : '0';
        }

        return text;
    }

    /** Frame lengths a fresh engine gives to `count` frames of one kind of tick. */
    std::vector<int> frameLengths (LtcEngine::TickKind kind, const FrameRateChoice& rate, int sampleRate, int count)
    {
        LtcEngine engine;
        engine.trueFrameRate = rate.trueFrameRate();
        std::vector<int> lengths;

        for (int ff = 0; ff < count; ++ff)
            lengths.push_back (engine.computeFrameSamples (kind, sampleRate, ff % rate.fps));

        return lengths;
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

    void renderOneFrame (LtcEngine& engine, Capture& capture, const FrameRateChoice& rate,
                         int sampleRate, const Timecode& label)
    {
        CapturingWriter writer (capture, sampleRate);
        engine.trueFrameRate = rate.trueFrameRate();
        engine.currentTimecode = label;
        engine.encodeLtcFrame (label, rate.dropFrame);
        ASSERT_TRUE (engine.renderLtcFrame (LtcEngine::TickKind::bulk, sampleRate, writer));
    }
}

//==============================================================================
TEST (LtcFrameWord, MatchesWorkedExamples)
{
    LtcEngine engine;

    engine.encodeLtcFrame ({ 1, 23, 45, 17 }, false);
    EXPECT_EQ (bitsOf (engine), "11100000 10000000 10100000 00100000 11000000 01000000 10000000 00000000 00111111 11111101");

    engine.encodeLtcFrame ({ 0, 10, 0, 0 }, true);
    EXPECT_EQ (bitsOf (engine), "00000000 00100000 00000000 00000000 00000000 10000000 00000000 00000000 00111111 11111101");

    // The previous word's fields are all overwritten: nothing of 01:23:45:17 is left.
    engine.encodeLtcFrame ({ 0, 0, 0, 0 }, false);
    EXPECT_EQ (bitsOf (engine), "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00111111 11111101");
}

TEST (LtcFrameWord, EveryLabelRoundTripsThroughBcdWithUserBitsAndFlagsZero)
{
    LtcEngine engine;
    const int alwaysZero[] = { 4, 5, 6, 7, 11, 12, 13, 14, 15, 20, 21, 22, 23, 27, 28, 29, 30, 31,
                               36, 37, 38, 39, 43, 44, 45, 46, 47, 52, 53, 54, 55, 58, 59, 60, 61, 62, 63 };
    auto field = [&engine] (int first, int count)
    {
        int value = 0;

        for (int i = 0; i < count; ++i)
            value |= engine.ltcBits[first + i] << i;

        return value;
    };

    for (int n = 0; n < 24 * 3600 * 30; n += 997)
    {
        const auto label = TimecodeMath::frameIndexToLabel (n, 30);
        engine.encodeLtcFrame (label, n % 2 == 0);

        ASSERT_EQ (field (0, 4) + 10 * field (8, 2), label.frames);
        ASSERT_EQ (field (16, 4) + 10 * field (24, 3), label.seconds);
        ASSERT_EQ (field (32, 4) + 10 * field (40, 3), label.minutes);
        ASSERT_EQ (field (48, 4) + 10 * field (56, 2), label.hours);
        ASSERT_EQ (engine.ltcBits[10], n % 2 == 0 ? 1 : 0);
        ASSERT_EQ (field (64, 16), 0xbffc); // 0,0, twelve 1s, 0,1 read least significant first

        for (int bit : alwaysZero)
            ASSERT_EQ (engine.ltcBits[bit], 0) << "bit " << bit;
    }
}

//==============================================================================
TEST (LtcSamplesPerFrame, FollowBulkAndLastTickRules)
{
    struct Case { FrameRateChoice rate; int sampleRate; LtcEngine::TickKind kind; std::vector<int> lengths; };
    using K = LtcEngine::TickKind;
    const Case cases[] = {
        { FrameRateChoice::fps2997Df(), 48000, K::bulk, { 1602, 1601, 1602, 1601, 1602, 1601, 1602, 1602, 1601, 1602 } },
        { FrameRateChoice::fps2997Nd(), 48000, K::last, { 1601, 1602, 1601, 1602, 1601, 1602, 1602, 1601, 1602, 1601 } },
        { FrameRateChoice::fps24(), 44100, K::bulk, { 1838, 1837, 1838, 1837, 1838, 1837 } },
        { FrameRateChoice::fps24(), 44100, K::last, { 1837, 1838, 1837, 1838, 1837, 1838 } },
        { FrameRateChoice::fps25(), 48000, K::bulk, { 1920, 1920, 1920, 1920 } },
        { FrameRateChoice::fps25(), 48000, K::last, { 1920, 1920, 1920, 1920 } },
        { FrameRateChoice::fps23976(), 48000, K::bulk, { 2002, 2001, 2002, 2002, 2002 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (frameLengths (c.kind, c.rate, c.sampleRate, (int) c.lengths.size()), c.lengths)
            << c.rate.getShortName() << " at " << c.sampleRate << (c.kind == K::bulk ? " bulk" : " last");
}

TEST (LtcSamplesPerFrame, BulkCounterCarriesOnAndLastTickLeavesItAlone)
{
    // 48000 Hz at 23.976: the quotient is 2001.9999999999998, so whole = 2001.
    const auto lengths = frameLengths (LtcEngine::TickKind::bulk, FrameRateChoice::fps23976(), 48000, 1000);
    EXPECT_EQ (std::accumulate (lengths.begin(), lengths.end(), 0), 2001999);

    LtcEngine engine;
    engine.trueFrameRate = FrameRateChoice::fps24().trueFrameRate();
    engine.computeFrameSamples (LtcEngine::TickKind::bulk, 44100, 0);
    engine.computeFrameSamples (LtcEngine::TickKind::last, 44100, 3);
    EXPECT_EQ (engine.frameCounter, 1);
}

TEST (LtcSamplesPerFrame, BulkTotalsNeverDriftFromTheRealRate)
{
    for (const auto& rate : { FrameRateChoice::fps2997Df(), FrameRateChoice::fps23976(), FrameRateChoice::fps24() })
    {
        for (int sampleRate : { 44100, 48000, 96000, 22050, 999999 })
        {
            const auto lengths = frameLengths (LtcEngine::TickKind::bulk, rate, sampleRate, 5000);
            const double total = std::accumulate (lengths.begin(), lengths.end(), 0.0);
            EXPECT_NEAR (total, 5000.0 * sampleRate / rate.trueFrameRate(), 1.0)
                << rate.getShortName() << " at " << sampleRate;
        }
    }
}

//==============================================================================
TEST (LtcWaveform, FirstFrameOfAFreshEngineHasTheExpectedRuns)
{
    LtcEngine engine;
    Capture capture;
    renderOneFrame (engine, capture, FrameRateChoice::fps25(), 48000, { 0, 0, 0, 0 });

    ASSERT_EQ (capture.frameLengths, std::vector<int> { 1920 });

    // Bits 0-65 are zeros (one level per bit), 66-77 ones (a change in the middle),
    // then 0 and 1 of the sync word.
    std::vector<int> expectedRuns (66, 24);
    expectedRuns.insert (expectedRuns.end(), 24, 12);
    expectedRuns.insert (expectedRuns.end(), { 24, 12, 12 });
    EXPECT_EQ (runLengths (capture.samples.data(), capture.samples.size()), expectedRuns);

    EXPECT_EQ (capture.samples.front(), LtcEngine::levelAsWriterInt (1));
    EXPECT_EQ (capture.samples.back(), LtcEngine::levelAsWriterInt (1));
    EXPECT_EQ (engine.outputLevel, 1); // so the next frame starts at -0.8
}

TEST (LtcWaveform, CellsSpreadOverTheFrameLikeTheSampleRule)
{
    // 2000 samples per frame: cells alternate 13 and 12 samples, starting with 13.
    LtcEngine engine;
    Capture capture;
    CapturingWriter writer (capture, 48000);
    std::fill (std::begin (engine.ltcBits), std::begin (engine.ltcBits) + 80, 1); // every cell its own run
    engine.trueFrameRate = 24.0;
    ASSERT_TRUE (engine.renderLtcFrame (LtcEngine::TickKind::bulk, 48000, writer));

    const auto runs = runLengths (capture.samples.data(), capture.samples.size());
    ASSERT_EQ (runs.size(), 160u);

    for (size_t i = 0; i < runs.size(); ++i)
        ASSERT_EQ (runs[i], i % 2 == 0 ? 13 : 12) << "cell " << i;
}

TEST (LtcWaveform, LevelAlternatesAcrossEveryFrameBoundary)
{
    // A two-tick job, then a second job in the same engine: the level carries over every
    // boundary, between frames, between ticks and between jobs.
    LtcEngine engine;
    Capture capture;

    for (int duration : { 1500, 700 })
    {
        engine.startJob (std::make_unique<CapturingWriter> (capture, 44100), 0, duration);
        runJobToEnd (engine, FrameRateChoice::fps2997Df(), 44100);
    }

    ASSERT_GT (capture.frameLengths.size(), 2000u);
    size_t boundary = 0;

    for (size_t frame = 0; frame + 1 < capture.frameLengths.size(); ++frame)
    {
        boundary += (size_t) capture.frameLengths[frame];
        ASSERT_NE (capture.samples[boundary - 1] > 0, capture.samples[boundary] > 0) << "boundary after frame " << frame;
    }
}

TEST (LtcWaveform, FastPathWritesTheSameBytesAsThePerSampleRule)
{
    // Frame lengths from 333 to 41708 samples, and every bit depth.
    juce::Random random (1234);
    const int sampleRates[] = { 10001, 10007, 22050, 32000, 44100, 48000, 88200, 96000, 192000, 555557, 999999 };

    for (int bitDepth : { 8, 16, 24 })
    {
        for (int sampleRate : sampleRates)
        {
            for (const auto& rate : { FrameRateChoice::fps23976(), FrameRateChoice::fps25(), FrameRateChoice::fps2997Df() })
            {
                LtcEngine engine;
                juce::MemoryBlock fast, reference;
                auto fastWriter = makeMemoryWavWriter (fast, sampleRate, bitDepth);
                auto referenceWriter = makeMemoryWavWriter (reference, sampleRate, bitDepth);
                engine.trueFrameRate = rate.trueFrameRate();

                for (int frame = 0; frame < 6; ++frame)
                {
                    const auto label = TimecodeMath::frameIndexToLabel (random.nextInt (24 * 3600 * rate.fps), rate.fps);
                    engine.currentTimecode = label;
                    engine.encodeLtcFrame (label, rate.dropFrame);
                    const auto kind = frame % 2 == 0 ? LtcEngine::TickKind::bulk : LtcEngine::TickKind::last;
                    ASSERT_TRUE (engine.renderLtcFrame (kind, sampleRate, *fastWriter));

                    // The rule as stated: sample i takes cell trunc (i * cellStep), at 0.8 as a float.
                    juce::AudioBuffer<float> buffer (1, engine.frameSamples);

                    for (int i = 0; i < engine.frameSamples; ++i)
                    {
                        const auto cell = (int) ((double) i * engine.cellStep);
                        ASSERT_LT (cell, 160);
                        buffer.setSample (0, i, (float) (engine.halfBitCells[cell] * 0.8));
                    }

                    ASSERT_TRUE (referenceWriter->writeFromAudioSampleBuffer (buffer, 0, engine.frameSamples));
                }

                fastWriter.reset();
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
        for (const auto& rate : { FrameRateChoice::fps23976(), FrameRateChoice::fps24(), FrameRateChoice::fps25(),
                                  FrameRateChoice::fps30(), FrameRateChoice::fps2997Df(), FrameRateChoice::fps2997Nd() })
        {
            SCOPED_TRACE (rate.getShortName() + " at " + juce::String (sampleRate));
            const int startFrame = TimecodeMath::labelToFrameIndex ({ 9, 59, 50, 0 }, rate.fps);
            const int durationFrames = 1234; // a bulk tick and a last tick, across a minute and an hour

            juce::MemoryBlock wav;
            LtcEngine engine;
            engine.startJob (makeMemoryWavWriter (wav, sampleRate, 16), startFrame, durationFrames);
            runJobToEnd (engine, rate, sampleRate);

            const auto decoded = decodeLtc (samplesOfWav (wav), sampleRate / rate.trueFrameRate());
            EXPECT_EQ (describeMismatch (decoded, expectedLabels (rate, startFrame, durationFrames), rate.dropFrame), "");
        }
    }
}
