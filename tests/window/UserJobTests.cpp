/*
 * Drives the app through its window as a user would: it clicks controls, types timecodes, answers
 * the save dialog, and then checks the WAV that lands in the output folder. `holdsLabels` checks a
 * written file: its header must be plain mono PCM, and the LTC decoded from its samples must match
 * the labels expected from a start frame. `namesIn` and `frameIndex` turn folder contents and
 * timecodes into values the checks compare. Every test launches the app and takes `idleLook`
 * before touching anything, because each later button check compares against that image. The table
 * `jobSetUps` feeds the parameterised `UserJob` test; the `UserSession` tests cover warnings,
 * cancelling, closing the window, replacing a file and failing writes.
 */
#include "WindowTest.h"

#include "helpers/LtcDecoding.h"
#include "helpers/WavFileReading.h"

namespace
{
    using Answer = SaveDialog::Answer;

    ::testing::AssertionResult holdsLabels (const juce::File& file, const FrameRate& rate, int sampleRate,
                                            int bitDepth, int startFrame, int frameCount)
    {
        // A file that cannot be read as a WAV fails here with the helper's own reason, before any
        // header field is trusted.
        const auto info = inspectWav (file);

        if (! info.valid)
            return ::testing::AssertionFailure() << file.getFileName() << ": " << info.problem;

        // Every field must match: a "RIFF" id, format tag 1 (PCM), one channel, and the job's
        // sample rate and depth; the message prints what the header held instead.
        if (info.riffId != "RIFF" || info.formatTag != 1 || info.channels != 1
             || info.sampleRate != sampleRate || info.bitsPerSample != bitDepth)
            return ::testing::AssertionFailure() << file.getFileName() << ": the header says " << info.riffId
                                                 << " format " << info.formatTag << ", " << info.channels << " channel(s), "
                                                 << info.sampleRate << " Hz, " << info.bitsPerSample << "-bit";

        // The second argument is samples per frame, e.g. 48000 / 25 = 1920; the decoded labels are
        // compared with the run expected from startFrame for frameCount frames, told whether the
        // rate counts drop-frame.
        const auto mismatch = describeMismatch (decodeLtc (readWavSamples (file), sampleRate / rate.getEffectiveRate()),
                                                expectedLabels (rate, startFrame, frameCount), rate.isDropFrame());

        // An empty description means every expected label was found in order.
        if (! mismatch.empty())
            return ::testing::AssertionFailure() << file.getFileName() << ": " << mismatch;

        return ::testing::AssertionSuccess();
    }

    // Lists only the folder's direct entries, files and folders alike, sorted case-sensitively and
    // joined with ", "; an empty folder gives "", and a single entry gives just its name, so
    // equality with one file name proves nothing else was written.
    juce::String namesIn (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());

        names.sort (false);
        return names.joinIntoString (", ");
    }

    int frameIndex (const Timecode& label, const FrameRate& rate)
    {
        // Used both for the start position and, with a duration label, as a frame count:
        // 0:01:00:00 at 25 fps gives 60 × 25 = 1500 frames.
        return TimecodeMath::labelToFrameIndex (label, rate.baseRate);
    }

    //==============================================================================
    /** A job as a user sets it up: buttons clicked, fields typed, the dialog answered. */
    struct JobSetUp
    {
        // Becomes the instance's test name and is all that PrintTo shows.
        const char* name;
        // Points clicked in this order before the times are typed.
        std::vector<juce::Point<int>> choices;
        const char* customRate;     // typed into the custom rate field, or nullptr
        // Typed into the start and duration rows; the same labels give the expected first frame
        // and frame count.
        Timecode start, duration;
        // The name the save dialog must propose; it spells out rate, sample rate, start and
        // duration fields.
        const char* proposedName;
        // How the dialog is answered; `typedName` is the text typed for answers that type, and
        // `savedName` the single file that must result.
        Answer answer;
        const char* typedName;      // for the answers that type
        const char* savedName;      // the file that must result
        // What the file must hold, checked against the header and the decoded labels rather than
        // taken from the clicks.
        FrameRate rate;
        int sampleRate, bitDepth;
    };

    // Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
    void PrintTo (const JobSetUp& job, std::ostream* out)    { *out << job.name; }

    // Each entry runs `WritesTheFileChosenInTheDialog` once.
    const JobSetUp jobSetUps[] =
    {
        { "Fps25At48kHz16Bit", { Controls::fps25, Controls::rate48000, Controls::bits16 }, nullptr,
          { 10, 0, 0, 0 }, { 0, 1, 0, 0 },
          "25fps-48000hz-h10-m0-s0-f0_h0-m1-s0-f0.wav", Answer::acceptProposal, nullptr,
          "25fps-48000hz-h10-m0-s0-f0_h0-m1-s0-f0.wav", FrameRate::fps25(), 48000, 16 },

        // Crosses a minute, where drop-frame counting skips ;00 and ;01.
        { "DropFrameAcrossAMinute", { Controls::fps2997Df, Controls::rate44100, Controls::bits24 }, nullptr,
          { 0, 0, 59, 0 }, { 0, 0, 2, 0 },
          "29.97df-44100hz-h0-m0-s59-f0_h0-m0-s2-f0.wav", Answer::acceptProposal, nullptr,
          "29.97df-44100hz-h0-m0-s59-f0_h0-m0-s2-f0.wav", FrameRate::fps2997Df(), 44100, 24 },

        // The dot of "29.97" must not cut the selected stem short: typing replaces all of it.
        { "DropFrameNameTypedOverTheStem", { Controls::fps2997Df, Controls::rate48000, Controls::bits8 }, nullptr,
          { 1, 0, 0, 0 }, { 0, 0, 3, 0 },
          "29.97df-48000hz-h1-m0-s0-f0_h0-m0-s3-f0.wav", Answer::typeOverStem, "df-test",
          "df-test.wav", FrameRate::fps2997Df(), 48000, 8 },

        // A whole name typed without an extension gains ".wav".
        { "CustomRate23976", { Controls::fps23976, Controls::rateCustom, Controls::bits8 }, "22050",
          { 0, 59, 30, 12 }, { 0, 0, 10, 5 },
          "23.976-22050hz-h0-m59-s30-f12_h0-m0-s10-f5.wav", Answer::typeWholeName, "custom-rate",
          "custom-rate.wav", FrameRate::fps23976(), 22050, 8 },
    };

    // Adds checks of the generate button's look, made by comparing its screen area with the image
    // taken at launch.
    class UserSession  : public WindowTest
    {
    protected:
        /** The generate button as it reads "Generate WAV", taken before anything is touched. */
        juce::Image idleLook (LintoroUser& app)
        {
            // The pointer is parked first, as in every later capture, so hovering cannot make the
            // same button look different.
            app.parkPointer();
            return snapshot (app, "fresh");
        }

        bool buttonLooksIdle (LintoroUser& app, const juce::Image& idle)
        {
            // Polls; each try parks the pointer and captures over the same file, and succeeds once
            // the button area equals the idle image again.
            return waitUntil ([&]
            {
                app.parkPointer();
                return sameArea (app.capture (artefacts.getChildFile ("button.png")), idle, Controls::generateButtonArea);
            });
        }

        bool buttonReadsCancel (LintoroUser& app, const juce::Image& idle)
        {
            return waitUntil ([&]
            {
                app.parkPointer();
                const auto now = app.capture (artefacts.getChildFile ("button.png"));
                // A failed capture would also differ from the idle image, so only a valid image
                // counts as proof the button changed.
                return now.isValid() && ! sameArea (now, idle, Controls::generateButtonArea);
            });
        }

        /** The title follows the job with the pointer still: each change must reach the
            window system without waiting for some other event.
        */
        bool waitForProgressInTitle (LintoroUser& app)
        {
            // The waiting ends as soon as the title's prefix reads as progress; the numbers after
            // it are not checked.
            return waitUntil ([&] { return app.getTitle().startsWith ("Generating... "); });
        }
    };

    // The parameterised form of the session, one instance per job set-up.
    class UserJob  : public UserSession,
                     public ::testing::WithParamInterface<JobSetUp> {};
}

//==============================================================================
TEST_P (UserJob, WritesTheFileChosenInTheDialog)
{
    // The app starts from its defaults; only the job's choices change them.
    const auto& job = GetParam();
    auto* app = launchLintoro();
    ASSERT_NE (app, nullptr);
    const auto idle = idleLook (*app);

    for (auto choice : job.choices)
        app->click (choice);

    // The custom field is typed only for set-ups that name a rate.
    if (job.customRate != nullptr)
        app->enterText (Controls::customRateField, job.customRate);

    app->enterTime (Controls::startRow, job.start);
    app->enterTime (Controls::durationRow, job.duration);
    snapshot (*app, "settings");

    // An answer that types nothing gets an empty name rather than a null pointer.
    const auto dialog = pressGenerateAndAnswer (*app, job.answer, job.typedName != nullptr ? job.typedName : "");
    // Without a dialog nothing else can be checked, so the test stops here.
    ASSERT_FALSE (dialog.windowId.isEmpty());
    EXPECT_EQ (dialog.proposedName, juce::String (job.proposedName));
    // The dialog must open on the same folder in which the file is then sought.
    EXPECT_EQ (dialog.folder, outputFolder());

    // The file and button are checked only once the title reports completion, so a half-written
    // file is never judged.
    ASSERT_TRUE (app->waitForTitle ("Generation complete")) << "the job did not finish; the title reads " << app->getTitle();
    EXPECT_TRUE (buttonLooksIdle (*app, idle)) << "the button does not read Generate WAV again";
    snapshot (*app, "done");

    // One file, in the folder the dialog opened on.
    const juce::String fileName (job.savedName);
    const auto file = outputFolder().getChildFile (fileName);
    // Proves the folder holds exactly this one file, with no leftover or second name.
    EXPECT_EQ (namesIn (outputFolder()), fileName);
    EXPECT_TRUE (holdsLabels (file, job.rate, job.sampleRate, job.bitDepth,
                              frameIndex (job.start, job.rate), frameIndex (job.duration, job.rate)));
}

// Instance names come from the `name` field, so each must be unique and a valid gtest name.
INSTANTIATE_TEST_SUITE_P (SetUpByHand, UserJob, ::testing::ValuesIn (jobSetUps),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
TEST_F (UserSession, ZeroDurationWarnsAndWritesNothing)
{
    auto* app = launchLintoro();
    ASSERT_NE (app, nullptr);
    const auto idle = idleLook (*app);

    // Only the duration changes; rate, depth and start stay at the app's defaults.
    app->enterTime (Controls::durationRow, { 0, 0, 0, 0 });
    app->click (Controls::generateButton);

    const auto box = DesktopWindows::waitForWindowNamed (*desktop, "Cannot generate LTC WAV");
    ASSERT_FALSE (box.isEmpty()) << "no warning box after pressing Generate WAV with a zero duration";
    snapshotScreen ("warning");

    // The box is activated first so that Return goes to it and not to the app's window.
    DesktopWindows::activate (*desktop, box);
    DesktopWindows::pressKeys (*desktop, "Return");
    EXPECT_TRUE (DesktopWindows::waitUntilGone (*desktop, box)) << "Return did not dismiss the warning box";

    // The warning must end the attempt: no save dialog, no file, an unchanged title and an idle
    // button.
    EXPECT_FALSE (DesktopWindows::isWindowNamedShown (*desktop, "Generate your WAV")) << "a save dialog opened";
    EXPECT_EQ (namesIn (outputFolder()), "");
    EXPECT_EQ (app->getTitle(), "Lintoro");
    EXPECT_TRUE (buttonLooksIdle (*app, idle)) << "the button does not read Generate WAV";
}

//==============================================================================
TEST_F (UserSession, CancelledAndClosedJobsLeaveWholeFramesFromTheStart)
{
    // 30 frames at 48000 Hz: 1600 samples a frame, so whole frames show in the sample count.
    const auto rate = FrameRate::fps30();
    // 48000 / 30 = 1600 samples a frame; the app is expected to write whole runs of 1000 frames,
    // so a stop can only leave multiples of 1000.
    constexpr int samplesPerFrame = 1600, labelsPerTick = 1000;
    // Two hours, 216000 frames at 30 fps, keeps each job running long enough to be cancelled or
    // closed.
    const Timecode cancelledStart { 1, 0, 0, 0 }, closedStart { 5, 0, 0, 0 }, twoHours { 2, 0, 0, 0 };

    auto* app = launchLintoro();
    ASSERT_NE (app, nullptr);
    const auto idle = idleLook (*app);

    app->click (Controls::fps30);
    app->click (Controls::rate48000);
    app->click (Controls::bits16);
    app->enterTime (Controls::startRow, cancelledStart);
    app->enterTime (Controls::durationRow, twoHours);

    // The typed whole name already ends in ".wav", so the file is "cancelled.wav".
    ASSERT_FALSE (pressGenerateAndAnswer (*app, Answer::typeWholeName, "cancelled.wav").windowId.isEmpty());
    // The button must change its look while the job runs before it is pressed again as Cancel.
    ASSERT_TRUE (buttonReadsCancel (*app, idle)) << "the button never read Cancel during the job";
    ASSERT_TRUE (waitForProgressInTitle (*app)) << "the title never showed progress; it reads " << app->getTitle();
    snapshot (*app, "first-job-running");

    // The same button now cancels the job, so this click stops it.
    app->click (Controls::generateButton);
    ASSERT_TRUE (buttonLooksIdle (*app, idle)) << "pressing Cancel did not bring Generate WAV back";
    EXPECT_TRUE (app->waitForTitle ("Generation cancelled")) << "the title reads " << app->getTitle();

    // A second job, closed with the window while it runs.
    app->enterTime (Controls::startRow, closedStart);
    // Typing "closed" over the stem keeps the extension, giving "closed.wav", looked for next.
    ASSERT_FALSE (pressGenerateAndAnswer (*app, Answer::typeOverStem, "closed").windowId.isEmpty());
    ASSERT_TRUE (buttonReadsCancel (*app, idle)) << "the button never read Cancel during the second job";

    const auto closedFile = outputFolder().getChildFile ("closed.wav");
    // 1000 × 1600 samples × 2 bytes = 3,200,000 bytes; a larger file proves at least one whole run
    // of frames reached the disk before the window closes.
    ASSERT_TRUE (waitUntil ([&] { return closedFile.getSize() > (juce::int64) labelsPerTick * samplesPerFrame * 2; }))
        << "the second job wrote no whole tick";
    snapshot (*app, "second-job-running");

    // Closing the window must end the process cleanly, within 60 seconds and with status 0, even
    // with a job running.
    ASSERT_TRUE (app->closeWindow()) << "the window manager took no close request";
    ASSERT_TRUE (app->getProcess().waitForExit (60.0)) << "the app did not quit when its window was closed";
    EXPECT_EQ (app->getProcess().getExitCode(), 0);

    const auto cancelledFile = outputFolder().getChildFile ("cancelled.wav");

    // Both stopped jobs must leave the same shape: whole frames, whole runs of 1000, fewer than
    // asked for, labelled from their own start.
    for (const auto& [file, start] : { std::pair (cancelledFile, cancelledStart), std::pair (closedFile, closedStart) })
    {
        SCOPED_TRACE (file.getFileName());
        const auto samples = inspectWav (file).numSamples();
        const auto frames = (int) (samples / samplesPerFrame);

        EXPECT_EQ (samples % samplesPerFrame, 0) << "a frame was cut";
        EXPECT_EQ (frames % labelsPerTick, 0) << "not whole ticks: " << frames << " frames";
        EXPECT_GT (frames, 0);
        EXPECT_LT (frames, frameIndex (twoHours, rate));
        EXPECT_TRUE (holdsLabels (file, rate, 48000, 16, frameIndex (start, rate), frames));
    }
}

//==============================================================================
TEST_F (UserSession, ANameThatWouldReplaceAFileAsksFirstAndAFailedWriteSaysSo)
{
    auto* app = launchLintoro();
    ASSERT_NE (app, nullptr);
    const auto idle = idleLook (*app);

    // "full.wav" exists, and every write to it fails: it leads to /dev/full.
    const auto full = outputFolder().getChildFile ("full.wav");
    // The link makes "full.wav" already exist while every write through it fails, since /dev/full
    // reports no space.
    ASSERT_TRUE (juce::File ("/dev/full").createSymbolicLink (full, false));

    // "full" gains ".wav", a name the dialog never confirmed: the app asks, and "Cancel"
    // goes back to the dialog, which now proposes that name.
    ASSERT_FALSE (pressGenerateAndAnswer (*app, Answer::typeWholeName, "full").windowId.isEmpty());
    // Escape declines replacing, which must lead back to the dialog rather than start a job.
    ASSERT_TRUE (answerMessageBox (*desktop, "File already exists", "Escape")) << "no question before replacing full.wav";

    // The reopened dialog proposes the name just refused; cancelling it must leave everything as
    // before.
    const auto again = answerNextSaveDialog (Answer::cancel);
    ASSERT_FALSE (again.windowId.isEmpty());
    EXPECT_EQ (again.proposedName, "full.wav");
    EXPECT_EQ (again.folder, outputFolder());
    EXPECT_TRUE (buttonLooksIdle (*app, idle)) << "a job started although no file was chosen";
    EXPECT_EQ (app->getTitle(), "Lintoro");

    // "Replace" starts the job; its first write fails.
    ASSERT_FALSE (pressGenerateAndAnswer (*app, Answer::typeWholeName, "full").windowId.isEmpty());
    // Return accepts replacing, so the job starts and meets the failing write.
    ASSERT_TRUE (answerMessageBox (*desktop, "File already exists", "Return")) << "no question before replacing full.wav";

    ASSERT_TRUE (app->waitForTitle ("Generation failed")) << "the title reads " << app->getTitle();
    snapshotScreen ("write-failed");
    EXPECT_TRUE (answerMessageBox (*desktop, "Cannot generate LTC WAV", "Return")) << "no warning with the reason";
    EXPECT_TRUE (buttonLooksIdle (*app, idle)) << "the button does not read Generate WAV again";

    // The link is still the only entry and still a link: the failed job did not swap it for a
    // regular file.
    EXPECT_EQ (namesIn (outputFolder()), "full.wav");
    EXPECT_TRUE (full.isSymbolicLink());
}

//==============================================================================
TEST_F (UserSession, AJobWhoseWritesFailMidwayEndsSayingSo)
{
    // 25 fps at 48000 Hz, 16-bit: 3.84 MB a tick, 5.76 MB for the minute. The first tick
    // fits under the limit, the second does not.
    const auto rate = FrameRate::fps25();
    // 48000 / 25 = 1920 samples a frame: 1000 frames × 1920 × 2 bytes = 3.84 MB a run, and 1500
    // frames make 5.76 MB.
    constexpr int samplesPerFrame = 1920;
    const Timecode start { 1, 0, 0, 0 }, oneMinute { 0, 1, 0, 0 };

    // A 5,000,000-byte file limit lies between one run of 1000 frames and the whole minute, so the
    // second write fails.
    auto* app = launchLintoro (5 * 1000 * 1000);
    ASSERT_NE (app, nullptr);
    const auto idle = idleLook (*app);

    app->click (Controls::fps25);
    app->click (Controls::rate48000);
    app->click (Controls::bits16);
    app->enterTime (Controls::startRow, start);
    app->enterTime (Controls::durationRow, oneMinute);

    // The progress of the first tick shows only until the second fails, too briefly to be
    // caught; the frames on disk tell that the job failed midway.
    ASSERT_FALSE (pressGenerateAndAnswer (*app, Answer::typeOverStem, "cut-short").windowId.isEmpty());
    // If the process has already exited, its status tells more than its title could.
    ASSERT_TRUE (app->waitForTitle ("Generation failed"))
        << (app->getProcess().hasExited() ? "the app ended with status " + juce::String (app->getProcess().getExitCode())
                                          : "the title reads " + app->getTitle());
    snapshotScreen ("write-failed-midway");

    EXPECT_TRUE (answerMessageBox (*desktop, "Cannot generate LTC WAV", "Return")) << "no warning with the reason";
    EXPECT_TRUE (buttonLooksIdle (*app, idle)) << "the button does not read Generate WAV again";

    // What reached the disk stays a WAV of the job's first frames: the first tick's at least.
    const auto file = outputFolder().getChildFile ("cut-short.wav");
    const auto frames = (int) (inspectWav (file).numSamples() / samplesPerFrame);
    // At least the first run of 1000 frames must survive the failure, readable as a WAV.
    EXPECT_GE (frames, 1000);
    EXPECT_LT (frames, frameIndex (oneMinute, rate));
    EXPECT_TRUE (holdsLabels (file, rate, 48000, 16, frameIndex (start, rate), frames));
}

//==============================================================================
TEST_F (UserSession, ClicksAfterGenerateChangeTheNextJobOnly)
{
    // Whether the clicks land while the job runs or after it ended, the job keeps what it
    // started with. (The panel's own tests place clicks between ticks exactly.)
    const Timecode start { 10, 0, 0, 0 }, tenMinutes { 0, 10, 0, 0 }, twoSeconds { 0, 0, 2, 0 };

    auto* app = launchLintoro();
    ASSERT_NE (app, nullptr);
    const auto idle = idleLook (*app);

    app->click (Controls::fps25);
    app->click (Controls::rate48000);
    // No depth is clicked, so the job keeps the depth the app starts with; the check below expects
    // 8 bits.
    app->enterTime (Controls::startRow, start);
    app->enterTime (Controls::durationRow, tenMinutes);

    ASSERT_FALSE (pressGenerateAndAnswer (*app, Answer::typeOverStem, "clicked").windowId.isEmpty());

    // These clicks come after the dialog was answered; the running job must keep 25 fps and 48000
    // Hz.
    app->click (Controls::fps30);
    app->click (Controls::fps2997Df);
    app->click (Controls::rate96000);
    snapshot (*app, "clicked-after-generate");

    ASSERT_TRUE (app->waitForTitle ("Generation complete")) << "the job did not finish; the title reads " << app->getTitle();
    ASSERT_TRUE (buttonLooksIdle (*app, idle)) << "the button does not read Generate WAV again";

    const auto rate25 = FrameRate::fps25();
    EXPECT_TRUE (holdsLabels (outputFolder().getChildFile ("clicked.wav"), rate25, 48000, 8,
                              frameIndex (start, rate25), frameIndex (tenMinutes, rate25)));

    // The next job is made of what the clicks chose.
    const auto dropFrame = FrameRate::fps2997Df();
    // The start stays 10:00:00:00 from before; only the duration is shortened.
    app->enterTime (Controls::durationRow, twoSeconds);
    const auto dialog = pressGenerateAndAnswer (*app, Answer::acceptProposal);
    ASSERT_FALSE (dialog.windowId.isEmpty());
    // The proposal shows the last rate clicked: 29.97 drop-frame replaced 30, at 96000 Hz.
    EXPECT_EQ (dialog.proposedName, "29.97df-96000hz-h10-m0-s0-f0_h0-m0-s2-f0.wav");

    // One tick writes it, and the title already reads "Generation complete": the file tells.
    auto nextJobIsWhole = [&]
    {
        return holdsLabels (outputFolder().getChildFile ("29.97df-96000hz-h10-m0-s0-f0_h0-m0-s2-f0.wav"), dropFrame,
                            96000, 8, frameIndex (start, dropFrame), frameIndex (twoSeconds, dropFrame));
    };

    // The title may still read "Generation complete" from the previous job, so the file is polled
    // instead; the check after it reports the mismatch if it never became whole.
    waitUntil ([&] { return (bool) nextJobIsWhole(); });
    EXPECT_TRUE (nextJobIsWhole());
}
