#include <gtest/gtest.h>

#include "LtcEngine.h"
#include "LtcVerifier.h"
#include "helpers/TempFolder.h"

namespace
{
    JobSettings jobOf (const FrameRate& rate, int sampleRate, int bitDepth, Timecode start, int durationFrames)
    {
        JobSettings job;
        job.frameRate = rate;
        job.sampleRate = sampleRate;
        job.bitDepth = bitDepth;
        job.startFrame = TimecodeMath::labelToFrameIndex (start, rate.baseRate);
        job.durationFrames = durationFrames;
        return job;
    }

    void writeJob (const juce::File& file, const JobSettings& job)
    {
        LtcEngine engine;
        ASSERT_TRUE (engine.startJob (file, job).wasOk());

        while (engine.isGenerating())
            ASSERT_NE (engine.processTick().status, LtcEngine::TickResult::Status::failed);
    }

    juce::String lineStarting (const juce::String& text, const juce::String& start)
    {
        for (const auto& line : juce::StringArray::fromLines (text))
            if (line.startsWith (start))
                return line;

        return "(no line starting \"" + start + "\" in: " + text + ")";
    }
}

//==============================================================================
#if LINTORO_CLI_VERIFIES
TEST (PostVerify, ExactTimingMeasuresNoDifferenceAtAnyRate)
{
    struct Case { FrameRate rate; int sampleRate; int bitDepth; int durationFrames; };
    const Case cases[] = {
        { FrameRate::fps23976(), 48000, 16, 960 },
        { FrameRate::fps2997Df(), 44100, 24, 2000 },
        { FrameRate::fps30(), 10001, 8, 1500 },         // cells of about two samples
        { FrameRate::fps25(), 999999, 16, 60 },
        { FrameRate::fps2997Nd(), 96000, 24, 1100 },
    };

    TempFolder temp;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate.getShortName() + " at " + juce::String (c.sampleRate));
        auto job = jobOf (c.rate, c.sampleRate, c.bitDepth, { 0, 0, 0, 0 }, c.durationFrames);
        job.timing = JobSettings::Timing::exact;
        const auto file = temp.file ("exact.wav");
        writeJob (file, job);

        const auto report = LtcVerifier::verifyFile (file, job);
        EXPECT_TRUE (report.passed) << report.text;
        EXPECT_EQ (lineStarting (report.text, "verify: timing"),
                   "verify: timing exact, frame starts at most 0 samples (0.000 ms) from their exact positions");
    }
}

TEST (PostVerify, TheAppRuleIsMeasuredAndAnExactJobThatIsNotFails)
{
    // 40 s at 23.976 and 48000 Hz: the app's file ends 600 samples (12.5 ms) early.
    TempFolder temp;
    const auto file = temp.file ("app.wav");
    auto job = jobOf (FrameRate::fps23976(), 48000, 16, { 0, 0, 0, 0 }, 960);
    writeJob (file, job);

    const auto asApp = LtcVerifier::verifyFile (file, job);
    EXPECT_TRUE (asApp.passed) << asApp.text;
    EXPECT_EQ (lineStarting (asApp.text, "verify: timing"),
               "verify: timing app, frame starts at most 600 samples (12.500 ms) from their exact positions");

    job.timing = JobSettings::Timing::exact;
    const auto asExact = LtcVerifier::verifyFile (file, job);
    EXPECT_FALSE (asExact.passed);
    EXPECT_TRUE (asExact.text.contains ("600 samples (12.500 ms) from their exact positions; fault: the exact rule allows none"))
        << asExact.text;
}

TEST (PostVerify, ReportsTheLevelAndFailsAnotherOne)
{
    TempFolder temp;
    const auto file = temp.file ("level.wav");
    auto job = jobOf (FrameRate::fps25(), 48000, 16, { 0, 0, 0, 0 }, 100);
    job.levelDbfs = -18.0;
    writeJob (file, job);

    const auto report = LtcVerifier::verifyFile (file, job);
    EXPECT_TRUE (report.passed) << report.text;
    EXPECT_EQ (lineStarting (report.text, "verify: level"), "verify: level -18.00 dBFS, peak samples +4125 and -4125");

    job.levelDbfs = -12.0;
    const auto other = LtcVerifier::verifyFile (file, job);
    EXPECT_FALSE (other.passed);
    EXPECT_TRUE (other.text.contains ("; fault: expected +8231 and -8231")) << other.text;  // 10^(-12/20) x 32767 = 8230.8
}

TEST (PostVerify, ReportsUserBitsAndADateThatMovesOnAtMidnight)
{
    TempFolder temp;
    const auto file = temp.file ("bits.wav");

    auto job = jobOf (FrameRate::fps30(), 48000, 16, { 12, 0, 0, 0 }, 200);
    job.userBits = UserBits::fromHex ("0123ABCD");
    writeJob (file, job);

    const auto withBits = LtcVerifier::verifyFile (file, job);
    EXPECT_TRUE (withBits.passed) << withBits.text;
    EXPECT_EQ (lineStarting (withBits.text, "verify: user bits"), "verify: user bits 0123ABCD in every frame");

    job.userBits = UserBits::fromHex ("0123ABCE");
    const auto wrongBits = LtcVerifier::verifyFile (file, job);
    EXPECT_FALSE (wrongBits.passed);
    EXPECT_TRUE (wrongBits.text.contains ("user bits 0123ABCD at 12:00:00:00, expected 0123ABCE")) << wrongBits.text;

    for (const auto& rate : { FrameRate::fps25(), FrameRate::fps2997Df() })
    {
        SCOPED_TRACE (rate.getShortName());
        auto dated = jobOf (rate, 48000, 16, { 23, 59, 59, 0 }, 2 * rate.baseRate);
        dated.date = LtcDate::parse ("2027-12-31+0930");
        writeJob (file, dated);

        const auto report = LtcVerifier::verifyFile (file, dated);
        EXPECT_TRUE (report.passed) << report.text;
        EXPECT_EQ (lineStarting (report.text, "verify: date"),
                   "verify: date 27-12-31+0930 in the first frame, 28-01-01+0930 in the last (as libltc reads it)");

        dated.date = LtcDate::parse ("2027-12-30+0930");
        EXPECT_FALSE (LtcVerifier::verifyFile (file, dated).passed);
    }
}

TEST (PostVerify, ChecksTheTimecodeChannelAndTheSilenceOfTheOthers)
{
    TempFolder temp;
    const auto file = temp.file ("channels.wav");
    auto job = jobOf (FrameRate::fps24(), 48000, 24, { 1, 0, 0, 0 }, 100);
    job.numChannels = 4;
    job.ltcChannel = 3;
    writeJob (file, job);

    const auto report = LtcVerifier::verifyFile (file, job);
    EXPECT_TRUE (report.passed) << report.text;
    EXPECT_EQ (lineStarting (report.text, "verify: timecode on"), "verify: timecode on channel 3 of 4, the others silent");

    // Looking for the timecode on a silent channel finds none there and sound elsewhere.
    job.ltcChannel = 2;
    const auto wrongChannel = LtcVerifier::verifyFile (file, job);
    EXPECT_FALSE (wrongChannel.passed);
    EXPECT_TRUE (wrongChannel.text.contains ("0 frames decoded")) << wrongChannel.text;
    EXPECT_TRUE (wrongChannel.text.contains ("channel 3 is not silent from sample 0")) << wrongChannel.text;

    job.numChannels = 2;
    const auto wrongCount = LtcVerifier::verifyFile (file, job);
    EXPECT_FALSE (wrongCount.passed);
    EXPECT_EQ (wrongCount.text, "verify: the file has 4 channels, the job 2");
}
#endif
