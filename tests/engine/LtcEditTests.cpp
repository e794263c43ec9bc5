#include <gtest/gtest.h>

#include "decode/LtcAnalysis.h"
#include "decode/LtcReading.h"
#include "helpers/LtcEncoding.h"
#include "helpers/TempFolder.h"

#include <random>

namespace
{
    constexpr double wavRate = 48000.0;
    constexpr int frameSamples = 1920;      // at 25 fps

    /** Files made with libltc's encoder and sox in one test's folder. */
    struct Workbench
    {
        /** libltc's encoding of `count` labels from 00:00:00:00 as 16-bit WAV, made at
            `encodedRate` and labelled 48000 Hz: a rate other than 48000 plays it off speed.
        */
        juce::File ltc (const juce::String& name, const FrameRate& rate, int count, double encodedRate = wavRate) const
        {
            const auto file = folder.file (name);
            writeWavFile (file, { encodeWithLibltc (labelsFrom ({}, rate, count), rate, encodedRate) }, wavRate, 16);
            return file;
        }

        /** sox: the inputs (names in the folder, or "-n"), then `effects`, into `output`. */
        juce::File sox (const juce::StringArray& inputs, const juce::String& output, const juce::StringArray& effects = {}) const
        {
            // Repeatable noise: a failure can be run again as it was.
            juce::StringArray command { "sox", "-R" };

            for (const auto& input : inputs)
                command.add (input == "-n" ? input : folder.file (input).getFullPathName());

            if (inputs.contains ("-n"))
                command.addArray ({ "-r", "48000", "-b", "16", "-c", "1" });

            command.add (folder.file (output).getFullPathName());
            command.addArray (effects);
            runTool (command);
            return folder.file (output);
        }

        TempFolder folder;
    };

    LtcSummary summariseLtc (const juce::File& file)
    {
        juce::String whyNot;
        auto source = openMedia (file, whyNot);

        if (source == nullptr)
        {
            ADD_FAILURE() << whyNot;
            return {};
        }

        LtcAnalysis analysis (source->getFacts().sampleRate);
        LtcReading::read (*source, 0, [&analysis] (const DecodedLtcFrame& frame) { analysis.add (frame); });
        return analysis.finish();
    }
}

//==============================================================================
TEST (LtcEdits, NoiseAndGarbageBecomeGapsAndReadingGoesOnToTheEnd)
{
    Workbench bench;
    constexpr int labels = 5 * 60 * 25;
    const auto ltc = bench.ltc ("five-minutes.wav", FrameRate::fps25(), labels);
    bench.sox ({ "five-minutes.wav" }, "before.wav", { "trim", "0", "60" });
    bench.sox ({ "five-minutes.wav" }, "after.wav", { "trim", "61" });

    struct Case
    {
        juce::String name;
        double unreadSeconds;       // at least
    };

    std::vector<Case> cases;

    // A second of noise in place of the LTC at one minute, at three levels.
    for (const juce::String level : { "-40", "-26", "-10" })
    {
        bench.sox ({ "-n" }, "noise.wav", { "synth", "1", "whitenoise", "vol", level + "dB" });
        bench.sox ({ "before.wav", "noise.wav", "after.wav" }, "burst" + level + ".wav");
        cases.push_back ({ "burst" + level + ".wav", 1.0 });
    }

    // Random bytes over 8 kB of the samples at one minute.
    juce::MemoryBlock bytes;
    ltc.loadFileAsData (bytes);
    std::mt19937 random (11);
    const auto start = bytes.getSize() - (size_t) (4 * 60 * wavRate * 2);

    for (size_t i = 0; i < 8192; ++i)
        static_cast<uint8_t*> (bytes.getData())[start + i] = (uint8_t) random();

    bench.folder.file ("garbage.wav").replaceWithData (bytes.getData(), bytes.getSize());
    cases.push_back ({ "garbage.wav", 4096.0 / wavRate });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto s = summariseLtc (bench.folder.file (c.name));
        EXPECT_EQ (s.last.label, (Timecode { 0, 4, 59, 24 })) << s.last.label.toString();
        ASSERT_EQ (s.discontinuityCount, 1);

        const auto& gap = s.discontinuities.front();
        EXPECT_EQ (gap.kind, LtcDiscontinuity::Kind::gap);
        EXPECT_NEAR ((double) (gap.sample - gap.unreadSamples), 60.0 * wavRate, 2.0 * frameSamples);
        // Noise next to the LTC can move the edge that starts the first frame after the gap
        // by up to half a bit cell, so the gap may end that much early.
        constexpr double halfBitCell = frameSamples / 160.0;
        EXPECT_GE ((double) gap.unreadSamples, c.unreadSeconds * wavRate - halfBitCell);
        EXPECT_LE ((double) gap.unreadSamples, c.unreadSeconds * wavRate + 3.0 * frameSamples);
        EXPECT_EQ (s.frames + gap.unreadLabels, labels);
    }
}

TEST (LtcEdits, RepeatsAndSplicesAreNamedAtTheirSampleWithBothNeighboursRead)
{
    Workbench bench;
    bench.ltc ("minute.wav", FrameRate::fps25(), 60 * 25);
    bench.sox ({ "minute.wav" }, "first-10s.wav", { "trim", "0", "10" });
    bench.sox ({ "minute.wav" }, "second-9.wav", { "trim", "9", "1" });
    bench.sox ({ "minute.wav" }, "from-40s.wav", { "trim", "40", "5" });
    bench.sox ({ "minute.wav" }, "from-10s.wav", { "trim", "10", "5" });
    bench.sox ({ "minute.wav" }, "from-40s-inverted.wav", { "trim", "40", "5", "vol", "-1" });

    struct Case
    {
        juce::StringArray parts;
        LtcDiscontinuity::Kind kind;
        Timecode to;
        int frames;
    };

    const Case cases[] {
        { { "first-10s.wav", "second-9.wav", "from-10s.wav" }, LtcDiscontinuity::Kind::repeat, { 0, 0, 9, 0 }, 400 },
        { { "first-10s.wav", "from-40s.wav" }, LtcDiscontinuity::Kind::jump, { 0, 0, 40, 0 }, 375 },
        // The second part's polarity leaves no edge where the parts meet.
        { { "first-10s.wav", "from-40s-inverted.wav" }, LtcDiscontinuity::Kind::jump, { 0, 0, 40, 0 }, 375 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parts.joinIntoString (" + "));
        const auto s = summariseLtc (bench.sox (c.parts, "edited.wav"));
        ASSERT_EQ (s.discontinuityCount, 1);
        const auto& edit = s.discontinuities.front();
        EXPECT_EQ (edit.kind, c.kind);
        EXPECT_NEAR ((double) edit.sample, 10.0 * wavRate, 1.0);
        EXPECT_EQ (edit.from, (Timecode { 0, 0, 9, 24 })) << edit.from.toString();
        EXPECT_EQ (edit.to, c.to) << edit.to.toString();
        EXPECT_EQ (s.frames, c.frames);
    }
}

TEST (LtcEdits, TheLastFrameIsReadWhateverFollowsIt)
{
    Workbench bench;
    bench.ltc ("ten-seconds.wav", FrameRate::fps25(), 250);

    const std::pair<const char*, juce::StringArray> cases[] {
        { "silence.wav", { "pad", "0", "0.5" } },
        { "padding.wav", { "pad", "0", "512s" } },
        { "cut.wav", { "trim", "0", "9.99" } },     // mid-frame: the frame cut short is not whole
    };

    for (const auto& [name, effects] : cases)
    {
        SCOPED_TRACE (name);
        const auto s = summariseLtc (bench.sox ({ "ten-seconds.wav" }, name, effects));
        const bool cutShort = juce::String (name) == "cut.wav";
        EXPECT_EQ (s.last.label, (Timecode { 0, 0, 9, cutShort ? 23 : 24 })) << s.last.label.toString();
        EXPECT_EQ (s.frames, cutShort ? 249 : 250);
        EXPECT_EQ (s.discontinuityCount, 0);
    }
}

TEST (LtcEdits, EverySpeedFromHalfToTwiceKeepsItsRateAndContinuity)
{
    Workbench bench;

    struct Case
    {
        FrameRate rate;
        double speed;
    };

    // Encoded at 48000 / speed and read at 48000: the material plays at `speed`.
    const Case cases[] {
        { FrameRate::fps25(), 0.5 }, { FrameRate::fps25(), 0.75 }, { FrameRate::fps25(), 1.25 }, { FrameRate::fps25(), 2.0 },
        { FrameRate::fps24(), 25.0 / 24.0 }, { FrameRate::fps2997Nd(), 0.5 }, { FrameRate::fps30(), 2.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate.getShortName() + " at " + juce::String (c.speed));
        const auto labels = (int) (20 * c.rate.baseRate);
        const auto s = summariseLtc (bench.ltc ("speed.wav", c.rate, labels, wavRate / c.speed));
        ASSERT_TRUE (s.rate.has_value());
        EXPECT_EQ (*s.rate, c.rate) << s.rate->getShortName();
        EXPECT_NEAR (s.speed, c.speed, 0.001);
        EXPECT_EQ (s.frames, labels);
        EXPECT_EQ (s.discontinuityCount, 0);
    }
}
