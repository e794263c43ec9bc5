/*
 * Checks the integer timecode arithmetic and the job description built on it. It covers conversion
 * between a frame index counted from midnight and an hours, minutes, seconds and frames label, the
 * 24-hour wrap, and which labels drop-frame counting skips. It also pins the exact effective rates
 * and the short names of each FrameRate, the default output file name, JobSettings defaults and
 * range checks, and how many frames a job writes. Each test is table driven, and each row is
 * checked on its own.
 */
#include <gtest/gtest.h>

#include "render/LtcEngine.h"
#include "helpers/EngineHarness.h"
#include "timecode/Timecode.h"

namespace
{
    // One row checked in both directions at an integer rate. For example, at 25 fps the index 2 *
    // 3600 * 25 + 1234 is two hours plus 1234 frames, which is 49 seconds (1225 frames) and 9
    // frames, so the label is 02:00:49:09.
    struct IndexCase
    {
        int fps;
        int frameIndex;
        Timecode label;
    };

    const IndexCase indexCases[] = {
        { 30, 0,        { 0, 0, 0, 0 } },
        { 30, 2591999,  { 23, 59, 59, 29 } },
        { 30, 108000,   { 1, 0, 0, 0 } },      // 01:00:00:00 at 30, 29.97 DF and ND alike
        { 25, 900000,   { 10, 0, 0, 0 } },
        { 25, 2 * 3600 * 25 + 1234, { 2, 0, 49, 9 } },
        { 24, 24 * 3600 * 24 - 1, { 23, 59, 59, 23 } },
        { 24, 1799,     { 0, 1, 14, 23 } },
    };
}

TEST (TimecodeMath, FrameIndexAndLabelConvertBothWays)
{
    for (const auto& c : indexCases)
    {
        // Names the failing row's rate and index, since the loop runs every row under one test.
        SCOPED_TRACE ("fps " + std::to_string (c.fps) + " index " + std::to_string (c.frameIndex));
        EXPECT_EQ (TimecodeMath::frameIndexToLabel (c.frameIndex, c.fps), c.label);
        // The reverse conversion must give back the index exactly, so neither direction may round.
        EXPECT_EQ (TimecodeMath::labelToFrameIndex (c.label, c.fps), c.frameIndex);
    }
}

TEST (TimecodeMath, HoursWrapAtTwentyFour)
{
    for (int fps : { 24, 25, 30 })
    {
        // The number of frames in 24 hours at this rate, the first index that wraps back to
        // midnight.
        const int day = 24 * 3600 * fps;
        EXPECT_EQ (TimecodeMath::frameIndexToLabel (day, fps), (Timecode { 0, 0, 0, 0 }));
        // 61 seconds and 3 frames past the wrap must read 00:01:01:03, so the hours are taken
        // modulo 24 rather than clamped.
        EXPECT_EQ (TimecodeMath::frameIndexToLabel (day + fps * 61 + 3, fps), (Timecode { 0, 1, 1, 3 }));
    }
}

// In drop-frame mode, frames 0 and 1 are skipped in every minute except multiples of ten.
// 23:59:00:01 is dropped because 59 is not a multiple of ten, while 05:20:00:00 is kept. With the
// flag off, no label is ever dropped.
TEST (TimecodeMath, DropFrameSkipsFramesZeroAndOneOfMinutesNotDivisibleByTen)
{
    struct Case { Timecode label; bool dropped; };
    const Case cases[] = {
        { { 0, 1, 0, 0 }, true },   { { 0, 1, 0, 1 }, true },   { { 0, 1, 0, 2 }, false },
        { { 0, 10, 0, 0 }, false }, { { 0, 10, 0, 1 }, false }, { { 0, 0, 0, 0 }, false },
        { { 0, 1, 1, 0 }, false },  { { 23, 59, 0, 1 }, true }, { { 5, 20, 0, 0 }, false },
    };

    for (const auto& c : cases)
    {
        // toString(true) prints the label in drop-frame notation, so the failure message shows the
        // label as it was tested.
        EXPECT_EQ (TimecodeMath::isDroppedLabel (c.label, true), c.dropped) << c.label.toString (true);
        EXPECT_FALSE (TimecodeMath::isDroppedLabel (c.label, false)) << c.label.toString();
    }
}

TEST (FrameRate, TrueFrameRateIsTheExactDoubleQuotient)
{
    // 30.0 / 1.001 is one ulp above the double nearest 30000 / 1001; the sample counts depend on it.
    EXPECT_EQ (FrameRate::fps2997Df().getEffectiveRate(), 29.970029970029973);
    // Non-drop 29.97 has the same effective rate as drop-frame; only the labelling differs.
    EXPECT_EQ (FrameRate::fps2997Nd().getEffectiveRate(), 29.970029970029973);
    // Pins the difference from the nearest double to 30000 / 1001, so that changing the formula
    // cannot pass unnoticed.
    EXPECT_NE (FrameRate::fps2997Df().getEffectiveRate(), 30000.0 / 1001.0);
    EXPECT_EQ (FrameRate::fps23976().getEffectiveRate(), 23.976023976023978);
    EXPECT_EQ (FrameRate::fps24().getEffectiveRate(), 24.0);
    EXPECT_EQ (FrameRate::fps25().getEffectiveRate(), 25.0);
    EXPECT_EQ (FrameRate::fps30().getEffectiveRate(), 30.0);
}

// Every rate must parse back from its own short name.
TEST (FrameRate, ShortNamesRoundTrip)
{
    for (auto choice : { FrameRate::fps23976(), FrameRate::fps24(), FrameRate::fps25(),
                         FrameRate::fps30(), FrameRate::fps2997Df(), FrameRate::fps2997Nd() })
        EXPECT_EQ (FrameRate::fromShortName (choice.getShortName()), choice) << choice.getShortName();

    // A bare 29.97 without its df or nd suffix is rejected, as is an empty name.
    EXPECT_FALSE (FrameRate::fromShortName ("29.97").has_value());
    EXPECT_FALSE (FrameRate::fromShortName ("").has_value());
}

TEST (DefaultFileName, DescribesRateSampleRateStartAndDuration)
{
    // start and duration are labels; below they pass through labelToFrameIndex at the integer base
    // rate, so the job holds frame counts and the name turns them back into labels.
    struct Case { FrameRate rate; int sampleRate; Timecode start, duration; const char* name; };
    // The name is a leading slash, the short name, the sample rate in hz, the start as h-m-s-f, an
    // underscore, then the duration in the same form.
    const Case cases[] = {
        { FrameRate::fps25(), 48000, { 10, 0, 0, 0 }, { 0, 1, 0, 0 }, "/25fps-48000hz-h10-m0-s0-f0_h0-m1-s0-f0" },
        { FrameRate::fps2997Df(), 48000, { 1, 0, 0, 0 }, { 0, 10, 0, 0 }, "/29.97df-48000hz-h1-m0-s0-f0_h0-m10-s0-f0" },
        { FrameRate::fps23976(), 44100, { 0, 59, 30, 12 }, { 0, 0, 10, 5 }, "/23.976-44100hz-h0-m59-s30-f12_h0-m0-s10-f5" },
        { FrameRate::fps24(), 96000, { 0, 0, 0, 0 }, { 1, 0, 0, 0 }, "/24fps-96000hz-h0-m0-s0-f0_h1-m0-s0-f0" },
        { FrameRate::fps2997Nd(), 48000, { 0, 0, 0, 0 }, { 0, 0, 1, 0 }, "/29.97nd-48000hz-h0-m0-s0-f0_h0-m0-s1-f0" },
        { FrameRate::fps30(), 22050, { 0, 0, 0, 0 }, { 0, 0, 0, 1 }, "/30fps-22050hz-h0-m0-s0-f0_h0-m0-s0-f1" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (LtcEngine::defaultFileName (jobOf (c.rate, c.sampleRate,
                                                      TimecodeMath::labelToFrameIndex (c.start, c.rate.baseRate),
                                                      TimecodeMath::labelToFrameIndex (c.duration, c.rate.baseRate))),
                   juce::String (c.name));
}

TEST (DefaultFileName, HoursPastTwentyThreeAreWrittenModulo24)
{
    // The start index 25 * 3600 * 25 is 25:00:00:00 at 25 fps and is written as h1. The duration
    // of 25 frames is one second.
    EXPECT_EQ (LtcEngine::defaultFileName (jobOf (FrameRate::fps25(), 48000, 25 * 3600 * 25, 25)),
               "/25fps-48000hz-h1-m0-s0-f0_h0-m0-s1-f0");
}

TEST (JobSettings, DefaultsAreThoseOfAFreshWindowAndRangesAreChecked)
{
    // A default-constructed JobSettings must report no problem.
    const JobSettings defaults;
    EXPECT_EQ (defaults.frameRate, FrameRate::fps24());
    EXPECT_EQ (defaults.sampleRate, 44100);
    EXPECT_EQ (defaults.bitDepth, 8);
    EXPECT_EQ (defaults.startFrame, 0);
    EXPECT_EQ (defaults.durationFrames, 14400);
    EXPECT_EQ (defaults.findProblem(), juce::String());

    struct Case { int sampleRate; bool valid; };
    // Valid sample rates lie strictly between 10000 and 1000000; zero and negative rates fail.
    for (const auto& c : { Case { 10000, false }, Case { 10001, true }, Case { 999999, true }, Case { 1000000, false },
                           Case { -48000, false }, Case { 0, false } })
        EXPECT_EQ (JobSettings::isValidSampleRate (c.sampleRate), c.valid) << c.sampleRate;

    // These depths are all rejected, while the default of 8 passes through findProblem above.
    for (int bits : { 0, 4, 7, 9, 12, 20, 32 })
        EXPECT_FALSE (JobSettings::isValidBitDepth (bits)) << bits;
}

TEST (JobSettings, CountsTheFramesAJobWrites)
{
    struct Case { FrameRate rate; Timecode start, duration; int frames; };
    // At 29.97 DF, ten minutes is index 18000, but minutes 1 to 9 each skip two labels, so 18000 -
    // 18 = 17982 frames are written. Starting at 00:01:00:00, two frames cover only the skipped
    // :00 and :01, giving 0, while three frames reach :02, giving 1. At 25 fps the last second
    // before midnight plus one after wraps and still counts 50.
    const Case cases[] = {
        { FrameRate::fps2997Df(), { 0, 0, 0, 0 }, { 0, 10, 0, 0 }, 17982 },
        { FrameRate::fps2997Df(), { 0, 1, 0, 0 }, { 0, 0, 0, 2 }, 0 },     // only skipped labels
        { FrameRate::fps2997Df(), { 0, 1, 0, 0 }, { 0, 0, 0, 3 }, 1 },
        { FrameRate::fps2997Nd(), { 0, 0, 0, 0 }, { 0, 10, 0, 0 }, 18000 },
        { FrameRate::fps25(), { 23, 59, 59, 0 }, { 0, 0, 2, 0 }, 50 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (jobOf (c.rate, 48000, TimecodeMath::labelToFrameIndex (c.start, c.rate.baseRate),
                          TimecodeMath::labelToFrameIndex (c.duration, c.rate.baseRate)).countFramesWritten(), c.frames)
            << c.rate.getShortName() << " from " << c.start.toString() << " for " << c.duration.toString();
}
