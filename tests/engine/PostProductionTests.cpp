/*
 * Tests the engine's post-production features end to end: user bits and dates in the LTC user
 * bits, signal level, exact frame timing, multichannel output, checks on job settings, and
 * Broadcast Wave bext chunks. Most tests build a job with jobOf, run it through LtcEngine into a
 * capture (captureJob) or a file (writeJob), and read the result back. They read back by decoding
 * the signal with libltc (decodeLtc) or by reading the file's PCM and header, then compare with
 * values worked out by hand. The anonymous-namespace helpers feed the decoder floats, read
 * libltc's date view of a frame word, and find frame ends in the waveform itself.
 */
#include <gtest/gtest.h>

#include "decode/LtcVerifier.h"

#include "wav/BroadcastWave.h"
#include "timecode/SampleClock.h"
#include "timecode/SignalLevel.h"
#include "wav/WavHeader.h"
#include "helpers/EngineHarness.h"
#include "helpers/LtcDecoding.h"
#include "helpers/TempFolder.h"
#include "helpers/WavFileReading.h"

#include <ltc.h>

#include <cmath>
#include <numeric>
#include <unistd.h>

namespace
{
    /** What libltc reads from a word's user bits as a date: "YY-MM-DD+HHMM". */
    std::string dateLibltcReads (const LtcFrameWord& word)
    {
        // Turns the engine's frame word into libltc's own frame struct, so libltc's decoding, not
        // the engine's, is the reference.
        auto frame = LtcVerifier::asLibltcFrame (word);
        SMPTETimecode time {};
        // LTC_USE_DATE makes libltc read the user bits as a date and a time zone instead of
        // leaving them as raw groups.
        ltc_frame_to_time (&time, &frame, LTC_USE_DATE);
        // Two digits each for year, month and day, then libltc's zone text appended as is. For
        // example, 2031-08-27 at +0100 gives "31-08-27+0100".
        return juce::String::formatted ("%02d-%02d-%02d", time.years, time.months, time.days).toStdString() + time.timezone;
    }

    // Scales integer samples into the float range libltc expects by dividing by 2^(bitDepth - 1).
    // At 16 bits the scale is 1/32768, so a sample of 16384 becomes 0.5.
    std::vector<float> asFloats (const std::vector<int>& samples, int bitDepth)
    {
        const float scale = 1.0f / (float) (1 << (bitDepth - 1));
        std::vector<float> floats;

        for (auto sample : samples)
            floats.push_back ((float) sample * scale);

        return floats;
    }

    /** Finds where each frame ends in a stream of samples, from the waveform alone: the
        sync word ends with twelve one bits (24 short runs), a zero (one long run) and a
        one (two short runs). Keeps only the positions, so an hour costs no memory.
    */
    class SyncWordFinder
    {
    public:
        // An 80-bit frame in biphase code has two half-bit periods per bit, so a half bit is
        // samplesPerFrame / 160. For example, 48000 Hz at 25 fps gives 1920 samples per frame and
        // 12 samples per half bit.
        explicit SyncWordFinder (double samplesPerFrame) : halfBit (samplesPerFrame / 160.0) {}

        /** Hands the first channel of what the engine writes to the finder. */
        class Writer  : public juce::AudioFormatWriter
        {
        public:
            // A one-channel, 32-bit writer with no output stream; it forwards samples to the
            // finder and stores nothing.
            Writer (SyncWordFinder& finderToUse, int rate)
                : juce::AudioFormatWriter (nullptr, "sync", rate, 1, 32), finder (finderToUse) {}

            // Only the sign of the first channel matters: positive is high, zero or negative is
            // low. Every block is reported as written.
            bool write (const int** channels, int numSamples) override
            {
                for (int i = 0; i < numSamples; ++i)
                    finder.take (channels[0][i] > 0);

                return true;
            }

            bool flush() override   { return true; }

        private:
            SyncWordFinder& finder;
        };

        // A change of level closes the run that ended on the previous sample, before this sample
        // is counted, so each run's length is its count of samples. The first sample never closes
        // a run.
        void take (bool high)
        {
            if (position > 0 && high != level)
                endRun();

            level = high;
            ++position;
        }

        /** The sample positions right after each sync word; the last run is closed first. */
        const std::vector<juce::int64>& getSyncWordEnds()
        {
            // The last run has no change of level after it, so it is closed here; otherwise a sync
            // word ending on the final sample would be missed.
            endRun();
            runStart = position;
            return syncWordEnds;
        }

    private:
        void endRun()
        {
            // Short (half a bit) or long (a whole bit), the last 27 runs as bits of a word.
            const bool isLong = (double) (position - runStart) > 1.5 * halfBit;
            // The newest run goes into bit 0; the mask keeps the last 27 runs, the length of the
            // pattern being looked for.
            recentRuns = ((recentRuns << 1) | (isLong ? 1u : 0u)) & ((1u << 27) - 1);
            runStart = position;

            // Only bit 2 set means, oldest to newest: 24 short runs, one long, two short. That is
            // twelve ones, a zero and a one. At that moment position is the first sample after the
            // sync word, which is where the next frame starts.
            if (recentRuns == (1u << 2))
                syncWordEnds.push_back (position);
        }

        const double halfBit;
        juce::int64 position = 0;
        juce::int64 runStart = 0;
        bool level = false;
        // Starting with every bit set means no match is possible until at least 24 real short runs
        // have pushed those ones out of the masked bits.
        juce::uint32 recentRuns = ~0u;
        std::vector<juce::int64> syncWordEnds;
    };

    // Samples per frame at the true rate: 48000 / 25 = 1920, and at 29.97 about 1601.6 (48000 ×
    // 1001 / 30000).
    double samplesPerFrame (const JobSettings& settings)
    {
        return settings.sampleRate / settings.frameRate.getEffectiveRate();
    }

    // Writes each group's low four bits as one uppercase hex digit, group one first, so groups 15,
    // 1, 14, 2 … give "F1E2…".
    std::string hexOf (const std::array<int, 8>& groups)
    {
        std::string text;

        for (auto group : groups)
            text += "0123456789ABCDEF"[group & 15];

        return text;
    }
}

//==============================================================================
TEST (UserBits, ReadsEightHexDigitsGroupOneFirst)
{
    // Digits map to groups in order, and lowercase input is accepted but written back in
    // uppercase.
    const auto bits = UserBits::fromHex ("1234abCD");
    ASSERT_TRUE (bits.has_value());
    EXPECT_EQ (bits->groups, (std::array<uint8_t, 8> { 1, 2, 3, 4, 10, 11, 12, 13 }));
    EXPECT_EQ (bits->toHex(), "1234ABCD");

    // Refused in turn: empty, seven digits, nine digits, a non-hex letter, a space, a "0x" prefix,
    // and a sign.
    for (const char* wrong : { "", "1234567", "123456789", "1234567g", "12 45678", "0x123456", "-1234567" })
        EXPECT_FALSE (UserBits::fromHex (wrong).has_value()) << wrong;
}

TEST (UserBits, LibltcDecodesThemFromTheSignalAtEveryRate)
{
    for (const auto& rate : FrameRate::all())
    {
        SCOPED_TRACE (rate.getShortName());
        auto settings = jobOf (rate, 48000, 0, 1200);
        settings.userBits = UserBits::fromHex ("F1E2D3C4");

        LtcEngine engine;
        const auto capture = captureJob (engine, settings);
        // The capture holds 32-bit integer samples, so they are scaled from 32 bits before
        // decoding.
        const auto decoded = decodeLtc (asFloats (capture.samples, 32), samplesPerFrame (settings));

        // Every frame the job writes must decode; a frame lost to bad user bits would show up here
        // as a short count.
        ASSERT_EQ (decoded.size(), (size_t) settings.countFramesWritten());
        EXPECT_EQ (describeMismatch (decoded, expectedLabels (rate, 0, 1200), rate.isDropFrame()), "");

        for (const auto& frame : decoded)
        {
            ASSERT_EQ (hexOf (frame.userBits), "F1E2D3C4") << frame.label.toString();
            // The four flag bits are compared as a whole; user bits set as plain hex must leave
            // all of them zero.
            ASSERT_EQ (frame.flagBits, (std::array<int, 4> {})) << "user bits of no stated format leave the flags clear";
        }
    }
}

//==============================================================================
TEST (LtcDate, ParsesDatesAndZones)
{
    struct Case { const char* text; bool valid; CalendarDate date; int zoneMinutes; };
    // Zone minutes: +0100 is 60, -0930 is -(9 × 60 + 30) = -570, and +1245 is 765. Invalid cases
    // cover impossible days, months 0 and 13, a two-digit year, wrong separators, a short zone, a
    // zone missing its sign, zone minutes of 60, and a letter in the month.
    const Case cases[] = {
        { "2024-12-15", true, { 2024, 12, 15 }, 0 },
        { "2024-02-29+0100", true, { 2024, 2, 29 }, 60 },
        { "1999-07-01-0930", true, { 1999, 7, 1 }, -570 },
        { "2030-01-31+1245", true, { 2030, 1, 31 }, 765 },
        { "2023-02-29", false, {}, 0 },         // not a leap year
        { "2024-13-01", false, {}, 0 },
        { "2024-00-10", false, {}, 0 },
        { "2024-04-31", false, {}, 0 },
        { "24-12-15", false, {}, 0 },
        { "2024/12/15", false, {}, 0 },
        { "2024-12-15+01", false, {}, 0 },
        { "2024-12-15 0100", false, {}, 0 },
        { "2024-12-15+0160", false, {}, 0 },
        { "2024-1a-15", false, {}, 0 },
    };

    for (const auto& c : cases)
    {
        const auto parsed = LtcDate::parse (c.text);
        ASSERT_EQ (parsed.has_value(), c.valid) << c.text;

        if (c.valid)
        {
            EXPECT_EQ (parsed->date, c.date) << c.text;
            EXPECT_EQ (parsed->zoneMinutes, c.zoneMinutes) << c.text;
        }
    }
}

TEST (LtcDate, AddsDaysAcrossMonthsYearsAndLeapDays)
{
    struct Case { CalendarDate from; int days; CalendarDate to; };
    // Cases cross month, year and century ends and cover each leap-year rule. Because 2024 is a
    // leap year, 366 days from 1 January reach 1 January 2025. A negative count steps back over
    // the leap day.
    const Case cases[] = {
        { { 2024, 12, 15 }, 1, { 2024, 12, 16 } },
        { { 2024, 2, 28 }, 1, { 2024, 2, 29 } },
        { { 2023, 2, 28 }, 1, { 2023, 3, 1 } },
        { { 2000, 2, 28 }, 1, { 2000, 2, 29 } },    // divisible by 400: a leap year
        { { 2100, 2, 28 }, 1, { 2100, 3, 1 } },     // divisible by 100 only: not one
        { { 2099, 12, 31 }, 1, { 2100, 1, 1 } },
        { { 2024, 4, 30 }, 1, { 2024, 5, 1 } },
        { { 2024, 1, 1 }, 366, { 2025, 1, 1 } },
        { { 2024, 3, 1 }, -1, { 2024, 2, 29 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.from.plusDays (c.days), c.to) << c.from.toString() << " + " << c.days;
}

TEST (LtcDate, LibltcReadsBackTheDateAndEveryCodedZone)
{
    // Every offset from -12:00 to +13:00 in quarter hours: those with a code must read
    // back as themselves; libltc reads any other code as +0000.
    int coded = 0;

    // Quarter hours from -720 to +780 minutes make 101 offsets; only those zoneCode accepts are
    // written and checked.
    for (int minutes = -12 * 60; minutes <= 13 * 60; minutes += 15)
    {
        if (! LtcDate::zoneCode (minutes).has_value())
            continue;

        ++coded;
        const LtcDate date { { 2031, 8, 27 }, minutes };
        auto word = LtcFrameWord::forLabel ({ 10, 0, 0, 0 }, false);
        // The date is written into the user bits of a word labelled 10:00:00:00, as a job would
        // do.
        date.toUserBits().applyTo (word);

        // libltc reports the year as two digits, so 2031 reads as "31".
        EXPECT_EQ (dateLibltcReads (word), "31-08-27" + LtcDate::zoneText (minutes).toStdString());
    }

    EXPECT_EQ (coded, 26 + 24 + 1) << "whole hours -12 to +13, half hours -11:30 to +11:30, and +12:45";
    EXPECT_FALSE (LtcDate::zoneCode (5 * 60 + 45).has_value()) << "+0545 has no code";
    EXPECT_FALSE (LtcDate::zoneCode (14 * 60).has_value());
}

TEST (LtcDate, SetsBinaryGroupFlagTwoWhereEachRateKeepsIt)
{
    // BGF0/BGF1/BGF2 at 24 and 30 frames: bits 43, 58, 59; at 25 frames: 27, 58, 43.
    // A date and time zone is BGF2 = 1 with BGF0 = BGF1 = 0; the flags are given as
    // bits 27, 43, 58, 59 in that order.
    struct Case { FrameRate rate; std::array<int, 4> flags; };
    // Flags are listed as bits 27, 43, 58, 59. BGF2 is bit 59 at 24 and 30 frames, giving
    // {0,0,0,1}; at 25 frames it is bit 43, giving {0,1,0,0}.
    const Case cases[] = {
        { FrameRate::fps24(), { 0, 0, 0, 1 } },     { FrameRate::fps23976(), { 0, 0, 0, 1 } },
        { FrameRate::fps25(), { 0, 1, 0, 0 } },     { FrameRate::fps30(), { 0, 0, 0, 1 } },
        { FrameRate::fps2997Df(), { 0, 0, 0, 1 } }, { FrameRate::fps2997Nd(), { 0, 0, 0, 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate.getShortName());
        auto settings = jobOf (c.rate, 44100, 0, 60);
        // The date is set as the job's only user-bit content, so every frame must carry it along
        // with the flag.
        settings.date = LtcDate::parse ("2024-12-15+0100");

        LtcEngine engine;
        const auto decoded = decodeLtc (asFloats (captureJob (engine, settings).samples, 32), samplesPerFrame (settings));
        ASSERT_EQ (decoded.size(), (size_t) settings.countFramesWritten());

        for (const auto& frame : decoded)
        {
            ASSERT_EQ (frame.flagBits, c.flags) << frame.label.toString();
            // libltc gives the year as 24 for 2024, with the zone in text form.
            ASSERT_EQ (std::make_tuple (frame.dateYear, frame.dateMonth, frame.dateDay, frame.timeZone),
                       std::make_tuple (24, 12, 15, std::string ("+0100"))) << frame.label.toString();
        }
    }
}

TEST (LtcDate, AdvancesExactlyWhenTheLabelsPassMidnight)
{
    // 29.97 drop-frame across midnight at the turn of a leap year's February.
    auto settings = jobOf (FrameRate::fps2997Df(), 48000,
                           TimecodeMath::labelToFrameIndex ({ 23, 59, 58, 0 }, 30), 120);
    // 2028 is a leap year, so the day after 28 February is the 29th; the zone is five hours west.
    settings.date = LtcDate::parse ("2028-02-28-0500");

    LtcEngine engine;
    const auto decoded = decodeLtc (asFloats (captureJob (engine, settings).samples, 32), samplesPerFrame (settings));
    // The job starts two seconds of labels before midnight (23:59:58;00) and runs 120 frames.
    ASSERT_EQ (decoded.size(), 120u);

    for (const auto& frame : decoded)
    {
        // Only frames whose hour label has wrapped to 0 are past midnight, and those must carry
        // the next day's date.
        const bool nextDay = frame.label.hours == 0;
        ASSERT_EQ (std::make_tuple (frame.dateYear, frame.dateMonth, frame.dateDay, frame.timeZone),
                   std::make_tuple (28, 2, nextDay ? 29 : 28, std::string ("-0500"))) << frame.label.toString (true);
    }

    // At 30 labels a second, index 59 is the last label before midnight. Minute 0 is a tenth
    // minute, so drop frame skips no labels here and index 60 is exactly 00:00:00;00.
    EXPECT_EQ (decoded[59].label, (Timecode { 23, 59, 59, 29 }));
    EXPECT_EQ (decoded[60].label, (Timecode { 0, 0, 0, 0 }));
}

//==============================================================================
TEST (SignalLevel, PeakIsTheNearestStepToTheLevelAtEachDepthMeasuredInTheFile)
{
    // Peaks worked out by hand: 10^(dBFS/20) x 127, 32767 or 8388607, rounded.
    struct Case { double dbfs; int bitDepth; int peak; };
    // The lowest 8-bit case rounds 0.506 up to 1, the smallest step that is not silence.
    const Case cases[] = {
        { -18.0, 16, 4125 },    // 4125.12
        { -12.0, 24, 2107123 }, // 2107122.81
        { -6.0, 8, 64 },        // 63.65
        { -20.0, 8, 13 },       // 12.7
        { 0.0, 16, 32767 },
        { -3.0, 24, 5938679 },  // 5938678.96
        { -48.0, 8, 1 },        // 0.506, the lowest level at 8 bits
    };

    TempFolder temp;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.dbfs) + " dBFS at " + juce::String (c.bitDepth) + " bits");
        // The level is checked both as computed and as it lands in the written file.
        EXPECT_EQ (SignalLevel::peakSample (c.dbfs, c.bitDepth), c.peak);

        auto settings = jobOf (FrameRate::fps25(), 48000, 0, 30, c.bitDepth);
        settings.levelDbfs = c.dbfs;
        const auto file = temp.file ("level.wav");
        ASSERT_TRUE (writeJob (file, settings).wasOk());

        const auto channels = readPcmChannels (file);
        ASSERT_EQ (channels.size(), 1u);
        // minmax_element finds both extremes in one pass; they must be exactly +peak and -peak.
        const auto [lowest, highest] = std::minmax_element (channels[0].begin(), channels[0].end());
        EXPECT_EQ (*highest, c.peak);
        EXPECT_EQ (*lowest, -c.peak);
        EXPECT_TRUE (std::all_of (channels[0].begin(), channels[0].end(), [&c] (int s) { return s == c.peak || s == -c.peak; }))
            << "a square wave: nothing but the two levels";
    }
}

TEST (SignalLevel, LevelsAboveFullScaleOrBelowOneStepAreRefused)
{
    struct Case { double dbfs; int bitDepth; const char* problem; };
    // NaN is refused and reported with the same message as a level above full scale.
    const Case cases[] = {
        { 0.5, 16, "above full scale" },
        { std::nan (""), 16, "above full scale" },
        { -48.2, 8, "below one step at 8 bits; allowed: -48.0 to 0 dBFS" },
        { -96.4, 16, "below one step at 16 bits; allowed: -96.3 to 0 dBFS" },
    };

    for (const auto& c : cases)
    {
        auto settings = jobOf (FrameRate::fps25(), 48000, 0, 30, c.bitDepth);
        settings.levelDbfs = c.dbfs;
        EXPECT_TRUE (settings.findProblem().contains (c.problem)) << settings.findProblem();

        LtcEngine engine;
        Capture capture;
        // The engine refuses the same settings at startJob, not just findProblem.
        EXPECT_TRUE (engine.startJob (std::make_unique<CapturingWriter> (capture, 48000), settings).failed());
    }

    auto lowest = jobOf (FrameRate::fps25(), 48000, 0, 30, 24);
    // The floor at each depth is the level whose peak is half a step and rounds up to 1. At 24
    // bits that is 20·log10(0.5 / 8388607), about -144.49 dBFS, so -144.4 is allowed.
    lowest.levelDbfs = -144.4;
    EXPECT_EQ (lowest.findProblem(), "");
}

//==============================================================================
TEST (ExactTiming, EveryFrameIs2002SamplesAt23976And48000)
{
    // 40 s of labels under the default rule: two bulk ticks and a last one.
    auto settings = jobOf (FrameRate::fps23976(), 48000, 0, 40 * 24);

    LtcEngine engine;
    const auto lengths = captureJob (engine, settings, false).frameLengths;
    ASSERT_EQ (lengths.size(), 960u);
    // 48000 × 1001 / 24000 is exactly 2002, so under the exact rule every frame has the same
    // length.
    EXPECT_TRUE (std::all_of (lengths.begin(), lengths.end(), [] (int n) { return n == 2002; }));

    // The chunked rule of earlier files ends the same job 600 samples (12.5 ms) early.
    settings.timing = JobSettings::Timing::chunked;
    LtcEngine chunkedEngine;
    const auto chunkedLengths = captureJob (chunkedEngine, settings, false).frameLengths;
    // The same job under the chunked rule is a total of 600 samples shorter across 960 frames.
    EXPECT_EQ (std::accumulate (chunkedLengths.begin(), chunkedLengths.end(), 0), 960 * 2002 - 600);
}

TEST (ExactTiming, EveryFrameOfAnHourStartsWhereItBelongs)
{
    // Frame starts found in the waveform itself (the end of each sync word), an hour long,
    // against n x sample rate x den / num, rounded half up.
    struct Case { FrameRate rate; int sampleRate; juce::int64 num, den; };
    const Case cases[] = {
        { FrameRate::fps23976(), 48000, 24000, 1001 },
        { FrameRate::fps2997Df(), 44100, 30000, 1001 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate.getShortName() + " at " + juce::String (c.sampleRate));
        const auto settings = jobOf (c.rate, c.sampleRate, 0, 3600 * c.rate.baseRate);

        // The finder gets the true samples per frame, so its half bit matches the signal being
        // written.
        SyncWordFinder finder (c.sampleRate / c.rate.getEffectiveRate());
        LtcEngine engine;
        ASSERT_TRUE (engine.startJob (std::make_unique<SyncWordFinder::Writer> (finder, c.sampleRate), settings).wasOk());
        // The finder only holds positions, so a full hour runs through it without keeping the
        // audio.
        runJobToEnd (engine);

        const auto& ends = finder.getSyncWordEnds();
        // One sync word per frame written; a missed or extra match would show up in this count.
        ASSERT_EQ ((int) ends.size(), settings.countFramesWritten());

        for (size_t n = 1; n <= ends.size(); ++n)
        {
            // Integer rounding half up: (2·n·sr·den + num) / (2·num) = floor(n·sr·den/num + 1/2).
            // For 23.976 at 48000 and n = 1: (96096000 + 24000) / 48000 = 2002.
            const auto twice = 2 * (juce::int64) n * c.sampleRate * c.den;
            ASSERT_EQ (ends[n - 1], (twice + c.num) / (2 * c.num)) << "start of frame " << n;
        }
    }
}

TEST (ExactTiming, FramesStartAtTheNearestSampleOverTheWholeJob)
{
    // Totals by hand: frames x sample rate / true rate, rounded.
    struct Case { FrameRate rate; int sampleRate; int durationFrames; juce::int64 totalSamples; };
    // In the drop-frame case, 3600 labels over two minutes come to 3598 real frames because two
    // labels per minute are skipped.
    const Case cases[] = {
        { FrameRate::fps2997Nd(), 44100, 2500, 3678675 },        // 2500 x 1471.47
        { FrameRate::fps2997Df(), 48000, 3600, 5762557 },        // two minutes: 3598 frames x 1601.6 = 5762556.8
        { FrameRate::fps24(), 44100, 2401, 4411838 },            // 2401 x 1837.5 = 4411837.5, half up
        { FrameRate::fps25(), 10001, 1001, 400440 },             // 1001 x 400.04 = 400440.04
        { FrameRate::fps30(), 999999, 101, 3366663 },            // 101 x 33333.3 = 3366663.3
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate.getShortName() + " at " + juce::String (c.sampleRate));
        const auto settings = jobOf (c.rate, c.sampleRate, 0, c.durationFrames);

        LtcEngine engine;
        const auto capture = captureJob (engine, settings, false);
        EXPECT_EQ (std::accumulate (capture.frameLengths.begin(), capture.frameLengths.end(), (juce::int64) 0), c.totalSamples);

        // Each frame's start within half a sample of n x R, R in long double.
        const long double perFrame = (long double) c.sampleRate * (c.rate.pullDown ? 1001.0L : 1000.0L)
                                   / (1000.0L * c.rate.baseRate);
        long double start = 0;

        for (size_t n = 0; n < capture.frameLengths.size(); ++n)
        {
            // The running start adds up whole-sample frame lengths. Drift in how the engine rounds
            // each frame would push this gap past half a sample at some frame.
            ASSERT_LE (std::abs (start - (long double) n * perFrame), 0.5L) << "frame " << n;
            start += capture.frameLengths[n];
        }
    }
}

TEST (ExactTiming, LibltcReadsEveryLabelOfTheDefaultRule)
{
    // Starting at 00:00:59;00 means the job crosses minute 1, where drop frame skips labels ;00
    // and ;01.
    const auto settings = jobOf (FrameRate::fps2997Df(), 48000, TimecodeMath::labelToFrameIndex ({ 0, 0, 59, 0 }, 30), 1800);
    // A job made by jobOf uses the exact rule unless timing is changed.
    EXPECT_EQ (settings.timing, JobSettings::Timing::exact);

    LtcEngine engine;
    const auto decoded = decodeLtc (asFloats (captureJob (engine, settings).samples, 32), samplesPerFrame (settings));
    EXPECT_EQ (describeMismatch (decoded, expectedLabels (settings.frameRate, settings.startFrame, 1800), true), "");
}

//==============================================================================
TEST (Channels, TimecodeOnOneChannelAndDigitalSilenceOnTheOthers)
{
    struct Case { int numChannels; int ltcChannel; int bitDepth; };
    // Cases put the timecode on the first, a middle and the last channel, at each bit depth.
    const Case cases[] = { { 2, 1, 16 }, { 2, 2, 24 }, { 4, 3, 8 }, { 8, 1, 16 }, { 8, 8, 24 } };

    TempFolder temp;
    const auto monoFile = temp.file ("mono.wav");

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("channel " + juce::String (c.ltcChannel) + " of " + juce::String (c.numChannels));
        auto settings = jobOf (FrameRate::fps2997Nd(), 48000, 0, 1100, c.bitDepth);
        // A mono file from the same settings is the reference for what the timecode channel must
        // hold.
        ASSERT_TRUE (writeJob (monoFile, settings).wasOk());

        settings.numChannels = c.numChannels;
        settings.ltcChannel = c.ltcChannel;
        const auto file = temp.file ("multi.wav");
        ASSERT_TRUE (writeJob (file, settings).wasOk());

        const auto info = inspectWav (file);
        EXPECT_TRUE (info.valid) << info.problem;
        EXPECT_EQ (info.channels, c.numChannels);

        const auto channels = readPcmChannels (file);
        ASSERT_EQ ((int) channels.size(), c.numChannels);

        for (int channel = 0; channel < c.numChannels; ++channel)
        {
            const auto& samples = channels[(size_t) channel];

            // ltcChannel counts from 1, while the loop counts from 0.
            if (channel + 1 == c.ltcChannel)
                EXPECT_EQ (samples, readPcmChannels (monoFile)[0]) << "the mono job's signal, sample for sample";
            else
                EXPECT_TRUE (std::all_of (samples.begin(), samples.end(), [] (int s) { return s == 0; })) << "channel " << channel + 1;
        }

        // The timecode channel is decoded at the file's own bit depth, so the decoder sees the
        // same scale it would for a mono file.
        EXPECT_EQ (describeMismatch (decodeLtc (asFloats (channels[(size_t) c.ltcChannel - 1], c.bitDepth), samplesPerFrame (settings)),
                                     expectedLabels (settings.frameRate, 0, 1100), false), "");
    }
}

TEST (Channels, FromThreeChannelsOnTheFileNamesNoSpeakers)
{
    // Timecode on the fourth of six channels must not be read as the LFE of a 5.1 file.
    // Mono and stereo keep their plain header, in which ffprobe reads no layout either.
    struct Case { int numChannels; int formatTag; std::optional<juce::uint32> mask; };
    // From three channels on, the header is the extensible format (0xfffe) with a channel mask of
    // 0, naming no speakers. Mono and stereo keep the plain PCM tag 1, which has no mask at all.
    const Case cases[] = {
        { 1, 1, std::nullopt }, { 2, 1, std::nullopt },
        { 3, 0xfffe, 0u }, { 4, 0xfffe, 0u }, { 5, 0xfffe, 0u }, { 6, 0xfffe, 0u }, { 7, 0xfffe, 0u }, { 8, 0xfffe, 0u },
    };

    TempFolder temp;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.numChannels) + " channels");
        auto settings = jobOf (FrameRate::fps25(), 48000, 0, 5, 16);
        settings.numChannels = c.numChannels;
        // Timecode goes on channel 4, or on the last channel when there are fewer than four.
        settings.ltcChannel = juce::jmin (4, c.numChannels);
        const auto file = temp.file ("channels.wav");
        ASSERT_TRUE (writeJob (file, settings).wasOk());

        const auto info = inspectWav (file);
        ASSERT_TRUE (info.valid) << info.problem;
        EXPECT_EQ (info.formatTag, c.formatTag);
        EXPECT_EQ (info.channelMask, c.mask);
        // ffprobe must report no layout for every count, including mono and stereo.
        EXPECT_EQ (ffprobeStreamEntry (file, "channel_layout"), "unknown");
        EXPECT_EQ (ffprobeStreamEntry (file, "channels"), juce::String (c.numChannels));
    }
}

TEST (Channels, CountsAndPlacesOutsideTheirRangesAreRefused)
{
    struct Case { int numChannels; int ltcChannel; const char* problem; };
    // Channel counts run from 1 to 8, and the timecode channel from 1 to the channel count.
    const Case cases[] = {
        { 0, 1, "the channel count 0 is outside 1 to 8" },
        { 9, 1, "the channel count 9 is outside 1 to 8" },
        { 2, 0, "the timecode channel 0 is outside 1 to 2" },
        { 2, 3, "the timecode channel 3 is outside 1 to 2" },
    };

    for (const auto& c : cases)
    {
        auto settings = jobOf (FrameRate::fps25(), 48000, 0, 30);
        settings.numChannels = c.numChannels;
        settings.ltcChannel = c.ltcChannel;
        EXPECT_TRUE (settings.findProblem().startsWith (c.problem)) << settings.findProblem();
    }

    // A writer whose channel count differs from the job's cannot start it.
    auto settings = jobOf (FrameRate::fps25(), 48000, 0, 30);
    settings.numChannels = 2;
    Capture capture;
    LtcEngine engine;
    // The writer is made with one channel while the job asks for two, so startJob must fail.
    EXPECT_TRUE (engine.startJob (std::make_unique<CapturingWriter> (capture, 48000, 1), settings).failed());
}

//==============================================================================
TEST (JobSettings, UserBitsAndDateExcludeEachOtherAndZonesNeedACode)
{
    auto settings = jobOf (FrameRate::fps25(), 48000, 0, 30);
    // Any user bits conflict with a date, all zeros included; it is their presence that counts.
    settings.userBits = UserBits::fromHex ("00000000");
    settings.date = LtcDate::parse ("2024-12-15");
    EXPECT_TRUE (settings.findProblem().contains ("both user bits and a date")) << settings.findProblem();

    settings.userBits.reset();
    EXPECT_EQ (settings.findProblem(), "");

    settings.date = LtcDate::parse ("2024-12-15+0545");
    // +0545 parses as a date but has no zone code, so the job is refused.
    EXPECT_TRUE (settings.findProblem().startsWith ("the time zone +0545 has no code")) << settings.findProblem();
}

//==============================================================================
TEST (BroadcastWave, TimeReferenceIsTheStartsPositionSinceMidnightInRealTime)
{
    // By hand: labels since midnight (less the skipped drop-frame labels) x sample rate / true rate.
    struct Case { FrameRate rate; int sampleRate; Timecode start; juce::uint64 samples; };
    // In drop frame an hour holds 108000 − 108 = 107892 real frames, and 00:01:00;02 is frame 1800
    // because ;00 and ;01 are skipped. The 24 fps case is 2073599 frames × 4000 = 8294396000,
    // which is past 2^32.
    const Case cases[] = {
        { FrameRate::fps2997Nd(), 48000, { 1, 0, 0, 0 }, 172972800 },       // 108000 x 1601.6
        { FrameRate::fps23976(), 48000, { 1, 0, 0, 0 }, 172972800 },        // 86400 x 2002
        { FrameRate::fps2997Df(), 48000, { 1, 0, 0, 0 }, 172799827 },       // 107892 x 1601.6 = 172799827.2
        { FrameRate::fps2997Df(), 48000, { 0, 1, 0, 2 }, 2882880 },         // 1800 x 1601.6
        { FrameRate::fps25(), 48000, { 10, 0, 0, 0 }, 1728000000 },         // 36000 s x 48000
        { FrameRate::fps24(), 44100, { 0, 0, 0, 1 }, 1838 },                // 1837.5, half up
        { FrameRate::fps24(), 96000, { 23, 59, 59, 23 }, 8294396000 },      // past 2^32: both halves of the field
        { FrameRate::fps30(), 48000, { 0, 0, 0, 0 }, 0 },
    };

    for (const auto& c : cases)
    {
        // The start is given as a nominal label index at the base rate; forJob must turn it into
        // real frames since midnight.
        auto settings = jobOf (c.rate, c.sampleRate, TimecodeMath::labelToFrameIndex (c.start, c.rate.baseRate), 30);
        // A fixed clock time keeps the rest of the chunk the same from run to run.
        const auto info = BroadcastWaveInfo::forJob (settings, juce::Time (2024, 11, 15, 13, 45, 7));
        EXPECT_EQ (info.timeReference, c.samples) << c.rate.getShortName() << " " << c.start.toString (c.rate.isDropFrame());

        const auto body = BroadcastWave::buildBextBody (info);
        // The body is parsed back, so the field survives in the byte form too and not just in the
        // info struct.
        const auto parsed = parseBext (body.getData(), body.getSize());
        ASSERT_TRUE (parsed.has_value());
        EXPECT_EQ (parsed->timeReference, c.samples);
    }
}

TEST (BroadcastWave, BextBodyHoldsEveryFieldAtItsPlace)
{
    auto settings = jobOf (FrameRate::fps2997Df(), 48000, TimecodeMath::labelToFrameIndex ({ 1, 0, 0, 0 }, 30), 30, 24);
    settings.date = LtcDate::parse ("2024-12-15+0100");
    settings.numChannels = 2;
    settings.ltcChannel = 2;

    // The date, time zone and channel placement all show up in the description checked below.
    const auto info = BroadcastWaveInfo::forJob (settings, juce::Time (2024, 11, 15, 13, 45, 7)); // month 11 is December
    const auto body = BroadcastWave::buildBextBody (info);
    const auto parsed = parseBext (body.getData(), body.getSize());
    ASSERT_TRUE (parsed.has_value());

    EXPECT_EQ (parsed->description, "Linear timecode 29.97df from 01:00:00;00, date 2024-12-15+0100, on channel 2 of 2");
    EXPECT_EQ (parsed->originator, "Lintoro");
    EXPECT_EQ (parsed->originatorReference, "");
    // The origination date and time come from the clock time passed in, not from the timecode or
    // the LTC date.
    EXPECT_EQ (parsed->originationDate, "2024-12-15");
    EXPECT_EQ (parsed->originationTime, "13:45:07");
    EXPECT_EQ (parsed->version, 1);
    // For a two-channel job the coding history reads M=dual-mono, at the job's rate and bit depth,
    // and ends in CR LF.
    EXPECT_EQ (parsed->codingHistory, "A=PCM,F=48000,W=24,M=dual-mono,T=Lintoro " LINTORO_APPLICATION_VERSION " linear timecode\r\n");
    // The fixed part is 602 bytes, and the coding history follows with no padding.
    EXPECT_EQ (body.getSize(), 602u + (size_t) parsed->codingHistory.length());

    // The fixed layout, byte by byte: TimeReference (low, high) at 338, Version at 346,
    // UMID and the reserved bytes zero up to 602.
    const auto* bytes = static_cast<const juce::uint8*> (body.getData());
    // 172799827 fits in 32 bits, so the high half of the 64-bit field is zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 338), 172799827u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 342), 0u);
    EXPECT_EQ (juce::ByteOrder::littleEndianShort (bytes + 346), 1);
    EXPECT_TRUE (std::all_of (bytes + 348, bytes + 602, [] (juce::uint8 b) { return b == 0; }));
}

TEST (BroadcastWave, LongTextIsCutToItsField)
{
    // Description and originator are longer than their fields: 256 and 32 bytes.
    BroadcastWaveInfo info;
    info.description = juce::String::repeatedString ("d", 300);
    info.originator = juce::String::repeatedString ("o", 40);
    const auto body = BroadcastWave::buildBextBody (info);

    // With no coding history the body is just the fixed 602 bytes.
    ASSERT_EQ (body.getSize(), 602u);
    const auto* bytes = static_cast<const char*> (body.getData());
    EXPECT_EQ (std::string (bytes, 256), std::string (256, 'd'));
    EXPECT_EQ (std::string (bytes + 256, 32), std::string (32, 'o'));
    // A cut field takes its whole width, with no terminator, so the next field's first byte is
    // untouched. Here the originator reference is empty, so that byte is zero.
    EXPECT_EQ (bytes[288], 0) << "the originator's 32 bytes end where the reference begins";
}

TEST (SampleClock, CountsTheFramesThatReallyOccurSinceMidnight)
{
    struct Case { FrameRate rate; Timecode label; juce::int64 frames; };
    // At 0:10:00;00, nine skipped pairs give 18000 − 18 = 17982. The last label of the day,
    // 23:59:59;29, is one less than 24 hours of 107892 frames each.
    const Case cases[] = {
        { FrameRate::fps2997Df(), { 0, 1, 0, 2 }, 1800 },
        { FrameRate::fps2997Df(), { 0, 10, 0, 0 }, 17982 },
        { FrameRate::fps2997Df(), { 0, 10, 0, 1 }, 17983 },
        { FrameRate::fps2997Df(), { 23, 59, 59, 29 }, 2589407 },   // 24 x 107892 - 1
        { FrameRate::fps2997Nd(), { 0, 10, 0, 0 }, 18000 },
        { FrameRate::fps25(), { 1, 0, 0, 0 }, 90000 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SampleClock::framesSinceMidnight (c.rate, TimecodeMath::labelToFrameIndex (c.label, c.rate.baseRate)), c.frames)
            << c.rate.getShortName() << " " << c.label.toString (c.rate.isDropFrame());
}

TEST (SampleClock, FrameStartsOneAfterAnotherAreTheExactOnes)
{
    // Every rate at rates that divide evenly, that do not, the lowest and the highest,
    // from the first frame and from a day into a job.
    const int sampleRates[] = { 10001, 22050, 44100, 48000, 96000, 999999 };
    // The second start is the last frame of a drop-frame day, so the starts are checked with large
    // frame numbers too.
    const juce::int64 firstFrames[] = { 0, 2589407 };

    for (const auto& rate : FrameRate::all())
        for (const int sampleRate : sampleRates)
            for (const auto firstFrame : firstFrames)
            {
                // The stepping form must agree with the direct formula at its first frame and at
                // each of the next 30000, so errors that build up over many frames show.
                SampleClock::ExactFrameStarts starts (rate, sampleRate, firstFrame);
                ASSERT_EQ (starts.current(), SampleClock::exactFrameStart (rate, sampleRate, firstFrame));

                for (juce::int64 frame = firstFrame + 1; frame <= firstFrame + 30000; ++frame)
                    ASSERT_EQ (starts.next(), SampleClock::exactFrameStart (rate, sampleRate, frame))
                        << rate.getShortName() << " at " << sampleRate << " Hz, frame " << frame;
            }
}

//==============================================================================
TEST (BroadcastWave, RiffAndRf64HeadersCarryTheChunkForOurReaderAndFfprobe)
{
    // One hour at 29.97 non-drop is 108000 frames × 1601.6 = 172972800 samples.
    auto settings = jobOf (FrameRate::fps2997Nd(), 48000, TimecodeMath::labelToFrameIndex ({ 1, 0, 0, 0 }, 30), 30, 24);
    settings.broadcastWave = true;

    WavFormat format;
    format.sampleRate = 48000;
    format.bitsPerSample = 24;
    format.extraChunks.push_back ({ "bext", BroadcastWave::buildBextBody (BroadcastWaveInfo::forJob (settings, juce::Time::getCurrentTime())) });

    TempFolder temp;

    struct Case { juce::uint64 dataBytes; const char* riffId; };
    // 48000 × 3 is one second of 24-bit mono and fits plain RIFF. Exactly 2^32 data bytes no
    // longer fits a 32-bit size field, so RF64 is needed, and the +3 case tries an odd size past
    // that limit.
    const Case cases[] = { { 48000 * 3, "RIFF" }, { (juce::uint64) 1 << 32, "RF64" }, { ((juce::uint64) 1 << 32) + 3, "RF64" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((juce::int64) c.dataBytes) + " bytes of audio");
        const auto file = temp.file ("bwf.wav");
        // The header is written and the audio left as unwritten space, so files over 4 GiB cost
        // next to no disk.
        ASSERT_TRUE (writeSparseWav (file, WavHeader::build (format, c.dataBytes), c.dataBytes));

        const auto info = inspectWav (file);
        ASSERT_TRUE (info.valid) << info.problem;
        EXPECT_EQ (info.riffId, c.riffId);
        EXPECT_EQ (info.dataBytes, (juce::int64) c.dataBytes);
        // The bext chunk must come before the data chunk in the file.
        EXPECT_LT (info.chunkIds.indexOf ("bext"), info.chunkIds.indexOf ("data")) << info.chunkIds.joinIntoString (" ");
        ASSERT_TRUE (info.bext.has_value());
        EXPECT_EQ (info.bext->timeReference, 172972800u);
        EXPECT_EQ (info.bext->originator, "Lintoro");

        EXPECT_EQ (ffprobeTag (file, "time_reference"), "172972800");
    }
}

TEST (BroadcastWave, AJobFileCarriesTheChunkOnlyWhenAskedAndTheAudioIsUnchanged)
{
    TempFolder temp;
    auto settings = jobOf (FrameRate::fps2997Df(), 48000, TimecodeMath::labelToFrameIndex ({ 1, 0, 0, 0 }, 30), 1500, 16);
    settings.numChannels = 2;

    const auto plainFile = temp.file ("plain.wav");
    // A plain file from the same settings, for comparing the audio and for checking that no bext
    // chunk is written when not asked for.
    ASSERT_TRUE (writeJob (plainFile, settings).wasOk());

    const auto plain = inspectWav (plainFile);
    ASSERT_TRUE (plain.valid) << plain.problem;
    EXPECT_FALSE (plain.bext.has_value());
    EXPECT_EQ (plain.chunkIds.indexOf ("bext"), -1);

    settings.broadcastWave = true;
    const auto bwfFile = temp.file ("bwf.wav");
    // The time is taken before writing, so the date check below can accept either side of a
    // midnight crossed during the test.
    const auto before = juce::Time::getCurrentTime();
    ASSERT_TRUE (writeJob (bwfFile, settings).wasOk());

    const auto info = inspectWav (bwfFile);
    ASSERT_TRUE (info.valid) << info.problem;
    ASSERT_TRUE (info.bext.has_value()) << info.chunkIds.joinIntoString (" ");
    EXPECT_EQ (info.bext->timeReference, 172799827u);    // 107892 frames x 1601.6
    EXPECT_EQ (info.bext->description, "Linear timecode 29.97df from 01:00:00;00, on channel 1 of 2");
    EXPECT_EQ (info.bext->codingHistory, "A=PCM,F=48000,W=16,M=dual-mono,T=Lintoro " LINTORO_APPLICATION_VERSION " linear timecode\r\n");

    // Made now: today's date, unless the test ran across midnight.
    EXPECT_TRUE (info.bext->originationDate == before.formatted ("%Y-%m-%d")
                 || info.bext->originationDate == juce::Time::getCurrentTime().formatted ("%Y-%m-%d")) << info.bext->originationDate;

    EXPECT_EQ (ffprobeTag (bwfFile, "time_reference"), "172799827");
    // Only the header differs: the PCM of both files must match channel for channel.
    EXPECT_EQ (readPcmChannels (bwfFile), readPcmChannels (plainFile)) << "the same audio, with the chunk in front";
}
