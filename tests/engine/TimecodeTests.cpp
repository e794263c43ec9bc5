#include <gtest/gtest.h>

#include "LtcEngine.h"
#include "Timecode.h"

namespace
{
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
        SCOPED_TRACE ("fps " + std::to_string (c.fps) + " index " + std::to_string (c.frameIndex));
        EXPECT_EQ (TimecodeMath::frameIndexToLabel (c.frameIndex, c.fps), c.label);
        EXPECT_EQ (TimecodeMath::labelToFrameIndex (c.label, c.fps), c.frameIndex);
    }
}

TEST (TimecodeMath, HoursWrapAtTwentyFour)
{
    for (int fps : { 24, 25, 30 })
    {
        const int day = 24 * 3600 * fps;
        EXPECT_EQ (TimecodeMath::frameIndexToLabel (day, fps), (Timecode { 0, 0, 0, 0 }));
        EXPECT_EQ (TimecodeMath::frameIndexToLabel (day + fps * 61 + 3, fps), (Timecode { 0, 1, 1, 3 }));
    }
}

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
        EXPECT_EQ (TimecodeMath::isDroppedLabel (c.label, true), c.dropped) << c.label.toString (true);
        EXPECT_FALSE (TimecodeMath::isDroppedLabel (c.label, false)) << c.label.toString();
    }
}

TEST (TimecodeMath, TenMinutesOfDropFrameLabelsHold17982Frames)
{
    const auto rate = FrameRateChoice::fps2997Df();
    int rendered = 0;

    for (int n = 0; n < 10 * 60 * 30; ++n)
        if (! TimecodeMath::isDroppedLabel (TimecodeMath::frameIndexToLabel (n, 30), rate.dropFrame))
            ++rendered;

    EXPECT_EQ (rendered, 17982);
}

TEST (FrameRateChoice, TrueFrameRateIsTheExactDoubleQuotient)
{
    // 30.0 / 1.001 is one ulp above the double nearest 30000 / 1001; the sample counts depend on it.
    EXPECT_EQ (FrameRateChoice::fps2997Df().trueFrameRate(), 29.970029970029973);
    EXPECT_EQ (FrameRateChoice::fps2997Nd().trueFrameRate(), 29.970029970029973);
    EXPECT_NE (FrameRateChoice::fps2997Df().trueFrameRate(), 30000.0 / 1001.0);
    EXPECT_EQ (FrameRateChoice::fps23976().trueFrameRate(), 23.976023976023978);
    EXPECT_EQ (FrameRateChoice::fps24().trueFrameRate(), 24.0);
    EXPECT_EQ (FrameRateChoice::fps25().trueFrameRate(), 25.0);
    EXPECT_EQ (FrameRateChoice::fps30().trueFrameRate(), 30.0);
}

TEST (FrameRateChoice, ShortNamesRoundTrip)
{
    for (auto choice : { FrameRateChoice::fps23976(), FrameRateChoice::fps24(), FrameRateChoice::fps25(),
                         FrameRateChoice::fps30(), FrameRateChoice::fps2997Df(), FrameRateChoice::fps2997Nd() })
        EXPECT_EQ (FrameRateChoice::fromShortName (choice.getShortName()), choice) << choice.getShortName();

    EXPECT_FALSE (FrameRateChoice::fromShortName ("29.97").has_value());
    EXPECT_FALSE (FrameRateChoice::fromShortName ("").has_value());
}

TEST (DefaultFileName, DescribesRateSampleRateStartAndDuration)
{
    struct Case { FrameRateChoice rate; int sampleRate; Timecode start, duration; const char* name; };
    const Case cases[] = {
        { FrameRateChoice::fps25(), 48000, { 10, 0, 0, 0 }, { 0, 1, 0, 0 }, "/25fps-48000hz-h10-m0-s0-f0_h0-m1-s0-f0" },
        { FrameRateChoice::fps2997Df(), 48000, { 1, 0, 0, 0 }, { 0, 10, 0, 0 }, "/29.97df-48000hz-h1-m0-s0-f0_h0-m10-s0-f0" },
        { FrameRateChoice::fps23976(), 44100, { 0, 59, 30, 12 }, { 0, 0, 10, 5 }, "/23.976-44100hz-h0-m59-s30-f12_h0-m0-s10-f5" },
        { FrameRateChoice::fps24(), 96000, { 0, 0, 0, 0 }, { 1, 0, 0, 0 }, "/24fps-96000hz-h0-m0-s0-f0_h1-m0-s0-f0" },
        { FrameRateChoice::fps2997Nd(), 48000, { 0, 0, 0, 0 }, { 0, 0, 1, 0 }, "/29.97nd-48000hz-h0-m0-s0-f0_h0-m0-s1-f0" },
        { FrameRateChoice::fps30(), 22050, { 0, 0, 0, 0 }, { 0, 0, 0, 1 }, "/30fps-22050hz-h0-m0-s0-f0_h0-m0-s0-f1" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (LtcEngine::defaultFileName (c.rate, c.sampleRate,
                                               TimecodeMath::labelToFrameIndex (c.start, c.rate.fps),
                                               TimecodeMath::labelToFrameIndex (c.duration, c.rate.fps)),
                   juce::String (c.name));
}

TEST (DefaultFileName, HoursPastTwentyThreeAreWrittenModulo24)
{
    EXPECT_EQ (LtcEngine::defaultFileName (FrameRateChoice::fps25(), 48000, 25 * 3600 * 25, 25),
               "/25fps-48000hz-h1-m0-s0-f0_h0-m0-s1-f0");
}
