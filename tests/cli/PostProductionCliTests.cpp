/*
 * Runs lintoro-cli with its post-production options and checks the files it writes. The files are
 * decoded with the libltc helpers, read back as PCM channels and BWF chunks, and compared byte for
 * byte with runs that use defaults or equal options. The last test gives the same text to
 * lintoro-cli and to the option dialogs' parsers. Both must accept it, or both refuse it for the
 * same reason.
 */
#include <gtest/gtest.h>

#include "PostOptions.h"
#include "helpers/CliRunner.h"
#include "render/LtcEngine.h"
#include "helpers/EngineHarness.h"
#include "helpers/LtcDecoding.h"
#include "helpers/TempFolder.h"
#include "helpers/WavFileReading.h"

namespace
{
    using Args = std::vector<std::string>;

    // The list is taken by value, so the caller's copy is left unchanged.
    Args withArgs (Args args, const Args& more)
    {
        args.insert (args.end(), more.begin(), more.end());
        return args;
    }

    /** Runs lintoro-cli into `file` with these arguments; fails the test if it does not succeed. */
    void runInto (const juce::File& file, const Args& args)
    {
        // The output path is absolute, so it does not depend on the working folder. --quiet keeps
        // stderr free for the failure message.
        const auto run = runCli (withArgs (args, { "-o", file.getFullPathName().toStdString(), "--quiet" }));
        ASSERT_EQ (run.exitCode, 0) << joined (args) << ": " << run.err;
    }

    std::vector<float> asFloats (const std::vector<int>& samples, int bitDepth)
    {
        std::vector<float> floats;

        // Scales by 2^(bits - 1), so 16-bit values are divided by 32768 and 24-bit values by
        // 8388608, into the -1 to 1 range the decoder takes.
        for (auto sample : samples)
            floats.push_back ((float) sample / (float) (1 << (bitDepth - 1)));

        return floats;
    }

    std::vector<DecodedFrame> decodeChannel (const juce::File& file, size_t channel, double samplesPerFrame)
    {
        const auto info = inspectWav (file);
        const auto channels = readPcmChannels (file);
        // A channel the file does not have gives no frames, so the caller's count check fails
        // instead of reading out of range.
        return channel < channels.size() ? decodeLtc (asFloats (channels[channel], info.bitsPerSample), samplesPerFrame)
                                         : std::vector<DecodedFrame> {};
    }
}

//==============================================================================
TEST (PostCli, OptionsLeftAtTheirDefaultsKeepTheBytes)
{
    WorkingFolder work;
    const Args job { "--fps", "29.97df", "--sample-rate", "48000", "--bits", "16", "--start", "00:00:59;00", "--duration", "00:01:10;00" };
    runInto (work.file ("plain.wav"), job);
    // Exact timing, one channel and timecode on channel 1 are the defaults, so spelling them out
    // must not change a byte.
    runInto (work.file ("defaults.wav"), withArgs (job, { "--timing", "exact", "--channels", "1", "--ltc-channel", "1" }));

    EXPECT_EQ (bytesOf (work.file ("plain.wav")), bytesOf (work.file ("defaults.wav")));
}

TEST (PostCli, EndGivesTheSameBytesAsTheMatchingDuration)
{
    struct Case { const char* fps; const char* start; const char* end; const char* duration; };
    // The end label is the first one not written. From 10:00:00:00 to 10:01:00:00 is one minute,
    // the same as a duration of 00:01:00:00. In the drop-frame row the end and the duration are
    // both labels in 30-per-second counting. The 24 fps row wraps past midnight, and the 23.976
    // row starts at zero, so its end equals its duration.
    const Case cases[] = {
        { "25", "10:00:00:00", "10:01:00:00", "00:01:00:00" },
        { "29.97df", "00:59:00;00", "01:01:00;02", "00:02:00;02" },
        { "24", "23:59:30:00", "00:00:30:00", "00:01:00:00" },      // across midnight
        { "23.976", "00:00:00:00", "00:00:41:17", "00:00:41:17" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fps);
        WorkingFolder work;
        const Args job { "--fps", c.fps, "--sample-rate", "44100", "--bits", "16", "--start", c.start };
        runInto (work.file ("end.wav"), withArgs (job, { "--end", c.end }));
        runInto (work.file ("duration.wav"), withArgs (job, { "--duration", c.duration }));

        const auto withEnd = bytesOf (work.file ("end.wav"));
        EXPECT_GT (withEnd.getSize(), 1000u);
        EXPECT_EQ (withEnd, bytesOf (work.file ("duration.wav")));
    }
}

TEST (PostCli, LevelIsMeasuredFromTheSamplesOrRefused)
{
    // A level either gives exactly this peak sample, or is refused with this message and writes nothing.
    struct Case { const char* level; const char* bits; int peak; const char* refusal; };
    // A peak is full scale times the level's gain. At 16 bits, 32767 × 10^(-18/20) ≈ 4125.1 gives
    // 4125, and at 8 bits, 127 × 10^(-6/20) ≈ 63.65 gives 64. The lowest allowed level depends on
    // the bit depth. Refused forms include units, "nan" and exponent notation.
    const Case cases[] = {
        { "-18", "16", 4125, "" },
        { "-12", "24", 2107123, "" },
        { "-6.0", "8", 64, "" },
        { "0", "16", 32767, "" },
        { "1", "8", 0, "--level: \"1\" is above full scale; allowed: a level in dBFS from -48.0 to 0 at 8 bits" },
        { "-97", "16", 0, "--level: \"-97\" is below one step; allowed: a level in dBFS from -96.3 to 0 at 16 bits" },
        { "-6dB", "16", 0, "--level: \"-6dB\" is not a number" },
        { "nan", "16", 0, "--level: \"nan\" is not a number" },
        { "-1e1", "16", 0, "--level: \"-1e1\" is not a number" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.level) + " dBFS at " + c.bits + " bits");
        WorkingFolder work;
        const auto run = runCli ({ "--fps", "25", "--bits", c.bits, "--duration", "00:00:02:00", "--level", c.level,
                                   "-o", "level.wav", "--quiet" });

        if (*c.refusal != 0)
        {
            // A refusal exits with code 2. The empty listing shows that not even a partial file
            // was left.
            EXPECT_EQ (run.exitCode, 2);
            EXPECT_TRUE (run.err.contains (c.refusal)) << run.err;
            EXPECT_TRUE (work.listing().isEmpty());
            continue;
        }

        ASSERT_EQ (run.exitCode, 0) << run.err;
        const auto samples = readPcmChannels (work.file ("level.wav"));
        ASSERT_EQ (samples.size(), 1u);
        const auto [lowest, highest] = std::minmax_element (samples[0].begin(), samples[0].end());
        EXPECT_EQ (*highest, c.peak);
        // The waveform is symmetric: the lowest sample is the negative of the highest.
        EXPECT_EQ (*lowest, -c.peak);
    }
}

TEST (PostCli, LibltcReadsTheUserBitsAndTheDate)
{
    WorkingFolder work;
    const auto file = work.file ("bits.wav");
    // The eight hex digits are read as eight values, one each, so 'a' comes back as 10. 48000 / 30
    // = 1600 samples a frame, and 5 s gives 150 frames.
    runInto (file, { "--fps", "30", "--sample-rate", "48000", "--bits", "16", "--duration", "00:00:05:00", "--user-bits", "0000a001" });

    const auto withBits = decodeChannel (file, 0, 1600.0);
    ASSERT_EQ (withBits.size(), 150u);

    for (const auto& frame : withBits)
        ASSERT_EQ (frame.userBits, (std::array<int, 8> { 0, 0, 0, 0, 10, 0, 0, 1 })) << frame.label.toString();

    // The same file is written again, so --force is needed. From 23:59:59:00 to 00:00:01:00 is 2 s
    // at 25 fps, 50 frames of 48000 / 25 = 1920 samples.
    runInto (file, { "--fps", "25", "--sample-rate", "48000", "--bits", "24", "--start", "23:59:59:00", "--end", "00:00:01:00",
                     "--date", "2024-12-31+0100", "--force" });

    const auto withDate = decodeChannel (file, 0, 1920.0);
    ASSERT_EQ (withDate.size(), 50u);

    for (const auto& frame : withDate)
    {
        // The date carried moves on at midnight, so frames in hour 0 carry the next day.
        const bool newYear = frame.label.hours == 0;
        ASSERT_EQ (std::make_tuple (frame.dateYear, frame.dateMonth, frame.dateDay, frame.timeZone),
                   std::make_tuple (newYear ? 25 : 24, newYear ? 1 : 12, newYear ? 1 : 31, std::string ("+0100")))
            << frame.label.toString();
        ASSERT_EQ (frame.flagBits, (std::array<int, 4> { 0, 1, 0, 0 })) << "BGF2, bit 43 at 25 frames";
    }
}

TEST (PostCli, SilentChannelsAreAllZeroAndTheTimecodeChannelDecodes)
{
    WorkingFolder work;
    const auto file = work.file ("stereo.wav");
    runInto (file, { "--fps", "24", "--sample-rate", "48000", "--bits", "24", "--duration", "00:00:03:00",
                     "--channels", "6", "--ltc-channel", "5" });

    const auto info = inspectWav (file);
    ASSERT_TRUE (info.valid) << info.problem;
    EXPECT_EQ (info.channels, 6);

    const auto channels = readPcmChannels (file);
    ASSERT_EQ (channels.size(), 6u);

    // --ltc-channel counts from 1, so channel 5 is index 4 and every other index must be silent.
    // The message gives the number counted from 1.
    for (size_t channel : { 0u, 1u, 2u, 3u, 5u })
        EXPECT_TRUE (std::all_of (channels[channel].begin(), channels[channel].end(), [] (int s) { return s == 0; }))
            << "channel " << channel + 1;

    // At 48000 / 24 = 2000 samples a frame, 3 s gives 72 frames.
    const auto decoded = decodeChannel (file, 4, 2000.0);
    EXPECT_EQ (describeMismatch (decoded, expectedLabels (FrameRate::fps24(), 0, 72), false), "");
}

TEST (PostCli, ExactTimingTotalsAndFrameStarts)
{
    // 40 s at 23.976 and 48000 Hz: 960 frames of exactly 2002 samples.
    WorkingFolder work;
    const auto file = work.file ("exact.wav");
    runInto (file, { "--fps", "23.976", "--sample-rate", "48000", "--bits", "16", "--duration", "00:00:40:00", "--timing", "exact" });

    // 48000 × 1001 / 24000 = 2002 samples a frame exactly, and 40 s × 24 = 960 frames.
    EXPECT_EQ (inspectWav (file).numSamples(), 960 * 2002);

    // libltc places frames to within a sample or two; every one starts at a multiple of 2002.
    const auto decoded = decodeChannel (file, 0, 2002.0);
    ASSERT_EQ (decoded.size(), 960u);

    for (size_t k = 0; k < decoded.size(); ++k)
        ASSERT_LE (std::abs (decoded[k].firstSample - (long long) (2002 * k)), 2) << "frame " << k;

    // The default is the same; the rule of earlier versions ends the same labels 600 samples early.
    runInto (work.file ("default.wav"), { "--fps", "23.976", "--sample-rate", "48000", "--bits", "16", "--duration", "00:00:40:00" });
    EXPECT_EQ (bytesOf (work.file ("default.wav")), bytesOf (file));
    runInto (work.file ("chunked.wav"), { "--fps", "23.976", "--sample-rate", "48000", "--bits", "16", "--duration", "00:00:40:00",
                                          "--timing", "chunked" });
    EXPECT_EQ (inspectWav (work.file ("chunked.wav")).numSamples(), 960 * 2002 - 600);
}

TEST (PostCli, BwfTimeReferenceReadByOurReaderAndFfprobeInFilesAndOnStdout)
{
    struct Case { const char* fps; const char* start; const char* timeReference; };
    const Case cases[] = {
        { "25", "10:00:00:00", "1728000000" },      // 36000 s x 48000
        { "29.97nd", "01:00:00:00", "172972800" },   // 108000 labels x 1601.6
        { "29.97df", "01:00:00;00", "172799827" },   // 107892 frames x 1601.6 = 172799827.2
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fps);
        WorkingFolder work;
        const Args job { "--fps", c.fps, "--sample-rate", "48000", "--bits", "24", "--start", c.start,
                         "--duration", "00:00:02:00", "--bwf", "--quiet" };
        runInto (work.file ("file.wav"), job);

        // The shell puts the binary in $0 and the job in "$@", and sends stdout to a file. So the
        // bext chunk must also be written when the output is a stream.
        const auto piped = runShell ("\"$0\" \"$@\" -o - > piped.wav", job);
        ASSERT_EQ (piped.exitCode, 0) << piped.err;

        for (const auto& name : { "file.wav", "piped.wav" })
        {
            SCOPED_TRACE (name);
            const auto file = work.file (name);
            const auto info = inspectWav (file);
            ASSERT_TRUE (info.valid) << info.problem;
            ASSERT_TRUE (info.bext.has_value()) << info.chunkIds.joinIntoString (" ");
            // The time reference counts samples from midnight to the start label. At drop frame,
            // hour 1 is frame 107892 because 108 labels were skipped.
            EXPECT_EQ (juce::String ((juce::int64) info.bext->timeReference), c.timeReference);
            EXPECT_EQ (info.bext->originator, "Lintoro");
            EXPECT_TRUE (info.bext->description.startsWith ("Linear timecode " + juce::String (c.fps) + " from ")) << info.bext->description;
            // ffprobe is a reader that shares no code with this project's WAV reader.
            EXPECT_EQ (ffprobeTag (file, "time_reference"), c.timeReference);
        }

        // The two files must hold the same audio, not just the same headers.
        EXPECT_EQ (readPcmChannels (work.file ("file.wav")), readPcmChannels (work.file ("piped.wav")));
    }
}

TEST (PostCli, VerifyReportsEveryOption)
{
    WorkingFolder work;
    const auto run = runCli ({ "--fps", "23.976", "--sample-rate", "48000", "--bits", "16", "--duration", "00:00:40:00",
                               "--level", "-18", "--timing", "exact", "--user-bits", "0123ABCD", "--channels", "2",
                               "--ltc-channel", "2", "-o", "all.wav", "--quiet", "--verify" });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    // 960 × 2002 = 1921920 samples, and / 48000 that is 40.040 s. There is one verify line for
    // each option given.
    EXPECT_EQ (juce::String (run.out).trim(),
               "Wrote \"all.wav\": 960 labels, 960 frames written, 1921920 samples, 40.040 s\n"
               "verify: 960 frames decoded, first 00:00:00:00, last 00:00:39:23, no gap or mismatch\n"
               "verify: timing exact, frame starts at most 0 samples (0.000 ms) from their exact positions\n"
               "verify: level -18.00 dBFS, peak samples +4125 and -4125\n"
               "verify: user bits 0123ABCD in every frame\n"
               "verify: timecode on channel 2 of 2, the others silent");
}

TEST (PostCli, TheOptionDialogsGiveTheCommandLinesAnswers)
{
    // The same text typed into a dialog and given to lintoro-cli: taken by both, or refused by
    // both for the same reason. The dialogs' job is 8 bits, so the level's range is the same.
    const juce::String nines = "-" + juce::String::repeatedString ("9", 400);
    const juce::String longCount = juce::String::repeatedString ("2", 5000);

    struct Case { const char* option; juce::String text; };
    const Case cases[] = {
        { "--level", " -18 " }, { "--level", "   " }, { "--level", nines }, { "--level", "-18" }, { "--level", "3" },
        { "--user-bits", " 0000A001 " }, { "--user-bits", "0000A001" }, { "--date", "2024-01-01+0145" }, { "--date", "today" },
        { "--channels", "000002" }, { "--channels", " 2 " }, { "--channels", longCount }, { "--channels", "9" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.option) + " \"" + c.text.substring (0, 20) + "\"");
        TempFolder work;
        // Every job is one frame at 8 bits, so only the option under test can cause a refusal.
        const auto run = runCli ({ c.option, c.text.toStdString(), "--bits", "8", "--duration", "00:00:00:01", "--quiet",
                                   "-o", work.file ("out.wav").getFullPathName().toStdString() });

        const juce::String option (c.option);
        // --date goes to the user-bits parser, since the dialog takes a date in that field.
        const auto dialog = option == "--level"    ? OptionInput::withLevel ({}, c.text, 8)
                          : option == "--channels" ? OptionInput::withChannels ({}, c.text, "1")
                                                   : OptionInput::withUserBits ({}, c.text);

        EXPECT_EQ (run.exitCode == 0, dialog.wasAccepted()) << run.err << " / " << dialog.problem;

        if (! dialog.wasAccepted())
        {
            // The user bits' one field takes a date too, so its reason names both.
            const auto reason = option == "--user-bits" ? dialog.problem.upToFirstOccurrenceOf ("\" ", true, false)
                                                        : dialog.problem.upToFirstOccurrenceOf (";", false, false);
            EXPECT_TRUE (run.err.contains (reason)) << run.err << " / " << dialog.problem;
            // The 5000-digit value must still give a problem text shorter than 260 characters.
            EXPECT_LT (dialog.problem.length(), 260) << "a long value must leave room for the reason";
        }
    }
}
