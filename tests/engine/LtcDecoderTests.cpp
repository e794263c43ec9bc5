/*
 * Checks LtcDecoder against libltc-encoded signals, clean and damaged, by comparing the frames it
 * returns with the labels that were written. It also checks that LtcVerifier passes files that
 * LtcEngine renders at many levels and bit depths. readWithLtcDecoder is the one path into the
 * decoder. describeWrongFrames checks the order of the frames read. rmsOf and peakOf measure the
 * clean signal so that noise, hum and gain can be set relative to it. Damaged signals are also
 * read with libltc, and the decoder must find at least as many frames.
 */
#include <gtest/gtest.h>

#include "decode/LtcDecoder.h"
#include "decode/LtcVerifier.h"
#include "render/LtcEngine.h"
#include "timecode/SignalLevel.h"
#include "helpers/TempFolder.h"
#include "helpers/WavFileReading.h"
#include "helpers/LtcDecoding.h"
#include "helpers/LtcEncoding.h"

#include <cmath>
#include <functional>
#include <iostream>

namespace
{
    // Feeds the samples in blocks of blockSize, with a shorter last block: 10000 samples at 4096
    // go in as 4096, 4096 and 1808. Then finish is called so a frame still pending at the end of
    // input can be emitted. BlockSizeChangesNothing relies on this splitting leaving the result
    // unchanged.
    std::vector<DecodedLtcFrame> readWithLtcDecoder (const std::vector<float>& samples, double sampleRate, int blockSize = 4096)
    {
        LtcDecoder decoder (sampleRate);
        std::vector<DecodedLtcFrame> frames;

        for (size_t pos = 0; pos < samples.size(); pos += (size_t) blockSize)
            decoder.process (samples.data() + pos, (int) std::min ((size_t) blockSize, samples.size() - pos), frames);

        decoder.finish (frames);
        return frames;
    }

    /** Empty when every frame read carries a label that was written, in the order written
        (backwards for a reversed signal), each frame marked with the direction.
    */
    std::string describeWrongFrames (const std::vector<DecodedLtcFrame>& frames, std::vector<Timecode> written, bool reversed)
    {
        // A reversed signal plays its labels last to first, so the expected order is flipped
        // before matching.
        if (reversed)
            std::reverse (written.begin(), written.end());

        size_t next = 0;

        for (size_t i = 0; i < frames.size(); ++i)
        {
            // The search starts at `next`, so labels may be skipped but never revisited. With 0..4
            // written, reading 0, 2, 3 passes, but reading 0, 2, 1 fails at frame 2 because 1 lies
            // before next = 3.
            const auto found = std::find (written.begin() + (long) next, written.end(), frames[i].label);

            if (found == written.end())
                return "frame " + std::to_string (i) + " reads " + frames[i].label.toString().toStdString()
                     + ", not a label that comes next";

            if (frames[i].reversed != reversed)
                return "frame " + std::to_string (i) + " has the wrong direction";

            next = (size_t) (found - written.begin()) + 1;
        }

        return {};
    }

    double rmsOf (const std::vector<float>& samples)
    {
        double sum = 0.0;

        for (auto x : samples)
            sum += (double) x * x;

        return std::sqrt (sum / (double) samples.size());
    }

    float peakOf (const std::vector<float>& samples)
    {
        float peak = 0.0f;

        for (auto x : samples)
            peak = std::max (peak, std::abs (x));

        return peak;
    }
}

//==============================================================================
TEST (LtcDecoder, ReadsEveryRateExactly)
{
    for (const auto& rate : FrameRate::all())
    {
        for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
        {
            SCOPED_TRACE (rate.getShortName() + " at " + juce::String (sampleRate));
            const auto labels = labelsFrom ({ 0, 9, 59, 20 }, rate, 120);     // across a dropped minute at 29.97 DF
            const auto userBits = *UserBits::fromHex ("1234ABCD");
            const auto frames = readWithLtcDecoder (encodeWithLibltc (labels, rate, sampleRate, userBits), sampleRate);

            ASSERT_EQ (frames.size(), labels.size());
            // Samples per frame, for example 48000 / 25 = 1920 at 25 fps.
            const auto samplesPerFrame = sampleRate / rate.getEffectiveRate();

            for (size_t i = 0; i < frames.size(); ++i)
            {
                ASSERT_EQ (frames[i].label, labels[i]) << i;
                ASSERT_EQ (frames[i].word.dropFrameFlag, rate.isDropFrame()) << i;
                ASSERT_EQ (UserBits::of (frames[i].word), userBits) << i;
                ASSERT_FALSE (frames[i].reversed);

                // libltc's encoder starts each frame on the sample nearest its exact position.
                ASSERT_NEAR ((double) frames[i].start, (double) i * samplesPerFrame, 1.5) << i;
                // Each frame ends where the next one starts, so both ends get the same 1.5-sample
                // tolerance.
                ASSERT_NEAR ((double) frames[i].end, (double) (i + 1) * samplesPerFrame, 1.5) << i;
            }
        }
    }
}

TEST (LtcDecoder, BlockSizeChangesNothing)
{
    const auto rate = FrameRate::fps2997Nd();
    const auto signal = encodeWithLibltc (labelsFrom ({ 10, 0, 0, 0 }, rate, 60), rate, 48000.0);
    // One block holding the whole signal is the reference. Block sizes of 1 and 7 split bits and
    // frames at arbitrary points, and 1601 is close to one frame's length at this rate.
    const auto whole = readWithLtcDecoder (signal, 48000.0, (int) signal.size());

    for (const int blockSize : { 1, 7, 64, 1601 })
    {
        const auto inBlocks = readWithLtcDecoder (signal, 48000.0, blockSize);
        ASSERT_EQ (inBlocks.size(), whole.size()) << blockSize;

        for (size_t i = 0; i < whole.size(); ++i)
        {
            EXPECT_EQ (inBlocks[i].label, whole[i].label) << blockSize;
            EXPECT_EQ (inBlocks[i].start, whole[i].start) << blockSize;
            EXPECT_EQ (inBlocks[i].end, whole[i].end) << blockSize;
        }
    }
}

TEST (LtcDecoder, ReadsDamagedSignalsAtLeastAsWellAsLibltc)
{
    const auto rate = FrameRate::fps25();
    const double sampleRate = 48000.0;
    // 250 labels from 01:00:00:00 make ten seconds at 25 fps.
    const auto labels = labelsFrom ({ 1, 0, 0, 0 }, rate, 250);
    const auto clean = encodeWithLibltc (labels, rate, sampleRate);
    const auto signalRms = rmsOf (clean);
    const auto signalPeak = peakOf (clean);

    auto transformed = [&clean] (std::function<float (float, size_t)> change)
    {
        auto samples = clean;

        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = change (samples[i], i);

        return samples;
    };

    juce::Random random (42);

    auto gaussian = [&random]
    {
        // Box-Muller: white noise with a bell-shaped spread, as analogue noise has.
        const auto u = juce::jmax (1.0e-12, random.nextDouble());
        // u is clamped away from zero so log(u) stays finite; the result has mean 0 and variance
        // 1.
        return std::sqrt (-2.0 * std::log (u)) * std::cos (juce::MathConstants<double>::twoPi * random.nextDouble());
    };

    struct Case
    {
        const char* name;
        std::function<std::vector<float>()> make;
        bool reversed = false;
    };

    // Levels are set relative to the clean signal. For "-60 dBFS" the peak is scaled to 0.001. For
    // the noise case, a standard deviation of 0.1 × RMS puts the noise 20 dB below the signal. The
    // hum peaks at no more than 0.4 + 0.1 = 0.5 of the signal peak.
    const Case cases[] = {
        { "clean", [&] { return clean; } },
        { "inverted", [&] { return transformed ([] (float x, size_t) { return -x; }); } },
        { "-60 dBFS", [&] { return transformed ([signalPeak] (float x, size_t) { return x * 0.001f / signalPeak; }); } },
        { "white noise 20 dB below", [&] { return transformed ([&] (float x, size_t) { return x + (float) (0.1 * signalRms * gaussian()); }); } },
        { "hum at half the level", [&] { return transformed ([signalPeak, sampleRate] (float x, size_t i)
                                                            {
                                                                // t is 2π × seconds, so sin(50 t) is a 50 Hz hum and
                                                                // sin(150 t) is its third harmonic.
                                                                const auto t = juce::MathConstants<double>::twoPi * (double) i / sampleRate;
                                                                return x + signalPeak * (float) (0.4 * std::sin (50.0 * t) + 0.1 * std::sin (150.0 * t));
                                                            }); } },
        { "band-limited", [&] { return throughSox (clean, sampleRate, { "highpass", "30", "lowpass", "3000" }); } },
        { "0.1 % slow", [&] { return throughSox (clean, sampleRate, { "speed", "0.999" }); } },
        { "10 % fast", [&] { return throughSox (clean, sampleRate, { "speed", "1.1" }); } },
        { "played backwards", [&] { return throughSox (clean, sampleRate, { "reverse" }); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto samples = c.make();
        ASSERT_FALSE (samples.empty());

        const auto ours = readWithLtcDecoder (samples, sampleRate);
        // libltc's decoder is given the nominal samples per frame, 1920 here, even for the sped-up
        // cases.
        const auto libltcs = decodeLtc (samples, sampleRate / rate.getEffectiveRate());
        std::cout << "[ frames    ] " << c.name << ": " << ours.size() << " read, libltc " << libltcs.size()
                  << ", of " << labels.size() << std::endl;

        EXPECT_GE (ours.size(), libltcs.size());
        // At most one label may go unread. Together with the check below, every frame read must be
        // correct and in order.
        EXPECT_GE (ours.size() + 1, labels.size());
        EXPECT_EQ (describeWrongFrames (ours, labels, c.reversed), "");
    }
}

TEST (LtcDecoder, SilenceNoiseAndToneGiveNoFrames)
{
    juce::Random random (7);
    // Two seconds of each signal at 48 kHz: silence, uniform noise in [-0.5, 0.5), and a 1 kHz
    // tone at half scale. None of them may yield a frame.
    std::vector<float> silence (96000, 0.0f), noise (96000), tone (96000);

    for (size_t i = 0; i < noise.size(); ++i)
    {
        noise[i] = random.nextFloat() - 0.5f;
        tone[i] = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) i / 48000.0);
    }

    for (const auto* samples : { &silence, &noise, &tone })
        EXPECT_TRUE (readWithLtcDecoder (*samples, 48000.0).empty());
}

//==============================================================================
TEST (LtcVerifier, PassesAtEveryLevelOfEveryDepth)
{
    TempFolder temp;
    const auto file = temp.file ("level.wav");

    for (const int bitDepth : { 8, 16, 24 })
    {
        const auto lowest = SignalLevel::lowestLevel (bitDepth);
        // Each depth is tried down to its own lowest level. The deeper levels are added only for
        // 16 and 24 bits.
        std::vector<double> levels { 0.0, -20.0, -39.0, -42.0, -45.0, lowest };

        if (bitDepth > 8)
            levels.insert (levels.end(), { -44.0, -60.0, -80.0 });

        if (bitDepth > 16)
            levels.insert (levels.end(), { -100.0, -120.0 });

        for (const auto level : levels)
        {
            SCOPED_TRACE (juce::String (bitDepth) + " bits at " + juce::String (level) + " dBFS");
            JobSettings job;
            job.frameRate = FrameRate::fps25();
            job.sampleRate = 48000;
            job.bitDepth = bitDepth;
            // Starts at 01:00:00:00 and runs 50 frames, which is two seconds at 25 fps.
            job.startFrame = TimecodeMath::labelToFrameIndex ({ 1, 0, 0, 0 }, 25);
            job.durationFrames = 50;
            job.levelDbfs = level;
            job.timing = JobSettings::Timing::exact;

            LtcEngine engine;
            ASSERT_TRUE (engine.startJob (file, job).wasOk());

            // Ticks run until generation stops, and no tick may report failure.
            while (engine.isGenerating())
                ASSERT_NE (engine.processTick().status, LtcEngine::TickResult::Status::failed);

            const auto report = LtcVerifier::verifyFile (file, job);
            EXPECT_TRUE (report.passed) << report.text;
            EXPECT_TRUE (report.text.startsWith ("verify: 50 frames decoded")) << report.text;

            // An independent decode of the same samples, raised to libltc's working level.
            auto samples = readWavSamples (file);
            const auto peak = peakOf (samples);
            ASSERT_GT (peak, 0.0f);

            for (auto& x : samples)
                x *= 0.8f / peak;

            EXPECT_EQ (describeMismatch (decodeLtc (samples, 1920.0), expectedLabels (job.frameRate, job.startFrame, 50), false), "");
        }
    }
}
