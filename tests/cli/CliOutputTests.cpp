/*
 * Checks the command-line tool against the app and against its own verifier. The first test sets
 * the window's controls through the test access, runs "Generate WAV" with the timer's ticks driven
 * by hand, then runs lintoro-cli with the same job and compares the two files byte for byte. Later
 * tests read the summary line, the lines that --verify adds, and the progress bar printed only on
 * a terminal. LtcVerifier is also run directly on hand-built files: silent WAVs, and files joined
 * from two engine jobs whose second half changes rate, so that it must report a gap or a mismatch.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "helpers/CliRunner.h"
#include "decode/LtcVerifier.h"
#include "ProgressDisplay.h"
#include "helpers/EngineHarness.h"
#include "helpers/LtcDecoding.h"
#include "helpers/PanelAccess.h"
#include "helpers/WavFileReading.h"

namespace
{
    using Access = MainComponentTestAccess;

    /** What the file system has allocated to a file, past its end included. */
    juce::int64 allocatedBytes (const juce::File& file)
    {
        // st_blocks counts 512-byte units, so this is the space held on disk, which can be more
        // than the file's size when room was set aside past its end; it returns -1 when stat
        // fails.
        struct stat info {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (juce::int64) info.st_blocks * 512 : -1;
    }

    /** One job, as the window's controls and as lintoro-cli's arguments. */
    struct Job
    {
        const char* fps;            // lintoro-cli's name for the rate
        int sampleRate;
        bool customRate;
        int bits;
        Timecode start;
        Timecode duration;

        // The optional from fromShortName is dereferenced without a check, so fps must be a name
        // it accepts, such as "29.97df".
        FrameRate rate() const   { return *FrameRate::fromShortName (fps); }

        std::vector<std::string> cliArguments (const juce::File& output) const
        {
            return cliArguments (output.getFullPathName().toStdString());
        }

        // Start and duration are written in the rate's drop-frame style when it has one. The
        // custom-rate flag is not passed: the tool takes any --sample-rate, and only the window
        // tells a custom rate from a preset. --quiet stops the progress display.
        std::vector<std::string> cliArguments (const std::string& output) const
        {
            return { "--fps", fps, "--sample-rate", std::to_string (sampleRate), "--bits", std::to_string (bits),
                     "--start", start.toString (rate().isDropFrame()).toStdString(),
                     "--duration", duration.toString (rate().isDropFrame()).toStdString(),
                     "-o", output, "--quiet" };
        }
    };

    // A custom rate clicks the custom button and types the number. Otherwise 48000 and 96000 pick
    // their buttons and every other rate picks 44100, so a non-custom job at, say, 22050 would set
    // 44100; the check after Generate catches that.
    void chooseSampleRate (Access& access, const Job& job)
    {
        if (job.customRate)
        {
            Access::click (access.customRate());
            Access::type (access.customRateField(), juce::String (job.sampleRate));
            return;
        }

        Access::click (job.sampleRate == 48000 ? access.rate48000() : job.sampleRate == 96000 ? access.rate96000()
                                                                                               : access.rate44100());
    }

    // Each field gets its plain number, for example 59 into seconds for 00:00:59;00. The separator
    // is not typed, because the rate chosen earlier already fixes the drop-frame style.
    void typeLabel (const Timecode& label, juce::Label& hours, juce::Label& minutes, juce::Label& seconds, juce::Label& frames)
    {
        Access::type (hours, juce::String (label.hours));
        Access::type (minutes, juce::String (label.minutes));
        Access::type (seconds, juce::String (label.seconds));
        Access::type (frames, juce::String (label.frames));
    }

    /** What the app writes: a freshly opened window, set up with its controls, then
        "Generate WAV" and the timer's ticks until the job ends.
    */
    void writeWithTheApp (const Job& job, const juce::File& output)
    {
        MainComponent panel;
        // Without this the panel's own timer could tick during the test; runJobToEnd then drives
        // every tick, so the job runs the same way each time.
        panel.stopTimer(); // the ticks are driven below
        // Stands in for the file dialog, so Generate writes straight to the given path and no
        // window opens.
        panel.chooseOutputFile = [output] (const juce::File&) -> std::optional<juce::File> { return output; };
        Access access (panel);

        // Frame rate and bit depth are clicked before the labels are typed, so the label fields
        // already follow the chosen rate.
        Access::click (access.frameRate (job.rate()));
        Access::click (access.bitDepth (job.bits));
        chooseSampleRate (access, job);
        typeLabel (job.start, access.startHours(), access.startMinutes(), access.startSeconds(), access.startFrames());
        typeLabel (job.duration, access.durationHours(), access.durationMinutes(), access.durationSeconds(), access.durationFrames());

        Access::click (access.generate());
        ASSERT_TRUE (panel.isGenerating());
        ASSERT_EQ (access.sampleRate(), job.sampleRate);

        access.runJobToEnd();
    }

    juce::String firstDifference (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
    {
        // Only bytes inside the shorter block are compared. If those all match, the blocks differ
        // only in length, so the sizes are reported, e.g. "sizes 10 and 12".
        for (size_t i = 0; i < juce::jmin (a.getSize(), b.getSize()); ++i)
            if (a[i] != b[i])
                return "first difference at byte " + juce::String ((juce::int64) i);

        return "sizes " + juce::String ((juce::int64) a.getSize()) + " and " + juce::String ((juce::int64) b.getSize());
    }

    juce::MemoryBlock contentOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    /** Hands every frame on to a writer that outlives the job. */
    class ForwardingWriter  : public juce::AudioFormatWriter
    {
    public:
        // The base writer gets no stream of its own, and its rate is the target's. Every call to
        // write goes to the target, so this object can be owned and destroyed by the engine at
        // each job's end while the real file writer stays open.
        explicit ForwardingWriter (juce::AudioFormatWriter& targetToUse)
            : juce::AudioFormatWriter (nullptr, "forward", targetToUse.getSampleRate(), 1, 16), target (targetToUse) {}

        bool write (const int** samples, int numSamples) override   { return target.write (samples, numSamples); }

    private:
        juce::AudioFormatWriter& target;
    };

    /** One file of two jobs of 1000 labels: frames 0-999 at the first rate, then frames
        1000-1999 at the second, which carry labels a 2000-label job at the first rate
        does not expect.
    */
    /** A job at 25 frames, 48000 Hz, 16 bits, from 00:00:00:00. */
    JobSettings jobOf25 (int durationFrames)
    {
        return jobOf (FrameRate::fps25(), 48000, 0, durationFrames, 16);
    }

    // Both parts go through one file writer opened at 48000 Hz and 16 bits, and frame numbering
    // runs on from 0 to 1000. With 24 fps as the second rate, index 1000 is labelled 00:00:41:16,
    // while a 25 fps job expects 00:00:40:00 there. So labels 00:00:40:00 to 00:00:41:15 never
    // come, 25 + 16 = 41 of them. At 30 fps index 1000 is 00:00:33:10, a label behind the expected
    // one, which the verifier reports as a mismatch.
    void writeWithRateChange (const juce::File& file, const FrameRate& first, const FrameRate& second)
    {
        juce::String error;
        auto fileWriter = WavFileWriter::openFile (file, WavFormat::of (48000, 16), error);
        ASSERT_NE (fileWriter, nullptr) << error;

        LtcEngine engine;
        int startFrame = 0;

        for (const auto& rate : { first, second })
        {
            JobSettings part;
            part.frameRate = rate;
            part.sampleRate = 48000;
            part.bitDepth = 16;
            part.startFrame = startFrame;
            part.durationFrames = 1000;
            // Each part is handed a fresh ForwardingWriter, and the engine owns it. The file
            // writer lives until this function returns, so both parts go into one file.
            ASSERT_TRUE (engine.startJob (std::make_unique<ForwardingWriter> (*fileWriter), part).wasOk());
            // A job of 1000 labels finishes in a single tick, so one processTick must end it, as
            // the next check requires.
            engine.processTick();
            ASSERT_FALSE (engine.isGenerating());
            startFrame += 1000;
        }
    }
}

//==============================================================================
TEST (CliOutput, IsByteIdenticalToWhatTheAppWrites)
{
    // Judging by the rows' comments, a tick writes up to 1000 labels. At 24 fps, 50 s is 1200
    // labels: a bulk tick of 1000 and a last one of 200. At 30 fps, 33 s and 10 frames is 33 × 30
    // + 10 = 1000 labels, all in one last tick. The 25 fps row at 10001 Hz starts at 23:59:50:00
    // and runs 1251 labels, so the numbering wraps past midnight.
    const Job jobs[] = {
        { "24", 44100, false, 8, { 0, 0, 0, 0 }, { 0, 0, 50, 0 } },             // a bulk tick and a last one
        { "29.97df", 48000, false, 16, { 0, 0, 59, 0 }, { 0, 1, 10, 0 } },      // across two dropped minute starts
        { "23.976", 22050, true, 24, { 0, 59, 30, 12 }, { 0, 0, 45, 5 } },
        { "29.97nd", 96000, false, 16, { 1, 0, 0, 0 }, { 0, 0, 40, 0 } },
        { "25", 10001, true, 8, { 23, 59, 50, 0 }, { 0, 0, 50, 1 } },           // past midnight, odd length
        { "30", 48000, false, 24, { 0, 0, 0, 0 }, { 0, 0, 33, 10 } },           // exactly 1000 labels: one last tick
    };

    for (const auto& job : jobs)
    {
        // A fresh folder for each job, so nothing from an earlier job is compared.
        WorkingFolder work;
        const auto appFile = work.file ("app.wav");
        const auto cliFile = work.file ("cli.wav");
        SCOPED_TRACE (job.fps);

        writeWithTheApp (job, appFile);
        const auto run = runCli (job.cliArguments (cliFile));
        ASSERT_EQ (run.exitCode, 0) << run.err;

        const auto app = contentOf (appFile);
        const auto cli = contentOf (cliFile);
        // Two empty or failed files would also compare equal, so the app's file must hold real
        // audio first.
        ASSERT_GT (app.getSize(), 1000u);
        EXPECT_TRUE (app == cli) << firstDifference (app, cli);

        // The room the tool sets aside before writing is the file's size: none is left past its end.
        EXPECT_LE (allocatedBytes (cliFile), allocatedBytes (appFile));
    }
}

namespace
{
    // 29.97 DF across two minute starts whose first two labels are not written.
    const Job dropFrameJob { "29.97df", 48000, false, 16, { 0, 0, 59, 0 }, { 0, 1, 10, 0 } };

    // Start and duration become frame counts at the base rate. For the drop-frame job, 70 s at a
    // base of 30 gives 2100 labels, and the four labels skipped at the 00:01 and 00:02 minute
    // starts leave 2096 expected.
    std::vector<Timecode> labelsOf (const Job& job)
    {
        return expectedLabels (job.rate(), TimecodeMath::labelToFrameIndex (job.start, job.rate().baseRate),
                               TimecodeMath::labelToFrameIndex (job.duration, job.rate().baseRate));
    }
}

TEST (CliOutput, SummaryLineDescribesTheFileWritten)
{
    WorkingFolder work;
    const auto file = work.file ("df.wav");
    const auto run = runCli (dropFrameJob.cliArguments (file));
    ASSERT_EQ (run.exitCode, 0) << run.err;
    // A successful --quiet run prints only the summary, on stdout.
    EXPECT_TRUE (run.err.isEmpty()) << run.err;

    const auto labels = labelsOf (dropFrameJob);
    ASSERT_EQ (labels.size(), 2096u);
    EXPECT_EQ (describeMismatch (decodeLtc (readWavSamples (file), 1601.6), labels, true), "");

    const auto info = inspectWav (file);
    // At 48000 / 29.97 = 1601.6 samples a frame, the total rounds up to the next whole sample.
    // 3356954 / 48000 = 69.937 s, which is the time in the summary. The summary counts 2100 labels
    // in the range but 2096 frames written.
    EXPECT_EQ (info.numSamples(), 3356954);     // 2096 x 1601.6 = 3356953.6
    EXPECT_EQ (run.out, ("Wrote " + file.getFullPathName().quoted() + ": 2100 labels, 2096 frames written, "
                         "3356954 samples, 69.937 s\n").toStdString());
}

TEST (CliOutput, VerifyReportsTheFirstAndLastLabelOfAGoodFile)
{
    WorkingFolder work;
    auto args = dropFrameJob.cliArguments (work.file ("df.wav"));
    args.push_back ("--verify");

    const auto run = runCli (args);
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto labels = labelsOf (dropFrameJob);
    const auto lines = juce::StringArray::fromLines (juce::String (run.out).trim());
    // With --verify the summary is followed by three lines: decoded frames, timing and level.
    ASSERT_EQ (lines.size(), 4) << run.out;
    EXPECT_EQ (lines[1], "verify: 2096 frames decoded, first " + labels.front().toString (true)
                         + ", last " + labels.back().toString (true) + ", no gap or mismatch");
    // Only the start is fixed, since the rest of the timing line varies.
    EXPECT_TRUE (lines[2].startsWith ("verify: timing exact, frame starts at most 0 samples ")) << lines[2];
    EXPECT_EQ (lines[3], "verify: level -1.94 dBFS, peak samples +26214 and -26215");
}

TEST (CliOutput, VerifierFailsAFileWithoutTimecode)
{
    // Written with JUCE's own writer: a WAV with no audio, and one with a second of silence.
    WorkingFolder work;
    const auto file = work.file ("nothing.wav");
    const auto dropFrame = FrameRate::fps2997Df();
    // At a base of 30, minute one starts at frame 30 × 60 = 1800.
    const int minuteOne = 30 * 60;    // 00:01:00;00, whose labels ;00 and ;01 are skipped

    for (const int silentSamples : { 0, 48000 })
    {
        SCOPED_TRACE (silentSamples);
        // The JUCE file stream appends to an existing file, so the previous round's WAV must go
        // before a new one is written.
        file.deleteFile();
        {
            juce::WavAudioFormat format;
            // The writer is scoped to this block, so it is destroyed, and its header completed,
            // before the verifier opens the file.
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (file.createOutputStream().release(),
                                                                                     48000.0, 1, 16, {}, 0));
            ASSERT_NE (writer, nullptr);
            // The buffer holds at least one sample, but only silentSamples of it are written, so
            // the 0 case gives a WAV with no audio.
            juce::AudioBuffer<float> silence (1, juce::jmax (1, silentSamples));
            silence.clear();
            writer->writeFromAudioSampleBuffer (silence, 0, silentSamples);
        }

        // Even a job that expects no frame at all (every label skipped) is no pass.
        for (const int durationFrames : { 2, 30 })
        {
            // Two frames from 00:01:00;00 are exactly the skipped ;00 and ;01, so that job expects
            // nothing. Thirty frames expects 28 labels.
            const auto job = jobOf (dropFrame, 48000, minuteOne, durationFrames, 16);
            const auto report = LtcVerifier::verifyFile (file, job);

            EXPECT_FALSE (report.passed) << report.text;
            EXPECT_TRUE (report.text.startsWith ("verify: 0 frames decoded")) << report.text;
            EXPECT_TRUE (report.text.contains ("no frames at all")) << report.text;
        }
    }
}

TEST (CliOutput, VerifierReportsGapsAndMismatches)
{
    WorkingFolder work;
    const auto file = work.file ("changed.wav");
    const auto rate25 = FrameRate::fps25();

    struct Case { FrameRate secondRate; juce::String firstFault; };
    const Case cases[] = {
        { FrameRate::fps24(), "41 labels missing, 00:00:40:00 to 00:00:41:15" },                // index 1000 at 24 fps
        { FrameRate::fps30(), "mismatch at frame 1000: expected 00:00:40:00, decoded 00:00:33:10" },
    };

    for (const auto& c : cases)
    {
        writeWithRateChange (file, rate25, c.secondRate);
        // Both cases are checked against a plain 2000-frame job at 25 fps, so the first 1000
        // frames match and the fault begins at index 1000.
        const auto report = LtcVerifier::verifyFile (file, jobOf25 (2000));

        EXPECT_FALSE (report.passed);
        EXPECT_TRUE (report.text.contains ("first 00:00:00:00")) << report.text;
        EXPECT_TRUE (report.text.contains (c.firstFault)) << report.text;
    }

    writeWithRateChange (file, rate25, rate25);
    const auto clean = LtcVerifier::verifyFile (file, jobOf25 (2000));
    EXPECT_TRUE (clean.passed) << clean.text;
    // Index 1999 at 25 fps is 79 s and 24 frames, i.e. 00:01:19:24.
    EXPECT_TRUE (clean.text.contains ("2000 frames decoded, first 00:00:00:00, last 00:01:19:24")) << clean.text;

    // A job that should be longer than the file: the missing end is a fault too.
    const auto shortFile = LtcVerifier::verifyFile (file, jobOf25 (2010));
    EXPECT_FALSE (shortFile.passed);
    EXPECT_TRUE (shortFile.text.contains ("10 labels missing at the end, 00:01:20:00 to 00:01:20:09")) << shortFile.text;
}

//==============================================================================
namespace
{
    /** Runs lintoro-cli with a terminal as stdout and stderr; returns all it printed. */
    juce::String runOnTerminal (const std::vector<std::string>& args)
    {
        // With both streams on a terminal, the tool acts as if a person were watching.
        CliLaunch launch;
        launch.stdoutOnTerminal = launch.stderrOnTerminal = true;
        const auto run = runCli (args, launch);
        // Stdout comes first, then stderr, so tests can search both as one text.
        return juce::String (run.out) + run.err;
    }
}

TEST (CliOutput, ShowsAProgressBarOnATerminalOnly)
{
    WorkingFolder work;
    // At 25 fps, 30 minutes is 1800 × 25 = 45000 labels. No --bits is given, so the tool's default
    // depth is used.
    const std::vector<std::string> job { "--fps", "25", "--sample-rate", "48000", "--duration", "00:30:00:00" };

    auto withBar = job;
    withBar.insert (withBar.end(), { "-o", "bar.wav" });
    const auto printed = runOnTerminal (withBar);
    EXPECT_TRUE (printed.contains ("100%  45000/45000 labels  elapsed ")) << printed;
    EXPECT_TRUE (printed.contains ("Wrote ")) << printed;

    auto quiet = job;
    quiet.insert (quiet.end(), { "-o", "quiet.wav", "--quiet" });
    const auto printedQuietly = runOnTerminal (quiet);
    // --quiet removes the bar even on a terminal, but the summary line is still printed.
    EXPECT_FALSE (printedQuietly.contains ("labels  elapsed")) << printedQuietly;
    EXPECT_TRUE (printedQuietly.contains ("Wrote ")) << printedQuietly;

    // Not a terminal: a successful run says nothing on stderr.
    auto piped = job;
    piped.insert (piped.end(), { "-o", "piped.wav" });
    // Without --quiet, stderr is empty because the streams are not a terminal.
    const auto run = runCli (piped);
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_EQ (run.err, "");
}

TEST (CliOutput, ProgressLineShowsPercentLabelsAndTimes)
{
    // The bar is 30 characters wide. 25% of 30 is 7.5, which gives 7 marks. The remaining time
    // follows the rate so far: 2 s for 27000 labels means 81000 more take 6 s. The percentage is
    // padded to three places.
    EXPECT_EQ (ProgressDisplay::describe (27000, 108000, 2.0),
               "[#######-----------------------]  25%  27000/108000 labels  elapsed 0:02  remaining 0:06");
    // With nothing done there is no rate to project from, so the remaining time shows dashes.
    EXPECT_EQ (ProgressDisplay::describe (0, 108000, 0.0),
               "[------------------------------]   0%  0/108000 labels  elapsed 0:00  remaining --:--");
}
