/*
 * Tests LtcVerifier::verifyFile by writing jobs to a temporary WAV and then verifying each file,
 * either against the job it was written from or against a changed copy of that job. Local builders
 * make the jobs: jobFrom turns a start label into a frame index, exactJob sets exact timing from a
 * default label, and with returns an edited copy. Because with returns a copy, one written job can
 * be paired with several wrong expectations. Each table row then checks whether the report passes
 * and which text fragments it contains.
 */
#include <gtest/gtest.h>

#include "decode/LtcVerifier.h"
#include "helpers/EngineHarness.h"
#include "helpers/TempFolder.h"

#include <functional>
#include <optional>

namespace
{
    /** A job from a label, with the shared builder's order of arguments. */
    JobSettings jobFrom (const FrameRate& rate, int sampleRate, int bitDepth, Timecode start, int durationFrames)
    {
        // Converts the start label to a frame index at the rate's base rate, then passes the
        // arguments on in jobOf's order, where the bit depth comes last.
        return jobOf (rate, sampleRate, TimecodeMath::labelToFrameIndex (start, rate.baseRate), durationFrames, bitDepth);
    }

    JobSettings exactJob (const FrameRate& rate, int sampleRate, int bitDepth, int durationFrames)
    {
        // The empty braces give a default-constructed start label, which goes through
        // labelToFrameIndex like any other.
        auto job = jobFrom (rate, sampleRate, bitDepth, {}, durationFrames);
        job.timing = JobSettings::Timing::exact;
        return job;
    }

    // The job is taken by value, so the lambda edits a copy and the caller's job stays as written;
    // that is what lets a row's written job and its altered expectation coexist.
    JobSettings with (JobSettings job, const std::function<void (JobSettings&)>& change)
    {
        change (job);
        return job;
    }
}

//==============================================================================
/** Each row writes a job, verifies the file against the job as `verified` says, and names
    a line (or part of one) the report must hold: what a good file passes with, and each
    fault a wrong expectation must be caught by.
*/
TEST (LtcVerifier, PassesGoodFilesAndNamesEachFault)
{
    // These shared jobs serve twice: unchanged as the written file, and altered through with as
    // the expectation a good file must fail.
    const auto chunked = with (jobFrom (FrameRate::fps23976(), 48000, 16, {}, 960),
                               [] (JobSettings& j) { j.timing = JobSettings::Timing::chunked; });
    const auto levelled = with (jobFrom (FrameRate::fps25(), 48000, 16, {}, 100), [] (JobSettings& j) { j.levelDbfs = -18.0; });
    const auto withBits = with (jobFrom (FrameRate::fps30(), 48000, 16, { 12, 0, 0, 0 }, 200),
                                [] (JobSettings& j) { j.userBits = UserBits::fromHex ("0123ABCD"); });
    // A lambda, so the same dated job can be built at both 25 and 29.97 drop-frame. Each job
    // starts one second before midnight and runs 2 x baseRate frames, two seconds, so its first
    // and last frames fall on either side of the day boundary.
    auto dated = [] (const FrameRate& rate)
    {
        return with (jobFrom (rate, 48000, 16, { 23, 59, 59, 0 }, 2 * rate.baseRate),
                     [] (JobSettings& j) { j.date = LtcDate::parse ("2027-12-31+0930"); });
    };
    // The LTC is on channel 3 of 4 at 24 bits; the failing rows below either look on channel 2 or
    // expect only 2 channels.
    const auto fourChannels = with (jobFrom (FrameRate::fps24(), 48000, 24, { 1, 0, 0, 0 }, 100),
                                    [] (JobSettings& j) { j.numChannels = 4; j.ltcChannel = 3; });

    // Every exact row must report zero samples of deviation, so all five share this one line.
    const juce::String exactLine ("verify: timing exact, frame starts at most 0 samples (0.000 ms) from their exact positions");
    const juce::String dateLine ("verify: date 27-12-31+0930 in the first frame, 28-01-01+0930 in the last (as libltc reads it)");

    struct Row
    {
        const char* what;
        JobSettings written;
        std::optional<JobSettings> verified;    // the job as written when none
        bool passes;
        // Each entry is checked as a substring of report.text, so a row can pin one clause without
        // matching the whole report.
        juce::StringArray says;
    };

    // The rows run in order against one file path, and each row writes the file again before
    // verifying it.
    const Row rows[] {
        { "exact 23.976", exactJob (FrameRate::fps23976(), 48000, 16, 960), {}, true, { exactLine } },
        { "exact 29.97df", exactJob (FrameRate::fps2997Df(), 44100, 24, 2000), {}, true, { exactLine } },
        { "exact 30, cells of two samples", exactJob (FrameRate::fps30(), 10001, 8, 1500), {}, true, { exactLine } },
        { "exact 25 at 999999 Hz", exactJob (FrameRate::fps25(), 999999, 16, 60), {}, true, { exactLine } },
        { "exact 29.97nd", exactJob (FrameRate::fps2997Nd(), 96000, 24, 1100), {}, true, { exactLine } },

        // 40 s at 23.976 and 48000 Hz: the chunked rule of earlier versions ends the file 600 samples (12.5 ms) early.
        { "chunked", chunked, {}, true,
          { "verify: timing chunked, frame starts at most 600 samples (12.500 ms) from their exact positions" } },
        { "chunked as exact", chunked, with (chunked, [] (JobSettings& j) { j.timing = JobSettings::Timing::exact; }), false,
          { "600 samples (12.500 ms) from their exact positions; fault: the exact rule allows none" } },

        { "level", levelled, {}, true, { "verify: level -18.00 dBFS, peak samples +4125 and -4125" } },
        // 10^(-12/20) x 32767 = 8230.8
        { "another level", levelled, with (levelled, [] (JobSettings& j) { j.levelDbfs = -12.0; }), false,
          { "; fault: expected +8231 and -8231" } },

        { "user bits", withBits, {}, true, { "verify: user bits 0123ABCD in every frame" } },
        { "other user bits", withBits, with (withBits, [] (JobSettings& j) { j.userBits = UserBits::fromHex ("0123ABCE"); }), false,
          { "user bits 0123ABCD at 12:00:00:00, expected 0123ABCE" } },

        { "date at 25 past midnight", dated (FrameRate::fps25()), {}, true, { dateLine } },
        { "date at 29.97df past midnight", dated (FrameRate::fps2997Df()), {}, true, { dateLine } },
        { "another date", dated (FrameRate::fps25()),
          with (dated (FrameRate::fps25()), [] (JobSettings& j) { j.date = LtcDate::parse ("2027-12-30+0930"); }), false,
          { "date 27-12-31+0930 at 23:59:59:00, expected" } },

        { "timecode channel", fourChannels, {}, true, { "verify: timecode on channel 3 of 4, the others silent" } },
        // Looking for the timecode on a silent channel finds none there and sound elsewhere.
        { "another channel", fourChannels, with (fourChannels, [] (JobSettings& j) { j.ltcChannel = 2; }), false,
          { "0 frames decoded", "channel 3 is not silent from sample 0" } },
        { "another count", fourChannels, with (fourChannels, [] (JobSettings& j) { j.numChannels = 2; }), false,
          { "verify: the file has 4 channels, the job 2" } },
    };

    TempFolder temp;
    const auto file = temp.file ("verified.wav");

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        ASSERT_TRUE (writeJob (file, row.written).wasOk());
        // value_or falls back to the written job, so a row with no verified entry checks a good
        // file against its own settings.
        const auto report = LtcVerifier::verifyFile (file, row.verified.value_or (row.written));
        // The full report is printed on failure, so the clause that differed can be seen.
        EXPECT_EQ (report.passed, row.passes) << report.text;

        for (const auto& text : row.says)
            EXPECT_TRUE (report.text.contains (text)) << report.text;
    }
}
